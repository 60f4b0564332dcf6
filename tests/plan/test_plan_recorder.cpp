// SPDX-License-Identifier: MIT
// The recorder's plan text: what each kind of recorded step becomes, and that the
// plan reader takes it back as written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plan/planreader.h"
#include "plan/planrecorder.h"

namespace quorvel::plan {
namespace {

struct TCase {
  const char* what;
  TRecordedStep step;
  const char* text;  // the step's lines after "steps:"
};

TRecordedStep Answered() {
  TRecordedStep step;
  step.command = "Sales/Open receipt";
  step.fields = {{"Cashier", "7"}, {"Customer", "Garcia: Ana #1"}};
  step.answered = true;
  step.returnCode = 0;
  step.fiscalTexts = {"Receipt open"};
  step.values = {{"Receipt number", "0001"}};
  return step;
}

TRecordedStep Failed() {
  TRecordedStep step;
  step.command = "Information/Printer status";
  step.repeat = 3;
  step.error = "no answer";
  step.errorText = "the printer did not answer (EFP_E_ReadTimeOut)";
  return step;
}

TRecordedStep Dgi() {
  TRecordedStep step;
  step.command = "Fiscal port/Status";
  step.dgi = true;
  step.answered = true;
  step.dgiFrames = {"0000Status OK"};
  return step;
}

TEST(PlanRecorder, EachKindOfStepIsWrittenAsThePlanFormatWantsIt) {
  const TCase cases[] = {
      {"answered, fields quoted where YAML needs it", Answered(),
       "  - send: Sales/Open receipt\n"
       "    fields:\n"
       "      Cashier: 7\n"
       "      Customer: \"Garcia: Ana #1\"\n"
       "    expect:\n"
       "      return code: 0\n"
       "      fiscal: {has: [Receipt open]}  # answer: Receipt number = 0001\n"},
      {"no answer: the error expectation is a comment", Failed(),
       "  - send: Information/Printer status\n"
       "    repeat: 3  # expect: {error: no answer}\n"
       "               # the printer did not answer (EFP_E_ReadTimeOut)\n"},
      {"a DGI command: its frames as comments", Dgi(),
       "  - send: Fiscal port/Status  # answer frame: 0000Status OK\n"},
  };
  for (const TCase& c : cases) {
    const std::string text = RecordedPlanText("demo.qvl", {c.step});
    const std::string head = "terminal: demo.qvl\nsteps:\n";
    const auto at = text.find(head);
    ASSERT_NE(at, std::string::npos) << c.what;
    EXPECT_EQ(text.substr(at + head.size()), c.text) << c.what;
  }
}

TEST(PlanRecorder, TheReaderTakesTheTextBackAsRecorded) {
  const std::string text = RecordedPlanText("../files/demo.qvl", {Answered(), Failed(), Dgi()});
  const TReadResult read = ReadPlanText(text, "/tmp/plans/recorded.plan.yaml");
  ASSERT_TRUE(read.problems.empty()) << ProblemLine(read.problems.front());
  ASSERT_EQ(read.plan.steps.size(), 3u);
  EXPECT_EQ(read.plan.terminalPath, "/tmp/files/demo.qvl");  // relative to the plan
  const TStep& first = read.plan.steps[0];
  EXPECT_EQ(first.send.text, "Sales/Open receipt");
  ASSERT_EQ(first.fields.size(), 2u);
  EXPECT_EQ(first.fields[1].second.text, "Garcia: Ana #1");
  EXPECT_EQ(first.expect.returnCodes, std::vector<int>{0});
  ASSERT_TRUE(first.expect.fiscal);
  EXPECT_EQ(first.expect.fiscal->has.front().text, "Receipt open");
  EXPECT_EQ(read.plan.steps[1].repeat, 3);
  EXPECT_FALSE(read.plan.steps[1].expect.error);
}

}  // namespace
}  // namespace quorvel::plan
