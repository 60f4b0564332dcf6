// SPDX-License-Identifier: MIT
#pragma once
// What a run of a regression plan leaves behind: one suite per plan and port, one
// result per executed step, with its timings, frames and decoded answer. The plan
// engine fills it; the reports (src/report) and the windows read it. Qt-free, and
// free of the engine's own types, so that a reader needs nothing but this header
// (and the exchange's records it names).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "exchange/exchange.h"

namespace quorvel::plan {

// Interrupted: the step was under way on the line when the run was cancelled (the printer
// may have done it); steps that had not started when it was are Skipped.
enum class TStepOutcome { Passed, Failed, Skipped, Flaky, Interrupted };

// "passed", "failed", "skipped", "flaky", "interrupted".
const char* OutcomeName(TStepOutcome outcome);

// Which list of the plan a step came from; teardown steps run after a failure too.
enum class TStepPhase { Setup, Steps, Teardown };
const char* PhaseName(TStepPhase phase);

// One frame on the line, and when the parts of one exchange happened: in
// milliseconds since the suite started.
using TFrameRecord = exchange::TFrameRecord;
using TExchangeTiming = exchange::TExchangeTiming;

// One status panel that a fixed-answer record matched, as the answer page shows it.
struct TPanelRecord {
  std::string word;                   // "fiscal" or "printer"
  int number = 0;                     // from 1
  std::string text;
  std::uint32_t color = 0;            // a TColor (0x00BBGGRR), as the terminal file stores it
};

// One answer value with its caption, as the answer page shows it.
struct TAnswerValue {
  std::string caption;                // without '&'
  std::string value;
  int textType = 0;                   // the answer field's text type code (0 without a record)
};

// The answer of one exchange, decoded as `quorvel-cli send` prints it.
struct TDecodedAnswer {
  bool answered = false;              // a final answer arrived
  bool dgi = false;                   // the command went to the DGI port
  std::uint16_t printerWord = 0;
  std::uint16_t fiscalWord = 0;
  std::uint16_t returnCode = 0;
  std::string returnCodeDescription;
  std::vector<TPanelRecord> panels;
  std::vector<TAnswerValue> values;
  std::vector<std::string> dgiFrames; // the DGI answer frames' text, in order
  // The decoded answer as `send` prints it: "final ...", "answer ...", "panel ...",
  // "returncode ..." lines (no trailing newline), ready for a report's text parts.
  std::vector<std::string> lines;
};

// One executed (or skipped) step. Names are unique within a suite ("Sell item [i=2]")
// and the same from run to run (captured values are not filled in).
struct TStepResult {
  std::string name;
  std::string command;                // GROUP/COMMAND
  TStepPhase phase = TStepPhase::Steps;
  TStepOutcome outcome = TStepOutcome::Passed;
  // Failed: the first failing expectation in plain words, with expected and got.
  // Skipped: the reason. Flaky: how many tries it took.
  std::string message;
  std::string error;                  // the exchange's error name when it ended without an answer
  // Failed on the answer: what failed in it, the answer field as the plan names it, or
  // "return code", "fiscal" or "printer"; else "".
  std::string failedPart;
  // Failed: the bench rather than the printer's answer is at fault: the port could not
  // be opened, the line was closed, or not a single byte came back.
  bool portFault = false;
  int attempts = 1;
  double startMs = 0;                 // since the suite started
  double durationMs = 0;
  std::vector<TExchangeTiming> exchanges;  // one per attempt, oldest first; empty when skipped
  std::vector<TFrameRecord> frames;   // of the last attempt
  TDecodedAnswer answer;              // of the last attempt
  std::vector<std::string> compareIgnore;  // answer captions a comparison of two runs leaves out
  std::string planFile;               // where the step is written (an included file's path for its steps)
  int planLine = 0;                   // its first line there, from 1
};

// One plan run on one port.
struct TSuiteResult {
  std::string planName;               // the plan file's name without ".plan.yaml" / ".yaml"
  std::string planPath;
  std::string port;                   // the port's name: NAME of --port NAME=ADDRESS, else the address
  std::string address;                // the address as the user gave it (device path, Com1, URL)
  std::string terminalPath;
  std::string terminalSha256;         // lower-case hex
  std::string timestamp;              // start, ISO 8601 local time with offset
  std::string hostname;
  double durationMs = 0;
  bool interrupted = false;           // a cancel (SIGINT, SIGTERM) stopped or skipped one of its steps
  std::string portError;              // why the port could not be opened or was lost
  std::vector<TStepResult> steps;
  // Steps that finished and were handed on as they did but not kept here (a run whose
  // reports take its steps as they come), counted by outcome (TStepOutcome's order).
  std::array<int, 5> unkeptSteps{};

  // Steps of `outcome`, kept or not.
  int Count(TStepOutcome outcome) const;
  // Every step the suite reported, kept or not.
  std::size_t StepTotal() const;
  // The suite as a whole: Interrupted when the run was cancelled (whatever its steps
  // did), Failed with a failed step or a port error, else Passed.
  TStepOutcome Outcome() const;
};

struct TRunResult {
  std::vector<TSuiteResult> suites;
};

// Why a run ended: its plans ran to their end, its time was up (--duration), its
// condition was met (--until), a signal interrupted it, or a port was lost.
enum class TRunEnd { PlanDone, Duration, ConditionMet, Interrupted, PortLost };

struct TRunEndReason {
  TRunEnd end = TRunEnd::PlanDone;
  // ConditionMet: the condition as given, and where it was met: the printer (the port's
  // name), the step's number in its suite (from 1) and its name.
  std::string condition;
  std::string port;
  int number = 0;
  std::string step;
};

// "plan done", "duration", "condition met", "interrupted", "port lost": the value the
// reports store.
const char* RunEndName(TRunEnd end);
// The reason in words, for the user: "the plan ran to its end", "the run's time was up",
// "the condition rc=12 was met on printer P at step 7 \"Sell item [i=5]\"", ...
std::string RunEndText(const TRunEndReason& reason);
// The reason a finished run shows by itself: interrupted, a port lost, else plan done.
TRunEndReason RunEndOf(const TRunResult& run);

}  // namespace quorvel::plan
