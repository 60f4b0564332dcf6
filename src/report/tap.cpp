// SPDX-License-Identifier: MIT
// TAP version 13, which older harnesses read as well as strict newer parsers: one test
// point per executed step (steps of several ports numbered on, their names prefixed
// "[PORT] "), "# SKIP" for skipped steps, a YAML diagnostics block for failures (and for
// flaky steps, which pass), and "Bail out! interrupted" at the end of a cancelled run.
#include <string_view>

#include "report/reports.h"
#include "report/reporttext.h"

namespace quorvel::report {
namespace {

using plan::TStepOutcome;

// A description may hold neither a line break (ReadableText takes care of that) nor an
// unescaped '#', which would start a directive.
std::string Description(const std::string& text) {
  std::string out;
  for (const char c : ReadableText(text)) {
    if (c == '#' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// A YAML double-quoted scalar.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : ReadableText(text)) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\t') {
      out += "\\t";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

void WriteList(std::ostream& out, std::string_view key, const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  out << "  " << key << ":\n";
  for (const std::string& line : lines) out << "    - " << Quoted(line) << '\n';
}

void WriteDiagnostics(std::ostream& out, const plan::TStepResult& step) {
  out << "  ---\n";
  if (step.outcome == TStepOutcome::Flaky) {
    out << "  message: " << Quoted(FlakyNote(step)) << "\n  severity: comment\n  flaky: true\n";
  } else {
    out << "  message: " << Quoted(step.message) << "\n  severity: fail\n";
  }
  out << "  command: " << Quoted(step.command) << '\n';
  if (!step.error.empty()) out << "  error: " << Quoted(step.error) << '\n';
  out << "  attempts: " << step.attempts << '\n';
  out << "  duration_ms: " << step.durationMs << '\n';
  if (step.outcome == TStepOutcome::Failed) {
    WriteList(out, "answer", step.answer.lines);
    WriteList(out, "frames", FrameLines(step));
  }
  out << "  ...\n";
}

}  // namespace

void WriteTap(const plan::TRunResult& run, std::ostream& out) {
  std::size_t total = 0;
  for (const plan::TSuiteResult& suite : run.suites) total += suite.steps.size() + (suite.portError.empty() ? 0 : 1);
  out << "TAP version 13\n1.." << total << '\n';
  bool interrupted = false;
  const bool severalSuites = run.suites.size() > 1;
  std::size_t number = 0;
  for (const plan::TSuiteResult& suite : run.suites) {
    out << "# " << Description(SuiteName(suite)) << '\n';
    const std::string prefix = severalSuites ? "[" + suite.port + "] " : std::string();
    const std::vector<std::string> names = UniqueStepNames(suite);
    for (std::size_t i = 0; i < suite.steps.size(); ++i) {
      const plan::TStepResult& step = suite.steps[i];
      const bool failed = step.outcome == TStepOutcome::Failed || step.outcome == TStepOutcome::Interrupted;
      out << (failed ? "not ok " : "ok ") << ++number << " - " << Description(prefix + names[i]);
      if (step.outcome == TStepOutcome::Skipped) out << " # SKIP " << Description(step.message);
      out << '\n';
      if (failed || step.outcome == TStepOutcome::Flaky) WriteDiagnostics(out, step);
    }
    if (!suite.portError.empty()) {
      out << "not ok " << ++number << " - " << Description(prefix + "port " + suite.port) << '\n'
          << "  ---\n  message: " << Quoted(suite.portError) << "\n  severity: fail\n  ...\n";
    }
    interrupted = interrupted || suite.interrupted;
  }
  // A harness then reports the run as broken off, whatever the test points say.
  if (interrupted) out << "Bail out! interrupted\n";
}

}  // namespace quorvel::report
