// SPDX-License-Identifier: MIT
// TAP version 13, which older harnesses read as well as strict newer parsers: one test
// point per executed step (steps of several ports numbered on, their names prefixed
// "[PORT] "), "# SKIP" for skipped steps, a YAML diagnostics block for failures (and for
// flaky steps, which pass), a comment that says why the run ended ("# run ended: ..."),
// and "Bail out! interrupted" at the end of a cancelled run.
#include <sstream>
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

TTapStream::TTapStream(TTextOut out, bool prefixed, std::optional<std::size_t> planned)
    : out_(std::move(out)), prefixed_(prefixed), planned_(planned.has_value()) {
  std::string head = "TAP version 13\n";
  if (planned) head += "1.." + std::to_string(*planned) + "\n";
  out_(head);
}

void TTapStream::Begin(int suite, const plan::TSuiteResult& head) {
  ports_[suite] = prefixed_ ? "[" + head.port + "] " : std::string();
  out_("# " + Description(SuiteName(head)) + "\n");
}

void TTapStream::Step(int suite, const plan::TStepResult& step, int, const std::string& name) {
  std::ostringstream out;
  const bool failed = step.outcome == TStepOutcome::Failed || step.outcome == TStepOutcome::Interrupted;
  out << (failed ? "not ok " : "ok ") << ++number_ << " - " << Description(ports_[suite] + name);
  if (step.outcome == TStepOutcome::Skipped) out << " # SKIP " << Description(step.message);
  out << '\n';
  if (failed || step.outcome == TStepOutcome::Flaky) WriteDiagnostics(out, step);
  out_(out.str());
}

void TTapStream::End(int suite, const plan::TSuiteResult& whole) {
  // The step that met the port's fault failed with it; this says why the port was given up.
  if (!whole.portError.empty()) out_("# " + Description(ports_[suite] + "port " + whole.port + ": " + whole.portError) + "\n");
  interrupted_ = interrupted_ || whole.interrupted;
}

void TTapStream::RunEnded(const plan::TRunEndReason& reason) {
  std::string tail = "# run ended: " + ReadableText(plan::RunEndText(reason)) + "\n";
  if (!planned_) tail += "1.." + std::to_string(number_) + "\n";
  // A harness then reports the run as broken off, whatever the test points say.
  if (interrupted_) tail += "Bail out! interrupted\n";
  out_(tail);
}

void WriteTap(const plan::TRunResult& run, std::ostream& out) {
  std::size_t total = 0;
  for (const plan::TSuiteResult& suite : run.suites) total += suite.StepTotal();
  TTapStream tap([&out](std::string_view text) { out << text; }, run.suites.size() > 1, total);
  FeedRun(run, tap);
}

}  // namespace quorvel::report
