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

// One table row: `what` labels a failing case in the test output, and `step` is what the recorder
// is given.
struct TCase {
  const char* what;
  TRecordedStep step;
  const char* text;  // the step's lines after "steps:"
};

// The customer value holds ": " and "#", which YAML would otherwise read as a mapping or a
// comment, so it must come out quoted. The answer values "0001" and "7.50" also come out quoted,
// so the reader gets the leading zero and the decimals back as written.
TRecordedStep Answered() {
  TRecordedStep step;
  step.command = "Sales/Open receipt";
  step.fields = {{"Cashier", "7"}, {"Customer", "Garcia: Ana #1"}};
  step.answered = true;
  step.returnCode = 0;
  step.fiscalTexts = {"Receipt open"};
  step.values = {{"Receipt number", "0001"}, {"Total", "7.50"}};
  return step;
}

// A step with no answer: the error and its text become comment lines, so the recorded plan does
// not expect the failure until someone uncomments it.
TRecordedStep Failed() {
  TRecordedStep step;
  step.command = "Information/Printer status";
  step.repeat = 3;
  step.error = "no answer";
  step.errorText = "the printer did not answer (EFP_E_ReadTimeOut)";
  return step;
}

// Of a DGI step's frames, the plan keeps the last one as a "frames contains" expectation.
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
       "      fiscal: {has: [Receipt open]}\n"
       "      #answer: {Receipt number: \"0001\", Total: \"7.50\"}\n"},
      {"no answer: the error expectation commented out", Failed(),
       "  - send: Information/Printer status\n"
       "    repeat: 3\n"
       "    #expect: {error: no answer}\n"
       "    # the printer did not answer (EFP_E_ReadTimeOut)\n"},
      {"a DGI command expects its last answer frame", Dgi(),
       "  - send: Fiscal port/Status\n"
       "    expect:\n"
       "      frames: {contains: \"0000Status OK\"}\n"},
  };
  for (const TCase& c : cases) {
    // The terminal path is written as given, so the header searched for below holds "demo.qvl"
    // verbatim.
    const std::string text = RecordedPlanText("demo.qvl", {c.step});
    const std::string head = "terminal: demo.qvl\nsteps:\n";
    const auto at = text.find(head);
    ASSERT_NE(at, std::string::npos) << c.what;
    // Only the text after the header is compared, and it must match exactly, so any extra trailing
    // line fails the case.
    EXPECT_EQ(text.substr(at + head.size()), c.text) << c.what;
  }
}

TEST(PlanRecorder, TheReaderTakesTheTextBackAsRecorded) {
  const std::string text = RecordedPlanText("../files/demo.qvl", {Answered(), Failed(), Dgi()});
  const TReadResult read = ReadPlanText(text, "/tmp/plans/recorded.plan.yaml");
  // The problem line is built only when the assertion fails, which is when `problems` has a front
  // element.
  ASSERT_TRUE(read.problems.empty()) << ProblemLine(read.problems.front());
  ASSERT_EQ(read.plan.steps.size(), 3u);
  // The reader resolves the terminal path against the plan's folder: "/tmp/plans" plus
  // "../files/demo.qvl" gives "/tmp/files/demo.qvl".
  EXPECT_EQ(read.plan.terminalPath, "/tmp/files/demo.qvl");  // relative to the plan
  const TStep& first = read.plan.steps[0];
  EXPECT_EQ(first.send.text, "Sales/Open receipt");
  ASSERT_EQ(first.fields.size(), 2u);
  EXPECT_EQ(first.fields[1].second.text, "Garcia: Ana #1");
  EXPECT_EQ(first.expect.returnCodes, std::vector<int>{0});
  ASSERT_TRUE(first.expect.fiscal);
  EXPECT_EQ(first.expect.fiscal->has.front().text, "Receipt open");
  EXPECT_EQ(read.plan.steps[1].repeat, 3);
  // The error expectation was written as a comment, so the reader sets none.
  EXPECT_FALSE(read.plan.steps[1].expect.error);
  ASSERT_TRUE(read.plan.steps[2].expect.framesContain);
  EXPECT_EQ(read.plan.steps[2].expect.framesContain->text, "0000Status OK");
}

TEST(PlanRecorder, RemovingTheHashOfACommentedLineGivesAnExpectation) {
  std::string text = RecordedPlanText("demo.qvl", {Answered(), Failed()});
  // Each marker occurs once in this plan, and erasing the first byte at its position (the "#")
  // turns the line into a live key.
  for (const char* commented : {"#answer:", "#expect:"}) {
    const auto at = text.find(commented);
    ASSERT_NE(at, std::string::npos) << commented;
    text.erase(at, 1);
  }
  const TReadResult read = ReadPlanText(text, "/tmp/recorded.plan.yaml");
  ASSERT_TRUE(read.problems.empty()) << ProblemLine(read.problems.front()) << "\n" << text;
  const std::vector<TAnswerExpectation>& answer = read.plan.steps[0].expect.answer;
  ASSERT_EQ(answer.size(), 2u);
  EXPECT_EQ(answer[0].field.text, "Receipt number");
  EXPECT_EQ(answer[0].checks.front().value.text, "0001");
  EXPECT_EQ(answer[1].checks.front().value.text, "7.50");
  EXPECT_EQ(read.plan.steps[0].expect.returnCodes, std::vector<int>{0});
  EXPECT_EQ(read.plan.steps[1].expect.error, TErrorKind::NoAnswer);
}

TEST(PlanRecorder, AnswerValuesOfOneCaptionAreNamedByNumber) {
  TRecordedStep step = Answered();
  // Captions that repeat or are empty cannot serve as keys, so all three values are keyed by
  // position (1, 2, 3) instead.
  step.values = {{"Total", "1.00"}, {"Total", "2.00"}, {"", "x"}};
  const std::string text = RecordedPlanText("demo.qvl", {step});
  EXPECT_NE(text.find("      #answer: {1: \"1.00\", 2: \"2.00\", 3: \"x\"}\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace quorvel::plan
