// SPDX-License-Identifier: MIT
// JUnit XML as CI systems read it, valid against the schema the strictest of them
// checks: one testsuite per plan and port, one testcase per executed step with a name
// unique within its suite and the suite as its classname (so that the rows of two
// printers differ), times in seconds, and the counts on every suite. A wrong answer is
// a failure; a broken bench (no byte at all, a closed or lost line, a port that could not
// be opened: type "port") and an interrupted step are errors. A port's fault is the step's
// that met it: no test case of its own, so that every report counts the same tests. Written with pugixml; every text goes through ReadableText first, so
// the document stays well-formed whatever the printer sent.
#include <pugixml.hpp>

#include <algorithm>
#include <tuple>
#include <sstream>
#include <string_view>

#include "report/reports.h"
#include "report/reporttext.h"

namespace quorvel::report {
namespace {

using plan::TStepOutcome;

void AddAttribute(pugi::xml_node node, const char* name, const std::string& value) {
  node.append_attribute(name).set_value(ReadableText(value).c_str());
}

void AddProperty(pugi::xml_node properties, const char* name, const std::string& value) {
  pugi::xml_node property = properties.append_child("property");
  AddAttribute(property, "name", name);
  AddAttribute(property, "value", value);
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += ReadableText(line) + "\n";
  return text;
}

// The step's frames in hexadecimal, then its decoded answer, as `run` prints them.
std::string StepOutput(const plan::TStepResult& step) {
  std::string text;
  if (step.outcome == TStepOutcome::Flaky) text += "flaky: " + FlakyNote(step) + "\n";
  if (!step.error.empty()) text += "error " + ReadableText(step.error) + "\n";
  text += JoinLines(FrameLines(step));
  text += JoinLines(step.answer.lines);
  return text;
}

bool IsError(const plan::TStepResult& step) {
  return step.outcome == TStepOutcome::Interrupted || (step.outcome == TStepOutcome::Failed && step.portFault);
}

void AddTestCase(pugi::xml_node suiteNode, const std::string& suiteName, const plan::TStepResult& step,
                 const std::string& name) {
  pugi::xml_node testcase = suiteNode.append_child("testcase");
  AddAttribute(testcase, "name", name);
  AddAttribute(testcase, "classname", suiteName);
  AddAttribute(testcase, "time", SecondsText(step.durationMs));
  if (step.outcome == TStepOutcome::Failed || step.outcome == TStepOutcome::Interrupted) {
    pugi::xml_node failure = testcase.append_child(IsError(step) ? "error" : "failure");
    AddAttribute(failure, "message", step.message);
    const std::string type = step.outcome == TStepOutcome::Interrupted ? "interrupted"
                             : !step.error.empty()                     ? step.error
                             : step.portFault                          ? "port"
                                                                       : "expectation";
    AddAttribute(failure, "type", type);
    failure.text().set((ReadableText(step.message) + "\n" + JoinLines(step.answer.lines)).c_str());
  } else if (step.outcome == TStepOutcome::Skipped) {
    // Some readers take the reason from the attribute, others from the text.
    pugi::xml_node skipped = testcase.append_child("skipped");
    AddAttribute(skipped, "message", step.message);
    skipped.text().set(ReadableText(step.message).c_str());
  } else if (step.outcome == TStepOutcome::Flaky) {
    // A test case may hold no properties; a passed test with failed tries before is
    // written the way test runners that retry write it.
    pugi::xml_node flaky = testcase.append_child("flakyFailure");
    AddAttribute(flaky, "message", FlakyNote(step));
    AddAttribute(flaky, "type", "flaky");
  }
  if (step.outcome != TStepOutcome::Skipped) {
    const std::string output = StepOutput(step);
    if (!output.empty()) testcase.append_child("system-out").text().set(output.c_str());
  }
}

struct TCounts {
  int tests = 0;
  int failures = 0;
  int errors = 0;
  int skipped = 0;
  double ms = 0;
};

// The schema allows "skipped" on a testsuite only, not on testsuites.
void SetCounts(pugi::xml_node node, const TCounts& counts, bool withSkipped) {
  node.append_attribute("tests").set_value(counts.tests);
  node.append_attribute("failures").set_value(counts.failures);
  node.append_attribute("errors").set_value(counts.errors);
  if (withSkipped) node.append_attribute("skipped").set_value(counts.skipped);
  AddAttribute(node, "time", SecondsText(counts.ms));
}

// The suite's element with its counts and properties, without its test cases.
TCounts AddSuiteElement(pugi::xml_node root, const plan::TSuiteResult& suite, int errorSteps) {
  pugi::xml_node suiteNode = root.append_child("testsuite");
  AddAttribute(suiteNode, "name", SuiteName(suite));
  TCounts counts;
  counts.tests = static_cast<int>(suite.StepTotal());
  counts.failures = suite.Count(TStepOutcome::Failed) + suite.Count(TStepOutcome::Interrupted) - errorSteps;
  counts.errors = errorSteps;
  counts.skipped = suite.Count(TStepOutcome::Skipped);
  counts.ms = suite.durationMs;
  SetCounts(suiteNode, counts, true);
  AddAttribute(suiteNode, "timestamp", suite.timestamp);
  AddAttribute(suiteNode, "hostname", suite.hostname);

  pugi::xml_node properties = suiteNode.append_child("properties");
  AddProperty(properties, "port", suite.port);
  AddProperty(properties, "address", suite.address);
  AddProperty(properties, "plan", suite.planPath);
  AddProperty(properties, "terminal", suite.terminalPath);
  AddProperty(properties, "terminal.sha256", suite.terminalSha256);
  if (suite.interrupted) AddProperty(properties, "interrupted", "true");
  if (!suite.portError.empty()) AddProperty(properties, "port.error", suite.portError);
  return counts;
}

// Why the run ended, as property elements of a suite (printed at their depth).
std::string EndProperties(const plan::TRunEndReason& end) {
  pugi::xml_document document;
  pugi::xml_node properties = document.append_child("properties");
  AddProperty(properties, "end.reason", plan::RunEndName(end.end));
  AddProperty(properties, "end.text", plan::RunEndText(end));
  std::ostringstream text;
  for (const pugi::xml_node property : properties.children())
    property.print(text, "  ", pugi::format_default, pugi::encoding_utf8, 3);
  return text.str();
}

// The element printed at `depth` without its last line (its end tag) and without the
// placeholder child that kept it open, so that its content can follow.
std::pair<std::string, std::string> SplitAround(const pugi::xml_node& node, pugi::xml_node placeholder, unsigned depth) {
  placeholder.set_name("placeholder");
  std::ostringstream text;
  node.print(text, "  ", pugi::format_default, pugi::encoding_utf8, depth);
  const std::string printed = text.str();
  const std::string mark = std::string(2 * (depth + 1), ' ') + "<placeholder />\n";
  const auto at = printed.find(mark);
  return {printed.substr(0, at), printed.substr(at + mark.size())};
}

}  // namespace

struct TJUnitSuite {
  explicit TJUnitSuite(const std::string& folder) : cases(folder) {}
  std::string name;
  TSpool cases;
  int errorSteps = 0;
  bool ended = false;
  int tests = 0, failures = 0, errors = 0, skipped = 0;
  double ms = 0;
  std::string open, close;  // the suite's element around its test cases
};

TJUnitStream::TJUnitStream(std::string folder) : TSpooledStream(std::move(folder)) {}
TJUnitStream::~TJUnitStream() = default;

void TJUnitStream::Begin(int suite, const plan::TSuiteResult& head) {
  Open(suite).name = SuiteName(head);
}

void TJUnitStream::Step(int suite, const plan::TStepResult& step, int, const std::string& name) {
  TJUnitSuite& entry = Part(suite);
  if (IsError(step)) ++entry.errorSteps;
  pugi::xml_document document;
  AddTestCase(document, entry.name, step, name);
  std::ostringstream text;
  document.first_child().print(text, "  ", pugi::format_default, pugi::encoding_utf8, 2);
  entry.cases.Append(text.str());
}

void TJUnitStream::End(int suite, const plan::TSuiteResult& whole) {
  TJUnitSuite& entry = Part(suite);
  pugi::xml_document document;
  const TCounts counts = AddSuiteElement(document, whole, entry.errorSteps);
  entry.tests = counts.tests;
  entry.failures = counts.failures;
  entry.errors = counts.errors;
  entry.skipped = counts.skipped;
  entry.ms = counts.ms;
  pugi::xml_node element = document.first_child();
  std::tie(entry.open, entry.close) = SplitAround(element, element.append_child("x"), 1);
  entry.ended = true;
}

// Each suite's element around its spooled test cases; the counts are known now.
void TJUnitStream::Finish(std::ostream& out) {
  pugi::xml_document document;
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version").set_value("1.0");
  declaration.append_attribute("encoding").set_value("UTF-8");
  pugi::xml_node root = document.append_child("testsuites");
  root.append_attribute("name").set_value("quorvel");
  TCounts total;
  bool any = false;
  for (const auto& [index, entry] : Parts()) {
    if (!entry->ended) continue;
    any = true;
    total.tests += entry->tests;
    total.failures += entry->failures;
    total.errors += entry->errors;
    total.skipped += entry->skipped;
    total.ms = std::max(total.ms, entry->ms);  // the suites of several ports run at the same time
  }
  SetCounts(root, total, false);
  if (!any) {
    document.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return;
  }
  const auto [rootOpen, rootClose] = SplitAround(root, root.append_child("x"), 0);
  const std::string endProperties = EndReason() ? EndProperties(*EndReason()) : std::string();
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" << rootOpen;
  for (const auto& [index, entry] : Parts()) {
    if (!entry->ended) continue;
    // The run's end goes last among the suite's properties.
    const auto tag = entry->open.rfind("</properties>");
    const auto line = tag == std::string::npos ? tag : entry->open.rfind('\n', tag);
    if (line == std::string::npos || endProperties.empty())
      out << entry->open;
    else
      out << std::string_view(entry->open).substr(0, line + 1) << endProperties
          << std::string_view(entry->open).substr(line + 1);
    entry->cases.CopyTo(out);
    out << entry->close;
  }
  out << rootClose;
}

void WriteJUnit(const plan::TRunResult& run, std::ostream& out) {
  TJUnitStream junit;
  FeedRun(run, junit);
  junit.Finish(out);
}

}  // namespace quorvel::report
