// SPDX-License-Identifier: MIT
// The reports of a plan run, written from a run built by hand and read back with real
// parsers: JUnit with pugixml and xmllint against the JUnit schema, JSON with
// nlohmann-json and python3-jsonschema against our schema, TAP line by line, and the
// HTML page checked for its pictures, its escaping and anything that would need the network.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <clocale>
#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>

#include "common/consumers.h"
#include "report/reports.h"
#include "report/reporttext.h"
#include "report/runfixture.h"

namespace quorvel::report {
namespace {

using reporttest::HostileBytes;
using reporttest::InterruptedSuite;
using reporttest::LongSuite;
using reporttest::PortRefusedSuite;
using reporttest::RunOf;
using reporttest::ShortSuite;
using plan::TStepOutcome;
namespace fs = std::filesystem;

// Calls any of the writers with the run and a string stream and returns everything written, so
// each report can be checked as one string; WriteJUnit, WriteJson, WriteTap and WriteHtml all fit,
// since each takes the run and an output stream.
template <typename Writer>
std::string Written(Writer writer, const plan::TRunResult& run) {
  std::ostringstream out;
  writer(run, out);
  return out.str();
}

// True when the text is UTF-8 and holds no character XML 1.0 refuses (the test's own
// check, independent of the writers' code).
bool IsXmlSafeUtf8(const std::string& text) {
  // Walks the text one character at a time: ASCII moves one byte, a multi-byte sequence moves by
  // the length its lead byte declares. Any failed check returns false at once.
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      // XML 1.0 allows only tab, line feed and carriage return below 0x20; 0x7F passes this check,
      // since XML accepts it.
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
      ++i;
      continue;
    }
    // Length from the lead byte's high bits: 0xF0 and up is four bytes, 0xE0 three, 0xC0 two. A
    // byte from 0x80 to 0xBF is a continuation byte and cannot start a character, so its length is
    // 0. For example 0xC3 gives 2, as in "\xC3\xA9".
    const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    // A lead above 0xF4 would encode past U+10FFFF, and a sequence cut off by the end of the text
    // is rejected too.
    if (length == 0 || c > 0xF4 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      // Every byte after the lead must have the form 10xxxxxx.
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    // The leads 0xC0 and 0xC1 can only encode values below 0x80, which one byte already holds.
    if (length == 2 && c < 0xC2) return false;  // overlong
    // EF BF BE and EF BF BF encode U+FFFE and U+FFFF, which XML 1.0 excludes from its characters.
    if (length == 3 && c == 0xEF && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
        static_cast<unsigned char>(text[i + 2]) >= 0xBE)
      return false;  // U+FFFE, U+FFFF
    i += length;
  }
  return true;
}

// ---- JUnit ----

struct TJUnit {
  // The written text is kept beside the parsed document so a test can check its raw bytes as well.
  // It is declared first, so the initialiser list fills it before the body parses it.
  std::string text;
  pugi::xml_document document;
  pugi::xml_parse_result parsed;
  explicit TJUnit(const plan::TRunResult& run) : text(Written(WriteJUnit, run)) {
    // The parse result is stored, not thrown: each test asserts it and prints its description when
    // the writer produced malformed XML.
    parsed = document.load_string(text.c_str());
  }
  // When the root is missing this is pugixml's null node, whose children and attributes are also
  // null, so later checks fail as mismatches instead of crashing.
  pugi::xml_node Root() const { return document.child("testsuites"); }
};

// Each case is a duration in milliseconds, the decimal point to use, and the expected text, or
// nullptr where only the suffix is checked. From the cases: below 10000 ms the text is
// milliseconds with one decimal, from 10000 on seconds with two; negative and NaN durations read
// as zero.
TEST(ReportText, DurationsTakeTheDecimalPointGivenWhateverTheCLocale) {
  struct Case {
    double ms;
    char point;
    const char* text;
  };
  // 9999.94 ms rounds to 9999,9 and so stays in milliseconds. 12345 ms is 12.345 s, shown as 12,35
  // s. 1e300 ms has too many digits to list, so only its ".00 s" ending is checked.
  const Case cases[] = {{0, '.', "0.0 ms"},        {12.34, '.', "12.3 ms"},   {9999.94, ',', "9999,9 ms"},
                        {10000, '.', "10.00 s"},   {12345, ',', "12,35 s"},   {-3, '.', "0.0 ms"},
                        {std::nan(""), ',', "0,0 ms"}, {1e300, '.', nullptr}};
  // A program that took its desktop's locale (as a window does) writes the same.
  const char* before = std::setlocale(LC_NUMERIC, nullptr);
  // The name setlocale returns may be overwritten by the next call to setlocale, so it is copied
  // before the locale is changed.
  const std::string saved = before != nullptr ? before : "C";
  // German uses a comma as its decimal point, so a writer that followed the C locale would show
  // it. When that locale is not installed, setlocale returns null and the cases run in the current
  // locale; the flag only goes into failure messages.
  const bool german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  for (const Case& c : cases) {
    // The point is passed in explicitly, so the text must not depend on LC_NUMERIC.
    const std::string text = quorvel::report::DurationText(c.ms, c.point);
    if (c.text != nullptr) {
      EXPECT_EQ(text, c.text) << c.ms << " german " << german;
    } else {
      EXPECT_TRUE(text.ends_with(".00 s")) << text;  // whole, however long
    }
  }
  // Restores the saved locale so that later tests in the same process parse and print numbers as
  // before.
  std::setlocale(LC_NUMERIC, saved.c_str());
}

// ShortSuite has seven steps: two failures, one skip and one flaky step. The flaky step counts in
// neither failures nor errors.
TEST(JUnitReport, SuiteCountsNamesAndProperties) {
  const TJUnit junit(RunOf({ShortSuite()}));
  ASSERT_TRUE(junit.parsed) << junit.parsed.description();
  const pugi::xml_node suite = junit.Root().child("testsuite");
  // The suite's name joins the plan name with the port in brackets.
  EXPECT_STREQ(suite.attribute("name").value(), "shop [/dev/ttyUSB0]");
  EXPECT_EQ(suite.attribute("tests").as_int(), 7);
  EXPECT_EQ(suite.attribute("failures").as_int(), 2);
  EXPECT_EQ(suite.attribute("errors").as_int(), 0);
  EXPECT_EQ(suite.attribute("skipped").as_int(), 1);
  // Time is in seconds with three decimals.
  EXPECT_STREQ(suite.attribute("time").value(), "5.190");
  EXPECT_STREQ(suite.attribute("timestamp").value(), "2026-12-13T12:00:00+01:00");
  EXPECT_STREQ(suite.attribute("hostname").value(), "bench-1");
  // A missing property gives a null node whose value is the empty string, so the comparison fails
  // without crashing.
  EXPECT_STREQ(suite.child("properties").find_child_by_attribute("property", "name", "terminal.sha256").attribute("value").value(),
               ShortSuite().terminalSha256.c_str());
  EXPECT_STREQ(suite.child("properties").find_child_by_attribute("property", "name", "port").attribute("value").value(),
               "/dev/ttyUSB0");

  // ShortSuite runs "Sell item [i=1]" twice; the second one must come out as "(2)" so that every
  // name in the suite is different.
  std::set<std::string> names;
  int cases = 0;
  for (const pugi::xml_node testcase : suite.children("testcase")) {
    ++cases;
    names.insert(testcase.attribute("name").value());
    // Each test case's classname repeats its suite's name.
    EXPECT_STREQ(testcase.attribute("classname").value(), "shop [/dev/ttyUSB0]");
  }
  EXPECT_EQ(cases, 7);
  EXPECT_EQ(names.size(), 7u) << "names must be unique within the suite";
  EXPECT_EQ(names.count("Sell item [i=1] (2)"), 1u);
}

// A deadline is a failure here, typed "deadline", and the step's system-out still lists the frame
// that was written.
TEST(JUnitReport, FailureSkipFlakyAndOutput) {
  const TJUnit junit(RunOf({ShortSuite()}));
  ASSERT_TRUE(junit.parsed);
  const pugi::xml_node suite = junit.Root().child("testsuite");
  const pugi::xml_node deadline = suite.find_child_by_attribute("testcase", "name", "Close receipt");
  EXPECT_STREQ(deadline.child("failure").attribute("message").value(), "no final answer within 5 s (deadline)");
  EXPECT_STREQ(deadline.child("failure").attribute("type").value(), "deadline");
  EXPECT_NE(std::string(deadline.child("system-out").text().get()).find("write 02 8E 45 03"), std::string::npos);

  const pugi::xml_node skipped = suite.find_child_by_attribute("testcase", "name", "Print report");
  EXPECT_STREQ(skipped.child("skipped").attribute("message").value(), "not on this firmware");
  // The skip reason is written both as the message attribute and as the element's text.
  EXPECT_STREQ(skipped.child("skipped").text().get(), "not on this firmware") << "GitLab reads the reason here";
  EXPECT_FALSE(skipped.child("failure"));

  // A step that passed on a retry gets no failure element, only a flakyFailure that says how many
  // attempts it took.
  const pugi::xml_node flaky = suite.find_child_by_attribute("testcase", "name", "Sell item [i=2]");
  EXPECT_FALSE(flaky.child("failure"));
  EXPECT_STREQ(flaky.child("flakyFailure").attribute("message").value(), "passed after 2 attempts");
  EXPECT_NE(std::string(flaky.child("system-out").text().get()).find("flaky: passed after 2 attempts"),
            std::string::npos);

  // The output of a passed step holds both the bytes read in hex and the decoded answer.
  const pugi::xml_node opened = suite.find_child_by_attribute("testcase", "name", "Open a receipt");
  const std::string output = opened.child("system-out").text().get();
  EXPECT_NE(output.find("read 02 8D 00 00 1C 10 00 03 30 31 45 46"), std::string::npos) << output;
  EXPECT_NE(output.find("answer Receipt number=0001"), std::string::npos);
  // 0.013 s is the step's 13 ms, written in seconds.
  EXPECT_STREQ(opened.attribute("time").value(), "0.013");
}

// The printer's answer in ShortSuite holds raw control bytes and bytes that are not UTF-8; the
// JUnit text must still parse and pass the test's own XML check.
TEST(JUnitReport, ControlBytesAndBadUtf8FromThePrinterStayWellFormed) {
  const TJUnit junit(RunOf({ShortSuite()}));
  ASSERT_TRUE(junit.parsed) << junit.parsed.description();
  EXPECT_TRUE(IsXmlSafeUtf8(junit.text));
  // The name holds < & > and a quote; the parser unescapes them, so reading it back with its
  // original characters shows the escaping went both ways.
  const pugi::xml_node failed =
      junit.Root().child("testsuite").find_child_by_attribute("testcase", "name", "Sell item [i=3] <&> \"quoted\" # hash");
  ASSERT_TRUE(failed) << "the name with markup characters reads back as it was";
  const std::string message = failed.child("failure").attribute("message").value();
  // The control bytes 00, 01 and 02 come out as x'00'x'01'x'02' in the failure message.
  EXPECT_EQ(message.rfind("answer Item total: expected more than 0, got 0.00x'00'x'01'x'02'", 0), 0u) << message;
  EXPECT_NE(message.find("x'1F'x'7F'"), std::string::npos) << message;
  // Not UTF-8 as a whole, so read as Latin-1: FF is "ÿ", FE "þ", C3 "Ã".
  EXPECT_NE(message.find("\xC3\xBF\xC3\xBE\xC3\x83("), std::string::npos) << message;
}

TEST(JUnitReport, SeveralPortsAndAPortThatCouldNotBeOpened) {
  // The refused port's error becomes the error of its first step, and the steps after it are
  // skipped.
  plan::TSuiteResult refused = PortRefusedSuite("/dev/ttyUSB1", "cannot open /dev/ttyUSB1: no such device");
  refused.interrupted = true;
  const TJUnit junit(RunOf({ShortSuite(), refused}));
  ASSERT_TRUE(junit.parsed);
  // The totals on the root add up both suites: 7 + 7 test cases, the 2 failures of the first suite
  // and the 1 error of the refused one.
  EXPECT_EQ(junit.Root().attribute("tests").as_int(), 14) << "one test case per step, the port's fault in one of them";
  EXPECT_EQ(junit.Root().attribute("failures").as_int(), 2);
  EXPECT_EQ(junit.Root().attribute("errors").as_int(), 1);
  const pugi::xml_node second = junit.Root().child("testsuite").next_sibling("testsuite");
  EXPECT_STREQ(second.attribute("name").value(), "shop [/dev/ttyUSB1]");
  EXPECT_EQ(second.attribute("tests").as_int(), 7);
  EXPECT_EQ(second.attribute("errors").as_int(), 1);
  // Six of the refused suite's seven steps are skipped; the seventh carries the port error.
  EXPECT_EQ(second.attribute("skipped").as_int(), 6);
  // The port's fault is an error of type "port" on the first step, not a test case of its own.
  const pugi::xml_node error = second.find_child_by_attribute("testcase", "name", "Open a receipt").child("error");
  EXPECT_STREQ(error.attribute("message").value(), "cannot open /dev/ttyUSB1: no such device");
  EXPECT_STREQ(error.attribute("type").value(), "port");
  EXPECT_FALSE(second.find_child_by_attribute("testcase", "name", "port /dev/ttyUSB1"));
  // The port error and the interrupted flag are also written as suite properties.
  const pugi::xml_node properties = second.child("properties");
  EXPECT_STREQ(properties.find_child_by_attribute("property", "name", "port.error").attribute("value").value(),
               "cannot open /dev/ttyUSB1: no such device");
  EXPECT_STREQ(properties.find_child_by_attribute("property", "name", "interrupted").attribute("value").value(), "true");
}

// Here "left" is the port's label and /dev/ttyUSB7 its device, written as the "address" property.
TEST(JUnitReport, ABrokenBenchAndTheStoppedStepAreErrorsAndAWrongAnswerAFailure) {
  const TJUnit junit(RunOf({ShortSuite("right"), InterruptedSuite("left", "/dev/ttyUSB7")}));
  ASSERT_TRUE(junit.parsed);
  const pugi::xml_node right = junit.Root().child("testsuite");
  const pugi::xml_node left = right.next_sibling("testsuite");
  EXPECT_STREQ(left.attribute("name").value(), "shop [left]");
  EXPECT_EQ(left.attribute("failures").as_int(), 0);
  EXPECT_EQ(left.attribute("errors").as_int(), 2);
  EXPECT_EQ(left.attribute("skipped").as_int(), 1);
  EXPECT_STREQ(left.child("properties").find_child_by_attribute("property", "name", "address").attribute("value").value(),
               "/dev/ttyUSB7");
  // The silent printer's deadline is an error here, unlike the deadline failure of ShortSuite's
  // Close receipt. The JSON test shows the same step marked as a port fault.
  const pugi::xml_node silent = left.find_child_by_attribute("testcase", "name", "Sell item [i=2]");
  EXPECT_STREQ(silent.child("error").attribute("type").value(), "deadline");
  EXPECT_FALSE(silent.child("failure"));
  // The step that was stopped mid-run is an error "interrupted", not a skip.
  const pugi::xml_node stopped = left.find_child_by_attribute("testcase", "name", "Sell item [i=3]");
  EXPECT_STREQ(stopped.child("error").attribute("message").value(), "interrupted");
  EXPECT_FALSE(stopped.child("skipped")) << "the printer may have done it: not a skip";
  // The two printers' rows differ in GitLab's Suite column.
  EXPECT_STREQ(left.child("testcase").attribute("classname").value(), "shop [left]");
  EXPECT_STREQ(right.child("testcase").attribute("classname").value(), "shop [right]");
  // The root's totals are the left suite's 2 errors and the right suite's 2 failures.
  EXPECT_EQ(junit.Root().attribute("errors").as_int(), 2);
  EXPECT_EQ(junit.Root().attribute("failures").as_int(), 2);
  // A null attribute converts to false, so this checks that the root carries no skipped count.
  EXPECT_FALSE(junit.Root().attribute("skipped")) << "the schema allows it on testsuite only";
}

// Skipped with the reason JUnitSchemaMissing gives when it returns one. The runs cover no suites,
// one suite, an interrupted second suite, a lost line and 500 steps.
TEST(JUnitReport, ValidAgainstTheSchemaCiReadersCheck) {
  if (const auto missing = testing::JUnitSchemaMissing(QUORVEL_JUNIT_SCHEMA)) GTEST_SKIP() << *missing;
  const testing::TTempFolder folder("quorvel-junit");
  plan::TSuiteResult lost = ShortSuite("COM2");
  lost.portError = "the line was closed";
  for (const plan::TRunResult& run : {RunOf({}), RunOf({ShortSuite()}), RunOf({ShortSuite("right"), InterruptedSuite()}),
                                      RunOf({lost}), RunOf({LongSuite(500)})}) {
    // The same file is rewritten for each run, and each check reports on its own run.
    const std::string file = folder.File("junit.xml");
    testing::WriteBytes(file, Written(WriteJUnit, run));
    const testing::TProgramRun check = testing::CheckJUnitSchema(QUORVEL_JUNIT_SCHEMA, file, folder.Path());
    EXPECT_EQ(check.status, 0) << check.output;
  }
}

// With no suites the root element is still written, with a count of zero.
TEST(JUnitReport, EmptyRunIsAnEmptyDocument) {
  const TJUnit junit(RunOf({}));
  ASSERT_TRUE(junit.parsed);
  EXPECT_EQ(junit.Root().attribute("tests").as_int(), 0);
  EXPECT_FALSE(junit.Root().child("testsuite"));
}

// ---- JSON ----

TEST(JsonReport, EveryStepWithTimingsFramesAndAnswer) {
  const std::string text = Written(WriteJson, RunOf({ShortSuite()}));
  const nlohmann::json json = nlohmann::json::parse(text);  // throws on invalid UTF-8
  // at() throws when a key or index is missing, and the thrown exception fails the test.
  const nlohmann::json& suite = json.at("suites").at(0);
  EXPECT_EQ(suite.at("port"), "/dev/ttyUSB0");
  EXPECT_EQ(suite.at("counts").at("failed"), 2);
  EXPECT_EQ(suite.at("counts").at("flaky"), 1);
  ASSERT_EQ(suite.at("steps").size(), 7u);

  // The times are in milliseconds; here the answer time of 40 is answerMs 61 less writtenMs 21.
  const nlohmann::json& sold = suite.at("steps").at(1);
  EXPECT_EQ(sold.at("outcome"), "passed");
  const nlohmann::json& exchange = sold.at("exchanges").at(0);
  EXPECT_DOUBLE_EQ(exchange.at("writtenMs").get<double>(), 21);
  EXPECT_DOUBLE_EQ(exchange.at("ackMs").get<double>(), 22);
  // The step had two busy notices before its answer.
  EXPECT_EQ(exchange.at("busyMs").size(), 2u);
  EXPECT_DOUBLE_EQ(exchange.at("answerMs").get<double>(), 61);
  EXPECT_DOUBLE_EQ(exchange.at("answerTimeMs").get<double>(), 40);
  EXPECT_EQ(sold.at("frames").at(0).at("direction"), "written");
  EXPECT_EQ(sold.at("frames").at(0).at("hex"), "02 8D 40 1C 31 03 30 36 34 31");
  // The fiscal word is written as hex text, and the panel's colour as CSS.
  EXPECT_EQ(sold.at("answer").at("fiscalWord"), "1000");
  EXPECT_EQ(sold.at("answer").at("panels").at(1).at("text"), "Receipt open");
  EXPECT_EQ(sold.at("answer").at("panels").at(1).at("color"), "#000080");
  EXPECT_EQ(sold.at("answer").at("values").at(1).at("caption"), "Receipt total");
  EXPECT_EQ(sold.at("answer").at("values").at(1).at("value"), "1.50");

  // The flaky step took two attempts, so it has two exchanges.
  EXPECT_EQ(suite.at("steps").at(2).at("exchanges").size(), 2u);
  // The step that hit its deadline has null acknowledgement and answer times, not zeros.
  const nlohmann::json& silent = suite.at("steps").at(4);
  EXPECT_EQ(silent.at("error"), "deadline");
  EXPECT_TRUE(silent.at("exchanges").at(0).at("ackMs").is_null());
  EXPECT_TRUE(silent.at("exchanges").at(0).at("answerMs").is_null());
  // The repeated step keeps its unique name and is marked as teardown.
  EXPECT_EQ(suite.at("steps").at(6).at("name"), "Sell item [i=1] (2)");
  EXPECT_EQ(suite.at("steps").at(6).at("phase"), "teardown");

  // Control bytes in an answer value are escaped the same way as in JUnit.
  const std::string value = suite.at("steps").at(3).at("answer").at("values").at(0).at("value");
  EXPECT_EQ(value.rfind("0.00x'00'x'01'", 0), 0u) << value;
}

TEST(JsonReport, AnInterruptedRunANamedPortAndAnUnansweredStep) {
  const nlohmann::json json = nlohmann::json::parse(Written(WriteJson, RunOf({InterruptedSuite("left", "/dev/ttyUSB7")})));
  const nlohmann::json& suite = json.at("suites").at(0);
  // "port" is the label and "address" the device behind it.
  EXPECT_EQ(suite.at("port"), "left");
  EXPECT_EQ(suite.at("address"), "/dev/ttyUSB7");
  EXPECT_EQ(suite.at("outcome"), "interrupted");
  EXPECT_EQ(suite.at("counts").at("interrupted"), 1);
  const nlohmann::json& silent = suite.at("steps").at(2);
  // A step with no answer writes null, not an empty object.
  EXPECT_TRUE(silent.at("answer").is_null()) << silent.at("answer");
  EXPECT_EQ(silent.at("portFault"), true);
  EXPECT_EQ(suite.at("steps").at(3).at("outcome"), "interrupted");
  EXPECT_EQ(suite.at("steps").at(4).at("outcome"), "skipped");
  EXPECT_EQ(json.at("suites").size(), 1u);
  // A run that finished with failures has the outcome "failed".
  const nlohmann::json passed = nlohmann::json::parse(Written(WriteJson, RunOf({ShortSuite()})));
  EXPECT_EQ(passed.at("suites").at(0).at("outcome"), "failed");
}

// Skipped when the Python schema check cannot run; the schema comes from the source tree.
TEST(JsonReport, ValidAgainstThePublishedSchema) {
  const testing::TTempFolder folder("quorvel-json");
  if (const auto missing = testing::JsonSchemaCheckMissing(folder.Path())) GTEST_SKIP() << *missing;
  const std::string source = QUORVEL_SOURCE_DIR;
  // Each run is written to the same file in turn and checked on its own.
  for (const plan::TRunResult& run : {RunOf({}), RunOf({ShortSuite()}), RunOf({ShortSuite("right"), InterruptedSuite()}),
                                      RunOf({LongSuite(300)})}) {
    const std::string file = folder.File("run.json");
    testing::WriteBytes(file, Written(WriteJson, run));
    const testing::TProgramRun check =
        testing::CheckJsonSchema(source + "/tests/common/validate_json.py",
                                 source + "/docs/schema/quorvel-run.schema.json", file, folder.Path());
    EXPECT_EQ(check.status, 0) << check.output;
  }
}

TEST(JsonReport, AnyNumberOfSuitesAndStepsIsOneDocument) {
  // A suite whose steps were all cleared must still be written, with an empty steps array.
  plan::TSuiteResult empty = ShortSuite("COM3");
  empty.steps.clear();
  for (const plan::TRunResult& run : {RunOf({}), RunOf({empty}), RunOf({ShortSuite("COM1"), ShortSuite("COM2"), empty})}) {
    const nlohmann::json json = nlohmann::json::parse(Written(WriteJson, run));
    // Suites come out in the run's order, one for each, with as many steps as the run holds.
    ASSERT_EQ(json.at("suites").size(), run.suites.size());
    for (std::size_t i = 0; i < run.suites.size(); ++i) {
      EXPECT_EQ(json.at("suites").at(i).at("port"), run.suites[i].port);
      EXPECT_EQ(json.at("suites").at(i).at("steps").size(), run.suites[i].steps.size());
    }
  }
}

// ---- TAP ----

std::vector<std::string> LinesOf(const std::string& text) {
  // getline drops each '\n' but keeps a '\r', which lets the tests below catch a carriage return.
  // A last line without a newline is still returned.
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The whole run is known here, so the plan line "1..7" comes second, right after the version.
TEST(TapReport, VersionPlanTestPointsAndDiagnostics) {
  const std::vector<std::string> lines = LinesOf(Written(WriteTap, RunOf({ShortSuite()})));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "TAP version 13");
  EXPECT_EQ(lines[1], "1..7");
  std::vector<std::string> points;
  for (const std::string& line : lines) {
    if (line.starts_with("ok ") || line.starts_with("not ok ")) points.push_back(line);
    // Every line, test point or diagnostic, must be valid UTF-8 free of XML-refused controls, and
    // must hold no carriage return.
    EXPECT_TRUE(IsXmlSafeUtf8(line) && line.find('\r') == std::string::npos) << line;
  }
  ASSERT_EQ(points.size(), 7u);
  EXPECT_EQ(points[0], "ok 1 - Open a receipt");
  // The "#" in the description is written as "\#" so a TAP reader does not take it as a directive;
  // the markup characters are left as they are.
  EXPECT_EQ(points[3], "not ok 4 - Sell item [i=3] <&> \"quoted\" \\# hash");
  EXPECT_EQ(points[4], "not ok 5 - Close receipt");
  // A skipped step is "ok" with a SKIP directive carrying the reason.
  EXPECT_EQ(points[5], "ok 6 - Print report # SKIP not on this firmware");
  EXPECT_EQ(points[6], "ok 7 - Sell item [i=1] (2)");

  // The diagnostics block right after the failing point.
  const auto failing = std::find(lines.begin(), lines.end(), points[4]);
  // Checks that three more lines follow before dereferencing them.
  ASSERT_LT(failing + 3, lines.end());
  EXPECT_EQ(*(failing + 1), "  ---");
  EXPECT_EQ(*(failing + 2), "  message: \"no final answer within 5 s (deadline)\"");
  EXPECT_EQ(*(failing + 3), "  severity: fail");
  // The YAML diagnostics block ends at the line "  ...".
  const auto end = std::find(failing, lines.end(), "  ...");
  ASSERT_NE(end, lines.end());
  EXPECT_NE(std::find(failing, end, "  error: \"deadline\""), end);
  // Each frame is listed with its time in milliseconds, to three decimals.
  EXPECT_NE(std::find(failing, end, "    - \"161.000 ms write 02 8E 45 03 30 30 43 45\""), end);

  // In the answer's YAML text a tab becomes the escape \t; the other controls become x'NN', and
  // the bytes that are not UTF-8 are read as Latin-1.
  const auto withAnswer = std::find(lines.begin(), lines.end(), points[3]);
  const auto answerEnd = std::find(withAnswer, lines.end(), "  ...");
  EXPECT_NE(std::find(withAnswer, answerEnd, "    - \"answer Raw=x'00'x'01'x'02'x'03'x'04'x'05'x'06'x'07'x'08'\\t"
                                             "x'0A'x'0B'x'0C'x'0D'x'0E'x'0F'x'10'x'11'x'12'x'13'x'14'x'15'"
                                             "x'16'x'17'x'18'x'19'x'1A'x'1B'x'1C'x'1D'x'1E'x'1F'x'7F'\xC3\xBF\xC3\xBE\xC3\x83(\""),
            answerEnd)
      << "the answer lines, with the printer's bytes escaped for YAML";
}

TEST(TapReport, SeveralPortsArePrefixedAndAPortErrorIsItsFailedStep) {
  // Keeping one step makes the plan 7 + 1 = 8, and that step is the port's failed one.
  plan::TSuiteResult refused = PortRefusedSuite("COM2", "no such device");
  refused.steps.resize(1);
  const std::vector<std::string> lines = LinesOf(Written(WriteTap, RunOf({ShortSuite("COM1"), refused})));
  EXPECT_EQ(lines[1], "1..8");
  // With more than one port, each description starts with its port in brackets.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "ok 1 - [COM1] Open a receipt"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "not ok 8 - [COM2] Open a receipt"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "  message: \"no such device\""), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "# [COM2] port COM2: no such device"), lines.end())
      << "why the port was given up, as a comment: no test point of its own";
}

// The interrupted suite comes first, so the bail-out must still wait until the other suite's
// points are written.
TEST(TapReport, AnInterruptedRunBailsOutAndItsStoppedStepIsNotOk) {
  const std::vector<std::string> lines = LinesOf(Written(WriteTap, RunOf({InterruptedSuite(), ShortSuite("right")})));
  EXPECT_EQ(lines.back(), "Bail out! interrupted") << "after the last suite, so every test point is read first";
  // The stopped step is "not ok"; the steps it never reached are skipped with the reason
  // "interrupted".
  EXPECT_NE(std::find(lines.begin(), lines.end(), "not ok 4 - [left] Sell item [i=3]"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "ok 5 - [left] Close receipt # SKIP interrupted"), lines.end());
  // Exactly one bail-out line is written however many suites there are, and none at all for a run
  // that was not interrupted.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& line) { return line.starts_with("Bail out!"); }),
            1);
  const std::vector<std::string> clean = LinesOf(Written(WriteTap, RunOf({ShortSuite()})));
  EXPECT_EQ(std::find(clean.begin(), clean.end(), "Bail out! interrupted"), clean.end());
}

// ---- HTML ----

std::size_t Occurrences(const std::string& text, const std::string& what) {
  // The search starts again one byte after each match, so overlapping matches are counted as well.
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// The page has to open with no network, so none of the strings that would load something from
// outside may appear.
TEST(HtmlReport, SelfContainedWithThreePicturesAndEscapedTexts) {
  const std::string html = Written(WriteHtml, RunOf({ShortSuite()}));
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_EQ(Occurrences(html, "<svg "), 3u);
  EXPECT_EQ(Occurrences(html, "</svg>"), 3u);
  for (const char* outside : {"http", "<script", "<link", "@import", "url(", "src="}) {
    EXPECT_EQ(html.find(outside), std::string::npos) << outside;
  }
  EXPECT_TRUE(IsXmlSafeUtf8(html));
  // In HTML the quote becomes &quot; and the apostrophe in x'00' becomes &#39;, and the raw "<&>"
  // never appears.
  EXPECT_NE(html.find("Sell item [i=3] &lt;&amp;&gt; &quot;quoted&quot; # hash"), std::string::npos);
  EXPECT_EQ(html.find("<&>"), std::string::npos);
  EXPECT_NE(html.find("answer Item total: expected more than 0, got 0.00x&#39;00&#39;"), std::string::npos);
  // The panel's colour is written inline, with the fiscal word as its tooltip.
  EXPECT_NE(html.find("style=\"color:#000080\" title=\"fiscal word\">Receipt open"), std::string::npos);
  EXPECT_NE(html.find("no final answer within 5 s (deadline)"), std::string::npos);
  EXPECT_NE(html.find("Receipt number = <b>0001</b>"), std::string::npos);
  // "p50 " comes from the answer-time pictures.
  EXPECT_NE(html.find("p50 "), std::string::npos);
}

// Only the two steps that passed are kept, so the interruption alone must set the run's verdict.
TEST(HtmlReport, AnInterruptedRunIsNeverCalledPassed) {
  plan::TSuiteResult stopped = InterruptedSuite();
  stopped.steps.resize(2);  // the steps that ran all passed
  const std::string html = Written(WriteHtml, RunOf({stopped}));
  // The verdict is read from the first 120 characters after its paragraph opens.
  const std::string verdict = html.substr(html.find("<p class=\"verdict\">"), 120);
  EXPECT_NE(verdict.find("<span class=\"badge interrupted\">interrupted</span>"), std::string::npos) << verdict;
  EXPECT_NE(html.find("the run was interrupted"), std::string::npos);
  EXPECT_EQ(verdict.find("badge passed"), std::string::npos) << verdict;
  // With the stopped step kept, that step's own row shows the interrupted badge.
  const std::string withStep = Written(WriteHtml, RunOf({InterruptedSuite()}));
  EXPECT_NE(withStep.find("<td><span class=\"badge interrupted\">interrupted</span></td>"), std::string::npos);
}

// At 10000 steps every step still gets its row, and the whole page stays under 6 MiB.
TEST(HtmlReport, TenThousandStepsStayReadableAndSmall) {
  const std::string html = Written(WriteHtml, RunOf({LongSuite(10000)}));
  EXPECT_EQ(Occurrences(html, "<svg "), 3u);
  EXPECT_EQ(Occurrences(html, "<tr><td class=\"num\">"), 10000u) << "every step has its row";
  EXPECT_LT(html.size(), 6u * 1024 * 1024);
  const std::size_t firstSvg = html.find("<svg ");
  const std::size_t lastSvgEnd = html.rfind("</svg>");
  // The span from the first picture to the end of the last must stay under 300 KiB with this many
  // steps.
  EXPECT_LT(lastSvgEnd - firstSvg, 300u * 1024) << "the pictures are bounded by their width, not by the steps";
}

// ---- Reports taken step by step ----

// A run told as `run` tells it live: the suites of two ports interleaved step by step,
// each suite handing its steps on without keeping them (its end carries only counts).
plan::TRunEndReason Interruption() {
  // Only the end kind is set; the other fields keep their defaults.
  plan::TRunEndReason reason;
  reason.end = plan::TRunEnd::Interrupted;
  return reason;
}

// Each suite's end is a copy with its steps removed, counted instead into unkeptSteps by outcome.
// Events go in this order: every SuiteBegun, then StepDone round-robin over the suites by step
// index, then every SuiteEnded, then one RunEnded. The listener gets pointers into ends and into
// run, and ends is not resized after the first pointer is taken.
void TellLive(const plan::TRunResult& run, plan::TRunListener& listener, const plan::TRunEndReason& endReason) {
  std::vector<plan::TSuiteResult> ends;
  for (const plan::TSuiteResult& suite : run.suites) {
    plan::TSuiteResult end = suite;
    end.steps.clear();
    for (const plan::TStepResult& step : suite.steps) ++end.unkeptSteps[static_cast<std::size_t>(step.outcome)];
    ends.push_back(std::move(end));
  }
  // One event object is reused for every kind, so fields set for an earlier kind stay set in later
  // ones unless they are overwritten.
  plan::TRunEvent event;
  event.kind = plan::TRunEvent::TKind::SuiteBegun;
  for (std::size_t s = 0; s < run.suites.size(); ++s) {
    event.suite = static_cast<int>(s);
    event.suiteResult = &ends[s];
    listener.OnRunEvent(event);
  }
  event.kind = plan::TRunEvent::TKind::StepDone;
  // Round i sends the i-th step of every suite that still has one; the first round with none ends
  // the loop. A suite's steps are numbered from 1.
  for (std::size_t i = 0;; ++i) {
    bool any = false;
    for (std::size_t s = 0; s < run.suites.size(); ++s) {
      if (i >= run.suites[s].steps.size()) continue;
      any = true;
      event.suite = static_cast<int>(s);
      event.step = &run.suites[s].steps[i];
      event.number = static_cast<int>(i + 1);
      listener.OnRunEvent(event);
    }
    if (!any) break;
  }
  event.kind = plan::TRunEvent::TKind::SuiteEnded;
  // The step pointer is cleared so a SuiteEnded event does not point at the last step sent.
  event.step = nullptr;
  for (std::size_t s = 0; s < run.suites.size(); ++s) {
    event.suite = static_cast<int>(s);
    event.suiteResult = &ends[s];
    listener.OnRunEvent(event);
  }
  plan::TRunEvent end;
  // A fresh event, so RunEnded carries no suite or step from before.
  end.kind = plan::TRunEvent::TKind::RunEnded;
  end.endReason = endReason;
  listener.OnRunEvent(end);
}

// Two ports: 300 steps on "left" and an interrupted suite on "right" whose line was closed. Both
// stream writers spool into the same folder and get every event through TBoth, which passes each
// event to each listener in turn.
TEST(StreamedReports, LiveStepsSpooledInAFolderGiveTheReportsOfTheWholeRun) {
  const testing::TTempFolder folder("quorvel-spool");
  plan::TSuiteResult left = LongSuite(300);
  left.port = "left";
  plan::TSuiteResult right = InterruptedSuite("right");
  right.portError = "the line was closed";
  const plan::TRunResult run = RunOf({left, right});
  TJUnitStream junit(folder.Path().string());
  TJsonStream json(folder.Path().string());
  struct TBoth : plan::TRunListener {
    std::vector<plan::TRunListener*> to;
    void OnRunEvent(const plan::TRunEvent& event) override {
      for (plan::TRunListener* listener : to) listener->OnRunEvent(event);
    }
  } both;
  both.to = {&junit, &json};
  TellLive(run, both, Interruption());
  // The spools are nameless: nothing in the folder, whatever ends the program.
  EXPECT_TRUE(fs::is_empty(folder.Path()));
  std::ostringstream junitText, jsonText;
  junit.Finish(junitText);
  json.Finish(jsonText);
  // The JSON is compared as parsed values and the JUnit byte for byte against the writers given
  // the whole run.
  EXPECT_EQ(nlohmann::json::parse(jsonText.str()), nlohmann::json::parse(Written(WriteJson, run)));
  EXPECT_EQ(junitText.str(), Written(WriteJUnit, run));
  // The number of test cases equals the number of steps, so the port's fault gets no test case of
  // its own.
  const TJUnit whole(run);
  EXPECT_EQ(whole.Root().attribute("tests").as_int(), static_cast<int>(left.steps.size() + right.steps.size()))
      << "a test case per step: the port's fault is its step's";
}

TEST(StreamedReports, TapComesStepByStepInWholeLinesWithThePlanLast) {
  std::vector<std::string> pieces;
  // The callback collects each piece the stream hands out, so the test can check how the text was
  // split.
  TTapStream tap([&pieces](std::string_view text) { pieces.emplace_back(text); }, true);
  const plan::TRunResult run = RunOf({ShortSuite("left"), InterruptedSuite("right")});
  TellLive(run, tap, Interruption());
  std::string all;
  for (const std::string& piece : pieces) {
    // A piece may be empty, but any other piece must end on a newline, so a reader never gets half
    // a line.
    EXPECT_TRUE(piece.empty() || piece.back() == '\n') << piece;
    all += piece;
  }
  EXPECT_EQ(pieces.front(), "TAP version 13\n");
  const std::vector<std::string> lines = LinesOf(all);
  ASSERT_GE(lines.size(), 2u);
  // Streaming cannot know the count in advance, so the plan comes last, just before the bail-out:
  // here it is the sum of both suites' steps.
  EXPECT_EQ(lines[lines.size() - 2], "1.." + std::to_string(run.suites[0].steps.size() + run.suites[1].steps.size()));
  EXPECT_EQ(lines.back(), "Bail out! interrupted");
  // The two ports' steps interleave, numbered on.
  EXPECT_EQ(lines[3], "ok 1 - [left] Open a receipt");
  EXPECT_EQ(lines[4], "ok 2 - [right] Open a receipt");
}

TEST(StreamedReports, TheEventStreamHasOneValidLinePerEvent) {
  const testing::TTempFolder folder("quorvel-events");
  const plan::TRunResult run = RunOf({ShortSuite("left"), InterruptedSuite("right")});
  // Run twice, without and with a line for each exchange.
  for (const bool exchanges : {false, true}) {
    std::string text;
    std::size_t calls = 0;
    TEventStream events(
        [&](std::string_view piece) {
          ++calls;
          EXPECT_EQ(piece.back(), '\n');
          text += piece;
        },
        exchanges);
    TellLive(run, events, Interruption());
    std::size_t steps = 0, attempts = 0;
    for (const auto& suite : run.suites)
      for (const auto& step : suite.steps) {
        ++steps;
        attempts += step.exchanges.size();
      }
    const std::vector<std::string> lines = LinesOf(text);
    // Lines: a begin and an end for each suite, one for each step, one for each exchange when they
    // are included, and one for the run's end.
    EXPECT_EQ(lines.size(), 2 * run.suites.size() + steps + (exchanges ? attempts : 0) + 1);
    // A step and its exchange lines come through one call to the callback, so the call count
    // ignores exchanges.
    EXPECT_EQ(calls, 2 * run.suites.size() + steps + 1) << "a step and its exchanges come in one piece";
    const nlohmann::json last = nlohmann::json::parse(lines.back());
    EXPECT_EQ(last.at("event"), "end");
    EXPECT_EQ(last.at("reason"), "interrupted");
    // After the two begin lines, the first step's line is the third; with exchanges it is the
    // fourth, because its exchange line comes first.
    const nlohmann::json firstStep = nlohmann::json::parse(lines[2 + (exchanges ? 1 : 0)]);
    EXPECT_EQ(firstStep.at("event"), "step");
    EXPECT_EQ(firstStep.at("port"), "left");
    EXPECT_EQ(firstStep.at("number"), 1);
    // GTEST_SKIP returns from the test, so when the checker is missing only the first pass of the
    // loop runs.
    if (const auto missing = testing::JsonSchemaCheckMissing(folder.Path())) GTEST_SKIP() << *missing;
    const std::string file = folder.File("events.jsonl");
    testing::WriteBytes(file, text);
    const std::string source = QUORVEL_SOURCE_DIR;
    const testing::TProgramRun check =
        testing::CheckJsonSchema(source + "/tests/common/validate_json.py",
                                 source + "/docs/schema/quorvel-events.schema.json", file, folder.Path(), true);
    EXPECT_EQ(check.status, 0) << check.output;
  }
}

TEST(HtmlReport, ASuiteOfMoreThanTenThousandStepsIsSummarised) {
  // Step 12000 counts from zero, so it is step 12001 on the page.
  plan::TSuiteResult suite = LongSuite(25000);
  suite.steps[12000].outcome = TStepOutcome::Flaky;
  suite.steps[12000].attempts = 2;
  // Every step that did not pass counts here, flaky ones included, except those in the first and
  // last kHtmlEdgeSteps.
  std::size_t failedBetween = 0;
  for (std::size_t i = kHtmlEdgeSteps; i + kHtmlEdgeSteps < suite.steps.size(); ++i)
    if (suite.steps[i].outcome != TStepOutcome::Passed) ++failedBetween;
  const std::string html = Written(WriteHtml, RunOf({suite}));
  const std::size_t note = html.find("is summarised here");
  ASSERT_NE(note, std::string::npos);
  // The note that the page is summarised must come before the first table.
  EXPECT_LT(note, html.find("<table")) << "said at the top";
  EXPECT_EQ(Occurrences(html, "<tr><td class=\"num\">"), 2 * kHtmlEdgeSteps + failedBetween);
  EXPECT_NE(html.find("<td class=\"num\">1</td><td>Open receipt [1]</td>"), std::string::npos);
  EXPECT_NE(html.find("<td class=\"num\">12001</td><td>Open receipt [12001]</td>"), std::string::npos) << "the flaky step";
  EXPECT_NE(html.find("<td class=\"num\">12125</td><td>Close receipt [12125]</td>"), std::string::npos) << "a failed step";
  EXPECT_NE(html.find("<td class=\"num\">25000</td><td>Close receipt [25000]</td>"), std::string::npos);
  // A passed step between the edge windows gets no row.
  EXPECT_EQ(html.find("<td class=\"num\">5000</td><td>"), std::string::npos) << "a passed step in between";
  // Every step is counted per command, and every answer is in the pictures' figures.
  int closed = 0, closeFailed = 0;
  // Every step is counted in the per-command table, even those without a row: closed counts the
  // non-failed Close receipt steps, closeFailed the failed ones.
  for (const plan::TStepResult& step : suite.steps)
    if (step.command == "Sales/Close receipt") (step.outcome == TStepOutcome::Failed ? closeFailed : closed) += 1;
  EXPECT_NE(html.find("<tr><td>Sales/Close receipt</td><td class=\"num\">" + std::to_string(closed) +
                      "</td><td class=\"num\">" + std::to_string(closeFailed) + "</td>"),
            std::string::npos);
  // The picture's caption states how many answers it covers and how many of them it drew.
  EXPECT_NE(html.find("n=15000 (4096 drawn)"), std::string::npos);
  EXPECT_LT(html.size(), 4u * 1024 * 1024);
}

// The threshold counts the steps of the whole run: many printers at once are summarised
// each, so that the page keeps the first and last steps of every printer however long
// the run, not each printer's first ten thousand. The printers' steps come interleaved.
TEST(HtmlReport, ARunOfMoreThanTenThousandStepsOnSeveralPrintersSummarisesEverySuite) {
  // The threshold counts the whole run: 2 x 4000 steps stays full, while 4 x 3000 and 6 x 2000 are
  // summarised although each suite is shorter.
  struct TCase {
    std::size_t suites, steps;
    bool summarised;
  };
  for (const TCase c : {TCase{2, 4000, false}, TCase{4, 3000, true}, TCase{6, 2000, true}}) {
    // Every suite is a copy of the same LongSuite, so the first suite's count of failed steps
    // holds for each.
    std::vector<plan::TSuiteResult> suites(c.suites, LongSuite(c.steps));
    THtmlStream html;
    // THtmlStream is driven directly in live order: every Begin, steps interleaved by index, every
    // End, then Finish.
    for (std::size_t s = 0; s < c.suites; ++s) html.Begin(static_cast<int>(s), suites[s]);
    for (std::size_t i = 0; i < c.steps; ++i)
      for (std::size_t s = 0; s < c.suites; ++s)
        html.Step(static_cast<int>(s), suites[s].steps[i], static_cast<int>(i + 1), suites[s].steps[i].name);
    for (std::size_t s = 0; s < c.suites; ++s) html.End(static_cast<int>(s), suites[s]);
    std::ostringstream out;
    html.Finish(out);
    const std::string page = out.str();
    const std::string what = std::to_string(c.suites) + " x " + std::to_string(c.steps);
    EXPECT_EQ(page.find("is summarised here") != std::string::npos, c.summarised) << what;
    std::size_t rows = c.suites * c.steps;
    if (c.summarised) {
      std::size_t failedBetween = 0;
      for (std::size_t i = kHtmlEdgeSteps; i + kHtmlEdgeSteps < c.steps; ++i)
        if (suites[0].steps[i].outcome != TStepOutcome::Passed) ++failedBetween;
      // Each suite keeps its two edge windows, never more steps than it has, plus its failed steps
      // between them.
      rows = c.suites * (std::min(c.steps, 2 * kHtmlEdgeSteps) + failedBetween);
    }
    EXPECT_EQ(Occurrences(page, "<tr><td class=\"num\">"), rows) << what;
    // A suite's last step number appears once in each suite, so the summary keeps every printer's
    // end.
    EXPECT_EQ(Occurrences(page, "<td class=\"num\">" + std::to_string(c.steps) + "</td><td>"), c.suites)
        << what << ": every suite's last step";
  }
}

// ---- Text ----

TEST(ReportText, ReadableTextKeepsUtf8ReadsTheRestAsLatin1AndEscapesControls) {
  struct TCase {
    std::string bytes;
    std::string readable;
  };
  // An encoded surrogate or an overlong sequence is not UTF-8, so such bytes are read as Latin-1.
  // ED A0 80 becomes í, then a no-break space, then x'80', since 0x80 is a C1 control.
  const TCase cases[] = {
      {"Receipt open", "Receipt open"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},                      // UTF-8 stays
      {"caf\xE9", "caf\xC3\xA9"},                          // Latin-1 é becomes UTF-8
      {std::string("a\0b", 3), "ax'00'b"},
      {"tab\there", "tab\there"},
      {"line\nbreak\r", "linex'0A'breakx'0D'"},
      {"\x7F", "x'7F'"},
      {"\xC2\x85", "x'85'"},                                 // a C1 control in UTF-8
      {"\xEF\xBF\xBE", "\\u{FFFE}"},                       // a non-character
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0x'80'"},             // a surrogate is not UTF-8: Latin-1
      {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                    // overlong: Latin-1
      {"\xFF", "\xC3\xBF"},
  };
  // The input's hex goes into the failure message because the bytes may not print.
  for (const TCase& c : cases) EXPECT_EQ(ReadableText(c.bytes), c.readable) << HexText(c.bytes);
}

TEST(ReportText, UniqueNamesAndFigures) {
  plan::TSuiteResult suite;
  // Names are made unique in order: the second "a" becomes "a (2)", which the third name already
  // uses, so the third becomes "a (2) (2)". An empty name becomes "step 4", its position counted
  // from 1, and the last "a" becomes "a (3)".
  for (const char* name : {"a", "a", "a (2)", "", "a"}) {
    plan::TStepResult step;
    step.name = name;
    suite.steps.push_back(step);
  }
  EXPECT_EQ(UniqueStepNames(suite), (std::vector<std::string>{"a", "a (2)", "a (2) (2)", "step 4", "a (3)"}));
  // Hex is uppercase, two digits a byte, separated by single spaces.
  EXPECT_EQ(HexText(std::string("\x02\x00\xFF", 3)), "02 00 FF");
  // 1234.5678 ms is 1.2345678 s, rounded to three decimals.
  EXPECT_EQ(SecondsText(1234.5678), "1.235");
  // The lowest byte is red, the next green and the third blue: 0x00800000 is blue 0x80 (#000080),
  // and 0x000000FF is red FF (#FF0000).
  EXPECT_EQ(CssColor(0x00800000), "#000080");
  EXPECT_EQ(CssColor(0x000000FF), "#FF0000");
  // The fiscal word is written in hex, so 0x1000 reads "1000".
  EXPECT_EQ(WordText(0x1000), "1000");
}

}  // namespace
}  // namespace quorvel::report
