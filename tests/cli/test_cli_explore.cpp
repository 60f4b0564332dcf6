// SPDX-License-Identifier: MIT
// Runs the real quorvel-cli explore against the printer emulator on pseudo-terminals,
// with faults planted per command: each is found, shrunk to its step (or to the pair
// for a fault that depends on the command before), and written as a plan that fails
// under quorvel-cli run on the faulty printer and passes on a healthy one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/clirun.h"
#include "common/consumers.h"
#include "emulator/emulator.h"

#ifndef QUORVEL_SOURCE_DIR
#error "QUORVEL_SOURCE_DIR must name the source folder"
#endif

namespace {

namespace fs = std::filesystem;
using quorvel::clitest::TCliRun;
using quorvel::emulator::TDgiReply;
using quorvel::emulator::TEmulator;
using quorvel::emulator::THostReply;
using quorvel::emulator::TLine;

// Three host commands whose first field is a read-only Hexa field sent as one byte (A,
// B, C); every answer has one field, as the emulator's healthy answer (the command
// echoed). And Drawer, a command of the DGI port whose starting data are "D1".
const char kTerminal[] =
    "[General]\r\nProtocol=1\r\nInputDateFormat=6\r\nOutputDateFormat=1\r\n"
    "[Groups]\r\nShop=\r\n"
    "[Shop]\r\nOpen=\r\nSell=\r\nClose=\r\nDrawer=\r\n"
    "[ShopOpen]\r\n"
    "Commands=0,\"Code\",\"\",5,\"41\",0,2,1,1,0,0,0,0,\"Cashier\",\"\",3,\"1\",0,2,1,0,0,0,0\r\n"
    "Answers=\"Echo\",0,0\r\n"
    "[ShopSell]\r\n"
    "Commands=0,\"Code\",\"\",5,\"42\",0,2,1,1,0,0,0,0,\"Text\",\"\",0,\"Item\",0,8,0,0,0,0,0\r\n"
    "Answers=\"Echo\",0,0\r\n"
    "[ShopClose]\r\n"
    "Commands=0,\"Code\",\"\",5,\"43\",0,2,1,1,0,0,0\r\n"
    "Answers=\"Echo\",0,0\r\n"
    "[ShopDrawer]\r\n"
    "Commands=1,\"Code\",\"\",0,\"D\",0,1,1,1,0,0,0,1,\"Which\",\"\",3,\"1\",0,1,0,0,0,0,0\r\n";

// Builds a default reply and lets a captureless lambda set only the fields a case plants. Each
// call names the template argument, so the lambda converts to the function-pointer parameter;
// deduction from a lambda alone would fail.
template <typename TReply>
TReply Planted(void (*adjust)(TReply&)) {
  TReply reply;
  adjust(reply);
  return reply;
}

// Each test starts with shop.qvl in its folder. Emulators are started by name, and the tests then
// reach each one's port as InFolder(name).
class CliExplore : public quorvel::clitest::TCliTest {
 protected:
  void SetUp() override {
    TCliTest::SetUp();
    // Written in SetUp, so every test in this fixture explores the same terminal file unless it
    // writes its own.
    WriteText("shop.qvl", kTerminal);
  }

  TEmulator& Printer(const std::string& name) { return StartExtendedPrinter(name); }

  // A 2s budget and seed 7 keep the runs short and repeatable. `more` appends options such as
  // --json or --dgi-port after the standard ones.
  TCliRun Explore(const std::string& port, const std::string& out, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"explore", InFolder("shop.qvl"), "--port", InFolder(port), "--budget", "2s",
                                     "--seed", "7", "--out", InFolder(out)};
    args.insert(args.end(), more.begin(), more.end());
    return RunCli(args);
  }

  // The JSON file in the folder passes the exploration's schema.
  void ExpectSchemaHolds(const std::string& name) const {
    // The checker script and the schema both come from the source tree. The #error above makes
    // QUORVEL_SOURCE_DIR a build requirement.
    const std::string source = QUORVEL_SOURCE_DIR;
    const auto check = quorvel::testing::CheckJsonSchema(source + "/tests/common/validate_json.py",
                                                         source + "/docs/schema/quorvel-explore.schema.json",
                                                         InFolder(name), folder);
    // A failure shows the checker's output and the JSON that failed.
    EXPECT_EQ(check.status, 0) << check.output << quorvel::clitest::ReadFile(folder / name);
  }

  // Names directly inside the folder, sorted so that they compare as vectors whatever the
  // directory order. With the error_code overload, a missing folder gives an empty list instead of
  // throwing.
  static std::vector<std::string> Files(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// With no fault planted, explore exits 0, creates no --out folder and reports each host command.
// It lists Drawer as left out, since no DGI port was given.
TEST_F(CliExplore, AHealthyPrinterGivesStatusZeroAndNothingIsWritten) {
  Printer("printer");
  const TCliRun run = Explore("printer", "found");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(run.Has("no fault found")) << run.out;
  EXPECT_FALSE(fs::exists(folder / "found"));
  const auto commands = run.StartingWith("command Shop/");
  // Open, Sell and Close: Drawer goes to the DGI port and is not explored here.
  ASSERT_EQ(commands.size(), 3u) << run.out;
  // The first command reported must show every field it counts as reached.
  EXPECT_NE(commands[0].find("fields reached 1/1"), std::string::npos) << commands[0];
  EXPECT_TRUE(run.Has("left out 1 DGI commands (no --dgi-port): Shop/Drawer")) << run.out;
}

// Each case plants one faulty reply on its own printer, so no fault carries over to the next case.
// A separate healthy printer replays every plan.
TEST_F(CliExplore, EachPlantedFaultIsFoundShrunkAndReplayedByRun) {
  struct Case {
    const char* name;
    // The byte sent as field 1, which selects the command that gets the planted reply: by
    // kTerminal's codes, A is Open, B is Sell and C is Close.
    const char* command;  // field 1
    THostReply reply;
    const char* kind;
    const char* steps;
  };
  // The fifth field is the kind explore must report. In the last case, Close NAKs only when Open
  // came before, so shrinking must keep the pair rather than Close alone.
  const Case cases[] = {
      {"nak", "B", Planted<THostReply>([](THostReply& r) { r.nak = true; }), "nak", "Shop/Sell"},
      {"silent", "B", Planted<THostReply>([](THostReply& r) { r.silent = true; }), "no-answer", "Shop/Sell"},
      {"badsum", "B", Planted<THostReply>([](THostReply& r) { r.badChecksums = 3; }), "protocol", "Shop/Sell"},
      {"stale", "B", Planted<THostReply>([](THostReply& r) { r.staleAnswerFirst = true; }), "protocol", "Shop/Sell"},
      {"raw", "B", Planted<THostReply>([](THostReply& r) { r.rawFields = std::vector<std::string>{"R"}; }),
       "field-count", "Shop/Sell"},
      {"after", "C", Planted<THostReply>([](THostReply& r) {
         r.nak = true;
         r.onlyAfter = "A";
       }),
       "nak", "Shop/Open, Shop/Close"},
  };
  // Started once, as the printer on which every written plan must pass.
  Printer("healthy");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Port and output names carry the case name, so cases never share a printer or a folder.
    const std::string port = std::string("printer-") + c.name;
    Printer(port).SetHostReplyFor(c.command, c.reply);
    const std::string out = std::string("found-") + c.name;
    const TCliRun run = Explore(port, out);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    // Plans are named by a three-digit fault number and the kind; the single fault is number 001.
    const std::string plan = "001-" + std::string(c.kind) + ".plan.yaml";
    // Exactly one file: a fault met many times within the budget is still written only once.
    EXPECT_EQ(Files(folder / out), std::vector<std::string>{plan}) << run.out;  // found once, written once
    const auto faults = run.StartingWith("fault 1 ");
    ASSERT_EQ(faults.size(), 1u) << run.out;
    EXPECT_NE(faults[0].find(std::string(c.kind) + ": "), std::string::npos) << faults[0];
    // The shrunk steps, joined by ", ", must match exactly: Sell alone, or Open then Close for the
    // dependent fault.
    EXPECT_NE(faults[0].find(std::string("; steps: ") + c.steps + "; plan "), std::string::npos) << faults[0];

    const std::string planPath = InFolder(out + "/" + plan);
    // Failing on the faulty printer shows the plan reproduces the fault. Passing on the healthy
    // one shows it asks for nothing a healthy printer refuses.
    const TCliRun faulty = RunCli({"run", planPath, "--port", InFolder(port)});
    EXPECT_NE(faulty.status, 0) << faulty.out << faulty.err << quorvel::clitest::ReadFile(planPath);
    const TCliRun healthy = RunCli({"run", planPath, "--port", InFolder("healthy")});
    EXPECT_EQ(healthy.status, 0) << healthy.out << healthy.err << quorvel::clitest::ReadFile(planPath);
  }
}

// Same checks for the DGI port. The host printer stays healthy, and each case plants a reply to
// Drawer's starting data "D1" on its own DGI emulator.
TEST_F(CliExplore, EachPlantedDgiFaultIsFoundShrunkAndReplayedByRunWithTheDgiPort) {
  struct Case {
    const char* name;
    TDgiReply reply;  // to the starting data "D1"
    const char* kind;
  };
  const Case cases[] = {
      {"nak", Planted<TDgiReply>([](TDgiReply& r) { r.nak = true; }), "nak"},
      {"silent", Planted<TDgiReply>([](TDgiReply& r) { r.silent = true; }), "no-answer"},
      {"badsum", Planted<TDgiReply>([](TDgiReply& r) {
         r.frames = {"0000OK"};
         r.badChecksums = 2;
       }),
       "protocol"},
      {"stray", Planted<TDgiReply>([](TDgiReply& r) { r.raw = "Z\x06"; }), "protocol"},
  };
  // One host printer serves every case, and one healthy DGI emulator is the replay reference.
  Printer("host");
  StartEmulator(TLine::Dgi, "healthy-dgi");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dgi = std::string("dgi-") + c.name;
    // Only this case's emulator answers D1 wrongly; the host port and the healthy DGI emulator are
    // unchanged.
    StartEmulator(TLine::Dgi, dgi).SetDgiReplyFor("D1", c.reply);
    const std::string out = std::string("found-") + c.name;
    const TCliRun run = Explore("host", out, {"--dgi-port", InFolder(dgi)});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    // With --dgi-port given, Drawer is explored, so the "left out" line must not appear.
    EXPECT_FALSE(run.Has("left out")) << run.out;
    const std::string plan = "001-" + std::string(c.kind) + ".plan.yaml";
    EXPECT_EQ(Files(folder / out), std::vector<std::string>{plan}) << run.out;
    const auto faults = run.StartingWith("fault 1 ");
    ASSERT_EQ(faults.size(), 1u) << run.out;
    EXPECT_NE(faults[0].find(std::string(c.kind) + ": "), std::string::npos) << faults[0];
    // The DGI fault depends on no earlier command, so it shrinks to Drawer alone.
    EXPECT_NE(faults[0].find("; steps: Shop/Drawer; plan "), std::string::npos) << faults[0];

    const std::string planPath = InFolder(out + "/" + plan);
    const std::string text = quorvel::clitest::ReadFile(planPath);
    // A plan with a DGI step carries a note that it needs --dgi-port, and both replays below give
    // it one.
    EXPECT_NE(text.find("# a step goes to the DGI port: run it with quorvel-cli run --dgi-port ADDRESS"),
              std::string::npos)
        << text;
    // The host port stays the same for both replays; only the DGI emulator decides failure or
    // success.
    const TCliRun faulty = RunCli({"run", planPath, "--port", InFolder("host"), "--dgi-port", InFolder(dgi)});
    EXPECT_NE(faulty.status, 0) << faulty.out << faulty.err << text;
    const TCliRun healthy = RunCli({"run", planPath, "--port", InFolder("host"), "--dgi-port", InFolder("healthy-dgi")});
    EXPECT_EQ(healthy.status, 0) << healthy.out << healthy.err << text;
  }
}

TEST_F(CliExplore, AnAnswerValueThePageCannotShowIsAWarningNotAFault) {
  // Open's answer is a receipt number (Numeric); the printer answers it with letters.
  std::string terminal = kTerminal;
  // The search starts after the [ShopOpen] header, so only Open's Answers= line changes. The
  // replacement ends at the CRLF, which stays. Type 0 becomes 3, which the expected warning names
  // Numeric.
  const std::string echo = "[ShopOpen]\r\n";
  const std::size_t open = terminal.find("Answers=", terminal.find(echo));
  terminal.replace(open, terminal.find("\r\n", open) - open, "Answers=\"Receipt\",3,0");
  // Binary mode writes the CRLF line ends exactly as they are in the string.
  std::ofstream(folder / "warn.qvl", std::ios::binary) << terminal;
  THostReply letters;
  // One answer field, "12AB", for A (Open): its letters cannot be shown as Numeric.
  letters.fields = std::vector<std::string>{"12AB"};
  Printer("printer").SetHostReplyFor("A", letters);

  const TCliRun run = RunCli({"explore", InFolder("warn.qvl"), "--port", InFolder("printer"), "--budget", "2s",
                              "--seed", "7", "--out", InFolder("found"), "--json", InFolder("warn.json")});
  // A value the answer page cannot show is only a warning: status 0, "no fault found" and no --out
  // folder.
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(run.Has("no fault found")) << run.out;
  EXPECT_FALSE(fs::exists(folder / "found"));
  const auto warnings = run.StartingWith("warning ");
  ASSERT_EQ(warnings.size(), 1u) << run.out;
  EXPECT_NE(warnings[0].find("warning Shop/Open answer field 1 \"Receipt\" (Numeric): "), std::string::npos)
      << warnings[0];
  EXPECT_NE(warnings[0].find(" values the answer page cannot show as Numeric, not digits: \"12AB\""),
            std::string::npos)
      << warnings[0];
  const std::string json = quorvel::clitest::ReadFile(folder / "warn.json");
  // The JSON records the same reason in its why field.
  EXPECT_NE(json.find("\"why\": \"not digits\""), std::string::npos) << json;

  // The test is skipped, not failed, when the schema check cannot run here; the returned text
  // gives the reason.
  if (const auto missing = quorvel::testing::JsonSchemaCheckMissing(folder)) GTEST_SKIP() << *missing;
  ExpectSchemaHolds("warn.json");
}

TEST_F(CliExplore, TheSameSeedGivesTheSameReproducersAndTheJsonPassesItsSchema) {
  // Close NAKs only after Open, as in the dependent case above, so the shrink has to keep two
  // steps.
  Printer("printer").SetHostReplyFor("C", Planted<THostReply>([](THostReply& r) {
    r.nak = true;
    r.onlyAfter = "A";
  }));
  // Only the first run writes JSON; the plan files of both runs must still match.
  const TCliRun first = Explore("printer", "first", {"--json", InFolder("first.json")});
  const TCliRun second = Explore("printer", "second");
  ASSERT_EQ(first.status, 1) << first.out << first.err;
  ASSERT_EQ(second.status, 1) << second.out << second.err;
  // The same names first, then the same bytes, file by file.
  EXPECT_EQ(Files(folder / "first"), Files(folder / "second"));
  for (const std::string& name : Files(folder / "first"))
    EXPECT_EQ(quorvel::clitest::ReadFile(folder / "first" / name), quorvel::clitest::ReadFile(folder / "second" / name));
  const std::string plan = quorvel::clitest::ReadFile(folder / "first" / "001-nak.plan.yaml");
  EXPECT_NE(plan.find("# nak: NAK for a well-formed command frame"), std::string::npos) << plan;
  // The plan names the terminal file relative to its own folder: it sits in folder/first, and
  // shop.qvl is one level up.
  EXPECT_NE(plan.find("terminal: ../shop.qvl"), std::string::npos) << plan;
  EXPECT_NE(plan.find("answer fields: 1"), std::string::npos) << plan;

  if (const auto missing = quorvel::testing::JsonSchemaCheckMissing(folder)) GTEST_SKIP() << *missing;
  ExpectSchemaHolds("first.json");
}

// Every mistake must be found before explore sends anything: the printer receives no frame, and no
// output is created.
TEST_F(CliExplore, BadInputIsRefusedBeforeAnythingIsSent) {
  TEmulator& printer = Printer("printer");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* error;
  };
  // Status 2 is for command-line mistakes, 1 for a terminal file that cannot be read, and 3 for a
  // port that cannot be opened. The --out case names an existing file to show that a non-folder is
  // refused.
  const Case cases[] = {
      {{"explore", InFolder("shop.qvl")}, 2, "--port is required"},
      {{"explore", "--port", InFolder("printer")}, 2, "a terminal file is required"},
      {{"explore", InFolder("shop.qvl"), "--port", InFolder("printer"), "--budget", "soon"}, 2,
       "--budget wants a duration such as 90s or 10m: soon"},
      {{"explore", InFolder("shop.qvl"), "--port", InFolder("printer"), "--seed", "-1"}, 2,
       "--seed wants a whole number"},
      {{"explore", InFolder("shop.qvl"), "--port", InFolder("printer"), "--commands", "Shop/Refund"}, 2,
       "unknown command \"Shop/Refund\""},
      {{"explore", InFolder("shop.qvl"), "--port", InFolder("printer"), "--out", InFolder("shop.qvl")}, 2,
       "is not a folder"},
      {{"explore", InFolder("missing.qvl"), "--port", InFolder("printer")}, 1, "No such file or directory"},
      {{"explore", InFolder("shop.qvl"), "--port", InFolder("nothing-here")}, 3, "cannot open"},
      {{"explore", InFolder("shop.qvl"), "--port", InFolder("printer"), "--commands", "Shop/Drawer"}, 2,
       "command Shop/Drawer goes to the DGI port: give the port with --dgi-port"},
      {{"explore", InFolder("shop.qvl"), "--port", InFolder("printer"), "--dgi-port", InFolder("nothing-here")}, 3,
       "DGI port: "},
  };
  for (const Case& c : cases) {
    const TCliRun run = RunCli(c.args);
    EXPECT_EQ(run.status, c.status) << c.error << run.err;
    // A substring match, since some messages begin with a path or a prefix before the fixed words.
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "") << c.error;
  }
  EXPECT_TRUE(printer.ReceivedFrames().empty());
  // Only these four names remain, so no case created an --out folder, a JSON file or a plan.
  EXPECT_EQ(Files(folder), (std::vector<std::string>{"printer", "shop.qvl", "stderr", "stdout"}));
}

}  // namespace
