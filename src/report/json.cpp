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

// Each string field enters the JSON tree through ReadableText, so a printer's raw bytes are stored
// in their readable form and never as they came from the line.
json Text(const std::string& bytes) { return ReadableText(bytes); }

// Builds an explicit array, so an empty list is written as [] and never as null.
json Texts(const std::vector<std::string>& lines) {
  json array = json::array();
  for (const std::string& line : lines) array.push_back(Text(line));
  return array;
}

// A missing time is written as JSON null rather than left out, so every exchange object carries
// the same keys in the same order.
json OptionalMs(const std::optional<double>& ms) { return ms ? json(*ms) : json(nullptr); }

// The keys come out in the order given here because the alias is ordered_json. answerTimeMs is
// derived from the whole exchange by AnswerTimeMs and is null whenever that gives no value.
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

// Only Written is named "written"; every other direction value is written as "read".
json FrameJson(const plan::TFrameRecord& frame) {
  return {{"direction", frame.direction == plan::TFrameRecord::TDirection::Written ? "written" : "read"},
          {"atMs", frame.atMs},
          {"hex", HexText(frame.bytes)}};
}

// null for a step that got no answer at all.
json AnswerJson(const plan::TDecodedAnswer& answer) {
  // The answer is null only when all three are absent: a step that was not marked answered but
  // still collected lines or DGI frames gets a full object.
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

// The step's name is passed in separately because the step result itself is not asked for it here.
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
  // The "compare" key exists only for steps with ignore entries, so other steps keep the shape
  // without it.
  if (!step.compareIgnore.empty()) result["compare"] = {{"ignore", Texts(step.compareIgnore)}};
  return result;
}

// The suite without its steps, which are written one by one.
json SuiteHead(const plan::TSuiteResult& suite) {
  // "steps" must remain the last key with an empty array: TJsonStream::End cuts the dump just
  // after its opening bracket and splices the spooled steps in there.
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
           {{"tests", suite.StepTotal()},
            {"passed", suite.Count(plan::TStepOutcome::Passed)},
            {"failed", suite.Count(plan::TStepOutcome::Failed)},
            {"skipped", suite.Count(plan::TStepOutcome::Skipped)},
            {"flaky", suite.Count(plan::TStepOutcome::Flaky)},
            {"interrupted", suite.Count(plan::TStepOutcome::Interrupted)}}},
          {"steps", json::array()}};
}

// Why the run ended: {"reason", "text"} and, for a condition met, where.
json EndJson(const plan::TRunEndReason& end) {
  // The four condition fields are added only for ConditionMet, so other end reasons carry just
  // "reason" and "text".
  json value = {{"reason", plan::RunEndName(end.end)}, {"text", Text(plan::RunEndText(end))}};
  if (end.end == plan::TRunEnd::ConditionMet) {
    value["condition"] = Text(end.condition);
    value["port"] = Text(end.port);
    value["number"] = end.number;
    value["step"] = Text(end.step);
  }
  return value;
}

std::string Dumped(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// An object or array dumped without its closing bracket, so that more can follow.
std::string Opened(const json& value) {
  // Because the compact dump ends exactly at its closing bracket, pop_back removes that '}' or
  // ']'. The value must therefore be an object or an array.
  std::string text = Dumped(value);
  text.pop_back();
  return text;
}

}  // namespace

// State for one suite while it streams. steps spools the step objects as they arrive; any records
// whether a comma must come before the next one; head stays empty until End, and Finish uses that
// to skip suites that never ended.
struct TJsonSuite {
  explicit TJsonSuite(const std::string& folder) : steps(folder) {}
  TSpool steps;
  bool any = false;
  std::string head;  // the suite's object up to its steps, known at its end
};

TJsonStream::TJsonStream(std::string folder) : TSpooledStream(std::move(folder)) {}
TJsonStream::~TJsonStream() = default;

// Nothing is written at the start, because the head's outcome and counts are known only when the
// suite ends.
void TJsonStream::Begin(int suite, const plan::TSuiteResult&) { Open(suite); }

void TJsonStream::Step(int suite, const plan::TStepResult& step, int, const std::string& name) {
  TJsonSuite& entry = Part(suite);
  // Each step is dumped as soon as it arrives, with a comma before every step but the first. The
  // spool therefore holds the steps array's contents ready to place between '[' and ']'.
  entry.steps.Append((entry.any ? "," : "") + Dumped(StepJson(step, name)));
  entry.any = true;
}

void TJsonStream::End(int suite, const plan::TSuiteResult& whole) {
  // Opened drops the object's '}' and pop_back then drops the empty array's ']'. The head ends in
  // "steps":[ so the spooled steps can follow it directly.
  std::string head = Opened(SuiteHead(whole));  // ... "steps":[]
  head.pop_back();                              // ... "steps":[
  Part(suite).head = std::move(head);
}

// The document is one object, {"format", "version", "suites": [...]}; each part is
// dumped by the library, only the brackets between the parts are joined here.
void TJsonStream::Finish(std::ostream& out) {
  // "end" is inserted before "suites" so that "suites" is the last key; the brackets Finish writes
  // by hand close that array and then the document.
  json document = {{"format", "quorvel-run"}, {"version", 2}};
  if (EndReason()) document["end"] = EndJson(*EndReason());
  document["suites"] = json::array();
  // The same trick as in End: '}' and then ']' are removed, leaving the suites array open.
  std::string text = Opened(document);  // ... "suites":[]
  text.pop_back();                      // ... "suites":[
  out << text;
  bool first = true;
  for (const auto& [index, entry] : Parts()) {
    // A suite that began but never ended is left out completely, spooled steps included.
    if (entry->head.empty()) continue;  // never ended
    // first turns false only after a suite is actually written, so skipped suites never leave a
    // stray leading comma.
    out << (first ? "" : ",") << entry->head;
    entry->steps.CopyTo(out);
    // Closes the suite's steps array and then its object.
    out << "]}";
    first = false;
  }
  // Closes the suites array and the document object.
  out << "]}\n";
}

void WriteJson(const plan::TRunResult& run, std::ostream& out) {
  TJsonStream stream;
  FeedRun(run, stream);
  stream.Finish(out);
}

// ---- the event stream ----

TEventStream::TEventStream(TTextOut out, bool exchanges) : out_(std::move(out)), exchanges_(exchanges) {}

// The port is remembered per suite so that each step and exchange event can carry it without the
// suite's head.
void TEventStream::Begin(int suite, const plan::TSuiteResult& head) {
  ports_[suite] = head.port;
  out_(Dumped({{"event", "suite"},
               {"suite", suite},
               {"name", ReadableText(SuiteName(head))},
               {"plan", Text(head.planName)},
               {"planPath", Text(head.planPath)},
               {"port", Text(head.port)},
               {"address", Text(head.address)},
               {"timestamp", Text(head.timestamp)},
               {"hostname", Text(head.hostname)}}) +
       "\n");
}

void TEventStream::Step(int suite, const plan::TStepResult& step, int number, const std::string& name) {
  const json port = Text(ports_[suite]);
  std::string lines;
  // Exchange events are emitted only when requested. Each one comes before its step's event, with
  // attempts numbered from 1 in exchange order.
  if (exchanges_) {
    for (std::size_t i = 0; i < step.exchanges.size(); ++i) {
      json exchange = {{"event", "exchange"}, {"suite", suite}, {"port", port}, {"step", number}, {"attempt", i + 1}};
      // update merges the timing keys after the event's own keys. ExchangeJson uses none of the
      // names event, suite, port, step or attempt, so none of them is overwritten.
      exchange.update(ExchangeJson(step.exchanges[i]));
      lines += Dumped(exchange) + "\n";
    }
  }
  std::optional<double> answerMs;
  // The answer time comes from the last exchange only, which is the attempt that decided the step.
  // With no exchanges it stays empty and is written as null.
  if (!step.exchanges.empty()) answerMs = AnswerTimeMs(step.exchanges.back());
  // returnCode is null for a step without an answer and for a DGI answer; otherwise it is the
  // decoded code.
  json event = {{"event", "step"},
                {"suite", suite},
                {"port", port},
                {"number", number},
                {"name", Text(name)},
                {"command", Text(step.command)},
                {"phase", plan::PhaseName(step.phase)},
                {"outcome", plan::OutcomeName(step.outcome)},
                {"message", Text(step.message)},
                {"error", Text(step.error)},
                {"attempts", step.attempts},
                {"startMs", step.startMs},
                {"durationMs", step.durationMs},
                {"answerTimeMs", OptionalMs(answerMs)},
                {"returnCode", step.answer.answered && !step.answer.dgi ? json(step.answer.returnCode) : json(nullptr)}};
  // The exchange lines and the step line go out in one call, so one step's events reach the output
  // together.
  out_(lines + Dumped(event) + "\n");
}

void TEventStream::End(int suite, const plan::TSuiteResult& whole) {
  // The suite-end event copies its five keys from SuiteHead, so its counts and outcome always
  // agree with the full JSON report.
  json head = SuiteHead(whole);
  json event = {{"event", "suite-end"}, {"suite", suite}, {"port", Text(whole.port)}};
  for (const char* key : {"outcome", "durationMs", "interrupted", "portError", "counts"}) event[key] = head[key];
  out_(Dumped(event) + "\n");
}

void TEventStream::RunEnded(const plan::TRunEndReason& reason) {
  json event = {{"event", "end"}};
  // The event key is set first, and the merged end fields follow it in the line.
  event.update(EndJson(reason));
  out_(Dumped(event) + "\n");
}

}  // namespace quorvel::report
