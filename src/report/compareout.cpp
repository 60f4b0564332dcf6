// SPDX-License-Identifier: MIT
// A comparison of two runs written out: a table for a person, JSON for a program and a
// self-contained HTML page with the answer-time pictures.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string_view>

#include "report/compare.h"
#include "report/pictures.h"
#include "report/reporttext.h"

namespace quorvel::report {
namespace {

// The widest the command column of the text table may get, in characters; longer commands are cut
// from the left by Fitted.
constexpr std::size_t kCommandColumn = 40;

// Formats one number with a printf format; snprintf cuts anything past the 63 characters the
// buffer holds, so only short numeric formats belong here.
std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// At most `width` characters (UTF-8 aware), cut from the left with an ellipsis so that
// the command's own name stays.
std::string Fitted(const std::string& text, std::size_t width) {
  // Collects the byte offset where each UTF-8 character begins: bytes of the form 10xxxxxx
  // continue a character, so every other byte starts one and starts.size() is the character count.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  // A text that fits is padded with spaces to exactly `width` characters so the table's columns
  // line up; e.g. "Sales/Open" (10) at width 14 gets four spaces.
  if (starts.size() <= width) return text + std::string(width - starts.size(), ' ');
  // Keeps the last width - 1 characters behind a one-character ellipsis (three bytes), e.g. width
  // 5 and "ABCDEFG": starts[7 - 4] is the offset of 'D', giving "…DEFG".
  return "\xE2\x80\xA6" + text.substr(starts[starts.size() - (width - 1)]);
}

// Counts each command in characters, not bytes, and never goes below the 14 of "geometric mean",
// which is written in the same column, nor above kCommandColumn.
std::size_t CommandWidth(const TComparison& comparison) {
  std::size_t width = std::string_view("geometric mean").size();
  for (const TTimingRow& row : comparison.timing) {
    // Counts characters the same way Fitted does, by skipping UTF-8 continuation bytes.
    const auto characters = static_cast<std::size_t>(std::count_if(
        row.command.begin(), row.command.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    width = std::max(width, characters);
  }
  return std::min(width, kCommandColumn);
}

// Only the four kinds that concern an answer; steps in one run only and timing changes are counted
// apart, and CountOf already leaves ignored changes out.
int AnswerChanges(const TComparison& comparison) {
  return comparison.CountOf(TChangeKind::Outcome) + comparison.CountOf(TChangeKind::ReturnCode) +
         comparison.CountOf(TChangeKind::Status) + comparison.CountOf(TChangeKind::Answer);
}

// Ignored changes of any kind, counted separately so the summary can mention them beside the
// counted ones.
int Ignored(const TComparison& comparison) {
  return static_cast<int>(std::count_if(comparison.changes.begin(), comparison.changes.end(),
                                        [](const TAnswerChange& change) { return change.ignored; }));
}

}  // namespace

// The returned function owns its own copies of both texts, so it can outlive the arguments; 1
// gives "1 answer change", 0 or 2 give the plural.
std::function<std::string(int)> EnglishCount(std::string one, std::string many) {
  return [one = std::move(one), many = std::move(many)](int count) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
  };
}

std::string ChangePercentText(const std::optional<double>& percent, char decimalPoint) {
  // No percent (median A was 0) is shown as "-".
  if (!percent) return "-";
  // A change that rounds to nothing is no change, whichever side of zero it was on.
  const double shown = std::round(*percent * 10) / 10;
  // The sign is always printed; e.g. 12.46 rounds to 12.5 and gives "+12.5%", while -0.04 rounds
  // to -0.0, compares equal to 0 and is printed as "+0.0%".
  std::string text = Format("%+.1f%%", shown == 0 ? 0.0 : shown);
  // The formatted number holds one '.', swapped for the window's decimal point.
  std::replace(text.begin(), text.end(), '.', decimalPoint);
  return text;
}

std::string PValueText(const TTimingRow& row, const TComparisonWords& words) {
  // Checked before the test because a row with too few samples has no test; a row without a test
  // for another reason shows "-".
  if (row.tooFew) return words.tooFew;
  if (!row.test) return "-";
  // Below 0.001 the p value goes to scientific notation so it keeps its digits (3.52e-05);
  // otherwise three decimals (0.012).
  std::string p = row.test->p < 0.001 ? Format("%.2e", row.test->p) : Format("%.3f", row.test->p);
  std::replace(p.begin(), p.end(), '.', words.decimalPoint);
  return p + " (" + (row.test->method == TUTestMethod::Exact ? words.exact : words.normal) + ")";
}

// Gives the fixed English key that the HTML row class and JSON use, never a translated word;
// changePercent is read only for a significant row, which is expected to carry one, and any change
// not above zero counts as faster.
const char* TimingDirection(const TTimingRow& row) {
  if (!row.significant) return "";
  return *row.changePercent > 0 ? "slower" : "faster";
}

// The same choice as TimingDirection, worded from `words` so a window in another language shows
// its own text.
std::string TimingDirectionText(const TTimingRow& row, const TComparisonWords& words) {
  if (!row.significant) return {};
  return *row.changePercent > 0 ? words.slower : words.faster;
}

std::optional<std::string> WeakTimingNote(const TComparison& comparison, const TComparisonWords& words) {
  // Takes only the weak rows, and the widest interquartile range over both runs of those rows
  // alone.
  std::vector<const TTimingRow*> weak;
  double widest = 0;
  for (const TTimingRow& row : comparison.timing)
    if (row.weak) weak.push_back(&row), widest = std::max({widest, row.iqrA, row.iqrB});
  if (weak.empty()) return std::nullopt;
  // Names at most three commands; e.g. five weak rows give "X, Y, Z" followed by andMore(2), " and
  // 2 more" in English.
  constexpr std::size_t kNamed = 3;
  std::string commands;
  for (std::size_t i = 0; i < weak.size() && i < kNamed; ++i) commands += (i == 0 ? "" : ", ") + weak[i]->command;
  if (weak.size() > kNamed) commands += words.andMore(static_cast<int>(weak.size() - kNamed));
  // Filled puts the widest range, as a duration, in place of %1 and the command list in place of
  // %2.
  return Filled(words.weakNote, {DurationText(widest, words.decimalPoint), commands});
}

std::string TimingPictureTitle(const TTimingRow& row, const TComparisonWords& words) {
  // The four values in the order of %1 to %4: command, median A, median B and the change.
  return Filled(words.pictureTitle,
                {row.command, DurationText(row.medianA, words.decimalPoint), DurationText(row.medianB, words.decimalPoint),
                 ChangePercentText(row.changePercent, words.decimalPoint)});
}

std::string ComparisonSummary(const TComparison& comparison, const TComparisonWords& words) {
  // The count of answer changes always comes first; the ignored phrase follows only when some were
  // ignored, and the other three counts are always written, zero included.
  std::string line = words.answerChanges(AnswerChanges(comparison));
  if (const int ignored = Ignored(comparison)) line += " " + words.ignored(ignored);
  line += ", " + words.stepsInOneRun(comparison.CountOf(TChangeKind::Missing));
  line += ", " + words.slowdowns(comparison.CountOf(TChangeKind::Slower));
  line += ", " + words.speedups(comparison.CountOf(TChangeKind::Faster));
  return line;
}

namespace {

// ---- HTML ----

constexpr std::string_view kStyle = R"(
body{font-family:system-ui,-apple-system,"Segoe UI",Roboto,"DejaVu Sans",sans-serif;margin:24px;color:#212121;background:#fff}
h1{font-size:22px;margin:0 0 8px}h2{font-size:18px;margin:28px 0 6px;border-bottom:1px solid #ddd;padding-bottom:4px}
table{border-collapse:collapse;font-size:13px}th,td{text-align:left;padding:3px 8px;border-bottom:1px solid #eee;vertical-align:top}
th{background:#fafafa;font-weight:600}td{overflow-wrap:anywhere}
.num{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}
.meta{font-size:12px;color:#616161;margin:2px 0}.warning{color:#E65100;font-weight:600}
.verdict{font-size:15px;margin:6px 0 14px}
tr.slower td{background:#FFF5F5}tr.faster td{background:#F1F8E9}tr.ignored td{color:#9E9E9E}
.picture{overflow-x:auto;margin-bottom:6px}
)";

// Every text taken from a run goes through MarkupText before it reaches the page.
std::string Html(const std::string& text) { return MarkupText(text); }

void HtmlChanges(const TComparison& comparison, std::ostream& out) {
  // One row per change in the comparison's order, the steps found in one run only among them.
  out << "<h2>Answers</h2>\n";
  if (comparison.changes.empty()) {
    out << "<p class=\"meta\">No step's answer changed.</p>\n";
    return;
  }
  out << "<table><tr><th>Change</th><th>Step</th><th>Command</th><th>What</th><th>A</th><th>B</th><th>Status "
         "texts</th></tr>\n";
  for (const TAnswerChange& change : comparison.changes) {
    // A change with a port names its step as "[PORT] step".
    const std::string step = change.port.empty() ? change.step : "[" + change.port + "] " + change.step;
    // Ignored rows get the class the style greys out; for a missing step the B column shows the
    // detail ("only in A") instead of an answer, and only status changes fill the last column.
    out << "<tr" << (change.ignored ? " class=\"ignored\"" : "") << "><td>" << ChangeKindName(change.kind)
        << (change.ignored ? " (ignored)" : "") << "</td><td>" << Html(step) << "</td><td>" << Html(change.command)
        << "</td><td>" << Html(change.what) << "</td><td>" << Html(change.before) << "</td><td>"
        << Html(change.kind == TChangeKind::Missing ? change.detail : change.after) << "</td><td>"
        << (change.kind == TChangeKind::Status ? Html(change.detail) : std::string{}) << "</td></tr>\n";
  }
  out << "</table>\n";
}

void HtmlTiming(const TComparison& comparison, std::ostream& out) {
  // %g writes the thresholds without trailing zeros, e.g. alpha 0.05 as "0.05" and a 5% minimum as
  // "5".
  out << "<h2>Answer times</h2>\n<p class=\"meta\">Significant: two-sided Mann-Whitney U test p &lt; "
      << Format("%g", comparison.options.alpha) << " and a change of the median of at least "
      << Format("%g", comparison.options.minChangePercent) << "% and " << Format("%g", comparison.options.minChangeMs)
      << " ms; fewer than " << kLeastSamples
      << " answers on a side are too few to test.</p>\n";
  if (comparison.timing.empty()) {
    out << "<p class=\"meta\">No answers.</p>\n";
    return;
  }
  out << "<table><tr><th>Command</th><th class=\"num\">n A</th><th class=\"num\">n B</th><th class=\"num\">median "
         "A</th><th class=\"num\">median B</th><th class=\"num\">&Delta;</th><th class=\"num\">p95 A</th><th "
         "class=\"num\">p95 B</th><th>p</th><th></th></tr>\n";
  for (const TTimingRow& row : comparison.timing) {
    // The row's class is the direction key, so the style's tr.slower and tr.faster rules colour
    // only significant rows; other rows get an empty class.
    out << "<tr class=\"" << TimingDirection(row) << "\"><td>" << Html(row.command) << "</td><td class=\"num\">"
        << row.a.size() << "</td><td class=\"num\">" << row.b.size() << "</td><td class=\"num\">"
        << DurationText(row.medianA) << "</td><td class=\"num\">" << DurationText(row.medianB)
        << "</td><td class=\"num\">" << ChangePercentText(row.changePercent) << "</td><td class=\"num\">"
        << DurationText(row.p95A) << "</td><td class=\"num\">" << DurationText(row.p95B) << "</td><td>"
        << PValueText(row) << "</td><td>" << TimingDirection(row) << "</td></tr>\n";
  }
  // geomeanB is read whenever geomeanA is set, so the two are expected to be set together.
  if (comparison.geomeanA) {
    out << "<tr><td><b>geometric mean</b></td><td></td><td></td><td class=\"num\">"
        << DurationText(*comparison.geomeanA) << "</td><td class=\"num\">" << DurationText(*comparison.geomeanB)
        << "</td><td class=\"num\">" << ChangePercentText(comparison.geomeanChangePercent)
        << "</td><td></td><td></td><td></td><td></td></tr>\n";
  }
  out << "</table>\n";
  // The note on weak rows sits right under the table it explains.
  if (const auto note = WeakTimingNote(comparison)) out << "<p class=\"meta\">" << Html(*note) << "</p>\n";
  // One pair of distributions per timing row, the too-few rows included.
  for (const TTimingRow& row : comparison.timing) {
    out << "<div class=\"picture\">" << InlineSvg(CompareHistogramSvg(TimingPictureTitle(row), row.a, row.b))
        << "</div>\n";
  }
}

}  // namespace

void WriteComparisonText(const TComparison& comparison, std::ostream& out) {
  out << "A: " << comparison.sourceA << "\nB: " << comparison.sourceB << "\n";
  for (const std::string& warning : comparison.warnings) out << "warning: " << warning << "\n";
  std::vector<const TAnswerChange*> answers, missing;
  for (const TAnswerChange& change : comparison.changes)
    (change.kind == TChangeKind::Missing ? missing : answers).push_back(&change);
  const int counted = AnswerChanges(comparison);
  const int ignored = Ignored(comparison);
  // Zero reads "no changes" rather than "0 changes"; ignored changes are reported after the
  // counted ones.
  out << "\nAnswers: " << (counted == 0 ? std::string("no changes") : EnglishCount("change", "changes")(counted));
  if (ignored > 0) out << ", " << ignored << " ignored";
  out << "\n";
  for (const TAnswerChange* change : answers) out << "  " << change->Line() << "\n";
  if (!missing.empty()) {
    out << "\nSteps in one run only: " << missing.size() << "\n";
    for (const TAnswerChange* change : missing) out << "  " << change->Line() << "\n";
  }
  out << "\nAnswer times (* significant: p < " << Format("%g", comparison.options.alpha) << ", |change| >= "
      << Format("%g", comparison.options.minChangePercent) << "% and >= " << Format("%g", comparison.options.minChangeMs)
      << " ms):\n";
  const std::size_t width = CommandWidth(comparison);
  // Each table line is built in this buffer; snprintf cuts a line longer than 511 bytes.
  char line[512];
  // The header goes through Fitted with the same width as the rows so that its columns line up
  // with theirs.
  std::snprintf(line, sizeof line, "  %s %5s %5s %10s %10s %8s %10s %10s  %s\n", Fitted("command", width).c_str(),
                "n A", "n B", "median A", "median B", "change", "p95 A", "p95 B", "p (U test)");
  out << line;
  for (const TTimingRow& row : comparison.timing) {
    // A leading '*' marks a significant row, and only such a row gets two spaces and its direction
    // after the p value.
    std::snprintf(line, sizeof line, "%c %s %5zu %5zu %10s %10s %8s %10s %10s  %s%s%s\n", row.significant ? '*' : ' ',
                  Fitted(row.command, width).c_str(), row.a.size(), row.b.size(), DurationText(row.medianA).c_str(),
                  DurationText(row.medianB).c_str(), ChangePercentText(row.changePercent).c_str(),
                  DurationText(row.p95A).c_str(), DurationText(row.p95B).c_str(), PValueText(row).c_str(),
                  row.significant ? "  " : "", TimingDirection(row));
    out << line;
  }
  if (comparison.geomeanA) {
    // The geometric-mean row stops after the change column, having no counts, p95s or test.
    std::snprintf(line, sizeof line, "  %s %5s %5s %10s %10s %8s\n", Fitted("geometric mean", width).c_str(), "", "",
                  DurationText(*comparison.geomeanA).c_str(), DurationText(*comparison.geomeanB).c_str(),
                  ChangePercentText(comparison.geomeanChangePercent).c_str());
    out << line;
  }
  // Written after the header so the table still appears when no command was answered in either
  // run.
  if (comparison.timing.empty()) out << "  no answers\n";
  if (const auto note = WeakTimingNote(comparison)) out << "\n" << *note << "\n";
  out << "\n" << ComparisonSummary(comparison) << "\n";
}

void WriteComparisonJson(const TComparison& comparison, std::ostream& out) {
  using json = nlohmann::ordered_json;
  // Maps an absent value to JSON null rather than leaving the key out, so every row has the same
  // keys.
  const auto optional = [](const std::optional<double>& value) { return value ? json(*value) : json(nullptr); };
  json changes = json::array();
  for (const TAnswerChange& change : comparison.changes) {
    changes.push_back({{"kind", ChangeKindName(change.kind)},
                       {"port", change.port},
                       {"step", change.step},
                       {"command", change.command},
                       {"what", change.what},
                       {"before", change.before},
                       {"after", change.after},
                       {"detail", change.detail},
                       {"ignored", change.ignored},
                       {"line", change.Line()}});
  }
  json timing = json::array();
  for (const TTimingRow& row : comparison.timing) {
    timing.push_back({{"command", row.command},
                      {"nA", row.a.size()},
                      {"nB", row.b.size()},
                      {"medianA", row.medianA},
                      {"medianB", row.medianB},
                      {"changePercent", optional(row.changePercent)},
                      {"p95A", row.p95A},
                      {"p95B", row.p95B},
                      {"u", row.test ? json(row.test->u) : json(nullptr)},
                      {"p", row.test ? json(row.test->p) : json(nullptr)},
                      {"method", row.test ? json(UTestMethodName(row.test->method)) : json(nullptr)},
                      {"tooFew", row.tooFew},
                      {"significant", row.significant},
                      {"iqrA", row.iqrA},
                      {"iqrB", row.iqrB},
                      {"weak", row.weak},
                      {"direction", row.significant ? json(TimingDirection(row)) : json(nullptr)}});
  }
  json counts = json::object();
  // Keys are camelCase like every other key of the document; the kinds' own names
  // ("return-code") are values, as --fail-on takes them.
  for (const std::string kind : {"outcome", "return-code", "status", "answer", "missing", "slower", "faster"})
    counts[kind == "return-code" ? "returnCode" : kind] = comparison.CountOf(*ChangeKindFromName(kind));
  // Ignored changes are counted across all kinds, beside the per-kind counts that leave them out.
  counts["ignored"] = Ignored(comparison);
  const json document = {
      {"format", "quorvel-compare"},
      {"version", 2},
      {"a", comparison.sourceA},
      {"b", comparison.sourceB},
      {"options",
       {{"port", comparison.options.port},
        {"alpha", comparison.options.alpha},
        {"minChangePercent", comparison.options.minChangePercent},
        {"minChangeMs", comparison.options.minChangeMs},
        {"ignore", comparison.options.ignore}}},
      {"warnings", comparison.warnings},
      {"changes", std::move(changes)},
      {"timing", std::move(timing)},
      {"geometricMean", comparison.geomeanA ? json{{"medianA", *comparison.geomeanA},
                                                   {"medianB", *comparison.geomeanB},
                                                   {"changePercent", optional(comparison.geomeanChangePercent)}}
                                            : json(nullptr)},
      {"counts", std::move(counts)},
      {"summary", ComparisonSummary(comparison)}};
  // Indents by one space, keeps non-ASCII text as UTF-8 rather than escaping it, and replaces
  // invalid UTF-8 with U+FFFD instead of throwing.
  out << document.dump(1, ' ', false, json::error_handler_t::replace) << "\n";
}

void WriteComparisonHtml(const TComparison& comparison, std::ostream& out) {
  // Writes head and inline style, then both sources, any warnings, the summary line, the answers
  // section and the timing section, in that order.
  out << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>Comparison: "
      << Html(comparison.sourceA) << " and " << Html(comparison.sourceB) << "</title>\n<style>" << kStyle
      << "</style></head><body>\n<h1>What changed from A to B</h1>\n<p class=\"meta\">A: " << Html(comparison.sourceA)
      << "</p>\n<p class=\"meta\">B: " << Html(comparison.sourceB) << "</p>\n";
  for (const std::string& warning : comparison.warnings)
    out << "<p class=\"warning\">Warning: " << Html(warning) << "</p>\n";
  out << "<p class=\"verdict\">" << Html(ComparisonSummary(comparison)) << "</p>\n";
  HtmlChanges(comparison, out);
  HtmlTiming(comparison, out);
  out << "</body></html>\n";
}

}  // namespace quorvel::report
