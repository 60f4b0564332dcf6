// SPDX-License-Identifier: MIT
#pragma once
// Plan results for the report tests and the report benchmark, built by hand: a short
// run with one step of every kind, and a long run of receipts with a failure now and then.
#include <string>
#include <vector>

#include "plan/planresult.h"

namespace quorvel::reporttest {

using namespace std::string_literals;

using plan::TStepOutcome;

// Panel colours in the Answer panels: navy for an open receipt, gray for none, green for the
// states that are in order.
inline constexpr std::uint32_t kNavy = 0x800000;   // TColor of clNavy: blue
inline constexpr std::uint32_t kGreen = 0x008000;
inline constexpr std::uint32_t kGray = 0x808080;

inline plan::TExchangeTiming Exchange(double sentMs, double answerAfterMs, int busyReports = 0) {
  plan::TExchangeTiming exchange;
  exchange.sentMs = sentMs;
  exchange.writtenMs = sentMs + 1;
  exchange.ackMs = sentMs + 2;
  // Busy reports are spread evenly from sentMs + 3 onwards; for Exchange(20, 40, 2) they fall at
  // 23 and about 35.33.
  for (int i = 0; i < busyReports; ++i) exchange.busyMs.push_back(sentMs + 3 + i * (answerAfterMs - 3) / (busyReports + 1));
  exchange.answerMs = exchange.writtenMs + answerAfterMs;
  exchange.endMs = *exchange.answerMs + 0.5;
  return exchange;
}

inline plan::TDecodedAnswer Answer(bool receiptOpen, std::vector<plan::TAnswerValue> values) {
  plan::TDecodedAnswer answer;
  answer.answered = true;
  // The fiscal word and the "fiscal=" text in the first line agree: 0x1000 with "1000" when a
  // receipt is open, 0 otherwise.
  answer.fiscalWord = receiptOpen ? 0x1000 : 0x0000;
  answer.returnCodeDescription = "Command accepted";
  answer.panels = {{"fiscal", 1, "Fiscal memory ok", kGreen},
                   {"fiscal", 2, receiptOpen ? "Receipt open" : "No receipt open", receiptOpen ? kNavy : kGray},
                   {"printer", 1, "Paper ok", kGreen}};
  answer.values = std::move(values);
  // The text lines repeat the decoded answer in a fixed order: the final line, each panel, the
  // return code, then each value.
  answer.lines = {std::string("final printer=0000 fiscal=") + (receiptOpen ? "1000" : "0000") + " return=0000"};
  for (const auto& panel : answer.panels) answer.lines.push_back("panel " + panel.word + " " + std::to_string(panel.number) + " " + panel.text);
  answer.lines.push_back("returncode 0 Command accepted");
  for (const auto& value : answer.values) answer.lines.push_back("answer " + value.caption + "=" + value.value);
  return answer;
}

inline plan::TStepResult Step(std::string name, std::string command, TStepOutcome outcome, double startMs,
                              std::vector<plan::TExchangeTiming> exchanges, plan::TDecodedAnswer answer = {}) {
  plan::TStepResult step;
  step.name = std::move(name);
  step.command = std::move(command);
  step.outcome = outcome;
  step.startMs = startMs;
  // A step without exchanges still counts one attempt, and its duration stays 0 unless a caller
  // sets it; Exchange(0, 12) ends at 13.5, so the first step lasts 13.5 ms.
  step.attempts = exchanges.empty() ? 1 : static_cast<int>(exchanges.size());
  step.durationMs = exchanges.empty() ? 0 : exchanges.back().endMs - startMs;
  if (!exchanges.empty()) {
    const plan::TExchangeTiming& last = exchanges.back();
    // Frames are recorded for the last exchange only; "\x03" and "0641" are separate literals so
    // that the hex escape stops at 03 instead of taking the digits after it. With no ACK time the
    // read is logged at 0.
    step.frames = {{plan::TFrameRecord::TDirection::Written, last.writtenMs, "\x02\x8D\x40\x1C\x31\x03" "0641"},
                   {plan::TFrameRecord::TDirection::Read, last.ackMs.value_or(0), "\x06"}};
    // The s suffix makes a std::string that keeps the embedded zero bytes; a plain char literal
    // would end at the first of them.
    if (last.answerMs) step.frames.push_back({plan::TFrameRecord::TDirection::Read, *last.answerMs, "\x02\x8D\x00\x00\x1C\x10\x00\x03" "01EF"s});
  }
  step.exchanges = std::move(exchanges);
  step.answer = std::move(answer);
  return step;
}

// Every byte a misbehaving printer might send that XML 1.0 and JSON do not take as is.
inline std::string HostileBytes() {
  std::string bytes;
  // Every control byte 0x00 to 0x1F, NUL included; the string is built char by char so the NUL
  // stays in it.
  for (int c = 0x00; c < 0x20; ++c) bytes += static_cast<char>(c);
  bytes += "\x7F\xFF\xFE\xC3(";
  return bytes;
}

inline plan::TSuiteResult ShortSuite(const std::string& port = "/dev/ttyUSB0") {
  plan::TSuiteResult suite;
  suite.planName = "shop";
  suite.planPath = "plans/shop.plan.yaml";
  suite.port = port;
  // The port string doubles as the address; InterruptedSuite overrides the address separately.
  suite.address = port;
  suite.terminalPath = "plans/demo.qvl";
  suite.terminalSha256 = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
  suite.timestamp = "2026-12-13T12:00:00+01:00";
  suite.hostname = "bench-1";

  suite.steps.push_back(Step("Open a receipt", "Sales/Open receipt", TStepOutcome::Passed, 0, {Exchange(0, 12)},
                             Answer(true, {{"Receipt number", "0001"}})));
  suite.steps.push_back(Step("Sell item [i=1]", "Sales/Sell item", TStepOutcome::Passed, 20, {Exchange(20, 40, 2)},
                             Answer(true, {{"Item total", "1.50"}, {"Receipt total", "1.50"}})));
  suite.steps.push_back(Step("Sell item [i=2]", "Sales/Sell item", TStepOutcome::Flaky, 70,
                             {Exchange(70, 15), Exchange(100, 18)},
                             Answer(true, {{"Item total", "2.50"}, {"Receipt total", "4.00"}})));
  // The name carries markup characters, quotes and a hash, and the hostile bytes reach the value,
  // the message and a raw answer line, so every report format must escape them.
  plan::TStepResult failed = Step("Sell item [i=3] <&> \"quoted\" # hash", "Sales/Sell item", TStepOutcome::Failed, 130,
                                  {Exchange(130, 14)}, Answer(true, {{"Item total", "0.00" + HostileBytes()}}));
  failed.message = "answer Item total: expected more than 0, got 0.00" + HostileBytes();
  failed.answer.lines.push_back("answer Raw=" + HostileBytes());
  suite.steps.push_back(failed);
  plan::TStepResult silent = Step("Close receipt", "Sales/Close receipt", TStepOutcome::Failed, 160, {});
  silent.exchanges = {{160, 161, std::nullopt, {}, 0, std::nullopt, 5161}};
  // Step saw no exchanges and left the duration 0; 5001 is the exchange's last time 5161 minus the
  // start 160.
  silent.durationMs = 5001;
  silent.error = "deadline";
  silent.message = "no final answer within 5 s (deadline)";
  silent.frames = {{plan::TFrameRecord::TDirection::Written, 161, "\x02\x8E\x45\x03" "00CE"}};
  suite.steps.push_back(silent);
  plan::TStepResult skipped = Step("Print report", "Information/Printer status", TStepOutcome::Skipped, 5170, {});
  skipped.message = "not on this firmware";
  suite.steps.push_back(skipped);
  // The same name twice: the reports keep names unique all the same.
  plan::TStepResult teardown = Step("Sell item [i=1]", "Sales/Close receipt", TStepOutcome::Passed, 5170,
                                    {Exchange(5170, 10)}, Answer(false, {{"Total", "4.00"}}));
  // Teardown steps start at 5170 like the skipped one; the suite's 5190 ms covers the teardown's
  // end at 5181.5.
  teardown.phase = plan::TStepPhase::Teardown;
  suite.steps.push_back(teardown);
  suite.durationMs = 5190;
  return suite;
}

// A run on a named printer that went wrong on the bench: a step that got not a byte
// (the bench's fault), a wrong answer, the step under way when the run was stopped,
// and the steps it never reached.
inline plan::TSuiteResult InterruptedSuite(const std::string& name = "left", const std::string& address = "/dev/ttyUSB0") {
  plan::TSuiteResult suite = ShortSuite(name);
  suite.address = address;
  // Keeps the receipt opening and the first sale, then appends the silent step, the interrupted
  // one and the one never reached.
  suite.steps.resize(2);
  plan::TStepResult silent = Step("Sell item [i=2]", "Sales/Sell item", TStepOutcome::Failed, 70, {});
  silent.exchanges = {{70, 71, std::nullopt, {}, 0, std::nullopt, 5071}};
  silent.durationMs = 5001;
  silent.error = "deadline";
  silent.message = "no final answer within 5 s (deadline)";
  // Marks the silence as the bench's fault rather than the printer's.
  silent.portFault = true;
  silent.frames = {{plan::TFrameRecord::TDirection::Written, 71, "\x02\x8E\x42\x03" "00CB"}};
  suite.steps.push_back(silent);
  plan::TStepResult stopped = Step("Sell item [i=3]", "Sales/Sell item", TStepOutcome::Interrupted, 5080, {});
  stopped.exchanges = {{5080, 5081, 5082, {}, 0, std::nullopt, 5300}};
  // Set by hand because the step has no Exchange-built timing: 5300, the exchange's end, minus the
  // start 5080.
  stopped.durationMs = 220;
  stopped.message = "interrupted";
  suite.steps.push_back(stopped);
  plan::TStepResult notReached = Step("Close receipt", "Sales/Close receipt", TStepOutcome::Skipped, 5300, {});
  notReached.message = "interrupted";
  suite.steps.push_back(notReached);
  suite.interrupted = true;
  suite.durationMs = 5300;
  return suite;
}

// A suite on a port that could not be opened: its first step failed with the port's
// error (the step that met it), the others were skipped.
inline plan::TSuiteResult PortRefusedSuite(const std::string& port, const std::string& why) {
  plan::TSuiteResult suite = ShortSuite(port);
  for (plan::TStepResult& step : suite.steps) {
    // Each step is rebuilt from its name and command alone, dropping exchanges, frames and
    // answers, then marked skipped.
    step = Step(step.name, step.command, TStepOutcome::Skipped, 0, {});
    step.message = "the port could not be opened";
  }
  // Only the first step carries the port's reason and the port fault; the suite keeps the same
  // text in portError.
  suite.steps.front().outcome = TStepOutcome::Failed;
  suite.steps.front().message = why;
  suite.steps.front().portFault = true;
  suite.portError = why;
  suite.durationMs = 1;
  return suite;
}

// `count` steps of receipts (open, three sales, close), 15 ms apart; every 97th fails.
inline plan::TSuiteResult LongSuite(std::size_t count) {
  plan::TSuiteResult suite = ShortSuite();
  suite.steps.clear();
  suite.steps.reserve(count);
  static const char* const kCommands[] = {"Sales/Open receipt", "Sales/Sell item", "Sales/Sell item", "Sales/Sell item",
                                          "Sales/Close receipt"};
  double at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // Kinds cycle 0 to 4: open, three sales, close; the close (kind 4) gets a closed-receipt
    // answer and two busy reports.
    const std::size_t kind = i % 5;
    // Fails the 97th, 194th and every further 97th step, counted from 1.
    const bool fails = i % 97 == 96;
    // Answer delay varies from 8 to 30 ms, plus 20 for a close: i = 1 gives 8 + 7919 % 23 = 15; i
    // = 4, a close, gives 8 + 31676 % 23 + 20 = 33.
    const double answerAfter = 8 + static_cast<double>((i * 7919) % 23) + (kind == 4 ? 20 : 0);
    // substr(6) strips the six characters "Sales/", giving names such as "Open receipt [1]".
    plan::TStepResult step = Step(std::string(kCommands[kind]).substr(6) + " [" + std::to_string(i + 1) + "]",
                                  kCommands[kind], fails ? TStepOutcome::Failed : TStepOutcome::Passed, at,
                                  {Exchange(at, answerAfter, kind == 4 ? 2 : 0)},
                                  Answer(kind != 4, {{"Item total", "1.50"}, {"Receipt total", "4.50"}}));
    if (fails) step.message = "return code: expected 0, got 1 (Command not valid in this state)";
    // The next step starts 2 ms after this step's single exchange ends.
    at = step.exchanges.back().endMs + 2;
    suite.steps.push_back(std::move(step));
  }
  // The suite's duration is the start time the next step would have had.
  suite.durationMs = at;
  return suite;
}

inline plan::TRunResult RunOf(std::vector<plan::TSuiteResult> suites) {
  plan::TRunResult run;
  run.suites = std::move(suites);
  return run;
}

}  // namespace quorvel::reporttest
