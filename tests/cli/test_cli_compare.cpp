// SPDX-License-Identifier: MIT
// Runs the real quorvel-cli run twice against the printer emulator and compares the two
// JSON reports with the real quorvel-cli compare: runs that differ in known ways give
// exactly those differences, two runs of the same plan give none; the JSON output
// passes its published schema (checked by python3-jsonschema), and bad input is one line.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "clirun.h"
#include "common/hostreply.h"

#ifndef QUORVEL_COMPARE_SCHEMA
#error "QUORVEL_COMPARE_SCHEMA must name the comparison's JSON Schema"
#endif

namespace {

using quorvel::clitest::ReadFile;
using quorvel::clitest::TCliRun;
using quorvel::emulator::TEmulator;
using quorvel::emulator::THostReply;
using quorvel::testing::HostAnswer;

// Field 1 of the demo file's commands: Open receipt "@", Sell item "B", Close receipt
// "E", Printer status "*", Read counters "+". Sell item runs 12 times, enough to test
// its answer times; the other commands run once.
const char kPlan[] =
    "terminal: demo.qvl\n"
    "deadline: 5s\n"
    "steps:\n"
    "  - name: Open\n    send: Sales/Open receipt\n    compare: {ignore: [Receipt number]}\n"
    "  - name: Sell ${i}\n    send: Sales/Sell item\n    repeat: 12\n"
    "  - name: Close\n    send: Sales/Close receipt\n"
    "  - name: Status\n    send: Information/Printer status\n"
    "  - name: Counters\n    send: Information/Read counters\n";

// How the printer of run B differs from that of run A.
struct TFirmware {
  std::string receiptNumber = "0007";
  int sellBusyMs = 25;  // one busy report, this far from the write and from the answer
  std::string change = "000";
  std::uint16_t printerWord = 0;
  std::uint16_t countersReturnCode = 0;
};

class CliCompare : public quorvel::clitest::TCliTest {
 protected:
  void SetUp() override {
    TCliTest::SetUp();
    CopyExample("demo.qvl");
    WriteText("receipt.plan.yaml", kPlan);
  }

  // Runs the plan against a printer of that firmware; the JSON report's path. With
  // `events`, the run's event stream goes there too.
  std::string RunPlan(const TFirmware& firmware, const std::string& report, const std::string& events = {}) {
    TEmulator& printer = StartExtendedPrinter(report + ".printer");
    printer.SetHostReplyFor("@", HostAnswer({firmware.receiptNumber}, 0x1000));
    THostReply sell = HostAnswer({"150", "150"}, 0x1000);
    sell.busyReports = 1;
    sell.busyIntervalMs = firmware.sellBusyMs;
    printer.SetHostReplyFor("B", sell);
    printer.SetHostReplyFor("E", HostAnswer({"150", firmware.change, "0007"}));
    THostReply status = HostAnswer({"00", "45"});
    status.printerStatus = firmware.printerWord;
    printer.SetHostReplyFor("*", status);
    printer.SetHostReplyFor("+", HostAnswer({"5", "1000", "0"}, 0, firmware.countersReturnCode));
    std::vector<std::string> args = {"run", InFolder("receipt.plan.yaml"), "--port", printer.DevicePath(), "--json",
                                     InFolder(report)};
    if (!events.empty()) args.insert(args.end(), {"--events", InFolder(events)});
    const TCliRun run = RunCli(args);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    return InFolder(report);
  }

  // The lines of a section of compare's table ("Answers", "Answer times"), without its heading.
  static std::vector<std::string> Section(const TCliRun& run, const std::string& heading) {
    std::vector<std::string> lines;
    bool in = false;
    for (const std::string& line : run.lines) {
      if (line.starts_with(heading)) in = true;
      else if (line.empty()) in = false;
      else if (in) lines.push_back(line);
    }
    return lines;
  }
};

TEST_F(CliCompare, RunsThatDifferInKnownWaysGiveExactlyThoseDifferences) {
  const std::string a = RunPlan({}, "a.json");
  TFirmware changed;
  changed.receiptNumber = "0008";  // changes every run: the plan step ignores it
  changed.sellBusyMs = 35;         // 20 ms slower
  changed.change = "001";
  changed.printerWord = 0x0002;
  changed.countersReturnCode = 2;
  const std::string b = RunPlan(changed, "b.json");

  const TCliRun compare = RunCli({"compare", a, b, "--json", InFolder("compare.json"), "--html", InFolder("compare.html")});
  EXPECT_EQ(compare.status, 1) << compare.out << compare.err;
  EXPECT_EQ(compare.err, "");
  EXPECT_TRUE(compare.Has("Answers: 3 changes, 1 ignored")) << compare.out;
  EXPECT_EQ(Section(compare, "Answers:"),
            (std::vector<std::string>{
                "  Open \xC2\xB7 Receipt number: 0007 \xE2\x86\x92 0008 (ignored)",
                "  Close \xC2\xB7 Change: 0.00 \xE2\x86\x92 0.01",
                "  Status \xC2\xB7 printer 0000 \xE2\x86\x92 0002: +Cover open, -Cover closed",
                "  Counters \xC2\xB7 return code: 0 (Command accepted) \xE2\x86\x92 2 (Field out of range)",
            }))
      << compare.out;
  const std::vector<std::string> timing = Section(compare, "Answer times");
  ASSERT_EQ(timing.size(), 7u) << compare.out;  // heading, five commands, geometric mean
  EXPECT_TRUE(timing[2].starts_with("* Sales/Sell item ")) << compare.out;
  EXPECT_NE(timing[2].find(" 12    12 "), std::string::npos) << compare.out;
  EXPECT_TRUE(timing[2].ends_with("(exact)  slower")) << compare.out;
  for (const std::size_t row : {1, 3, 4, 5}) EXPECT_TRUE(timing[row].ends_with("too few to test")) << timing[row];
  EXPECT_TRUE(timing[6].starts_with("  geometric mean")) << compare.out;
  EXPECT_EQ(compare.lines.back(),
            "3 answer changes (and 1 ignored), 0 steps in one run only, 1 significant slowdown, 0 significant "
            "speed-ups");

  // The JSON passes its published schema, read by a real validator.
  const TCliRun valid = quorvel::clitest::RunProgram(
      {"/usr/bin/python3", "-m", "jsonschema", "-i", InFolder("compare.json"), QUORVEL_COMPARE_SCHEMA}, folder);
  EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
  // Every key is camelCase, the return-code count too; a change's kind keeps its name.
  const std::string json = ReadFile(folder / "compare.json");
  EXPECT_NE(json.find("\"returnCode\": 1"), std::string::npos) << json;
  EXPECT_EQ(json.find("\"return-code\":"), std::string::npos) << json;
  const std::string html = ReadFile(folder / "compare.html");
  EXPECT_NE(html.find("Cover open"), std::string::npos);
  std::size_t pictures = 0;
  for (std::size_t at = html.find("<svg"); at != std::string::npos; at = html.find("<svg", at + 1)) ++pictures;
  EXPECT_EQ(pictures, 5u);  // one per command, A and B side by side in each

  // Only answers fail, and the change is ignored: nothing left that fails.
  const TCliRun answersOnly = RunCli({"compare", a, b, "--fail-on", "answer", "--ignore", "Change"});
  EXPECT_EQ(answersOnly.status, 0) << answersOnly.out << answersOnly.err;
  EXPECT_TRUE(answersOnly.Has("  Close \xC2\xB7 Change: 0.00 \xE2\x86\x92 0.01 (ignored)")) << answersOnly.out;
}

TEST_F(CliCompare, TwoRunsOfTheSamePlanOnTheSamePrinterShowNoChange) {
  const std::string a = RunPlan({}, "a.json");
  const std::string b = RunPlan({}, "b.json");
  const TCliRun compare = RunCli({"compare", a, b});
  EXPECT_EQ(compare.status, 0) << compare.out << compare.err;
  EXPECT_TRUE(compare.Has("Answers: no changes")) << compare.out;
  for (const std::string& line : Section(compare, "Answer times")) EXPECT_FALSE(line.starts_with("*")) << compare.out;
  EXPECT_EQ(compare.lines.back(),
            "0 answer changes, 0 steps in one run only, 0 significant slowdowns, 0 significant speed-ups");

  // Machine output alone on standard output.
  const TCliRun json = RunCli({"compare", a, b, "--json", "-"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_TRUE(json.out.starts_with("{\n \"format\": \"quorvel-compare\"")) << json.out.substr(0, 200);
  EXPECT_TRUE(json.out.ends_with("}\n"));
}

// A run's event stream stands for its JSON report on either side: the same steps, return
// codes and answer times, so the same verdicts and timing rows (status words and answer
// fields are in the report only, and a warning says they are not compared).
TEST_F(CliCompare, AnEventStreamComparesAsTheJsonReportOfTheSameRun) {
  const std::string a = RunPlan({}, "a.json", "a.jsonl");
  TFirmware changed;
  changed.sellBusyMs = 35;  // 20 ms slower
  changed.countersReturnCode = 2;
  const std::string b = RunPlan(changed, "b.json", "b.jsonl");
  const TCliRun reports = RunCli({"compare", a, b});
  ASSERT_EQ(reports.status, 1) << reports.out << reports.err;
  const std::string summary =
      "1 answer change, 0 steps in one run only, 1 significant slowdown, 0 significant speed-ups";
  ASSERT_EQ(reports.lines.back(), summary) << reports.out;
  for (const auto& [x, y] : {std::pair{InFolder("a.jsonl"), InFolder("b.jsonl")}, std::pair{a, InFolder("b.jsonl")},
                             std::pair{InFolder("a.jsonl"), b}}) {
    SCOPED_TRACE(x + " " + y);
    const TCliRun streams = RunCli({"compare", x, y});
    EXPECT_EQ(streams.status, 1) << streams.out << streams.err;
    EXPECT_EQ(streams.err, "");
    EXPECT_EQ(streams.lines.back(), summary) << streams.out;
    EXPECT_EQ(Section(streams, "Answer times"), Section(reports, "Answer times")) << streams.out;
    EXPECT_FALSE(streams.StartingWith("warning: ").empty()) << streams.out;
    const std::vector<std::string> answers = Section(streams, "Answers:");
    ASSERT_EQ(answers.size(), 1u) << streams.out;
    EXPECT_TRUE(answers[0].starts_with("  Counters \xC2\xB7 return code: 0")) << streams.out;
  }
  // The same run read both ways shows no change.
  EXPECT_EQ(RunCli({"compare", a, InFolder("a.jsonl")}).status, 0);
}

// Event streams made to hurt the reader, or cut short: one line naming the line, status 2.
TEST_F(CliCompare, HostileEventStreamsAreRefusedWithOneLine) {
  const std::string suite =
      R"({"event":"suite","suite":0,"name":"n","plan":"p","planPath":"p.yaml","port":"p","address":"a","timestamp":"t","hostname":"h"})"
      "\n";
  const auto step = [](const std::string& name, const std::string& returnCode, const std::string& ms = "12.5") {
    return R"({"event":"step","suite":0,"port":"p","number":1,"name":)" + name +
           R"(,"command":"G/C","phase":"steps","outcome":"passed","message":"","error":"","attempts":1,"startMs":0,)"
           R"("durationMs":1,"answerTimeMs":)" + ms + R"(,"returnCode":)" + returnCode + "}\n";
  };
  std::ofstream(folder / "good.jsonl") << suite + step("\"s\"", "0");
  const std::string good = InFolder("good.jsonl");
  ASSERT_EQ(RunCli({"compare", good, good}).status, 0);
  const std::string line2 = "line 2 is not as an event stream (run --events) has it: ";
  const struct {
    const char* name;
    std::string content;
    std::string line;  // after "quorvel-cli: PATH: "
  } cases[] = {
      {"torn last line", suite + step("\"s\"", "0").substr(0, 60), "line 2 is torn: the stream ends within it"},
      {"bad JSON", suite + "{\"event\":\"step\",]\n", line2 + "not JSON (at byte "},
      {"not an object", suite + "[1]\n", line2 + "not an object"},
      {"a name that is a number", suite + step("7", "0"), line2 + "\"name\" is a text"},
      {"a return code past a word", suite + step("\"s\"", "70000"),
       line2 + "\"returnCode\" is a whole number from 0 to 65535 or null"},
      {"a negative answer time", suite + step("\"s\"", "0", "-3"),
       line2 + "\"answerTimeMs\" is a time from 0 ms to a year, or null"},
      {"a step before its suite", step("\"s\"", "0"),
       "line 1 is not as an event stream (run --events) has it: suite 0 has no \"suite\" line before it"},
      {"an unknown event", suite + "{\"event\":\"boom\"}\n", line2 + "an unknown event \"boom\""},
      {"a step without its name", suite + R"({"event":"step","suite":0})" "\n", line2 + "it has no \"name\""},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    const std::string path = InFolder(std::string(item.name) + ".jsonl");
    std::ofstream(path, std::ios::binary) << item.content;
    for (const auto& [a, b] : {std::pair{path, good}, std::pair{good, path}}) {
      const TCliRun run = RunCli({"compare", a, b});
      EXPECT_EQ(run.status, 2) << run.err;
      EXPECT_EQ(run.out, "");
      EXPECT_TRUE(run.err.starts_with("quorvel-cli: " + path + ": " + item.line)) << run.err;
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
  }
}

TEST_F(CliCompare, BadInputIsOneLineOnStandardErrorAndStatusTwo) {
  std::ofstream(folder / "ports.json")
      << R"({"format":"quorvel-run","version":1,"suites":[{"port":"/dev/ttyS0","steps":[]},{"port":"/dev/ttyS1","steps":[]}]})";
  const std::string report = InFolder("ports.json");
  const std::string plan = InFolder("receipt.plan.yaml");
  const struct {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"compare", report, plan}, plan + ": not JSON (at byte 1): Invalid value."},
      {{"compare", report, InFolder("gone.json")}, InFolder("gone.json") + ": cannot read it: No such file or directory"},
      {{"compare", InFolder("demo.qvl"), report}, InFolder("demo.qvl") + ": not JSON"},
      {{"compare", report, report, "--port", "/dev/ttyUSB9"},
       "no port /dev/ttyUSB9 in " + report + " (its ports: /dev/ttyS0, /dev/ttyS1)"},
      {{"compare", report}, "compare: compare wants two run reports, A.json and B.json"},
      {{"compare", report, report, "--fail-on", "slow"}, "compare: --fail-on takes outcome, return-code, status, answer, missing, slower, faster or none, not \"slow\""},
      {{"compare", report, report, "--alpha", "5"}, "compare: --alpha takes a number above 0 and below 1, not \"5\""},
      {{"compare", report, report, "--html", InFolder("no/such/page.html")},
       "cannot write the HTML report to " + InFolder("no/such/page.html") + ": there is no folder " + InFolder("no/such")},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.line);
    const TCliRun run = RunCli(item.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("quorvel-cli: " + item.line)) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  EXPECT_EQ(RunCli({"compare", report, report, "--port", "/dev/ttyS1"}).status, 0);
}

// Files made to hurt the reader: each is refused with one line and status 2, never a crash,
// a hang or an empty run read as a good one.
TEST_F(CliCompare, HostileReportsAreRefusedWithOneLine) {
  const auto report = [](const std::string& answerTimeMs, const std::string& panelNumber = "1") {
    return R"({"format":"quorvel-run","version":2,"suites":[{"port":"p","steps":[{"name":"s","command":"G/C",)"
           R"("outcome":"passed","exchanges":[{"answerTimeMs":)" +
           answerTimeMs + R"(}],"answer":{"answered":true,"panels":[{"word":"fiscal","number":)" + panelNumber +
           R"(,"text":"t"}]}}]}]})";
  };
  std::ofstream(folder / "good.json") << report("12.5");
  const std::string good = InFolder("good.json");
  ASSERT_EQ(RunCli({"compare", good, good}).status, 0);
  const std::string step = "step 1 of suite 1 is not as a run report writes it: ";
  const std::string notRun = "not a run report (a JSON report of quorvel-cli run --json)";
  const struct {
    const char* name;
    std::string content;  // "fifo": a FIFO with no writer
    std::string line;     // after "quorvel-cli: PATH: "
  } cases[] = {
      {"deep arrays", std::string(60000, '['), notRun},
      {"deep inside a report", R"({"format":"quorvel-run","x":)" + std::string(60000, '['),
       notRun + ": nested more than 64 deep"},
      {"fifo", "fifo", "cannot read it: it is a FIFO"},
      {"no suites", R"({"format":"quorvel-run","version":2})", notRun + ": it has no \"suites\""},
      {"suites a text", R"({"format":"quorvel-run","version":2,"suites":"x"})", notRun + ": \"suites\" is a list of suites"},
      {"suite a number", R"({"format":"quorvel-run","version":2,"suites":[7]})", notRun + ": a suite is an object"},
      {"steps an object", R"({"format":"quorvel-run","version":2,"suites":[{"port":"p","steps":{}}]})",
       notRun + ": \"steps\" is a list of steps"},
      {"suite without steps", R"({"format":"quorvel-run","version":2,"suites":[{"port":"p"}]})",
       notRun + ": a suite has \"steps\""},
      {"negative answer time", report("-148.8"), step + "an answer time is from 0 ms to a year, not -148.8 ms"},
      {"huge answer time", report("1.7e308"), step + "an answer time is from 0 ms to a year, not 1.7e+308 ms"},
      {"answer time past a double", report("1e400"), "not JSON"},
      {"answer time a text", report("\"12\""), step + "a number is expected"},
      {"huge panel number", report("1", "1e300"), step + "a panel's number is a whole number, not 1e+300"},
      {"exchanges an object",
       R"({"format":"quorvel-run","suites":[{"steps":[{"name":"s","command":"G/C","outcome":"passed","exchanges":{}}]}]})",
       step + "\"exchanges\" is a list"},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    const std::string path = InFolder(std::string(item.name) + ".json");
    if (item.content == "fifo") ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    else std::ofstream(path, std::ios::binary) << item.content;
    for (const auto& [a, b] : {std::pair{path, good}, std::pair{good, path}}) {
      const TCliRun run = RunCli({"compare", a, b});
      EXPECT_EQ(run.status, 2) << run.err;
      EXPECT_EQ(run.out, "");
      EXPECT_TRUE(run.err.starts_with("quorvel-cli: " + path + ": " + item.line)) << run.err;
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
  }
}

}  // namespace
