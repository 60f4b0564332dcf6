// SPDX-License-Identifier: MIT
#include "report/compare.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "report/pictures.h"
#include "report/reporttext.h"

namespace quorvel::report {
namespace {

constexpr const char* kArrow = " \xE2\x86\x92 ";  // →
constexpr const char* kDot = " \xC2\xB7 ";        // ·

// ChangeKindName and ChangeKindFromName both walk this table, so an entry added here is both
// printed and parsed; a kind missing from it prints as "answer".
const std::pair<TChangeKind, const char*> kKindNames[] = {
    {TChangeKind::Outcome, "outcome"}, {TChangeKind::ReturnCode, "return-code"}, {TChangeKind::Status, "status"},
    {TChangeKind::Answer, "answer"},   {TChangeKind::Missing, "missing"},        {TChangeKind::Slower, "slower"},
    {TChangeKind::Faster, "faster"}};

// ---- digests of a run in memory ----

TDigestStep DigestOfStep(const plan::TStepResult& step, std::string name) {
  // Text fields pass through ReadableText. An exchange for which AnswerTimeMs gives nothing adds
  // no sample, so answerTimesMs can be shorter than exchanges.
  TDigestStep digest;
  digest.name = std::move(name);
  digest.command = ReadableText(step.command);
  digest.outcome = step.outcome;
  digest.answered = step.answer.answered;
  digest.error = ReadableText(step.error);
  digest.printerWord = step.answer.printerWord;
  digest.fiscalWord = step.answer.fiscalWord;
  digest.returnCode = step.answer.returnCode;
  digest.returnCodeDescription = ReadableText(step.answer.returnCodeDescription);
  for (const plan::TPanelRecord& panel : step.answer.panels)
    digest.panels.push_back({ReadableText(panel.word), panel.number, ReadableText(panel.text), 0});
  for (const plan::TAnswerValue& value : step.answer.values)
    digest.values.push_back({ReadableText(value.caption), ReadableText(value.value), 0});
  for (const plan::TExchangeTiming& exchange : step.exchanges)
    if (const auto ms = AnswerTimeMs(exchange)) digest.answerTimesMs.push_back(*ms);
  for (const std::string& caption : step.compareIgnore) digest.ignore.push_back(ReadableText(caption));
  return digest;
}

// ---- ports ----

struct TPortSteps {
  std::string name;
  std::vector<const TDigestStep*> steps;  // in suite order
};

// Ports keep first-seen order, and suites on the same port append their steps in suite order. The
// pointers refer into `run`, which must outlive the result.
std::vector<TPortSteps> StepsByPort(const TDigestRun& run) {
  std::vector<TPortSteps> ports;
  for (const TDigestSuite& suite : run.suites) {
    auto found = std::find_if(ports.begin(), ports.end(), [&](const TPortSteps& p) { return p.name == suite.port; });
    if (found == ports.end()) found = ports.insert(ports.end(), TPortSteps{suite.port, {}});
    for (const TDigestStep& step : suite.steps) found->steps.push_back(&step);
  }
  return ports;
}

std::string PortList(const std::vector<TPortSteps>& ports) {
  std::string text;
  // An empty port name is shown quoted so it stays visible in the message; no ports at all gives
  // "none".
  for (const TPortSteps& port : ports) text += (text.empty() ? "" : ", ") + (port.name.empty() ? "\"\"" : port.name);
  return text.empty() ? "none" : text;
}

const TPortSteps* FindPort(const std::vector<TPortSteps>& ports, const std::string& name) {
  const auto found = std::find_if(ports.begin(), ports.end(), [&](const TPortSteps& p) { return p.name == name; });
  return found == ports.end() ? nullptr : &*found;
}

struct TPortPair {
  const TPortSteps* a = nullptr;  // null: the port is only in B
  const TPortSteps* b = nullptr;  // null: only in A
};

std::vector<TPortPair> PairPorts(const std::vector<TPortSteps>& a, const std::vector<TPortSteps>& b,
                                 const TComparison& comparison) {
  const std::string& only = comparison.options.port;
  // With exactly one port on each side the two are paired whatever their names. A requested port
  // then only needs to be the name on one side.
  if (a.size() == 1 && b.size() == 1) {
    if (!only.empty() && a[0].name != only && b[0].name != only)
      throw TCompareError("no port " + only + " in " + comparison.sourceA + " (" + PortList(a) + ") or " +
                          comparison.sourceB + " (" + PortList(b) + ")");
    return {{&a[0], &b[0]}};
  }
  if (!only.empty()) {
    const TPortSteps* inA = FindPort(a, only);
    const TPortSteps* inB = FindPort(b, only);
    if (!inA) throw TCompareError("no port " + only + " in " + comparison.sourceA + " (its ports: " + PortList(a) + ")");
    if (!inB) throw TCompareError("no port " + only + " in " + comparison.sourceB + " (its ports: " + PortList(b) + ")");
    return {{inA, inB}};
  }
  // Pairs follow B's order, including B-only ports with a null A. A-only ports come last. Example:
  // A {COM1, COM2} and B {COM2, COM3} give (COM2, COM2), (null, COM3), (COM1, null).
  std::vector<TPortPair> pairs;
  for (const TPortSteps& port : b) pairs.push_back({FindPort(a, port.name), &port});
  for (const TPortSteps& port : a)
    if (!FindPort(b, port.name)) pairs.push_back({&port, nullptr});
  return pairs;
}

// ---- answers ----

std::string ReturnCodeText(const TDigestStep& step) {
  std::string text = std::to_string(step.returnCode);
  if (!step.returnCodeDescription.empty()) text += " (" + step.returnCodeDescription + ")";
  return text;
}

// A multiset, so that a text shown twice counts twice; empty texts are skipped.
std::multiset<std::string> StatusTexts(const TDigestStep& step, const std::string& word) {
  std::multiset<std::string> texts;
  for (const plan::TPanelRecord& panel : step.panels)
    if (panel.word == word && !panel.text.empty()) texts.insert(panel.text);
  return texts;
}

// "+Gained, -Lost": the status texts B shows and A did not, then the reverse.
std::string StatusTextChange(const std::multiset<std::string>& a, const std::multiset<std::string>& b) {
  std::vector<std::string> gained, lost;
  // set_difference needs sorted input, which the multisets provide, and it keeps multiplicity.
  // Example: A {x, x} and B {x} give no gained and one lost "x", so "-x".
  std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(gained));
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(lost));
  std::string text;
  for (const std::string& t : gained) text += (text.empty() ? "+" : ", +") + t;
  for (const std::string& t : lost) text += (text.empty() ? "-" : ", -") + t;
  return text;
}

// Which occurrence of its caption values[index] is: 1 for the first.
int Occurrence(const std::vector<plan::TAnswerValue>& values, std::size_t index) {
  // Counts earlier entries with the same caption. Example: captions [Total, Sum, Total] at index 2
  // give 2.
  int count = 1;
  for (std::size_t i = 0; i < index; ++i) count += values[i].caption == values[index].caption ? 1 : 0;
  return count;
}

// The value with this caption, at that occurrence; null when there is none.
const plan::TAnswerValue* FindValue(const std::vector<plan::TAnswerValue>& values, const std::string& caption,
                                    int occurrence) {
  // Each caption match uses up one occurrence, so occurrence 2 returns the second value with that
  // caption.
  for (const plan::TAnswerValue& value : values)
    if (value.caption == caption && --occurrence == 0) return &value;
  return nullptr;
}

bool SameValues(const std::vector<plan::TAnswerValue>& a, const std::vector<plan::TAnswerValue>& b) {
  // Order counts here. The same values reordered are not "same", which only sends CompareValues to
  // its per-caption pass; that pass reports nothing for a pure reordering.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const plan::TAnswerValue& x, const plan::TAnswerValue& y) {
    return x.caption == y.caption && x.value == y.value;
  });
}

bool SamePanels(const std::vector<plan::TPanelRecord>& a, const std::vector<plan::TPanelRecord>& b) {
  // Panel numbers are not compared, only word and text, in order.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const plan::TPanelRecord& x, const plan::TPanelRecord& y) {
    return x.word == y.word && x.text == y.text;
  });
}

class TStepComparer {
 public:
  // `details`: both runs have the steps' status words and answer fields.
  TStepComparer(TComparison& comparison, std::string port, bool details)
      : comparison_(comparison), port_(std::move(port)), details_(details) {}

  // An outcome change is always recorded. If only one side answered, that is reported and nothing
  // more is compared. The return code is compared only when both answered, and status words and
  // values only with details.
  void Compare(const TDigestStep& a, const TDigestStep& b) {
    a_ = &a;
    b_ = &b;
    if (a.outcome != b.outcome)
      Add(TChangeKind::Outcome, "outcome", plan::OutcomeName(a.outcome), plan::OutcomeName(b.outcome));
    if (a.answered != b.answered) {
      Add(TChangeKind::Answer, "answer", AnsweredText(a), AnsweredText(b));
      return;
    }
    if (!a.answered) return;
    if (a.returnCode != b.returnCode)
      Add(TChangeKind::ReturnCode, "return code", ReturnCodeText(a), ReturnCodeText(b));
    if (!details_) return;
    CompareWord("fiscal", a.fiscalWord, b.fiscalWord);
    CompareWord("printer", a.printerWord, b.printerWord);
    CompareValues();
  }

 private:
  static std::string AnsweredText(const TDigestStep& step) {
    if (step.answered) return "answered";
    return step.error.empty() ? "no answer" : "no answer (" + step.error + ")";
  }

  // The change carries B's step name and command. The returned reference lets callers set detail
  // or ignored, and it is valid only until the next push_back into comparison_.changes.
  TAnswerChange& Add(TChangeKind kind, std::string what, std::string before, std::string after) {
    TAnswerChange change;
    change.kind = kind;
    change.port = port_;
    change.step = b_->name;
    change.command = b_->command;
    change.what = std::move(what);
    change.before = std::move(before);
    change.after = std::move(after);
    comparison_.changes.push_back(std::move(change));
    return comparison_.changes.back();
  }

  void CompareWord(const std::string& word, std::uint16_t a, std::uint16_t b) {
    // Texts are compared only for this word. Example: equal fiscal words with a changed printer
    // panel give empty fiscal texts and return at the next check, while CompareWord("printer")
    // reports it.
    if (a == b && SamePanels(a_->panels, b_->panels)) return;
    const std::string texts = StatusTextChange(StatusTexts(*a_, word), StatusTexts(*b_, word));
    if (a == b && texts.empty()) return;
    // detail holds the "+Gained, -Lost" texts; it is empty when only the word's value changed.
    Add(TChangeKind::Status, word, WordText(a), WordText(b)).detail = texts;
  }

  bool Ignored(const std::string& caption) const {
    const auto in = [&caption](const std::vector<std::string>& list) {
      return std::find(list.begin(), list.end(), caption) != list.end();
    };
    // The caption is ignored if it is in the options or in either step's own list. Ignored changes
    // are still recorded but marked, and CountOf skips them.
    return in(comparison_.options.ignore) || in(a_->ignore) || in(b_->ignore);
  }

  // A caption that comes twice in one answer is told apart by a count: "Total (2)".
  void CompareValues() {
    const std::vector<plan::TAnswerValue>& a = a_->values;
    const std::vector<plan::TAnswerValue>& b = b_->values;
    if (SameValues(a, b)) return;
    const auto add = [this](const std::string& caption, int occurrence, const plan::TAnswerValue* before,
                            const plan::TAnswerValue* after) {
      const std::string what = occurrence == 1 ? caption : caption + " (" + std::to_string(occurrence) + ")";
      Add(TChangeKind::Answer, what, before ? before->value : "(none)", after ? after->value : "(none)").ignored =
          Ignored(caption);
    };
    // The first pass finds values that are new or changed in B, looked up in A by caption and
    // occurrence. The second finds A values with no B counterpart. Example: A [Total 5, Total 7]
    // and B [Total 5] give "Total (2)": 7 to (none).
    for (std::size_t i = 0; i < b.size(); ++i) {
      const int occurrence = Occurrence(b, i);
      const plan::TAnswerValue* before = FindValue(a, b[i].caption, occurrence);
      if (!before || before->value != b[i].value) add(b[i].caption, occurrence, before, &b[i]);
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
      const int occurrence = Occurrence(a, i);
      if (!FindValue(b, a[i].caption, occurrence)) add(a[i].caption, occurrence, &a[i], nullptr);
    }
  }

  TComparison& comparison_;
  std::string port_;
  const TDigestStep* a_ = nullptr;
  const TDigestStep* b_ = nullptr;
  bool details_ = true;
};

// `inA` true means the step exists only in run A.
void AddMissing(TComparison& comparison, const std::string& port, const TDigestStep& step, bool inA) {
  TAnswerChange change;
  change.kind = TChangeKind::Missing;
  change.port = port;
  change.step = step.name;
  change.command = step.command;
  change.what = "step";
  change.detail = inA ? "only in A" : "only in B";
  comparison.changes.push_back(std::move(change));
}

// Steps match by name and command; a name that comes more than once on a port (several
// plans) matches in order.
void CompareSteps(TComparison& comparison, const TPortPair& pair, const std::string& label, bool details) {
  // The string_view keys point into the step names owned by the digests, which outlive this map.
  std::unordered_map<std::string_view, std::vector<std::size_t>> inA;  // name -> indexes, in order
  inA.reserve(pair.a->steps.size());
  for (std::size_t i = 0; i < pair.a->steps.size(); ++i) inA[pair.a->steps[i]->name].push_back(i);
  std::vector<bool> matched(pair.a->steps.size(), false);
  TStepComparer comparer(comparison, label, details);
  // Each B step takes the first unmatched A step with the same name and command, in A order, so
  // repeated names match first with first. A same-named step whose command differs counts as
  // missing on both sides.
  for (const TDigestStep* step : pair.b->steps) {
    const auto found = inA.find(step->name);
    const std::size_t* index = nullptr;
    if (found != inA.end())
      for (const std::size_t& candidate : found->second)
        if (!matched[candidate] && pair.a->steps[candidate]->command == step->command) {
          index = &candidate;
          break;
        }
    if (!index) {
      AddMissing(comparison, label, *step, false);
      continue;
    }
    matched[*index] = true;
    comparer.Compare(*pair.a->steps[*index], *step);
  }
  // A steps never matched are reported after all results for B's steps.
  for (std::size_t i = 0; i < matched.size(); ++i)
    if (!matched[i]) AddMissing(comparison, label, *pair.a->steps[i], true);
}

// ---- timing ----

double Median(const std::vector<double>& sorted) {
  // Expects sorted input, and gives 0 when empty. Example: [10, 20, 30, 40] gives 25.
  if (sorted.empty()) return 0;
  const std::size_t half = sorted.size() / 2;
  return sorted.size() % 2 == 1 ? sorted[half] : (sorted[half - 1] + sorted[half]) / 2;
}

std::optional<double> ChangePercent(double before, double after) {
  // No percentage when `before` is zero or negative, so there is no division by zero. Example: 40
  // to 50 gives 25.
  if (before <= 0) return std::nullopt;
  return (after - before) / before * 100;
}

// Rows are keyed by prefix plus command, so every step with that command pools its samples in one
// row. `index` maps a key to its row position, keeping rows in first-seen order. A null port adds
// nothing.
void CollectTimes(std::vector<TTimingRow>& rows, std::map<std::string, std::size_t, std::less<>>& index,
                  const TPortSteps* port, const std::string& prefix, bool intoA) {
  if (!port) return;
  std::string command = prefix;
  for (const TDigestStep* step : port->steps) {
    if (step->answerTimesMs.empty()) continue;
    // `command` is reused as a buffer: it is cut back to the prefix before each step's command is
    // appended.
    command.resize(prefix.size());
    command += step->command;
    auto found = index.find(command);
    if (found == index.end()) {
      found = index.emplace(command, rows.size()).first;
      rows.emplace_back().command = command;
    }
    std::vector<double>& times = intoA ? rows[found->second].a : rows[found->second].b;
    times.insert(times.end(), step->answerTimesMs.begin(), step->answerTimesMs.end());
  }
}

// Sorting must come first, because Median and Percentile read sorted samples.
void FinishRow(TTimingRow& row, const TCompareOptions& options) {
  std::sort(row.a.begin(), row.a.end());
  std::sort(row.b.begin(), row.b.end());
  row.medianA = Median(row.a);
  row.medianB = Median(row.b);
  row.p95A = Percentile(row.a, 0.95);
  row.p95B = Percentile(row.b, 0.95);
  row.iqrA = row.a.empty() ? 0 : Percentile(row.a, 0.75) - Percentile(row.a, 0.25);
  row.iqrB = row.b.empty() ? 0 : Percentile(row.b, 0.75) - Percentile(row.b, 0.25);
  if (!row.a.empty() && !row.b.empty()) row.changePercent = ChangePercent(row.medianA, row.medianB);
  // A row with fewer than kLeastSamples on either side keeps its medians but gets no test and
  // cannot be significant.
  row.tooFew = row.a.size() < kLeastSamples || row.b.size() < kLeastSamples;
  if (row.tooFew) return;
  row.test = MannWhitneyU(row.a, row.b);
  // All of these must hold: p below alpha, a known percentage, a percentage of at least
  // minChangePercent, and a median shift of at least minChangeMs.
  row.significant = row.test && row.test->p < options.alpha && row.changePercent &&
                    std::fabs(*row.changePercent) >= options.minChangePercent &&
                    std::fabs(row.medianB - row.medianA) >= options.minChangeMs;
  // The smallest change that would count. Example: minChangePercent 5, minChangeMs 2 and medianA
  // 100 give 5 ms, so an IQR of 8 on either side marks the row weak.
  const double leastChangeMs = std::max(options.minChangePercent / 100 * row.medianA, options.minChangeMs);
  row.weak = row.test.has_value() && std::max(row.iqrA, row.iqrB) > leastChangeMs;
}

// Only rows with positive medians on both sides count, and the mean of the logs is exponentiated.
// Example: medians 10 and 40 give 20.
void GeometricMean(TComparison& comparison) {
  double logA = 0, logB = 0;
  int count = 0;
  for (const TTimingRow& row : comparison.timing) {
    if (row.a.empty() || row.b.empty() || row.medianA <= 0 || row.medianB <= 0) continue;
    logA += std::log(row.medianA);
    logB += std::log(row.medianB);
    ++count;
  }
  if (count == 0) return;
  comparison.geomeanA = std::exp(logA / count);
  comparison.geomeanB = std::exp(logB / count);
  comparison.geomeanChangePercent = ChangePercent(*comparison.geomeanA, *comparison.geomeanB);
}

// ---- warnings ----

std::string Joined(const std::set<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// Plans are compared as sets of names. Terminal files are compared by their full SHA-256 set, and
// only when both runs have answer details, although the message shows just the first 12
// characters.
void Warn(TComparison& comparison, const TDigestRun& a, const TDigestRun& b) {
  std::set<std::string> plansA, plansB, filesA, filesB;
  for (const TDigestSuite& suite : a.suites) {
    plansA.insert(suite.plan);
    filesA.insert(suite.terminal + " (SHA-256 " + suite.terminalSha256.substr(0, 12) + ")");
  }
  for (const TDigestSuite& suite : b.suites) {
    plansB.insert(suite.plan);
    filesB.insert(suite.terminal + " (SHA-256 " + suite.terminalSha256.substr(0, 12) + ")");
  }
  if (plansA != plansB)
    comparison.warnings.push_back("different plans: " + Joined(plansA) + " in A, " + Joined(plansB) + " in B");
  for (const TDigestRun* run : {&a, &b})
    if (!run->answerDetails)
      comparison.warnings.push_back(run->source +
                                    " is an event stream: status words, answer fields and terminal files are not "
                                    "compared");
  if (!a.answerDetails || !b.answerDetails) return;
  std::set<std::string> shaA, shaB;
  for (const TDigestSuite& suite : a.suites) shaA.insert(suite.terminalSha256);
  for (const TDigestSuite& suite : b.suites) shaB.insert(suite.terminalSha256);
  if (shaA != shaB)
    comparison.warnings.push_back("different terminal files: " + Joined(filesA) + " in A, " + Joined(filesB) + " in B");
}

}  // namespace

const char* ChangeKindName(TChangeKind kind) {
  for (const auto& [k, name] : kKindNames)
    if (k == kind) return name;
  return "answer";
}

std::optional<TChangeKind> ChangeKindFromName(const std::string& name) {
  for (const auto& [kind, text] : kKindNames)
    if (name == text) return kind;
  return std::nullopt;
}

// Faster and Missing are left out, so by default neither fails a comparison.
std::vector<TChangeKind> DefaultFailKinds() {
  return {TChangeKind::Outcome, TChangeKind::ReturnCode, TChangeKind::Status, TChangeKind::Answer, TChangeKind::Slower};
}

// The port prefix appears only when the port is labelled, and the step name falls back to the
// command. A missing step shows its command only when that differs from the name.
std::string TAnswerChange::Line() const {
  std::string line = port.empty() ? std::string{} : "[" + port + "] ";
  line += step.empty() ? command : step;
  if (kind == TChangeKind::Missing) {
    if (step != command && !command.empty()) line += " (" + command + ")";
    return line + ": " + detail;
  }
  line += kDot + what;
  // A status change reads "word before, arrow, after", then the gained and lost texts; other kinds
  // put a colon before the values.
  if (kind == TChangeKind::Status) {
    line += " " + before + kArrow + after;
    if (!detail.empty()) line += ": " + detail;
  } else {
    line += ": " + before + kArrow + after;
  }
  if (ignored) line += " (ignored)";
  return line;
}

bool TComparison::Fails(const std::vector<TChangeKind>& kinds) const {
  return std::any_of(kinds.begin(), kinds.end(), [this](TChangeKind kind) { return CountOf(kind) > 0; });
}

// Slower and Faster come from significant timing rows: a positive percentage is slower, anything
// else is faster. Significance guarantees changePercent is set before it is dereferenced.
int TComparison::CountOf(TChangeKind kind) const {
  if (kind == TChangeKind::Slower || kind == TChangeKind::Faster) {
    return static_cast<int>(std::count_if(timing.begin(), timing.end(), [kind](const TTimingRow& row) {
      return row.significant && (*row.changePercent > 0) == (kind == TChangeKind::Slower);
    }));
  }
  // Other kinds count recorded changes, skipping those marked ignored.
  return static_cast<int>(std::count_if(changes.begin(), changes.end(), [kind](const TAnswerChange& change) {
    return change.kind == kind && !change.ignored;
  }));
}

// UniqueStepNames gives one name per step, indexed by position, so duplicate names within a suite
// reach the digest distinct.
TDigestRun DigestOfRun(const plan::TRunResult& run, std::string source) {
  TDigestRun digest;
  digest.source = std::move(source);
  for (const plan::TSuiteResult& suite : run.suites) {
    TDigestSuite& out = digest.suites.emplace_back();
    out.plan = ReadableText(suite.planName);
    out.port = ReadableText(suite.port);
    out.terminal = ReadableText(suite.terminalPath);
    out.terminalSha256 = ReadableText(suite.terminalSha256);
    const std::vector<std::string> names = UniqueStepNames(suite);
    out.steps.reserve(suite.steps.size());
    for (std::size_t i = 0; i < suite.steps.size(); ++i) out.steps.push_back(DigestOfStep(suite.steps[i], names[i]));
  }
  return digest;
}

TComparison CompareRuns(const TDigestRun& a, const TDigestRun& b, const TCompareOptions& options) {
  TComparison comparison;
  comparison.sourceA = a.source;
  comparison.sourceB = b.source;
  comparison.options = options;
  const std::vector<TPortSteps> portsA = StepsByPort(a);
  const std::vector<TPortSteps> portsB = StepsByPort(b);
  // PairPorts may throw TCompareError before anything is recorded.
  const std::vector<TPortPair> pairs = PairPorts(portsA, portsB, comparison);
  Warn(comparison, a, b);
  // Report lines carry a port label only when more than one pair exists.
  const bool labelled = pairs.size() > 1;
  std::map<std::string, std::size_t, std::less<>> timingIndex;
  for (const TPortPair& pair : pairs) {
    // B's name is preferred, and A's is used when the port is only in A.
    const std::string label = labelled ? (pair.b ? pair.b->name : pair.a->name) : std::string{};
    if (pair.a && pair.b) {
      CompareSteps(comparison, pair, label, a.answerDetails && b.answerDetails);
    } else {
      // `pair.a` converts to true exactly when the port exists only in A.
      for (const TDigestStep* step : (pair.a ? pair.a : pair.b)->steps) AddMissing(comparison, label, *step, pair.a);
    }
    const std::string prefix = labelled ? "[" + label + "] " : std::string{};
    // B is collected first, so timing rows follow B's command order.
    CollectTimes(comparison.timing, timingIndex, pair.b, prefix, false);
    CollectTimes(comparison.timing, timingIndex, pair.a, prefix, true);
  }
  // Rows are finished only after every pair has added its samples, so pooled commands are judged
  // on all their times.
  for (TTimingRow& row : comparison.timing) FinishRow(row, options);
  GeometricMean(comparison);
  return comparison;
}

}  // namespace quorvel::report
