// SPDX-License-Identifier: MIT
// quorvel-cli run read by the programs a CI job points at it, run for real: Debian's
// prove on the TAP (through a t/*.t wrapper and through --exec), xmllint with the JUnit
// schema CI readers check, jq and python3-jsonschema on the JSON, and a reader that
// stops early (head). Named printers, and a printer that stops answering.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "clirun.h"
#include "common/consumers.h"
#include "common/hostreply.h"

namespace {

namespace fs = std::filesystem;
using quorvel::clitest::TCliRun;
using quorvel::emulator::TEmulator;
using quorvel::emulator::THostProtocol;
using quorvel::emulator::THostReply;
using quorvel::emulator::TLine;
using quorvel::testing::HostAnswer;
using quorvel::testing::TProgramRun;

// Open receipt "@", Sell item "B", Close receipt "E" (see test_cli_run.cpp).
const char kReceiptPlan[] =
    "terminal: demo.qvl\n"
    "deadline: 5s\n"
    "steps:\n"
    "  - name: Open\n    send: Sales/Open receipt\n"
    "    expect: {fiscal: {has: [Receipt open]}}\n"
    "    capture: {receipt: Receipt number}\n"
    "  - name: Sell ${i}\n    send: Sales/Sell item\n    repeat: 2\n    expect: {return code: 0}\n"
    "teardown:\n  - name: Close ${receipt}\n    send: Sales/Close receipt\n";

// The step lines of a run that say a step failed.
long FailedSteps(const TCliRun& run) {
  // Counts only lines that both start with "step " and contain " FAILED: ", so passed or skipped
  // step lines and the closing summary never count.
  return std::count_if(run.lines.begin(), run.lines.end(), [](const std::string& line) {
    return line.starts_with("step ") && line.find(" FAILED: ") != std::string::npos;
  });
}

// Each test starts from the base SetUp, which must run first, and then gets the demo terminal file
// and the receipt plan in its folder.
class CliConsumers : public quorvel::clitest::TCliTest {
 protected:
  void SetUp() override {
    TCliTest::SetUp();
    CopyExample("demo.qvl");
    WriteText("shop.plan.yaml", kReceiptPlan);
  }

  // failing: Sell item is refused (return code 1).
  TEmulator& Printer(const std::string& name, bool failing = false) {
    TEmulator& printer = StartReceiptPrinter(name);
    // The third argument of HostAnswer is the return code, so Sell item answers with code 1. The
    // plan expects return code 0 from each Sell, so both repeats fail while Open and the Close
    // teardown still pass.
    if (failing) printer.SetHostReplyFor("B", HostAnswer({"000", "000"}, 0, 1));
    return printer;
  }

  std::string PlanPath() const { return InFolder("shop.plan.yaml"); }

  TProgramRun Run(const std::vector<std::string>& argv) const { return quorvel::testing::RunProgram(argv, folder); }

  // A shell line run by bash, with the arguments as "$@".
  TProgramRun Bash(const std::string& script, const std::vector<std::string>& args) const {
    // bash -c takes the word after the script as $0, so "bash" fills that slot and the given
    // arguments become $1, $2 and so on, which the scripts read as "$@" or "$1".
    std::vector<std::string> argv = {"/bin/bash", "-c", script, "bash"};
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(argv);
  }

  // xmllint with the JUnit schema on the file, or a skip reason.
  void ExpectValidJUnit(const std::string& file) const {
    const TProgramRun check = quorvel::testing::CheckJUnitSchema(QUORVEL_JUNIT_SCHEMA, file, folder);
    // On failure the file's own text is printed after the validator's output, so the broken XML
    // can be read in the test log.
    EXPECT_EQ(check.status, 0) << check.output << quorvel::clitest::ReadFile(file);
  }

  void ExpectValidRunJson(const std::string& file) const {
    const std::string source = QUORVEL_SOURCE_DIR;
    // Both the validator script and the run report's schema are found from the source tree, not
    // the build folder.
    const TProgramRun check = quorvel::testing::CheckJsonSchema(
        source + "/tests/common/validate_json.py", source + "/docs/schema/quorvel-run.schema.json", file, folder);
    EXPECT_EQ(check.status, 0) << check.output;
  }
};

TEST_F(CliConsumers, ProvePassesAPassingRunAndFailsAFailingOneReadFromStandardOutput) {
  // prove comes from outside this build, so the test is skipped rather than failed when it is
  // absent.
  if (!quorvel::testing::HasProgram("/usr/bin/prove")) GTEST_SKIP() << "prove is not installed (Debian: perl)";
  struct TCase {
    const char* name;
    bool failing;
    int proveStatus;
    const char* says;
  };
  // A passing run must make prove exit 0 and report success. A failing one, where the printer
  // refuses Sell item, must make prove exit 1 with a FAIL result.
  const TCase cases[] = {{"passing", false, 0, "All tests successful."}, {"failing", true, 1, "Result: FAIL"}};
  // The t folder is made once, before the loop, and both cases put their wrappers in it.
  fs::create_directory(folder / "t");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TEmulator& printer = Printer(std::string(c.name) + "-printer", c.failing);
    // A wrapper as a CI job writes it: prove runs it and reads its standard output.
    const fs::path wrapper = folder / "t" / (std::string(c.name) + ".t");
    // exec replaces the shell with quorvel-cli, so prove sees the tool's own exit status and
    // output. The paths are in single quotes, and "--tap -" sends the TAP to standard output.
    std::ofstream(wrapper) << "#!/bin/sh\nexec '" << QUORVEL_CLI_PATH << "' run '" << PlanPath() << "' --port '"
                           << printer.DevicePath() << "' --tap -\n";
    // The wrapper has to be executable for prove to run it as a test.
    fs::permissions(wrapper, fs::perms::owner_all);
    const TProgramRun viaWrapper = Run({"/usr/bin/prove", wrapper.string()});
    EXPECT_EQ(viaWrapper.status, c.proveStatus) << viaWrapper.output;
    EXPECT_NE(viaWrapper.output.find(c.says), std::string::npos) << viaWrapper.output;
    EXPECT_EQ(viaWrapper.output.find("Plan ("), std::string::npos) << "nothing but TAP on standard output";

    // prove --exec 'CMD' FILE runs CMD FILE: the plan is the file.
    const std::string command =
        std::string(QUORVEL_CLI_PATH) + " run --port " + printer.DevicePath() + " --tap -";
    const TProgramRun viaExec = Run({"/usr/bin/prove", "--exec", command, PlanPath()});
    EXPECT_EQ(viaExec.status, c.proveStatus) << viaExec.output;
    EXPECT_NE(viaExec.output.find(c.says), std::string::npos) << viaExec.output;
  }
}

// The README's calls of prove on a run's TAP, as a user copies them (standard error
// merged too): a passing run passes, a failing one fails; the step lines, which go to
// standard error, never read as TAP.
TEST_F(CliConsumers, TheReadmeCallsOfProveReadTheTapOfStandardOutput) {
  if (!quorvel::testing::HasProgram("/usr/bin/prove")) GTEST_SKIP() << "prove is not installed (Debian: perl)";
  std::vector<std::string> calls;
  // Only lines indented four spaces count, which is a Markdown code block, and only those that run
  // quorvel-cli and pipe into prove.
  std::istringstream readme(quorvel::clitest::ReadFile(fs::path(QUORVEL_SOURCE_DIR) / "README.md"));
  for (std::string line; std::getline(readme, line);)
    if (line.starts_with("    quorvel-cli run ") && line.find("| prove") != std::string::npos) calls.push_back(line);
  ASSERT_EQ(calls.size(), 2u) << "the plain call and the one with standard error merged";
  struct TCase {
    const char* name;
    bool failing;
    int proveStatus;
    const char* says;
  };
  const TCase cases[] = {{"passing", false, 0, "All tests successful."}, {"failing", true, 1, "Result: FAIL"}};
  for (const TCase& c : cases) {
    TEmulator& printer = Printer(std::string(c.name) + "-readme", c.failing);
    // Each call is taken by value, so the edits below act on a fresh copy for every case and the
    // README text stays unchanged.
    for (std::string call : calls) {
      SCOPED_TRACE(std::string(c.name) + ": " + call);
      // The call is rewritten in three steps: drop anything before the tool's name, swap that name
      // for the quoted path of the built binary, then swap the README's /dev/ttyUSB0 for the
      // emulator's device.
      call.replace(0, call.find("quorvel-cli"), "");
      call.replace(0, std::string("quorvel-cli").size(), std::string("'") + QUORVEL_CLI_PATH + "'");
      const auto device = call.find("/dev/ttyUSB0");
      ASSERT_NE(device, std::string::npos);
      call.replace(device, std::string("/dev/ttyUSB0").size(), printer.DevicePath());
      // The folder goes in as $1 rather than being pasted into the script, and cd makes any
      // relative paths in the README call resolve there.
      const TProgramRun prove = Bash("cd \"$1\" && " + call, {folder.string()});
      EXPECT_EQ(prove.status, c.proveStatus) << prove.output;
      EXPECT_NE(prove.output.find(c.says), std::string::npos) << prove.output;
      // A stream in which prove finds no tests must not pass as a result, even in the merged call
      // where standard error shares the pipe.
      EXPECT_EQ(prove.output.find("NOTESTS"), std::string::npos) << prove.output;
    }
  }
}

TEST_F(CliConsumers, WithAReportOnStandardOutputTheStepLinesGoToStandardErrorAndJqReadsIt) {
  TEmulator& printer = Printer("printer");
  const TCliRun run = RunCli({"run", PlanPath(), "--port", printer.DevicePath(), "--json", "-"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.front(), '{');
  EXPECT_NE(run.err.find("step 1 passed: Open ("), std::string::npos) << run.err;
  // The four passes are Open, the two Sell repeats and the Close teardown.
  EXPECT_NE(run.err.find("4 passed, 0 failed, 0 skipped\n"), std::string::npos) << run.err;
  const std::string file = InFolder("stdout");  // RunCli keeps standard output there
  if (quorvel::testing::HasProgram("/usr/bin/jq")) {
    const TProgramRun jq = Run({"/usr/bin/jq", "-r", ".suites[0].steps[] | [.name, .outcome] | join(\"|\")", file});
    EXPECT_EQ(jq.status, 0) << jq.output;
    // Repeated steps get their counter appended as "[i=N]", while the teardown's ${receipt} stays
    // unexpanded in the report.
    EXPECT_EQ(jq.output, "Open|passed\nSell 1 [i=1]|passed\nSell 2 [i=2]|passed\nClose ${receipt}|passed\n")
        << "names stay as the plan writes them: the next run's are the same";
  }
  // This skip comes after the jq check, so jq's part still runs. The schema check and the check on
  // two reports sharing standard output below are skipped with it.
  if (const auto missing = quorvel::testing::JsonSchemaCheckMissing(folder)) GTEST_SKIP() << *missing;
  ExpectValidRunJson(file);

  // Two reports cannot share standard output.
  const TCliRun both = RunCli({"run", PlanPath(), "--port", printer.DevicePath(), "--json", "-", "--tap", "-"});
  EXPECT_EQ(both.status, 2);
  // Only the first line of standard error is compared.
  EXPECT_EQ(both.err.substr(0, both.err.find('\n')), "only one of --json and --tap can go to standard output (-)");
}

TEST_F(CliConsumers, AReaderThatStopsEarlyEndsThePrintingNotTheRun) {
  TEmulator& printer = Printer("printer");
  // The exit status is run's own (the first of the pipe), and the report file is whole.
  const std::string pipe = "\"$@\" | head -1 >/dev/null; exit ${PIPESTATUS[0]}";
  const TProgramRun lines =
      Bash(pipe, {QUORVEL_CLI_PATH, "run", PlanPath(), "--port", printer.DevicePath(), "--json", InFolder("r.json")});
  EXPECT_EQ(lines.status, 0) << lines.output;
  EXPECT_NE(quorvel::clitest::ReadFile(folder / "r.json").find("\"Close ${receipt}\""), std::string::npos);
  // Four frames mean that Open, both Sells and Close all reached the printer after the reader went
  // away.
  EXPECT_EQ(printer.ReceivedFrames().size(), 4u) << "every step ran";

  // Here the TAP goes into the closed pipe while JUnit goes to a file. The closing tag shows the
  // XML was written to its end.
  const TProgramRun tap = Bash(pipe, {QUORVEL_CLI_PATH, "run", PlanPath(), "--port", printer.DevicePath(), "--tap", "-",
                                      "--junit", InFolder("j.xml")});
  EXPECT_EQ(tap.status, 0) << tap.output;
  EXPECT_NE(quorvel::clitest::ReadFile(folder / "j.xml").find("</testsuites>"), std::string::npos);
}

TEST_F(CliConsumers, JUnitOfPassingFailingAndTwoNamedPrintersIsValidAndTellsThePrintersApart) {
  if (const auto missing = quorvel::testing::JUnitSchemaMissing(QUORVEL_JUNIT_SCHEMA)) GTEST_SKIP() << *missing;
  TEmulator& good = Printer("good");
  TEmulator& bad = Printer("bad", true);
  const TCliRun passing = RunCli({"run", PlanPath(), "--port", good.DevicePath(), "--junit", InFolder("pass.xml")});
  EXPECT_EQ(passing.status, 0) << passing.out;
  ExpectValidJUnit(InFolder("pass.xml"));
  const TCliRun failing = RunCli({"run", PlanPath(), "--port", bad.DevicePath(), "--junit", InFolder("fail.xml")});
  EXPECT_EQ(failing.status, 1) << failing.out;
  ExpectValidJUnit(InFolder("fail.xml"));

  // Text before "=" names the port and appears in brackets on each line. Both printers run the
  // same plan, and only "right.2" refuses Sell item.
  const TCliRun two = RunCli({"run", PlanPath(), "--port", "left=" + good.DevicePath(), "--port",
                              "right.2=" + bad.DevicePath(), "--junit", InFolder("two.xml")});
  EXPECT_EQ(two.status, 1) << two.out;
  EXPECT_TRUE(two.Has("[right.2] step 2 FAILED: Sell 1 [i=1]: return code: expected 0 (Command accepted), got 1 (Command not "
                      "valid in this state)"))
      << two.out;
  // All four of the good printer's steps pass even though the other port fails.
  EXPECT_EQ(std::count_if(two.lines.begin(), two.lines.end(), [](const std::string& line) { return line.starts_with("[left] step ") && line.find(" passed: ") != std::string::npos; }), 4) << two.out;
  ExpectValidJUnit(InFolder("two.xml"));
  const std::string junit = quorvel::clitest::ReadFile(folder / "two.xml");
  // The suite name is the plan's base name plus the port name in brackets. The address property
  // holds the device path without the name.
  EXPECT_NE(junit.find("<testsuite name=\"shop [left]\""), std::string::npos) << junit;
  EXPECT_NE(junit.find("<testcase name=\"Sell 1 [i=1]\" classname=\"shop [right.2]\""), std::string::npos) << junit;
  EXPECT_NE(junit.find("<property name=\"address\" value=\"" + good.DevicePath() + "\""), std::string::npos) << junit;

  // A name may be given once only; what is no name is part of the address.
  const TCliRun taken = RunCli({"run", PlanPath(), "--port", "a=" + good.DevicePath(), "--port", "a=" + bad.DevicePath()});
  EXPECT_EQ(taken.status, 2);
  EXPECT_NE(taken.err.find("the name a is taken already"), std::string::npos) << taken.err;
}

TEST_F(CliConsumers, AnInterruptedRunIsAnErrorInJUnitAndBailsOutInTap) {
  TEmulator& printer = Printer("printer");
  // The emulator never answers Sell item, so the run blocks there until it is interrupted.
  THostReply silent;
  silent.silent = true;
  printer.SetHostReplyFor("B", silent);
  const std::string outPath = InFolder("out"), errPath = InFolder("err");
  // posix_spawn is used rather than RunCli so that the pid is known and can be sent SIGINT.
  // Standard output and standard error are opened onto files for the child.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> args = {QUORVEL_CLI_PATH, "run", PlanPath(), "--port", printer.DevicePath(),
                                   "--junit", InFolder("junit.xml"), "--tap", "-"};
  std::vector<char*> argv = quorvel::clitest::PointersTo(args);
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, QUORVEL_CLI_PATH, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_TRUE(printer.WaitForFrames(2, 10000));  // Sell item waits for an answer that never comes
  ::kill(pid, SIGINT);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  // 130 is 128 plus SIGINT's number 2, the usual exit status for a process ended by an interrupt.
  EXPECT_EQ(WEXITSTATUS(status), 130);
  const std::string tap = quorvel::clitest::ReadFile(outPath);
  // rfind with position 0 can only match at the start, so this checks that the TAP begins with the
  // version line.
  EXPECT_EQ(tap.rfind("TAP version 13\n", 0), 0u) << tap;
  EXPECT_TRUE(tap.ends_with("\nBail out! interrupted\n")) << tap;
  // The step cut short is still reported as not ok before the Bail out line.
  EXPECT_NE(tap.find("\nnot ok 2 - Sell 1 [i=1]\n"), std::string::npos) << tap;
  const std::string junit = quorvel::clitest::ReadFile(folder / "junit.xml");
  EXPECT_NE(junit.find("<error message=\"interrupted\" type=\"interrupted\">"), std::string::npos) << junit;
  // The schema skip comes after the content checks, so those still run where xmllint or the schema
  // is missing.
  if (const auto missing = quorvel::testing::JUnitSchemaMissing(QUORVEL_JUNIT_SCHEMA)) GTEST_SKIP() << *missing;
  ExpectValidJUnit(InFolder("junit.xml"));
}

TEST_F(CliConsumers, APrinterThatStopsAnsweringIsGivenUpLikeALostPort) {
  // The printer is set up by hand on the host line with the extended protocol, and all three
  // commands get silent replies.
  TEmulator& printer = StartEmulator(TLine::Host, "printer");
  printer.SetHostProtocol(THostProtocol::Extended);
  THostReply silent;
  silent.silent = true;
  for (const char* command : {"@", "B", "E"}) printer.SetHostReplyFor(command, silent);
  // The plan has six steps: Open, four Sells and the Close teardown. The 300 ms deadline keeps
  // each silent step short.
  std::ofstream(folder / "quiet.plan.yaml") << "terminal: demo.qvl\ndeadline: 300ms\nsteps:\n"
                                              "  - send: Sales/Open receipt\n"
                                              "  - name: Sell ${i}\n    send: Sales/Sell item\n    repeat: 4\n"
                                              "teardown:\n  - send: Sales/Close receipt\n";
  // Trace with --lost-after 2: Open and Sell 1 get no byte, which is two in a row, so the printer
  // counts as lost. Sells 2 to 4 are skipped and the teardown is still tried, giving three failed
  // steps, three frames sent and exit status 3.
  const TCliRun run = RunCli({"run", InFolder("quiet.plan.yaml"), "--port", "till=" + printer.DevicePath(),
                              "--keep-going", "--lost-after", "2", "--junit", InFolder("j.xml")});
  EXPECT_EQ(run.status, 3) << run.out;
  EXPECT_EQ(FailedSteps(run), 3) << run.out;  // two steps, then the teardown, which is still tried
  EXPECT_TRUE(run.Has("step 3 skipped: Sell 2 [i=2]: the printer stopped answering")) << run.out;
  EXPECT_TRUE(run.Has("error the printer stopped answering: 2 steps in a row without a byte")) << run.out;
  EXPECT_EQ(printer.ReceivedFrames().size(), 3u) << "the teardown's command went out";
  const std::string junit = quorvel::clitest::ReadFile(folder / "j.xml");
  // Silent steps count as JUnit errors, not failures.
  EXPECT_NE(junit.find("errors=\"3\""), std::string::npos) << "three silent steps: " << junit;
  EXPECT_NE(junit.find("failures=\"0\""), std::string::npos) << junit;

  // 0: never given up.
  const TCliRun patient = RunCli({"run", InFolder("quiet.plan.yaml"), "--port", printer.DevicePath(), "--keep-going",
                                  "--lost-after", "0"});
  // Without giving up, all six steps time out and fail, and the status is the ordinary failure
  // status 1, not 3.
  EXPECT_EQ(patient.status, 1) << patient.out;
  EXPECT_EQ(FailedSteps(patient), 6) << patient.out;
}

TEST_F(CliConsumers, SpeedAndFrameEndFromTheCommandLineAndThePlan) {
  TEmulator& printer = Printer("printer");
  const TCliRun frameEnd =
      RunCli({"run", PlanPath(), "--port", printer.DevicePath(), "--frame-end", "--baud", "115200"});
  EXPECT_EQ(frameEnd.status, 0) << frameEnd.out << frameEnd.err;
  // The plan key "frame-end: true" is prepended to the same plan, to do what the command-line flag
  // did above.
  std::ofstream(folder / "keyed.plan.yaml") << "frame-end: true\n" << kReceiptPlan;
  const TCliRun keyed = RunCli({"run", InFolder("keyed.plan.yaml"), "--port", printer.DevicePath()});
  EXPECT_EQ(keyed.status, 0) << keyed.out << keyed.err;

  struct TCase {
    std::vector<std::string> args;
    std::string says;
  };
  // 9601 is not in the list of speeds, and a negative count is refused. Each case expects status 2
  // and this exact first line on standard error.
  const TCase refused[] = {
      {{"--baud", "9601"}, "--baud takes 1200, 2400, 4800, 9600, 19200, 38400, 57600 or 115200"},
      {{"--lost-after", "-1"}, "--lost-after takes a number of steps (0 = never): -1"},
  };
  for (const TCase& c : refused) {
    std::vector<std::string> args = {"run", PlanPath(), "--port", printer.DevicePath()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const TCliRun run = RunCli(args);
    EXPECT_EQ(run.status, 2) << c.says;
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.says);
  }
  std::ofstream(folder / "bad.plan.yaml") << "frame-end: soon\n" << kReceiptPlan;
  const TCliRun lint = RunCli({"run", "--lint", InFolder("bad.plan.yaml")});
  EXPECT_EQ(lint.status, 2);
  // With --lint no port is needed, and the error goes to standard output. Column 12 follows from
  // "frame-end: " being 11 characters long, so the bad value "soon" starts in the 12th column.
  EXPECT_EQ(lint.out, InFolder("bad.plan.yaml") + ":1:12: \"frame-end\" takes true or false: soon\n");
}

}  // namespace
