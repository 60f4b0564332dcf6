// SPDX-License-Identifier: MIT
// JUnit XML as CI systems read it, valid against the schema the strictest of them
// checks: one testsuite per plan and port, one testcase per executed step with a name
// unique within its suite and the suite as its classname (so that the rows of two
// printers differ), times in seconds, and the counts on every suite. A wrong answer is
// a failure; a broken bench (no byte at all, a closed or lost line) and an interrupted
// step are errors. Written with pugixml; every text goes through ReadableText first, so
// the document stays well-formed whatever the printer sent.
#include <pugixml.hpp>

#include <algorithm>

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

void AddTestCase(pugi::xml_node suiteNode, const plan::TSuiteResult& suite, const plan::TStepResult& step,
                 const std::string& name) {
  pugi::xml_node testcase = suiteNode.append_child("testcase");
  AddAttribute(testcase, "name", name);
  AddAttribute(testcase, "classname", SuiteName(suite));
  AddAttribute(testcase, "time", SecondsText(step.durationMs));
  if (step.outcome == TStepOutcome::Failed || step.outcome == TStepOutcome::Interrupted) {
    pugi::xml_node failure = testcase.append_child(IsError(step) ? "error" : "failure");
    AddAttribute(failure, "message", step.message);
    const std::string type = step.outcome == TStepOutcome::Interrupted ? "interrupted"
                             : step.error.empty()                      ? "expectation"
                                                                       : step.error;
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

// A port that could not be opened or was lost is an error of its own test case, so that
// CI systems that list only test cases show it.
void AddPortError(pugi::xml_node suiteNode, const plan::TSuiteResult& suite) {
  pugi::xml_node testcase = suiteNode.append_child("testcase");
  AddAttribute(testcase, "name", "port " + suite.port);
  AddAttribute(testcase, "classname", SuiteName(suite));
  AddAttribute(testcase, "time", "0.000");
  pugi::xml_node error = testcase.append_child("error");
  AddAttribute(error, "message", suite.portError);
  AddAttribute(error, "type", "port");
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

TCounts AddSuite(pugi::xml_node root, const plan::TSuiteResult& suite) {
  pugi::xml_node suiteNode = root.append_child("testsuite");
  AddAttribute(suiteNode, "name", SuiteName(suite));
  TCounts counts;
  counts.tests = static_cast<int>(suite.steps.size()) + (suite.portError.empty() ? 0 : 1);
  const int errorSteps = static_cast<int>(std::count_if(suite.steps.begin(), suite.steps.end(), IsError));
  counts.failures = suite.Count(TStepOutcome::Failed) + suite.Count(TStepOutcome::Interrupted) - errorSteps;
  counts.errors = errorSteps + (suite.portError.empty() ? 0 : 1);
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

  const std::vector<std::string> names = UniqueStepNames(suite);
  for (std::size_t i = 0; i < suite.steps.size(); ++i) AddTestCase(suiteNode, suite, suite.steps[i], names[i]);
  if (!suite.portError.empty()) AddPortError(suiteNode, suite);
  return counts;
}

}  // namespace

void WriteJUnit(const plan::TRunResult& run, std::ostream& out) {
  pugi::xml_document document;
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version").set_value("1.0");
  declaration.append_attribute("encoding").set_value("UTF-8");
  pugi::xml_node root = document.append_child("testsuites");
  root.append_attribute("name").set_value("quorvel");
  TCounts total;
  for (const plan::TSuiteResult& suite : run.suites) {
    const TCounts counts = AddSuite(root, suite);
    total.tests += counts.tests;
    total.failures += counts.failures;
    total.errors += counts.errors;
    total.skipped += counts.skipped;
    total.ms = std::max(total.ms, counts.ms);  // the suites of several ports run at the same time
  }
  SetCounts(root, total, false);
  document.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
}

}  // namespace quorvel::report
