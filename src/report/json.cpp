// SPDX-License-Identifier: MIT
// The whole run as JSON: every suite and step with its timings (write, ACK, busy
// reports, final answer), its frames in hexadecimal and its decoded answer. Every text
// goes through ReadableText, and the dump replaces what could still be invalid, so
// no printer's bytes make it throw.
#include <nlohmann/json.hpp>

#include "report/reports.h"
#include "report/reporttext.h"

namespace quorvel::report {
namespace {

using json = nlohmann::ordered_json;

json Text(const std::string& bytes) { return ReadableText(bytes); }

json Texts(const std::vector<std::string>& lines) {
  json array = json::array();
  for (const std::string& line : lines) array.push_back(Text(line));
  return array;
}

json OptionalMs(const std::optional<double>& ms) { return ms ? json(*ms) : json(nullptr); }

json ExchangeJson(const plan::TExchangeTiming& exchange) {
  return {{"sentMs", exchange.sentMs},
          {"writtenMs", exchange.writtenMs},
          {"ackMs", OptionalMs(exchange.ackMs)},
          {"busyMs", exchange.busyMs},
          {"busyCount", exchange.busyCount},
          {"answerMs", OptionalMs(exchange.answerMs)},
          {"endMs", exchange.endMs},
          {"answerTimeMs", OptionalMs(AnswerTimeMs(exchange))}};
}

json FrameJson(const plan::TFrameRecord& frame) {
  return {{"direction", frame.direction == plan::TFrameRecord::TDirection::Written ? "written" : "read"},
          {"atMs", frame.atMs},
          {"hex", HexText(frame.bytes)}};
}

// null for a step that got no answer at all.
json AnswerJson(const plan::TDecodedAnswer& answer) {
  if (!answer.answered && answer.lines.empty() && answer.dgiFrames.empty()) return nullptr;
  json panels = json::array();
  for (const plan::TPanelRecord& panel : answer.panels) {
    panels.push_back({{"word", Text(panel.word)},
                      {"number", panel.number},
                      {"text", Text(panel.text)},
                      {"color", CssColor(panel.color)}});
  }
  json values = json::array();
  for (const plan::TAnswerValue& value : answer.values) {
    values.push_back({{"caption", Text(value.caption)}, {"value", Text(value.value)}});
  }
  return {{"answered", answer.answered},
          {"dgi", answer.dgi},
          {"printerWord", WordText(answer.printerWord)},
          {"fiscalWord", WordText(answer.fiscalWord)},
          {"returnCode", answer.returnCode},
          {"returnCodeDescription", Text(answer.returnCodeDescription)},
          {"panels", std::move(panels)},
          {"values", std::move(values)},
          {"dgiFrames", Texts(answer.dgiFrames)},
          {"lines", Texts(answer.lines)}};
}

json StepJson(const plan::TStepResult& step, const std::string& name) {
  json exchanges = json::array();
  for (const plan::TExchangeTiming& exchange : step.exchanges) exchanges.push_back(ExchangeJson(exchange));
  json frames = json::array();
  for (const plan::TFrameRecord& frame : step.frames) frames.push_back(FrameJson(frame));
  json result = {{"name", name},
          {"command", Text(step.command)},
          {"phase", plan::PhaseName(step.phase)},
          {"outcome", plan::OutcomeName(step.outcome)},
          {"message", Text(step.message)},
          {"error", Text(step.error)},
          {"portFault", step.portFault},
          {"attempts", step.attempts},
          {"startMs", step.startMs},
          {"durationMs", step.durationMs},
          {"exchanges", std::move(exchanges)},
          {"frames", std::move(frames)},
          {"answer", AnswerJson(step.answer)}};
  if (!step.compareIgnore.empty()) result["compare"] = {{"ignore", Texts(step.compareIgnore)}};
  return result;
}

// The suite without its steps, which are written one by one.
json SuiteHead(const plan::TSuiteResult& suite) {
  return {{"name", ReadableText(SuiteName(suite))},
          {"plan", Text(suite.planName)},
          {"planPath", Text(suite.planPath)},
          {"port", Text(suite.port)},
          {"address", Text(suite.address)},
          {"outcome", plan::OutcomeName(suite.Outcome())},
          {"terminal", Text(suite.terminalPath)},
          {"terminalSha256", Text(suite.terminalSha256)},
          {"timestamp", Text(suite.timestamp)},
          {"hostname", Text(suite.hostname)},
          {"durationMs", suite.durationMs},
          {"interrupted", suite.interrupted},
          {"portError", Text(suite.portError)},
          {"counts",
           {{"tests", suite.steps.size()},
            {"passed", suite.Count(plan::TStepOutcome::Passed)},
            {"failed", suite.Count(plan::TStepOutcome::Failed)},
            {"skipped", suite.Count(plan::TStepOutcome::Skipped)},
            {"flaky", suite.Count(plan::TStepOutcome::Flaky)},
            {"interrupted", suite.Count(plan::TStepOutcome::Interrupted)}}},
          {"steps", json::array()}};
}

std::string Dumped(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// An object or array dumped without its closing bracket, so that more can follow.
std::string Opened(const json& value) {
  std::string text = Dumped(value);
  text.pop_back();
  return text;
}

}  // namespace

// The document is one object, {"format", "version", "suites": [...]}, but it is written
// step by step: a run of 100,000 steps would take hundreds of MiB as one tree. Each
// part is dumped by the library; only the brackets between the parts are joined here.
void WriteJson(const plan::TRunResult& run, std::ostream& out) {
  const json document = {{"format", "quorvel-run"}, {"version", 2}, {"suites", json::array()}};
  std::string text = Opened(document);  // ... "suites":[]
  text.pop_back();                      // ... "suites":[
  out << text;
  for (std::size_t s = 0; s < run.suites.size(); ++s) {
    const plan::TSuiteResult& suite = run.suites[s];
    std::string head = Opened(SuiteHead(suite));  // ... "steps":[]
    head.pop_back();                              // ... "steps":[
    out << (s > 0 ? "," : "") << head;
    const std::vector<std::string> names = UniqueStepNames(suite);
    for (std::size_t i = 0; i < suite.steps.size(); ++i) {
      out << (i > 0 ? "," : "") << Dumped(StepJson(suite.steps[i], names[i]));
    }
    out << "]}";
  }
  out << "]}\n";
}

}  // namespace quorvel::report
