// SPDX-License-Identifier: MIT
// The expectations of a step against one decoded answer: each case is the "expect"
// map as a plan writes it and the failure it gives ("" when it holds).
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>

#include "plan/expectations.h"
#include "plan/planreader.h"
#include "plan/runcondition.h"

namespace {

using namespace quorvel::plan;

// An answer of the demo file's Close receipt: receipt open, paper ok.
TDecodedAnswer ReceiptAnswer() {
  TDecodedAnswer answer;
  answer.answered = true;
  // The fiscal word is printed as four hex digits in failures ("got word 1000"); with mask 3000 it
  // keeps bits 1000, since 0x1000 & 0x3000 = 0x1000, so "equals: 1000" holds and "equals: 2000"
  // fails.
  answer.fiscalWord = 0x1000;
  answer.printerWord = 0x0000;
  answer.returnCode = 1;
  // "Receipt open" sits on the fiscal panel and "Paper ok" on the printer panel. So "has" and
  // "lacks" look only at the panels of the word they name, and "fiscal: has Paper ok" fails.
  answer.panels = {{"fiscal", 2, "Receipt open", 0x800000}, {"printer", 1, "Paper ok", 0x008000}};
  // Total and Change compare as numbers ("7.5" equals "7.50"), Receipt number "3" equals "0003",
  // and Note compares as exact text. The two "Dup" fields make a caption ambiguous, which the
  // cases expect to be refused rather than resolved.
  answer.values = {{"Total", "7.50", 2}, {"Change", "12.50", 2}, {"Receipt number", "0003", 3},
                   {"Note", "a-b", 0}, {"Dup", "1", 0}, {"Dup", "2", 0}};
  return answer;
}

// The YAML is wrapped in a minimal one-step plan so it goes through the real plan reader. A read
// problem fails the test with its first message, and an empty expectation is returned when no step
// was read.
TExpectation ExpectationOf(const std::string& yaml) {
  const auto read = ReadPlanText("terminal: t.qvl\nsteps:\n  - send: A/B\n    expect: " + yaml + "\n", "p.yaml");
  EXPECT_TRUE(read.problems.empty()) << yaml << ": " << (read.problems.empty() ? "" : read.problems[0].message);
  return read.plan.steps.empty() ? TExpectation{} : read.plan.steps[0].expect;
}

// Only ${receipt} (0003) and ${paid} (20) resolve, and every other name is unknown. Codes 0 and 1
// get a description and all others get "", which is why code 2 appears bare in "one of 0 (Command
// accepted), 2". A passing expectation gives "".
std::string FailureOf(const std::string& yaml, const TObservedExchange& observed) {
  const std::map<std::string, std::string> variables = {{"receipt", "0003"}, {"paid", "20"}};
  const TVariableLookup lookup = [&](const std::string& name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
  const TDescribeReturnCode describe = [](int code) -> std::string {
    return code == 0 ? "Command accepted" : code == 1 ? "Command not valid in this state" : "";
  };
  return FirstFailure(ExpectationOf(yaml), observed, lookup, describe).value_or("");
}

TEST(PlanExpectations, AnAnsweredExchangeAgainstEachKindOfExpectation) {
  const TDecodedAnswer answer = ReceiptAnswer();
  // The last member is the exchange time, 120.0 ms here. It is what makes "under: 200ms" hold and
  // "under: 100ms" fail with "got 120.0 ms".
  TObservedExchange observed{&answer, std::nullopt, "", 120.0};
  struct Case {
    const char* expect;
    const char* failure;
  };
  // Each entry is the expect map and its exact failure text. The Change row is inclusive at both
  // ends: 12.50 is more than 12.4, less than ${paid}=20, at least 12.50 and at most 12.5.
  const Case cases[] = {
      {"{return code: 1}", ""},
      {"{return code: 0}",
       "return code: expected 0 (Command accepted), got 1 (Command not valid in this state)"},
      {"{return code: [0, 2]}",
       "return code: expected one of 0 (Command accepted), 2, got 1 (Command not valid in this state)"},
      {"{return code: {not: 1}}",
       "return code: expected anything but 1 (Command not valid in this state), got 1 (Command not valid in this "
       "state)"},
      {"{return code: {not: 0}}", ""},
      {"{fiscal: {has: [Receipt open], lacks: [Fiscal memory error]}}", ""},
      {"{fiscal: {has: [No receipt open]}}",
       "fiscal: expected a panel showing \"No receipt open\", got word 1000 showing \"Receipt open\""},
      {"{printer: {lacks: [Paper ok]}}", "printer: expected no panel showing \"Paper ok\", got word 0000 showing \"Paper ok\""},
      {"{fiscal: {has: [Paper ok]}}", "fiscal: expected a panel showing \"Paper ok\", got word 1000 showing \"Receipt open\""},
      {"{fiscal: {word: 1000}}", ""},
      {"{fiscal: {word: 0}}", "fiscal word: expected 0000, got 1000"},
      {"{fiscal: {bits: {mask: 3000, equals: 1000}}}", ""},
      {"{fiscal: {bits: {mask: 3000, equals: 2000}}}", "fiscal word: expected bits 3000 to be 2000, got 1000 (bits 1000)"},
      {"{answer: {Total: \"7.50\"}}", ""},
      {"{answer: {total: \"7.5\"}}", ""},           // a Currency value compares as a number, a caption in any case
      {"{answer: {Total: \"7.51\"}}", "answer \"Total\": expected \"7.51\", got \"7.50\""},
      {"{answer: {3: \"0003\"}}", ""},               // by number
      {"{answer: {Receipt number: \"${receipt}\"}}", ""},
      {"{answer: {Receipt number: \"3\"}}", ""},     // Numeric
      {"{answer: {Note: \"a-B\"}}", "answer \"Note\": expected \"a-B\", got \"a-b\""},
      {"{answer: {Note: {not: \"a-b\"}}}", "answer \"Note\": expected anything but \"a-b\", got \"a-b\""},
      {"{answer: {Note: {matches: \"^a-\"}}}", ""},
      {"{answer: {Note: {matches: \"^b\"}}}", "answer \"Note\": expected a match of ^b, got \"a-b\""},
      {"{answer: {Change: {more: 12.4, less: \"${paid}\", at least: 12.50, at most: \"12.5\"}}}", ""},
      {"{answer: {Change: {less: 12.5}}}", "answer \"Change\": expected less than 12.5, got \"12.50\""},
      {"{answer: {Change: {more: 100}}}", "answer \"Change\": expected more than 100, got \"12.50\""},
      {"{answer: {Change: {at least: 12.51}}}", "answer \"Change\": expected at least 12.51, got \"12.50\""},
      {"{answer: {Change: {at most: -1}}}", "answer \"Change\": expected at most -1, got \"12.50\""},
      {"{answer: {Note: {more: 1}}}", "answer \"Note\": expected more than 1, got \"a-b\", which is not a number"},
      {"{answer: {Missing: {exists: false}, Total: {exists: true}}}", ""},
      {"{answer: {Missing: {exists: true}}}", "answer \"Missing\": expected it in the answer, got no such value"},
      {"{answer: {Total: {exists: false}}}", "answer \"Total\": expected no such value, got \"7.50\""},
      {"{answer: {Missing: \"1\"}}", "answer \"Missing\": expected a value, got no such value in the answer"},
      {"{answer: {Dup: \"1\"}}", "answer \"Dup\": 2 fields are captioned \"Dup\"; name it by its number"},
      {"{answer: {Total: \"${unknown}\"}}", "answer \"Total\": unknown variable ${unknown}"},
      {"{time: {under: 200ms}}", ""},
      {"{time: {under: 100ms}}", "time: expected under 100.0 ms, got 120.0 ms"},
      {"{error: any}", "error: expected the exchange to end with error any, got an answer (return code 1 (Command not "
                       "valid in this state))"},
  };
  // The expect text is streamed on failure so the failing row can be told apart.
  for (const Case& c : cases) EXPECT_EQ(FailureOf(c.expect, observed), c.failure) << c.expect;
}

TEST(PlanExpectations, AHugeUnknownVariableIsCutInItsMessage) {
  const TDecodedAnswer answer = ReceiptAnswer();
  const TObservedExchange observed{&answer, std::nullopt, "", 120.0};
  // A 100000-byte name makes the "${...}" reference 100003 bytes long (adding "${" and "}"). The
  // message keeps "${" plus the first 78 'v's, then "..." and that full length.
  const std::string name(100000, 'v');
  EXPECT_EQ(FailureOf("{answer: {Total: \"${" + name + "}\"}}", observed),
            "answer \"Total\": unknown variable \"${" + std::string(78, 'v') + "...\" (100003 bytes)");
}

TEST(PlanExpectations, AFailureOfTheAnswerNamesWhatFailedInIt) {
  const TDecodedAnswer answer = ReceiptAnswer();
  const TObservedExchange observed{&answer, std::nullopt, "", 120.0};
  // An empty description is enough because only the part reported through the last argument is
  // checked.
  const TDescribeReturnCode describe = [](int) { return std::string(); };
  // When more than one part fails, the first is named, in the order the rows show: return code
  // before answer, return code before fiscal. An answer field is named by its caption as the plan
  // spelled it ("change"), and a failed time names no answer part.
  const std::pair<const char*, const char*> cases[] = {
      {"{return code: 0, answer: {Total: \"1.00\"}}", "return code"},
      {"{return code: 1, fiscal: {word: 0}}", "fiscal"},
      {"{printer: {has: [Paper out]}}", "printer"},
      {"{answer: {Total: \"7.50\", change: \"1.00\"}}", "change"},
      {"{answer: {Total: \"7.50\"}, time: {under: 100ms}}", ""},  // not a part of the answer
      {"{answer: {Total: \"7.50\"}}", ""},                         // nothing failed
  };
  for (const auto& [expect, part] : cases) {
    // The sentinel shows FirstFailure overwrites the part even when nothing failed, leaving "".
    std::string failed = "left over";
    FirstFailure(ExpectationOf(expect), observed, [](const std::string&) { return std::nullopt; }, describe, &failed);
    EXPECT_EQ(failed, part) << expect;
  }
}

// Patterns that take a backtracking matcher exponential time or a recursion as deep
// as the answer: each is checked in a child process bounded by an alarm, and must
// give its verdict at once, without a crash.
TEST(PlanExpectations, NoPatternHangsOrCrashesOnALongAnswer) {
  struct Case {
    const char* what;
    std::string pattern;
    std::string value;
    std::string failure;
  };
  const Case cases[] = {
      {"nested repetition", "^(a+)+$", std::string(34, 'a') + "b",
       "answer \"Note\": expected a match of ^(a+)+$, got \"" + std::string(34, 'a') + "b\""},
      {"deep groups under a star", "^((((((((((a))))))))))*$", std::string(8000, 'a'), ""},
      {"alternation under a star", "^(a|a)*$", std::string(5000, 'a') + "!",
       "answer \"Note\": expected a match of ^(a|a)*$, got \"" + std::string(5000, 'a') + "!\""},
  };
  // alarm(10) kills the child with SIGALRM if the match hangs, and a crash also ends it by signal.
  // Either way the child does not exit with code 0, so EXPECT_EXIT fails. _exit reports the
  // verdict without running the child's exit handlers.
  const auto verdictWithinTenSeconds = [](const Case& c) {
    alarm(10);
    TDecodedAnswer answer;
    answer.answered = true;
    answer.values = {{"Note", c.value, 0}};
    const TObservedExchange observed{&answer, std::nullopt, "", 1.0};
    const std::string failure = FailureOf("{answer: {Note: {matches: \"" + c.pattern + "\"}}}", observed);
    _exit(failure == c.failure ? 0 : 1);
  };
  // EXPECT_EXIT runs each case in its own child process, so a hang or crash ends only that child.
  for (const Case& c : cases) EXPECT_EXIT(verdictWithinTenSeconds(c), ::testing::ExitedWithCode(0), "") << c.what;
}

TEST(PlanExpectations, AnExchangeWithoutAnAnswerPassesOnlyANegativeStepOfItsError) {
  const TDecodedAnswer none;
  // The default answer carries no reply, and the error kind with its text is what the failures
  // quote. There is no elapsed time.
  const TObservedExchange nak{&none, TErrorKind::Nak, "EFP_E_NackReceived", std::nullopt};
  const TObservedExchange deadline{&none, TErrorKind::Deadline, "deadline", std::nullopt};
  EXPECT_EQ(FailureOf("{error: nak}", nak), "");
  EXPECT_EQ(FailureOf("{error: any}", deadline), "");
  EXPECT_EQ(FailureOf("{error: deadline}", deadline), "");
  EXPECT_EQ(FailureOf("{error: closed}", nak),
            "error: expected the exchange to end with error closed, got error nak (EFP_E_NackReceived)");
  // Any expectation other than "error" fails first for the missing answer, naming the error kind
  // and its text.
  EXPECT_EQ(FailureOf("{return code: 0}", nak), "expected an answer, got error nak (EFP_E_NackReceived)");
  // Even an empty expectation fails on a missing answer: only an error step passes.
  EXPECT_EQ(FailureOf("{}", deadline), "expected an answer, got error deadline (deadline)");
}

TEST(PlanExpectations, DgiFramesAreSearchedAsText) {
  TDecodedAnswer answer;
  // Setting dgi makes the expectation search the DGI frames as text. The return code is then not
  // checked, as the last assertion shows.
  answer.answered = answer.dgi = true;
  answer.dgiFrames = {"0005A", "0001B"};
  const TObservedExchange observed{&answer, std::nullopt, "", 5.0};
  EXPECT_EQ(FailureOf("{frames: {contains: 1B}}", observed), "");
  EXPECT_EQ(FailureOf("{frames: {matches: \"^0005\"}}", observed), "");
  // On failure every frame is listed, in order.
  EXPECT_EQ(FailureOf("{frames: {contains: 9}}", observed),
            "frames: expected one containing \"9\", got \"0005A\", \"0001B\"");
  EXPECT_EQ(FailureOf("{return code: 5}", observed), "");  // a DGI answer has no return code
}

// A host frame as the printer sends it: STX SEQ fields ETX and the byte sum as four
// upper-case hexadecimal digits.
std::string HostFrame(char seq, const std::string& data, bool badSum = false) {
  // The checksum covers every byte from STX through ETX, sequence byte included. For example
  // HostFrame('\x21', "A") sums 0x02+0x21+0x41+0x03 = 0x67 and ends in "0067". badSum adds one to
  // that sum.
  std::string frame = std::string("\x02") + seq + data + "\x03";
  unsigned sum = 0;
  for (const char c : frame) sum += static_cast<unsigned char>(c);
  char text[8];
  std::snprintf(text, sizeof text, "%04X", (sum + (badSum ? 1 : 0)) & 0xFFFF);
  return frame + text;
}

TEST(PlanExpectations, ProtocolFaultsAreWhatTheProtocolRefusesNotWhatItRepairs) {
  quorvel::exchange::TExchangeResult exchange;
  exchange.end = quorvel::exchange::TExchangeEnd::Answered;
  exchange.frames = {{quorvel::exchange::TFrameRecord::TDirection::Written, 0, HostFrame('\x21', "A")}};
  // The literal is split after "\x1c" because otherwise the hex escape would swallow the following
  // "0000" digits.
  const std::string answer = HostFrame('\x21', "A\x1c" "0000\x1c" "0000");
  struct Case {
    const char* what;
    std::string bytes;
    const char* fault;
  };
  // The bytes start with ACK (0x06). One wrong checksum followed by a correct repeat is tolerated,
  // but two in a row are a fault. A sequence number other than the written command's 0x21, or a
  // byte outside a frame, is reported in hex.
  const Case cases[] = {
      {"clean", "\x06" + answer, ""},
      {"busy and an intermediate frame", "\x06\x12" + HostFrame('\x80', "i") + answer, ""},
      {"one wrong checksum, right when repeated", "\x06" + HostFrame('\x21', "A", true) + answer, ""},
      {"wrong twice", "\x06" + HostFrame('\x21', "A", true) + HostFrame('\x21', "A", true) + answer,
       "an answer's checksum was still wrong when repeated"},
      {"another sequence number", "\x06" + HostFrame('\x20', "A") + answer,
       "an answer with sequence number 20 for the command's 21"},
      {"a stray byte", "\x06" "A" + answer, "a byte outside any frame: 41"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ProtocolFault(exchange, c.bytes).value_or(""), c.fault) << c.what;
  // Without the line's bytes the exchange's own frames are read.
  exchange.frames.push_back({quorvel::exchange::TFrameRecord::TDirection::Read, 1, HostFrame('\x22', "A")});
  EXPECT_EQ(ProtocolFault(exchange, std::nullopt).value_or(""), "an answer with sequence number 22 for the command's 21");
}

// A DGI frame: STX, data, ETX and the byte that makes them all add up to 0 (off by one
// when `badSum`).
std::string DgiFrame(const std::string& data, bool badSum = false) {
  std::string frame = "\x02" + data + "\x03";
  unsigned sum = 0;
  for (const char c : frame) sum += static_cast<unsigned char>(c);
  // Subtracting the sum's low byte from 0x100 makes all bytes add to 0 mod 256; & 0xFF turns 0x100
  // into 0 when that low byte is already 0. For "0000OK" the bytes sum to 0x15F, so the checksum
  // byte is 0xA1 and the total becomes 0x200.
  frame += static_cast<char>((0x100 - (sum & 0xFF) + (badSum ? 1 : 0)) & 0xFF);
  return frame;
}

TEST(PlanExpectations, DgiProtocolFaultsAndAStrictDgiStep) {
  quorvel::exchange::TExchangeResult exchange;
  exchange.end = quorvel::exchange::TExchangeEnd::Answered;
  const std::string answer = DgiFrame("0000OK");
  struct Case {
    const char* what;
    std::string bytes;
    const char* fault;
  };
  // For DGI, a lone ACK is a complete answer, and a NAK before the answer is not a fault.
  const Case cases[] = {
      {"a plain ACK", "\x06", ""},
      {"an intermediate frame, then the final one", DgiFrame("0005A") + answer, ""},
      {"one wrong checksum, right when repeated", DgiFrame("0000OK", true) + answer, ""},
      {"wrong twice", DgiFrame("0000OK", true) + DgiFrame("0000OK", true) + answer,
       "an answer frame's checksum was still wrong when repeated"},
      {"a stray byte", "Z" + answer, "a byte outside any frame: 5A"},
      {"a NAK, then the answer", "\x15" + answer, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DgiProtocolFault(exchange, c.bytes).value_or(""), c.fault) << c.what;
  // Without the line's bytes the exchange's own frames are read.
  exchange.frames = {{quorvel::exchange::TFrameRecord::TDirection::Read, 1, "\x01"}};
  EXPECT_EQ(DgiProtocolFault(exchange, std::nullopt).value_or(""), "a byte outside any frame: 01");

  TDecodedAnswer dgi;
  dgi.answered = true;
  dgi.dgi = true;
  // The exchange record and the printer's raw bytes are what "protocol: strict" judges. Its fault
  // is prefixed "protocol: ", and replacing the bytes with a plain ACK clears it.
  TObservedExchange observed{&dgi, std::nullopt, "", 5.0, &exchange, "Z\x06"};
  EXPECT_EQ(FailureOf("{protocol: strict}", observed), "protocol: a byte outside any frame: 5A");
  observed.printerBytes = "\x06";
  EXPECT_EQ(FailureOf("{protocol: strict}", observed), "");
}

TEST(PlanExpectations, AnswerFieldsAndAStrictProtocol) {
  const TDecodedAnswer answer = ReceiptAnswer();
  quorvel::exchange::TExchangeResult exchange;
  exchange.end = quorvel::exchange::TExchangeEnd::Answered;
  exchange.frames = {{quorvel::exchange::TFrameRecord::TDirection::Written, 0, HostFrame('\x21', "A")}};
  // "answer fields" counts the exchange's raw fields (3), not the six decoded values of the
  // answer.
  exchange.fields = {"7.50", "12.50", "0003"};
  TObservedExchange observed{&answer, std::nullopt, "", 5.0, &exchange, "\x06" + HostFrame('\x21', "A")};
  EXPECT_EQ(FailureOf("{answer fields: 3, protocol: strict}", observed), "");
  EXPECT_EQ(FailureOf("{answer fields: 2}", observed), "answer fields: expected 2, got 3");
  // A frame with the wrong sequence number is a fault even though a correct one follows.
  observed.printerBytes = "\x06" + HostFrame('\x7F', "A") + HostFrame('\x21', "A");
  EXPECT_EQ(FailureOf("{protocol: strict}", observed), "protocol: an answer with sequence number 7F for the command's 21");
  // Without "protocol: strict" the faulty bytes are not judged, and the field count still holds.
  EXPECT_EQ(FailureOf("{answer fields: 3}", observed), "");  // not asked: not checked

  const auto read = ReadPlanText("terminal: t.qvl\nsteps:\n  - send: A/B\n    expect: {protocol: loose, answer fields: -1}\n",
                                 "p.yaml");
  // Both bad entries of one step are reported, the answer fields problem first. The field count
  // must lie in 0..1000000 and "protocol" accepts only strict.
  ASSERT_EQ(read.problems.size(), 2u);
  EXPECT_EQ(read.problems[0].message, "\"answer fields\" wants a whole number from 0 to 1000000: -1");
  EXPECT_EQ(read.problems[1].message, "\"protocol\" wants strict: loose");
}

TEST(PlanExpectations, DecimalsCompareByValueNotByText) {
  struct Case {
    const char* a;
    const char* b;
    std::optional<int> order;
  };
  // The result is -1, 0 or 1 by value, or nullopt when either side is not a plain decimal (empty,
  // two points, exponent form). A comma is taken as the decimal point. Surrounding spaces, a
  // leading '+' and leading zeros are ignored, and -0 equals 0.
  const Case cases[] = {{"7.50", "7.5", 0},   {"007", "7", 0},      {"-0", "0.00", 0}, {"1,5", "1.50", 0},
                        {"10", "9.99", 1},    {"-10", "-9", -1},    {"0.1", "0.09", 1}, {"-1", "1", -1},
                        {" 2 ", "2", 0},      {"1.2.3", "1", std::nullopt}, {"", "1", std::nullopt},
                        {"1e3", "1000", std::nullopt}, {"+3", "3", 0}};
  for (const Case& c : cases) EXPECT_EQ(CompareDecimal(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

// A run's --until condition against a step's answer: the same matching as a step's
// expectations (a status text on either word, the return code, an answer field's value
// compared as a number when it is one).
TEST(RunCondition, AConditionIsMetWhenTheAnswerWouldMeetItsExpectation) {
  TStepResult step;
  step.answer = ReceiptAnswer();
  struct TCase {
    const char* condition;
    bool met;
  };
  // "text=" matches a whole panel text on either word, so "text=Receipt" is not met. "fiscal=" and
  // "printer=" look at one word only. Field captions ignore case and can be given as a number, and
  // Currency values compare by value. "text=a=b" parses and simply is not met.
  const TCase cases[] = {
      {"text=Receipt open", true},  {"text=Paper ok", true},      {"fiscal=Paper ok", false},
      {"printer=Paper ok", true},   {"fiscal=Receipt open", true}, {"text=Receipt", false},
      {"rc=1", true},               {"rc=0", false},               {"field:Total=7.5", true},
      {"field:total=7.50", true},   {"field:Total=8", false},      {"field:Nothing=1", false},
      {"field:3=0003", true},       {"text=a=b", false},
  };
  for (const TCase& c : cases) {
    std::string problem;
    const auto condition = ParseRunCondition(c.condition, problem);
    ASSERT_TRUE(condition) << c.condition << ": " << problem;
    // A parsed condition keeps its original text.
    EXPECT_EQ(condition->text, c.condition);
    EXPECT_EQ(RunConditionMet(*condition, step), c.met) << c.condition;
  }
  std::string problem;
  const auto open = ParseRunCondition("text=Receipt open", problem);
  step.answer.answered = false;  // a step without an answer (skipped, no reply) never meets one
  EXPECT_FALSE(RunConditionMet(*open, step));
}

TEST(RunCondition, ABadConditionSaysWhatIsWrong) {
  // Every form error repeats the accepted forms followed by the input. "rc=" has its own message:
  // it takes digits only, no sign, up to 65535. Text outside Latin-1 is refused with its code
  // point.
  const std::string forms = "a condition is text=TEXT, fiscal=TEXT, printer=TEXT, rc=N or field:NAME=VALUE: ";
  const std::pair<const char*, std::string> cases[] = {
      {"Fiscal memory full", forms + "Fiscal memory full"},
      {"text=", forms + "text="},
      {"=x", forms + "=x"},
      {"status=F", forms + "status=F"},
      {"field:=1", forms + "field:=1"},
      {"rc=x", "rc= takes a return code from 0 to 65535: rc=x"},
      {"rc=65536", "rc= takes a return code from 0 to 65535: rc=65536"},
      {"rc=+1", "rc= takes a return code from 0 to 65535: rc=+1"},
      {"text=\xCE\xA9", "\"\xCE\xA9\" (U+03A9) is not a Latin-1 character, which the terminal file holds"},
  };
  for (const auto& [text, message] : cases) {
    std::string problem;
    EXPECT_FALSE(ParseRunCondition(text, problem)) << text;
    EXPECT_EQ(problem, message) << text;
  }
}

}  // namespace
