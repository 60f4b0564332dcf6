// SPDX-License-Identifier: MIT
#include "app/reportwords.h"

#include <utility>

#include "app/planwindow.h"
#include "widgets/qttext.h"

namespace quorvel::app {
namespace {

// QString::toStdString yields UTF-8, which is the form the Qt-free report code receives for every
// word below.
std::string Std(const QString& text) { return text.toStdString(); }

// A counted text of the window's language: "%n" is the count. Without a translation
// (English) the reports' own English wording, plural forms and all.
std::function<std::string(int)> Counted(const char* text, std::function<std::string(int)> english) {
  // The lambda keeps only the pointer to `text`. The QT_TR_N_NOOP literals passed in have static
  // storage, so the pointer stays valid for as long as the returned function is kept.
  return [text, english = std::move(english)](int count) {
    const QString translated = TReportWords::tr(text, nullptr, count);
    // Without a translation, tr returns the source text with "%n" replaced by the count. Matching
    // that exact string is how a missing translation is detected. For example, with count 3 and
    // "%n answer change(s)", tr gives "3 answer change(s)", which equals the replaced literal, so
    // english(3) supplies the English plural. A translation that happens to read the same also
    // falls back to English.
    if (translated == QString::fromLatin1(text).replace(QStringLiteral("%n"), QString::number(count)))
      return english(count);
    return Std(translated);
  };
}

}  // namespace

// Outcome names come from the plan window, so pictures and the window name outcomes alike. The %1
// and %2 placeholders stay in the strings as tr returns them and are not filled here.
report::TPictureWords TReportWords::Pictures() {
  report::TPictureWords words;
  words.passed = Std(TFormChildPlanWindow::OutcomeName(plan::TStepOutcome::Passed));
  words.failed = Std(TFormChildPlanWindow::OutcomeName(plan::TStepOutcome::Failed));
  words.flaky = Std(TFormChildPlanWindow::OutcomeName(plan::TStepOutcome::Flaky));
  words.written = Std(tr("written"));
  words.ack = Std(tr("ACK"));
  words.busy = Std(tr("busy"));
  words.answer = Std(tr("answer"));
  words.result = Std(tr("result"));
  words.answerTimeAxis = Std(tr("answer time (last byte written to final answer)"));
  words.answerAfter = Std(tr("answer after %1"));
  words.noAnswer = Std(tr("no answer"));
  words.noExchanges = Std(tr("No exchanges."));
  words.noAnswers = Std(tr("No answers."));
  words.noStatusTexts = Std(tr("No status texts."));
  words.sideWithoutAnswers = Std(tr("%1: no answers"));
  words.drawn = Std(tr("%1 (%2 drawn)"));
  words.columns = Std(tr("%1 exchanges, %2 per column: the worst result, busy reports, the longest answer time"));
  words.moreCommands = Std(tr("%1 more commands not drawn; the JSON report has every time."));
  // The decimal point follows the window's locale, so numbers in the pictures match the rest of
  // the interface.
  words.decimalPoint = widgets::DecimalPoint();
  return words;
}

report::TComparisonWords TReportWords::Comparison() {
  // A default-constructed TComparisonWords holds the English counted functions, and each Counted
  // wrapper falls back to one of them. Plain words go through tr alone.
  const report::TComparisonWords english;
  report::TComparisonWords words;
  words.answerChanges = Counted(QT_TR_N_NOOP("%n answer change(s)"), english.answerChanges);
  words.ignored = Counted(QT_TR_N_NOOP("(and %n ignored)"), english.ignored);
  words.stepsInOneRun = Counted(QT_TR_N_NOOP("%n step(s) in one run only"), english.stepsInOneRun);
  words.slowdowns = Counted(QT_TR_N_NOOP("%n significant slowdown(s)"), english.slowdowns);
  words.speedups = Counted(QT_TR_N_NOOP("%n significant speed-up(s)"), english.speedups);
  words.tooFew = Std(tr("too few to test"));
  words.exact = Std(tr("exact"));
  words.normal = Std(tr("normal"));
  words.slower = Std(tr("slower"));
  words.faster = Std(tr("faster"));
  // The arrow is written as a Unicode escape. The four placeholders are left for the comparison
  // code to fill in.
  words.pictureTitle = Std(tr("%1   A %2 \u2192 B %3 (median, %4)"));
  words.weakNote = Std(tr("note: the runs' own answer times spread wider (interquartile range up to %1) than the "
                          "least change that counts, so the test is weak for %2: compare runs made on a quiet machine"));
  words.andMore = Counted(QT_TR_N_NOOP(" and %n more"), english.andMore);
  words.decimalPoint = widgets::DecimalPoint();
  return words;
}

// Every listed kind returns a word. Only a value outside these cases reaches the end and gets an
// empty string.
QString TReportWords::ChangeKind(report::TChangeKind kind) {
  switch (kind) {
    case report::TChangeKind::Outcome: return tr("outcome");
    case report::TChangeKind::ReturnCode: return tr("return code");
    case report::TChangeKind::Status: return tr("status");
    case report::TChangeKind::Answer: return tr("answer");
    case report::TChangeKind::Missing: return tr("missing");
    case report::TChangeKind::Slower: return tr("slower");
    case report::TChangeKind::Faster: return tr("faster");
  }
  return {};
}

// A name is translated only when both the kind and the text match one of the comparison's own
// names. An answer field caption, such as "date" under an Answer change, is returned unchanged,
// and so is a caption like "step" that appears under any kind other than Missing.
QString TReportWords::ChangeWhat(const report::TAnswerChange& change) {
  using report::TChangeKind;
  const std::string& what = change.what;
  if (change.kind == TChangeKind::Outcome && what == "outcome") return tr("outcome");
  if (change.kind == TChangeKind::ReturnCode && what == "return code") return tr("return code");
  if (change.kind == TChangeKind::Status && what == "fiscal") return tr("fiscal");
  if (change.kind == TChangeKind::Status && what == "printer") return tr("printer");
  if (change.kind == TChangeKind::Missing && what == "step") return tr("step");
  if (change.kind == TChangeKind::Answer && what == "answer") return tr("answer");
  return QString::fromStdString(what);  // an answer field's caption
}

QString TReportWords::ChangeValue(const report::TAnswerChange& change, const std::string& value) {
  using report::TChangeKind;
  if (change.kind == TChangeKind::Outcome) {
    // Outcome values arrive in plan::OutcomeName's wording and are mapped to the window's names. A
    // value matching none of them falls through to the later checks.
    for (const plan::TStepOutcome outcome : {plan::TStepOutcome::Passed, plan::TStepOutcome::Failed,
                                             plan::TStepOutcome::Skipped, plan::TStepOutcome::Flaky,
                                             plan::TStepOutcome::Interrupted})
      if (value == plan::OutcomeName(outcome)) return TFormChildPlanWindow::OutcomeName(outcome);
  }
  if (change.kind == TChangeKind::Missing) {
    if (value == "only in A") return tr("only in A");
    if (value == "only in B") return tr("only in B");
  }
  if (change.kind == TChangeKind::Answer && change.what == "answer") {
    if (value == "answered") return tr("answered");
    if (value == "no answer") return tr("no answer");
    const std::string noAnswer = "no answer (";
    // The prefix test guarantees the value is non-empty before back() is read. For "no answer
    // (timeout)", the sizes 19 − 11 − 1 give 7, so "timeout" is inserted into the translated
    // pattern.
    if (value.rfind(noAnswer, 0) == 0 && value.back() == ')')
      return tr("no answer (%1)").arg(QString::fromStdString(value.substr(noAnswer.size(), value.size() - noAnswer.size() - 1)));
  }
  // "(none)" is translated for any Answer change, whatever field it concerns.
  if (change.kind == TChangeKind::Answer && value == "(none)") return tr("(none)");
  return QString::fromStdString(value);
}

}  // namespace quorvel::app
