// SPDX-License-Identifier: MIT
// quorvel-cli run with the limits of a soak test: a step repeated forever, ended by a
// condition on an answer (a status text the emulator sets from the N-th command on) or
// by the run's time, with every report whole and saying why the run ended.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "clirun.h"
#include "common/hostreply.h"

namespace {

namespace fs = std::filesystem;
using quorvel::clitest::ReadFile;
using quorvel::emulator::TEmulator;
using quorvel::emulator::THostReply;

// The demo file's commands start with a read-only Hexa field, sent as one byte:
// Open receipt "@", Sell item "B", Close receipt "E".
const char kFillPlan[] =
    "terminal: full.qvl\n"
    "deadline: 5s\n"
    "setup:\n  - send: Sales/Open receipt\n"
    "steps:\n  - send: Sales/Sell item\n    fields: {Quantity: 1, Price: \"1.50\"}\n    repeat: forever\n"
    "teardown:\n  - send: Sales/Close receipt\n";

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class CliSoak : public quorvel::clitest::TCliTest {
 protected:
  void SetUp() override {
    TCliTest::SetUp();
    // The demo file with a panel for a fiscal memory that is full (fiscal word bit 0002).
    std::string demo = ReadFile(fs::path(QUORVEL_EXAMPLES) / "demo.qvl");
    const std::string after = "\"Fiscalized\",clTeal";
    const auto at = demo.find(after);
    ASSERT_NE(at, std::string::npos);
    const std::string newline = demo.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    demo.insert(at + after.size(), newline + "Record6=6,4,0002,0002,\"Fiscal memory full\",clRed");
    WriteText("full.qvl", demo);
    WriteText("fill.plan.yaml", kFillPlan);
  }

  TEmulator& Printer() { return StartExtendedPrinter("printer"); }

  std::vector<std::string> Reports() const {
    return {"--tap", InFolder("run.tap"), "--junit", InFolder("run.xml"), "--json", InFolder("run.json"),
            "--html", InFolder("run.html"), "--events", InFolder("events.jsonl")};
  }

  // The run's end as every report gives it: TAP's comment, JUnit's properties, the JSON
  // report's "end", the event stream's last line and the HTML page's note.
  void ExpectEndInEveryReport(const std::string& reason, const std::string& text) {
    const std::vector<std::string> tap = LinesOf(ReadFile(InFolder("run.tap")));
    ASSERT_GE(tap.size(), 3u);
    EXPECT_EQ(tap[tap.size() - 2], "# run ended: " + text);
    std::size_t points = 0;
    for (const std::string& line : tap) points += line.starts_with("ok ") || line.starts_with("not ok ") ? 1 : 0;
    EXPECT_EQ(tap.back(), "1.." + std::to_string(points)) << "the plan line counts every test point";

    pugi::xml_document junit;
    ASSERT_TRUE(junit.load_file(InFolder("run.xml").c_str()));
    const pugi::xml_node properties = junit.child("testsuites").child("testsuite").child("properties");
    EXPECT_STREQ(properties.find_child_by_attribute("property", "name", "end.reason").attribute("value").value(),
                 reason.c_str());
    EXPECT_EQ(properties.find_child_by_attribute("property", "name", "end.text").attribute("value").value(), text);

    const nlohmann::json json = nlohmann::json::parse(ReadFile(InFolder("run.json")));
    EXPECT_EQ(json.at("end").at("reason"), reason);
    EXPECT_EQ(json.at("end").at("text"), text);
    EXPECT_EQ(json.at("suites").at(0).at("steps").size(), points);

    const std::vector<std::string> events = LinesOf(ReadFile(InFolder("events.jsonl")));
    ASSERT_FALSE(events.empty());
    const nlohmann::json last = nlohmann::json::parse(events.back());
    EXPECT_EQ(last.at("event"), "end");
    EXPECT_EQ(last.at("reason"), reason);
    EXPECT_EQ(json.at("end"), [&] {
      nlohmann::json end = last;
      end.erase("event");
      return end;
    }()) << "one value, in both";

    const std::string html = ReadFile(InFolder("run.html"));
    EXPECT_NE(html.find("The run ended: "), std::string::npos);
    EXPECT_NE(html.find("</html>"), std::string::npos);
  }
};

// The emulator's fiscal memory fills at the 5th sale: the run stops there, on that
// printer and step, closes the receipt in teardown, and passes.
TEST_F(CliSoak, UntilStopsOnTheStatusTextTheEmulatorSetsOnTheNthCommand) {
  TEmulator& printer = Printer();
  THostReply full = quorvel::testing::HostAnswer({"150", "150"}, 0x0002);
  full.from = 5;
  printer.SetHostReplyFor("B", full);
  std::vector<std::string> args = {"run", InFolder("fill.plan.yaml"), "--port", "till=" + printer.DevicePath(),
                                   "--until", "rc=7", "--until", "text=Fiscal memory full"};
  for (const std::string& report : Reports()) args.push_back(report);
  const quorvel::clitest::TCliRun run = RunCli(args);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const std::string text = "the condition text=Fiscal memory full was met on printer till at step 6 "
                           "\"Sales/Sell item [i=5]\"";
  EXPECT_TRUE(run.Has("The run ended: " + text)) << run.out;
  EXPECT_TRUE(run.Has("7 passed, 0 failed, 0 skipped")) << run.out;
  const std::vector<std::string> frames = printer.ReceivedFrames();
  ASSERT_EQ(frames.size(), 7u) << "Open, five sales, Close: no sale after the one that met it";
  EXPECT_EQ(frames.back().substr(2, 1), "E");
  ExpectEndInEveryReport("condition met", text);
  const nlohmann::json end = nlohmann::json::parse(ReadFile(InFolder("run.json"))).at("end");
  EXPECT_EQ(end.at("condition"), "text=Fiscal memory full");
  EXPECT_EQ(end.at("port"), "till");
  EXPECT_EQ(end.at("number"), 6);
  EXPECT_EQ(end.at("step"), "Sales/Sell item [i=5]");
}

// The run's time ends a step repeated forever after the sale under way: the receipt is
// closed, every report is whole, and nothing failed.
TEST_F(CliSoak, DurationEndsCleanlyWithWholeReports) {
  TEmulator& printer = Printer();
  std::vector<std::string> args = {"run", InFolder("fill.plan.yaml"), "--port", printer.DevicePath(), "--duration",
                                   "1s"};
  for (const std::string& report : Reports()) args.push_back(report);
  const quorvel::clitest::TCliRun run = RunCli(args);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(run.Has("The run ended: the run's time was up")) << run.out;
  const std::vector<std::string> frames = printer.ReceivedFrames();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back().substr(2, 1), "E") << "teardown closed the receipt";
  ExpectEndInEveryReport("duration", "the run's time was up");
}

TEST_F(CliSoak, RepeatForeverWithoutALimitAndBadLimitsAreRefusedBeforeAnythingIsSent) {
  TEmulator& printer = Printer();
  const std::string plan = InFolder("fill.plan.yaml");
  const std::string needsLimit = plan + ":8:13: \"repeat: forever\" runs only with a limit: quorvel-cli run --duration or --until\n";
  struct TCase {
    std::vector<std::string> args;
    std::string err;  // its first line
  };
  const TCase cases[] = {
      {{"run", plan, "--port", printer.DevicePath()}, needsLimit},
      {{"run", "--lint", plan}, ""},
      {{"run", plan, "--duration", "0s"}, "--duration takes a time such as 90s, 10m or 8h (at most 8784h): 0s\n"},
      {{"run", plan, "--duration", "9000h"}, "--duration takes a time such as 90s, 10m or 8h (at most 8784h): 9000h\n"},
      {{"run", plan, "--duration", "8"}, "--duration takes a time such as 90s, 10m or 8h (at most 8784h): 8\n"},
      {{"run", plan, "--until", "Fiscal memory full"},
       "--until Fiscal memory full: a condition is text=TEXT, fiscal=TEXT, printer=TEXT, rc=N or "
       "field:NAME=VALUE: Fiscal memory full\n"},
  };
  for (const TCase& c : cases) {
    const quorvel::clitest::TCliRun run = RunCli(c.args);
    EXPECT_EQ(run.status, 2) << c.args.back();
    if (c.args[1] == "--lint") {
      EXPECT_EQ(run.out, needsLimit) << "--lint lists it as a problem of the plan";
    } else {
      EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), c.err) << c.args.back();
    }
  }
  EXPECT_TRUE(RunCli({"run", "--lint", plan, "--duration", "8h"}).out.empty());
  EXPECT_TRUE(printer.ReceivedFrames().empty());
}

}  // namespace
