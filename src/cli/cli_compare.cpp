// SPDX-License-Identifier: MIT
// quorvel-cli compare: what changed from one plan run to the next, read from their JSON
// reports: answers step by step, and answer times per command with a significance test.
// The exit status makes it a gate for CI.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/clisupport.h"
#include "cli/reportfile.h"
#include "report/compare.h"

namespace quorvel::cli {
namespace {

const char kUsage[] =
    "compare A.json B.json [--port NAME] [--fail-on KINDS] [--alpha P] [--min-change PERCENT] [--min-change-ms MS] "
    "[--ignore CAPTION]... [--json FILE] [--html FILE]";

const char kHelp[] =
    "Compares two plan runs from their JSON reports (run --json): what changed from A to B.\n"
    "Steps match by name and command on the same port (with one port in each report, whatever\n"
    "its name). Answers: outcome, return code (with both descriptions), status words (the bits\n"
    "that flipped, with the status texts gained and lost) and answer fields by caption. Answer\n"
    "times per command: n, median and p95 of A and B, the change of the median, and the p-value\n"
    "of a two-sided Mann-Whitney U test (exact without ties up to 50 answers a side, else the\n"
    "normal approximation with tie correction); fewer than 9 answers a side are too few to test.\n"
    "  A.json B.json         the two run reports, A the baseline; either may be a run's event\n"
    "                        stream (run --events) instead: status words and answer fields\n"
    "                        are then not compared\n"
    "  --port NAME           compare only this port\n"
    "  --fail-on KINDS       comma-separated kinds of change that make the exit status 1:\n"
    "                        outcome, return-code, status, answer, missing (a step in one run\n"
    "                        only), slower, faster, or none (default:\n"
    "                        outcome,return-code,status,answer,slower)\n"
    "  --alpha P             significance level of the U test, above 0 and below 1 (default 0.05)\n"
    "  --min-change PERCENT  the least change of the median that counts (default 5)\n"
    "  --min-change-ms MS    and the least change in milliseconds (default 1), so that a busy\n"
    "                        machine's noise on fast answers is no slowdown\n"
    "  --ignore CAPTION      an answer field whose changes are shown but do not count (a receipt\n"
    "                        number, a date); a plan step's compare: {ignore: [...]} does the same\n"
    "  --json FILE           write the comparison as JSON (- for standard output)\n"
    "  --html FILE           write a self-contained HTML page with the answer-time pictures\n"
    "Output: the changed answers, the steps found in one run only, one timing row per command\n"
    "(significant changes marked with *) and their geometric mean, and a summary line.\n"
    "Exit status: 0 nothing that --fail-on names changed, 1 something did, 2 bad input (not a\n"
    "run report, unreadable, an unknown --port, bad options) or an output that could not be\n"
    "written.";

// Options and TakeReports fill this struct, and RunCompare then uses it. failOn starts as the
// default kinds and is replaced as a whole by --fail-on.
struct TCompareArgs {
  std::vector<std::string> reports;
  report::TCompareOptions options;
  std::vector<report::TChangeKind> failOn = report::DefaultFailKinds();
  std::string json;
  std::string html;
};

std::optional<std::string> ReadKinds(const std::string& value, std::vector<report::TChangeKind>& kinds) {
  // Clearing first means the last --fail-on wins instead of adding to the defaults. "none" is the
  // only way to leave the list empty.
  kinds.clear();
  if (value == "none") return std::nullopt;
  std::istringstream list(value);
  for (std::string name; std::getline(list, name, ',');) {
    const auto kind = report::ChangeKindFromName(name);
    if (!kind)
      return "--fail-on takes outcome, return-code, status, answer, missing, slower, faster or none, not \"" + name +
             "\"";
    kinds.push_back(*kind);
  }
  // An empty value makes getline yield no item, so the list stays empty and is refused here.
  if (kinds.empty()) return std::string("--fail-on wants at least one kind, or none");
  return std::nullopt;
}

// A decimal number within (least, most); `inclusive` admits least itself.
TTakeOption StoreNumber(double& target, const char* option, double least, double most, bool inclusive,
                        const char* range) {
  // The lambda writes through a reference into TCompareArgs, which must outlive the option table.
  // Any NaN fails both comparisons and is refused.
  return [&target, option, least, most, inclusive, range](const std::string& value) -> std::optional<std::string> {
    char* end = nullptr;
    const double number = std::strtod(value.c_str(), &end);
    const bool inRange = (inclusive ? number >= least : number > least) && number < most;
    // The explicit empty check is needed. strtod on "" returns 0 with `end` already at the
    // terminator, so an inclusive range starting at 0 would otherwise accept it.
    if (value.empty() || *end != '\0' || !inRange) return std::string(option) + " takes " + range + ", not \"" + value + "\"";
    target = number;
    return std::nullopt;
  };
}

// Every handler refers to `out`, so the table is only valid while that struct lives.
TOptions Options(TCompareArgs& out) {
  return {{
      {"--port", StoreText(out.options.port)},
      {"--fail-on", [&out](const std::string& value) { return ReadKinds(value, out.failOn); }},
      {"--alpha", StoreNumber(out.options.alpha, "--alpha", 0, 1, false, "a number above 0 and below 1")},
      {"--min-change", StoreNumber(out.options.minChangePercent, "--min-change", 0, 1e9, true, "a percentage of 0 or more")},
      {"--min-change-ms", StoreNumber(out.options.minChangeMs, "--min-change-ms", 0, 1e9, true, "milliseconds, 0 or more")},
      {"--ignore",
       [&out](const std::string& value) -> std::optional<std::string> {
         // An empty caption is refused. Repeated --ignore options add up rather than replace one
         // another.
         if (value.empty()) return std::string("--ignore wants an answer field's caption");
         out.options.ignore.push_back(value);
         return std::nullopt;
       }},
      {"--json", StoreText(out.json)},
      {"--html", StoreText(out.html)},
  }, {}};
}

std::optional<std::string> TakeReports(TCompareArgs& out, std::vector<std::string>& positional) {
  out.reports = std::move(positional);
  // Any count of positionals other than two is refused before the outputs are looked at.
  if (out.reports.size() != 2) return std::string("compare wants two run reports, A.json and B.json");
  if (auto clash = StandardOutputClash({{"--json", out.json}, {"--html", out.html}})) return clash;
  return std::nullopt;
}

// One line on standard error: bad input.
int BadInput(const std::string& why) {
  // Every bad input ends with exit status 2, the refusal status, and a single line on standard
  // error.
  std::fprintf(stderr, "quorvel-cli: %s\n", why.c_str());
  return kExitRefused;
}

// The arguments' refusal: one line, as every other refusal of compare.
int BadArguments(const std::string& why) { return BadInput("compare: " + why); }

int RunCompare(TCompareArgs& args) {
  // Output targets are checked before either report is read, so a bad path is refused before any
  // work is done.
  for (const auto& [kind, path] : {std::pair<std::string, std::string>{"JSON", args.json}, {"HTML", args.html}})
    if (!path.empty())
      if (const auto problem = ReportTargetProblem(kind, path)) return BadInput(*problem);

  report::TComparison comparison;
  try {
    // Read errors and comparison errors, such as an unknown --port, both become a one-line refusal
    // with status 2.
    const auto [a, b] = report::ReadRunReports(args.reports[0], args.reports[1]);
    comparison = report::CompareRuns(a, b, args.options);
  } catch (const report::TReportReadError& error) {
    return BadInput(error.what());
  } catch (const report::TCompareError& error) {
    return BadInput(error.what());
  }

  // The text table is skipped when either output goes to standard output, which keeps that stream
  // pure JSON or HTML.
  if (args.json != "-" && args.html != "-") {
    std::ostringstream table;
    report::WriteComparisonText(comparison, table);
    std::fputs(table.str().c_str(), stdout);
  }
  bool written = true;
  if (!args.json.empty())
    written = WriteReportFile("JSON", args.json, [&](std::ostream& out) { report::WriteComparisonJson(comparison, out); });
  if (!args.html.empty())
    written = WriteReportFile("HTML", args.html, [&](std::ostream& out) { report::WriteComparisonHtml(comparison, out); }) &&
              written;
  // A failed flush or write returns 2, and this takes precedence over whether anything changed.
  if (std::fflush(stdout) != 0 || !written) return kExitRefused;
  // Only kinds named by --fail-on (or the defaults) turn a change into status 1.
  return comparison.Fails(args.failOn) ? kExitChanged : kExitOk;
}

// The usage, option table, positional handling, runner and refusal printer are bound here into one
// shape for the shared command driver.
constexpr TCommandShape<TCompareArgs> kShape{kUsage, Options, TakeReports, RunCompare, BadArguments};

}  // namespace

QUORVEL_CLI_SHAPED(compare, kShape, kHelp);

}  // namespace quorvel::cli
