// SPDX-License-Identifier: MIT
// The checks of a plan against the demo terminal file: each case is a plan's steps
// and the problems it has, with their places.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/inimemory.h"
#include "plan/planlint.h"
#include "plan/planreader.h"

#ifndef QUORVEL_DEMO_FILE
#error "QUORVEL_DEMO_FILE must name examples/demo.qvl"
#endif

namespace {

using namespace quorvel::plan;

std::vector<std::string> LintOf(const std::string& steps) {
  // The header defines the variable price, so "${price}" in a case resolves. Other names such as
  // ${i} or ${n} are known only where the step or an earlier capture provides them.
  const auto read = ReadPlanText("terminal: demo.qvl\nvariables: {price: \"2.50\"}\nsteps:\n" + steps, "p.yaml");
  std::vector<std::string> lines;
  // Problems from reading are prefixed with "read " so they differ from lint problems. Since no
  // expected list holds such a line, each case must also read without a problem.
  for (const auto& problem : read.problems) lines.push_back("read " + ProblemLine(problem));
  // The terminal file is loaded once, on first use, and shared by every later call.
  // QUORVEL_DEMO_FILE must be given by the build, or the #error above stops compilation.
  static const quorvel::model::TIniMemory demo(QUORVEL_DEMO_FILE);
  // Lint problems are appended after the read problems, in the order LintPlan returns them.
  for (const auto& problem : LintPlan(read.plan, demo)) lines.push_back(ProblemLine(problem));
  return lines;
}

// Each case pairs a plan's steps with the exact lines LintOf yields, in order. An empty list means
// the steps pass both reading and linting.
TEST(PlanLint, EachProblemOfAStepAgainstTheTerminalFile) {
  struct Case {
    const char* steps;
    std::vector<std::string> problems;
  };
  // A field is named by its caption or by its 1-based position. A field past the command's count,
  // a value its type refuses, or one row of a foreach that breaks a field's rule is reported at
  // the value's own line and column.
  const Case cases[] = {
      {"  - send: Sales/Sell item\n    fields: {price: \"${price}\", 5: 10, Description: Tea}\n", {}},
      {"  - send: sales/sell ITEM\n", {}},  // names compare without regard to case
      {"  - send: Sales\n", {"p.yaml:4:11: \"send\" wants GROUP/COMMAND: Sales"}},
      {"  - send: Sales/Sell\n", {"p.yaml:4:11: unknown command \"Sales/Sell\" in demo.qvl"}},
      {"  - send: Sales/Sell item\n    fields: {Quantity: 1.5}\n",
       {"p.yaml:5:24: field \"Quantity\" refuses \"1.5\": digits only"}},
      {"  - send: Sales/Sell item\n    fields: {Command: 43}\n",
       {"p.yaml:5:23: field \"Command\" refuses \"43\": read only, it keeps its default"}},
      {"  - send: Sales/Sell item\n    fields: {6: 1}\n",
       {"p.yaml:5:14: no field 6 (there are 5) in command Sales/Sell item"}},
      {"  - send: Sales/Sell item\n    foreach: [{rate: 10}, {rate: 7}, {rate: 5}]\n    fields: {Tax rate: \"${rate}\"}\n",
       {"p.yaml:6:24: field \"Tax rate\" refuses \"7\" (row 2): one of its list items only"}},
      {"  - send: Sales/Sell item\n    fields: {Price: \"${i}\"}\n", {"p.yaml:5:21: unknown variable ${i}"}},
      {"  - send: Sales/Sell item\n    repeat: 2\n    fields: {Price: \"${i}\"}\n", {}},
      {"  - send: Sales/Sell item\n    fields: {Price: \"${env:QUORVEL_UNSET_VARIABLE}\"}\n",
       {"p.yaml:5:21: environment variable QUORVEL_UNSET_VARIABLE is not set"}},
      // A captured value is known only while running: later steps may use it, unchecked.
      {"  - send: Sales/Open receipt\n    capture: {n: Receipt number}\n"
       "  - send: Sales/Close receipt\n    fields: {Payment: \"${n}\"}\n    expect: {answer: {3: \"${n}\"}}\n",
       {}},
      {"  - send: Sales/Close receipt\n    fields: {Payment: \"${n}\"}\n"
       "  - send: Sales/Open receipt\n    capture: {n: Receipt number}\n",
       {"p.yaml:5:23: unknown variable ${n}"}},
      {"  - send: Sales/Open receipt\n    capture: {n: Number, c: return code, w: fiscal word}\n",
       {"p.yaml:5:18: capture n: no field \"Number\" among the answer fields of Sales/Open receipt"}},
      {"  - send: Sales/Open receipt\n    expect:\n      fiscal: {has: [Receipt open], lacks: [Paper out]}\n"
       "      printer: {has: [Paper out, Receipt open]}\n",
       {"p.yaml:6:45: no fixed-answer record of the fiscal word has the status text \"Paper out\"",
        "p.yaml:7:34: no fixed-answer record of the printer word has the status text \"Receipt open\""}},
      {"  - send: Sales/Open receipt\n    expect: {answer: {Receipt: 1, 1: 1, 9: 1}}\n",
       {"p.yaml:5:23: no field \"Receipt\" among the answer fields of Sales/Open receipt"}},
      {"  - send: Fiscal port/Fiscal status\n    expect: {return code: 0, frames: {contains: x}}\n",
       {"p.yaml:4:11: a DGI command's answer has no return code, status words or answer fields; check its frames "
        "instead"}},
      {"  - send: Fiscal port/Fiscal status\n    expect: {answer fields: 1, protocol: strict}\n",
       {"p.yaml:4:11: a DGI command's answer has no return code, status words or answer fields; check its frames "
        "instead"}},
      {"  - send: Fiscal port/Fiscal status\n    expect: {protocol: strict}\n", {}},
  };
  // Streaming the steps makes a failing comparison show which case broke.
  for (const Case& c : cases) EXPECT_EQ(LintOf(c.steps), c.problems) << c.steps;
}

// A huge value is quoted by its beginning and its length, not echoed whole.
TEST(PlanLint, AHugeRefusedValueIsCutInItsMessage) {
  // With ".5" appended, the value is 1048576 + 2 = 1048578 bytes, the length the message reports.
  // Only its first 80 characters are quoted before "...".
  const std::string megabyte(1024 * 1024, '7');
  // "    fields: {Quantity: " is 23 characters, so the value's opening quote is at column 24.
  const auto problems = LintOf("  - send: Sales/Sell item\n    fields: {Quantity: \"" + megabyte + ".5\"}\n");
  EXPECT_EQ(problems, std::vector<std::string>{"p.yaml:5:24: field \"Quantity\" refuses \"" + std::string(80, '7') +
                                               "...\" (1048578 bytes): digits only"});
  // Here the quoted beginning is "${" plus 78 sevens, 80 characters in all. The whole value is
  // again 2 + 1048576 = 1048578 bytes. "Description: " moves the value to column 27.
  EXPECT_EQ(LintOf("  - send: Sales/Sell item\n    fields: {Description: \"${" + megabyte + "\"}\n"),
            std::vector<std::string>{"p.yaml:5:27: unclosed ${ in \"${" + std::string(78, '7') + "...\" (1048578 bytes)"});
}

}  // namespace
