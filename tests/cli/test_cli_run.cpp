// SPDX-License-Identifier: MIT
// Runs the real quorvel-cli run with plans in a temporary folder against the printer
// emulator on pseudo-terminals: the lint, the step lines and totals, the exit
// statuses, several ports at once, signals, and the report files.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <condition_variable>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "clirun.h"
#include "common/hostreply.h"
#include "common/readonlyfolder.h"

namespace {

namespace fs = std::filesystem;
using quorvel::clitest::TCliRun;
using quorvel::emulator::TEmulator;
using quorvel::emulator::THostReply;
using quorvel::testing::HostAnswer;

// The demo file's commands start with a read-only Hexa field, sent as one byte:
// Open receipt "@", Sell item "B", Close receipt "E", Printer status "*".

const char kReceiptPlan[] =
    "terminal: demo.qvl\n"
    "deadline: 5s\n"
    "steps:\n"
    "  - name: Open\n    send: Sales/Open receipt\n"
    "    expect: {fiscal: {has: [Receipt open]}, answer: {Receipt number: {matches: \"^[0-9]{4}$\"}}}\n"
    "    capture: {receipt: Receipt number}\n"
    "  - name: Sell ${i}\n    send: Sales/Sell item\n    repeat: 2\n    expect: {return code: 0}\n"
    "teardown:\n  - name: Close ${receipt}\n    send: Sales/Close receipt\n";

class CliRun : public quorvel::clitest::TCliTest {
 protected:
  void SetUp() override {
    TCliTest::SetUp();
    CopyExample("demo.qvl");
  }

  TEmulator& Printer(const std::string& name) { return StartReceiptPrinter(name); }

  std::string Plan(const std::string& name, const std::string& text) const { return WriteText(name, text); }

  // Every line of `lines` that matches the pattern, in order.
  static std::vector<std::string> Matching(const std::vector<std::string>& lines, const std::string& pattern) {
    std::vector<std::string> found;
    const std::regex re(pattern);
    for (const auto& line : lines)
      if (std::regex_match(line, re)) found.push_back(line);
    return found;
  }
};

TEST_F(CliRun, TheExampleShopPlanIsClean) {
  const TCliRun run = RunCli({"run", "--lint", std::string(QUORVEL_EXAMPLES) + "/shop.plan.yaml"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
}

TEST_F(CliRun, AWrongPlanIsListedProblemByProblemAndNothingIsSent) {
  TEmulator& printer = Printer("printer");
  const std::string plan = Plan("bad.plan.yaml",
                                "terminal: demo.qvl\n"
                                "steps:\n"
                                "  - send: Sales/Open receit\n"
                                "  - send: Sales/Sell item\n"
                                "    fields: {Price: abc, Tax rate: 7, Colour: red}\n"
                                "    expect: {fiscal: {has: [Receipt opened]}, answer: {Totl: 1}}\n"
                                "  - name: ${nobody}\n    send: Sales/Close receipt\n    deadline: soon\n");
  const std::vector<std::string> problems = {
      plan + ":3:11: unknown command \"Sales/Open receit\" in " + InFolder("demo.qvl"),
      plan + ":5:21: field \"Price\" refuses \"abc\": digits and at most one \".\" or \",\"",
      plan + ":5:36: field \"Tax rate\" refuses \"7\": one of its list items only",
      plan + ":5:39: no field \"Colour\" in command Sales/Sell item",
      plan + ":6:29: no fixed-answer record of the fiscal word has the status text \"Receipt opened\"",
      plan + ":6:56: no field \"Totl\" among the answer fields of Sales/Sell item",
      plan + ":7:11: unknown variable ${nobody}",
      plan + ":9:15: \"deadline\" wants a duration such as 500ms, 5s or 1.5m: soon",
  };
  const TCliRun lint = RunCli({"run", "--lint", plan});
  EXPECT_EQ(lint.status, 2);
  EXPECT_EQ(lint.lines, problems);

  const TCliRun run = RunCli({"run", plan, "--port", printer.DevicePath()});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.substr(0, run.err.find('\n')), problems.front());
  EXPECT_TRUE(printer.ReceivedFrames().empty());
}

TEST_F(CliRun, APassingPlanPrintsOneLinePerStepAndTheTotals) {
  TEmulator& printer = Printer("printer");
  const TCliRun run = RunCli({"run", Plan("shop.plan.yaml", kReceiptPlan), "--port", printer.DevicePath()});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  ASSERT_EQ(run.lines.size(), 5u) << run.out;
  EXPECT_EQ(Matching(run.lines, R"(step \d passed: (Open|Sell 1 \[i=1\]|Sell 2 \[i=2\]|Close \$\{receipt\}) \(\d+\.\d ms\))").size(), 4u)
      << run.out;
  EXPECT_EQ(run.lines.back(), "4 passed, 0 failed, 0 skipped");
  EXPECT_EQ(run.err, "");  // no progress line: standard error is not a terminal
}

// On a terminal, standard error shows the progress: one line for both printers (steps
// done of all, rate, failures, time left), drawn in place, taken back before each step
// line that shares the terminal and at the end. On a file or a pipe: nothing of it.
TEST_F(CliRun, OnATerminalStandardErrorShowsTheProgressAndElsewhereNothing) {
  enum class TErrors { Terminal, File, Pipe };
  struct TCase {
    const char* name;
    TErrors errors;
    bool linesOnErrors;  // a report on standard output: the step lines share standard error
  };
  const TCase cases[] = {{"a terminal", TErrors::Terminal, false},
                         {"a terminal with the step lines", TErrors::Terminal, true},
                         {"a file", TErrors::File, false},
                         {"a pipe", TErrors::Pipe, true}};
  const std::string plan = Plan("shop.plan.yaml", kReceiptPlan);
  int number = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    ++number;
    TEmulator& a = Printer("a" + std::to_string(number));
    TEmulator& b = Printer("b" + std::to_string(number));
    int reader = -1, writer = -1;
    const std::string errPath = InFolder("err" + std::to_string(number));
    if (c.errors == TErrors::Terminal) {
      termios raw{};
      ::cfmakeraw(&raw);
      ASSERT_EQ(::openpty(&reader, &writer, nullptr, &raw, nullptr), 0);
    } else if (c.errors == TErrors::Pipe) {
      int ends[2];
      ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
      reader = ends[0];
      writer = ends[1];
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string outPath = InFolder("out" + std::to_string(number));
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (writer >= 0)
      posix_spawn_file_actions_adddup2(&actions, writer, 2);
    else
      posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> args = {QUORVEL_CLI_PATH, "run", plan, "--port", "a=" + a.DevicePath(),
                                     "--port", "b=" + b.DevicePath()};
    if (c.linesOnErrors) args.insert(args.end(), {"--tap", "-"});
    std::vector<char*> argv = quorvel::clitest::PointersTo(args);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, QUORVEL_CLI_PATH, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    std::string err;
    if (writer >= 0) {
      ::close(writer);  // the program holds the only writer: its end ends the reading (EIO on a terminal)
      char buffer[4096];
      for (ssize_t got; (got = ::read(reader, buffer, sizeof buffer)) > 0;) err.append(buffer, static_cast<std::size_t>(got));
      ::close(reader);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << err;
    if (c.errors == TErrors::File) err = quorvel::clitest::ReadFile(errPath);
    const std::string out = quorvel::clitest::ReadFile(outPath);
    EXPECT_EQ(out.find(" steps, "), std::string::npos) << "no progress on standard output";
    if (c.errors != TErrors::Terminal) {
      EXPECT_EQ(err.find(" steps, "), std::string::npos) << err;
      EXPECT_EQ(err.find('\r'), std::string::npos) << err;
      EXPECT_EQ(err.find('\033'), std::string::npos) << err;
      continue;
    }
    // The first step drawn at once, both printers in its line, the one that finished a
    // step with the time it has left.
    EXPECT_TRUE(std::regex_search(
        err, std::regex(R"(\[a\] [0-4]/4 steps, [0-9.]+/s, 0 failed(, \d+:\d\d left)? \| \[b\] [0-4]/4 steps, [0-9.]+/s, 0 failed)")))
        << err;
    EXPECT_TRUE(std::regex_search(err, std::regex(R"(1/4 steps, [0-9.]+/s, 0 failed, \d+:\d\d left)"))) << err;
    ASSERT_GE(err.size(), 4u);
    if (c.linesOnErrors)
      EXPECT_TRUE(err.ends_with("8 passed, 0 failed, 0 skipped\n")) << "nothing drawn after the totals: " << err;
    else
      EXPECT_EQ(err.substr(err.size() - 4), "\r\033[K") << "the line is gone at the end";
    // Every line that shares the terminal starts on a line of its own: the progress was
    // taken back first.
    if (c.linesOnErrors) {
      const auto totals = err.find("8 passed, 0 failed, 0 skipped\n");
      ASSERT_NE(totals, std::string::npos) << err;
      EXPECT_TRUE(err[totals - 1] == '\n' || err.compare(totals - 3, 3, "\033[K") == 0) << err;
      std::size_t lines = 0;
      for (std::size_t at = err.find("] step "); at != std::string::npos; at = err.find("] step ", at + 1)) {
        const std::size_t start = err.rfind('[', at);
        ++lines;
        EXPECT_TRUE(start == 0 || err[start - 1] == '\n' || err.compare(start - 3, 3, "\033[K") == 0)
            << err.substr(start > 40 ? start - 40 : 0, 80);
      }
      EXPECT_EQ(lines, 8u) << err;
    }
  }
}

TEST_F(CliRun, AFailingStepShowsTheAnswerAndTheFramesSkipsTheRestAndRunsTheTeardown) {
  TEmulator& printer = Printer("printer");
  printer.SetHostReplyFor("B", HostAnswer({"000", "000"}, 0, 1));  // no receipt open
  const TCliRun run = RunCli({"run", Plan("shop.plan.yaml", kReceiptPlan), "--port", printer.DevicePath()});
  EXPECT_EQ(run.status, 1);
  ASSERT_GE(run.lines.size(), 4u) << run.out;
  EXPECT_EQ(run.lines[1],
            "step 2 FAILED: Sell 1 [i=1]: return code: expected 0 (Command accepted), got 1 (Command not valid in this state)");
  EXPECT_TRUE(run.Has("  final printer=0000 fiscal=0000 return=0001")) << run.out;
  EXPECT_TRUE(run.Has("  panel fiscal 2 color=00808080 No receipt open")) << run.out;
  EXPECT_TRUE(run.Has("  returncode 1 Command not valid in this state")) << run.out;
  EXPECT_TRUE(run.Has("  answer Item total=0.00")) << run.out;
  EXPECT_EQ(Matching(run.lines, "  write .*").size(), 2u) << run.out;  // the command and our ACK
  EXPECT_EQ(Matching(run.lines, "  read 02 .*").size(), 1u) << run.out;
  EXPECT_TRUE(run.Has("step 3 skipped: Sell 2 [i=2]: an earlier step failed")) << run.out;
  EXPECT_EQ(Matching(run.lines, R"(step 4 passed: Close \$\{receipt\} \(.*\))").size(), 1u) << run.out;
  EXPECT_EQ(run.lines.back(), "2 passed, 1 failed, 1 skipped");

  const TCliRun all = RunCli({"run", InFolder("shop.plan.yaml"), "--port", printer.DevicePath(), "--keep-going"});
  EXPECT_EQ(all.status, 1);
  EXPECT_EQ(all.lines.back(), "2 passed, 2 failed, 0 skipped");
}

TEST_F(CliRun, VariablesFromTheCommandLineAndFlakyStepsInTheTotals) {
  TEmulator& printer = Printer("printer");
  printer.QueueHostReply(HostAnswer({}, 0, 1));
  const std::string plan = Plan("p.plan.yaml",
                                "terminal: demo.qvl\nvariables: {code: 5}\nsteps:\n"
                                "  - name: Status ${code}\n    send: Information/Printer status\n"
                                "    retry: {times: 2, every: 10ms}\n    expect: {return code: \"${code}\"}\n");
  // A return code is a number the reader checks; a variable in it is refused there.
  const TCliRun refused = RunCli({"run", plan, "--port", printer.DevicePath()});
  EXPECT_EQ(refused.status, 2);

  Plan("p.plan.yaml",
       "terminal: demo.qvl\nvariables: {code: \"5\"}\nsteps:\n"
       "  - name: Status ${code}\n    send: Information/Printer status\n"
       "    retry: {times: 2, every: 10ms}\n    expect: {return code: 0}\n");
  const TCliRun run = RunCli({"run", plan, "--port", printer.DevicePath(), "--var", "code=0"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  ASSERT_EQ(run.lines.size(), 2u) << run.out;
  EXPECT_EQ(Matching(run.lines, R"(step 1 passed: Status 0 \(\d+\.\d ms, flaky: passed at try 2\))").size(), 1u) << run.out;
  EXPECT_EQ(run.lines.back(), "1 passed, 0 failed, 0 skipped, 1 flaky");
}

TEST_F(CliRun, SeveralPortsRunThePlanOnEachAtTheSameTime) {
  TEmulator& first = Printer("first");
  TEmulator& second = Printer("second");
  second.SetHostReplyFor("B", HostAnswer({"000", "000"}, 0, 1));
  const TCliRun run = RunCli({"run", Plan("shop.plan.yaml", kReceiptPlan), "--port", InFolder("first"), "--port",
                              InFolder("second"), "--junit", InFolder("junit.xml")});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  const std::string a = "[" + InFolder("first") + "] ", b = "[" + InFolder("second") + "] ";
  EXPECT_EQ(Matching(run.lines, std::regex_replace(a, std::regex(R"([\[\]/.\-])"), R"(\$&)") + R"(step \d passed: .*)").size(), 4u)
      << run.out;
  EXPECT_TRUE(run.Has(b + "step 2 FAILED: Sell 1 [i=1]: return code: expected 0 (Command accepted), got 1 (Command not valid "
                          "in this state)"))
      << run.out;
  EXPECT_TRUE(run.Has(b + "  returncode 1 Command not valid in this state")) << run.out;
  // Every line is whole: a prefix, then the line of one port.
  for (std::size_t i = 0; i + 1 < run.lines.size(); ++i)
    EXPECT_TRUE(run.lines[i].starts_with(a) || run.lines[i].starts_with(b)) << run.lines[i];
  EXPECT_EQ(run.lines.back(), "6 passed, 1 failed, 1 skipped");
  EXPECT_EQ(first.ReceivedFrames().size(), 4u);
  EXPECT_EQ(second.ReceivedFrames().size(), 3u);
  EXPECT_TRUE(fs::exists(folder / "junit.xml"));
}

TEST_F(CliRun, APortThatCannotBeOpenedOrIsLostEndsWithStatusThree) {
  const TCliRun missing = RunCli({"run", Plan("shop.plan.yaml", kReceiptPlan), "--port", InFolder("none")});
  EXPECT_EQ(missing.status, 3);
  ASSERT_FALSE(missing.lines.empty());
  EXPECT_EQ(missing.lines.front().rfind("step 1 FAILED: Open: cannot open " + InFolder("none") + ": ", 0), 0u) << missing.out;
  EXPECT_EQ(missing.lines.back(), "0 passed, 1 failed, 3 skipped");

  TEmulator& printer = Printer("printer");
  THostReply hangUp;
  hangUp.hangUpMidAnswer = true;
  printer.SetHostReplyFor("B", hangUp);
  const TCliRun lost = RunCli({"run", InFolder("shop.plan.yaml"), "--port", printer.DevicePath()});
  EXPECT_EQ(lost.status, 3) << lost.out;
  EXPECT_TRUE(lost.Has("step 4 skipped: Close ${receipt}: the port was lost")) << lost.out;
  EXPECT_EQ(lost.lines.back(), "1 passed, 1 failed, 2 skipped");
}

// One port of a run that cannot have its thread or its descriptor fails alone, with
// the reason; the other port's plan runs whole, the reports hold both, the status is 3.
TEST_F(CliRun, APortWithoutAThreadOrADescriptorFailsAloneAndTheRunGoesOn) {
  TEmulator& first = Printer("first");
  TEmulator& second = Printer("second");
  Plan("shop.plan.yaml", kReceiptPlan);
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  struct TCase {
    const char* name;
    std::string fault;
    const char* reason;
  };
  // The threads run starts: the signal watch's, the TAP report's writer, then one per
  // port after the first.
  const TCase cases[] = {
      {"the second port's thread", "QUORVEL_FAIL_THREAD=3",
       "no thread could be started for it (Resource temporarily unavailable)"},
      {"the second port's device", "QUORVEL_FAIL_OPEN=" + InFolder("second"), "Too many open files"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(folder / "junit.xml");
    fs::remove(folder / "run.tap");
    const TCliRun run = RunCli({"run", InFolder("shop.plan.yaml"), "--port", InFolder("first"), "--port",
                                InFolder("second"), "--junit", InFolder("junit.xml"), "--tap", InFolder("run.tap")},
                               {std::string("LD_PRELOAD=") + QUORVEL_RESOURCE_FAULTS, c.fault,
                                std::string("ASAN_OPTIONS=") + (sanitizer ? sanitizer : "") +
                                    ":verify_asan_link_order=0"});
    EXPECT_EQ(run.status, 3) << run.out << run.err;
    const std::string a = "[" + InFolder("first") + "] ", b = "[" + InFolder("second") + "] ";
    EXPECT_EQ(Matching(run.lines, std::regex_replace(a, std::regex(R"([\[\].])"), R"(\$&)") + R"(step \d passed: .*)").size(), 4u) << run.out;
    EXPECT_TRUE(run.Has(b + "step 1 FAILED: Open: cannot open " + InFolder("second") + ": " + c.reason)) << run.out;
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.back(), "4 passed, 1 failed, 3 skipped");
    EXPECT_NE(quorvel::clitest::ReadFile(folder / "junit.xml").find(c.reason), std::string::npos);
    EXPECT_NE(quorvel::clitest::ReadFile(folder / "run.tap").find("not ok"), std::string::npos);
  }
  EXPECT_EQ(first.ReceivedFrames().size(), 8u);
  EXPECT_EQ(second.ReceivedFrames().size(), 0u);
}

TEST_F(CliRun, SigintCancelsTheExchangeRunsTheTeardownWritesTheReportsAndExits130) {
  TEmulator& printer = Printer("printer");
  THostReply silent;
  silent.silent = true;
  printer.SetHostReplyFor("B", silent);
  const std::string plan = Plan("shop.plan.yaml", kReceiptPlan);
  const std::string outPath = InFolder("out"), errPath = InFolder("err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> args = {QUORVEL_CLI_PATH, "run", plan, "--port", printer.DevicePath(), "--junit",
                                   InFolder("junit.xml"), "--json", InFolder("run.json")};
  std::vector<char*> argv = quorvel::clitest::PointersTo(args);
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, QUORVEL_CLI_PATH, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_TRUE(printer.WaitForFrames(2, 10000));  // Open receipt, then Sell item waits for an answer
  ::kill(pid, SIGINT);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  const std::string out = quorvel::clitest::ReadFile(outPath);
  EXPECT_TRUE(std::regex_search(out, std::regex(R"(\nstep 2 interrupted: Sell 1 \[i=1\] \(\d+\.\d ms\)\n)"))) << out;
  EXPECT_NE(out.find("step 3 skipped: Sell 2 [i=2]: interrupted\n"), std::string::npos) << out;
  EXPECT_TRUE(std::regex_search(out, std::regex(R"(\nstep 4 passed: Close \$\{receipt\} \(\d+\.\d ms\)\n)"))) << out;
  EXPECT_NE(out.find("2 passed, 0 failed, 1 skipped, 1 interrupted\n"), std::string::npos) << out;
  EXPECT_EQ(printer.ReceivedFrames().size(), 3u);  // the teardown's command went out
  EXPECT_EQ(quorvel::clitest::ReadFile(folder / "junit.xml").rfind("<?xml", 0), 0u);
  EXPECT_EQ(quorvel::clitest::ReadFile(folder / "run.json").rfind("{", 0), 0u);
}

// quorvel-cli running in the background: standard output through a pipe the test reads
// line by line, standard error to a file.
class TBackgroundRun {
 public:
  TBackgroundRun(std::vector<std::string> args, const fs::path& folder, std::size_t pipeSize = 65536)
      : errPath_((folder / "background-err").string()) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    ::fcntl(out[0], F_SETPIPE_SZ, static_cast<int>(pipeSize));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    args.insert(args.begin(), QUORVEL_CLI_PATH);
    std::vector<char*> argv = quorvel::clitest::PointersTo(args);
    if (::posix_spawn(&pid_, QUORVEL_CLI_PATH, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
  }
  ~TBackgroundRun() {
    if (pid_ > 0 && running_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    CloseOutput();
  }

  bool Started() const { return pid_ > 0; }
  void Signal(int signal) const { ::kill(pid_, signal); }
  void CloseOutput() {
    if (out_ >= 0) ::close(out_);
    out_ = -1;
  }

  // Reads standard output until a whole line for which `wanted` is true (true), its
  // end or the time-out (false).
  bool ReadUntilLine(const std::function<bool(const std::string&)>& wanted, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (std::size_t lineStart = Output.size();;) {
      for (std::size_t at; (at = Output.find('\n', lineStart)) != std::string::npos; lineStart = at + 1)
        if (wanted(Output.substr(lineStart, at - lineStart))) return true;
      if (!ReadSome(end)) return false;
    }
  }

  // Reads the rest of standard output and waits for the exit, at most `timeoutMs`:
  // the exit status; -1 when it was ended by a signal or did not exit in time (it is
  // killed then).
  int Finish(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out_ >= 0 && ReadSome(end)) {
    }
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        running_ = false;
        return -1;
      }
      ::usleep(10'000);
    }
    running_ = false;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string Errors() const { return quorvel::clitest::ReadFile(errPath_); }

  std::string Output;  // standard output read so far

 private:
  // One read of standard output into Output; false at its end or at `end`.
  bool ReadSome(std::chrono::steady_clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd ready{out_, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[4096];
    const ssize_t got = ::read(out_, buffer, sizeof buffer);
    if (got <= 0) return false;
    Output.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  std::string errPath_;
  pid_t pid_ = -1;
  int out_ = -1;
  bool running_ = true;
};

// A plan whose repeated step fails with its answer and frames: a TAP report of many
// kilobytes, longer than a small pipe holds.
const char kLongReportPlan[] =
    "terminal: demo.qvl\n"
    "steps:\n"
    "  - name: Open\n    send: Sales/Open receipt\n"
    "    capture: {receipt: Receipt number}\n"
    "  - name: Sell ${i}\n    send: Sales/Sell item\n    repeat: 40\n    expect: {return code: 1}\n"
    "teardown:\n  - name: Close ${receipt}\n    send: Sales/Close receipt\n";

// SIGINT, SIGTERM and SIGHUP while a step waits for its answer and while the reports
// are being written: the exchange is cancelled, the teardown runs, every report is
// written whole, nothing temporary stays, and the status is 130 (the run's own when
// the signal came after the last step).
TEST_F(CliRun, SignalsAtAnyMomentEndTheRunWithTeardownAndEveryReport) {
  struct Case {
    int signal;
    const char* name;
    bool whileWritingReports;
  };
  const Case cases[] = {{SIGINT, "SIGINT", false}, {SIGTERM, "SIGTERM", false}, {SIGHUP, "SIGHUP", false},
                        {SIGINT, "SIGINT", true},  {SIGTERM, "SIGTERM", true},  {SIGHUP, "SIGHUP", true}};
  const std::string plan = Plan("long.plan.yaml", kLongReportPlan);
  int number = 0;
  for (const Case& c : cases) {
    const std::string what = std::string(c.name) + (c.whileWritingReports ? " while writing the reports" : " during a step");
    TEmulator& printer = Printer("printer" + std::to_string(++number));
    if (!c.whileWritingReports) {
      THostReply silent;
      silent.silent = true;
      printer.SetHostReplyFor("B", silent);
    }
    const fs::path reports = folder / ("reports" + std::to_string(number));
    fs::create_directory(reports);
    // Standard output through one page: the TAP report, written as the steps finish, waits
    // for the test.
    TBackgroundRun run({"run", plan, "--port", printer.DevicePath(), "--keep-going", "--junit",
                        (reports / "junit.xml").string(), "--json", (reports / "run.json").string(), "--html",
                        (reports / "run.html").string(), "--tap", "-"},
                       folder, 4096);
    ASSERT_TRUE(run.Started());
    if (c.whileWritingReports) {
      // Standard output holds the TAP report alone; its plan line comes after the last
      // step, just before the other reports are put in place.
      const auto tapEnds = [](const std::string& line) { return line.starts_with("1.."); };
      ASSERT_TRUE(run.ReadUntilLine(tapEnds, 30000)) << what << "\n" << run.Output;
    } else {
      ASSERT_TRUE(printer.WaitForFrames(2, 10000)) << what;  // Open, then Sell waits for an answer
    }
    run.Signal(c.signal);
    // Once the reports are being written every step is over: the signal stops nothing, and
    // the status is the run's own (its sales expect a refusal the printer does not give).
    EXPECT_EQ(run.Finish(30000), c.whileWritingReports ? 1 : 130) << what << "\n" << run.Output << run.Errors();
    EXPECT_EQ(printer.ReceivedFrames().back().substr(2, 1), "E") << what << ": the teardown's command went out";
    EXPECT_EQ(run.Output.rfind("TAP version 13\n", 0), 0u) << what;
    EXPECT_NE(run.Output.find("\n1..42\n"), std::string::npos) << what;
    EXPECT_EQ(quorvel::clitest::ReadFile(reports / "junit.xml").rfind("<?xml", 0), 0u) << what;
    EXPECT_EQ(quorvel::clitest::ReadFile(reports / "run.json").rfind("{", 0), 0u) << what;
    EXPECT_NE(quorvel::clitest::ReadFile(reports / "run.html").find("</html>"), std::string::npos) << what;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(reports)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"junit.xml", "run.html", "run.json"})) << what;
  }
}

// SIGKILL (a power cut, the OOM killer, a CI time-out) at three moments: while the
// second step waits for its answer, while the teardown waits for its answer, and once
// the totals are out (while the reports are put in place). The TAP file and the event
// stream hold every step that finished, in whole lines; the JUnit and JSON files are
// whole or absent, never torn.
TEST_F(CliRun, AKilledRunLeavesEveryFinishedStepInWholeLinesAndNoTornReport) {
  struct Case {
    const char* moment;
    const char* silentCommand;  // the printer never answers it ("": it answers all)
    std::size_t frames;         // the frames sent when the run is killed
    std::size_t finished;       // the steps finished by then
  };
  const Case cases[] = {{"during the second step", "B", 2, 1},
                        {"during the teardown", "E", 42, 41},
                        {"after the totals", "", 0, 42}};
  const std::string plan = Plan("long.plan.yaml", kLongReportPlan);
  int number = 0;
  for (const Case& c : cases) {
    TEmulator& printer = Printer("killed" + std::to_string(++number));
    if (*c.silentCommand) {
      THostReply silent;
      silent.silent = true;
      printer.SetHostReplyFor(c.silentCommand, silent);
    }
    const fs::path reports = folder / ("killed-reports" + std::to_string(number));
    fs::create_directory(reports);
    TBackgroundRun run({"run", plan, "--port", printer.DevicePath(), "--keep-going", "--tap",
                        (reports / "run.tap").string(), "--events", (reports / "events.jsonl").string(),
                        "--events-exchanges", "--junit", (reports / "junit.xml").string(), "--json",
                        (reports / "run.json").string()},
                       folder);
    ASSERT_TRUE(run.Started());
    if (c.frames > 0) {
      ASSERT_TRUE(printer.WaitForFrames(c.frames, 30000)) << c.moment;
    } else {
      const auto totals = [](const std::string& line) { return line.find(" passed, ") != std::string::npos; };
      ASSERT_TRUE(run.ReadUntilLine(totals, 30000)) << c.moment << "\n" << run.Output;
    }
    run.Signal(SIGKILL);
    EXPECT_EQ(run.Finish(30000), -1) << c.moment;

    const std::string tap = quorvel::clitest::ReadFile(reports / "run.tap");
    ASSERT_FALSE(tap.empty()) << c.moment;
    EXPECT_EQ(tap.back(), '\n') << c.moment;
    EXPECT_EQ(tap.rfind("TAP version 13\n", 0), 0u) << c.moment;
    std::istringstream tapLines(tap);
    std::size_t points = 0;
    for (std::string line; std::getline(tapLines, line);)
      points += std::regex_match(line, std::regex(R"((not )?ok \d+ - .*)")) ? 1 : 0;
    EXPECT_GE(points, c.finished) << c.moment << "\n" << tap;

    const std::string events = quorvel::clitest::ReadFile(reports / "events.jsonl");
    ASSERT_FALSE(events.empty()) << c.moment;
    EXPECT_EQ(events.back(), '\n') << c.moment;
    std::istringstream eventLines(events);
    std::size_t steps = 0;
    for (std::string line; std::getline(eventLines, line);) {
      EXPECT_TRUE(line.starts_with("{\"event\":") && line.ends_with("}")) << c.moment << ": " << line;
      steps += line.starts_with("{\"event\":\"step\"") ? 1 : 0;
    }
    EXPECT_GE(steps, c.finished) << c.moment;

    for (const auto& [name, begins, ends] : {std::tuple{"junit.xml", "<?xml", "</testsuites>\n"},
                                            std::tuple{"run.json", "{\"format\"", "]}\n"}}) {
      if (!fs::exists(reports / name)) continue;
      const std::string text = quorvel::clitest::ReadFile(reports / name);
      EXPECT_TRUE(text.starts_with(begins) && text.ends_with(ends)) << c.moment << ": " << name << " is torn";
    }
    if (c.frames > 0) {
      EXPECT_FALSE(fs::exists(reports / "junit.xml")) << c.moment << ": put in place only at the end";
    }
  }
}

// A reader that goes away (| head -2) ends the printing, not the run: every step and the
// teardown go out, the reports are written and the status is the run's own. A file-size
// limit (ulimit -f) is a write error: the teardown runs, the reports that can be written
// are written, and the status is 1 with "the disk refused it".
TEST_F(CliRun, AClosedOutputEndsThePrintingAndAFileSizeLimitIsAWriteError) {
  const std::string plan = Plan("long.plan.yaml", kLongReportPlan);
  {
    TEmulator& printer = Printer("closed");
    TBackgroundRun run({"run", plan, "--port", printer.DevicePath(), "--keep-going", "--junit", InFolder("closed.xml")},
                       folder);
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.ReadUntilLine([](const std::string& line) { return line.starts_with("step 3 FAILED: "); }, 30000))
        << run.Output;
    run.CloseOutput();
    EXPECT_EQ(run.Finish(60000), 1) << "the run's own status: its steps failed\n" << run.Errors();
    EXPECT_EQ(printer.ReceivedFrames().back().substr(2, 1), "E") << "the teardown's command went out";
    EXPECT_EQ(printer.ReceivedFrames().size(), 42u) << "every step ran";
    EXPECT_EQ(run.Errors().find("cannot write the step lines"), std::string::npos) << run.Errors();
    EXPECT_NE(quorvel::clitest::ReadFile(folder / "closed.xml").find("</testsuites>"), std::string::npos);
  }
  {
    TEmulator& printer = Printer("limited");
    const fs::path reports = folder / "limited-reports";
    fs::create_directory(reports);
    // 4 KiB: the step lines and the JUnit report fit, the HTML report with its pictures does not.
    const TCliRun run =
        RunCli({"run", Plan("shop.plan.yaml", kReceiptPlan), "--port", printer.DevicePath(), "--junit",
                (reports / "junit.xml").string(), "--html", (reports / "run.html").string()},
               {}, {"prlimit", "--fsize=4096", "--"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, "quorvel-cli: cannot write the HTML report to " + (reports / "run.html").string() +
                           ": the disk refused it (File too large)\n");
    EXPECT_EQ(printer.ReceivedFrames().back().substr(2, 1), "E");
    EXPECT_EQ(quorvel::clitest::ReadFile(reports / "junit.xml").rfind("<?xml", 0), 0u);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(reports)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"junit.xml"}) << "no temporary report stays";
  }
}

// Plans that would block the reading, fan out without end or repeat one problem
// endlessly: --lint answers at once (each run bounded by `timeout`) with the reason.
TEST_F(CliRun, HostilePlansAreRefusedAtOnceWithTheirReason) {
  ASSERT_EQ(::mkfifo(InFolder("pipe").c_str(), 0600), 0);
  for (int i = 0; i <= 21; ++i)
    std::ofstream(folder / ("fan" + std::to_string(i) + ".yaml"))
        << (i == 21 ? "- send: Sales/Open receipt\n"
                    : "- include: fan" + std::to_string(i + 1) + ".yaml\n- include: fan" + std::to_string(i + 1) +
                          ".yaml\n");
  std::string repeated = "terminal: demo.qvl\nsteps:\n";
  for (int i = 0; i < 300; ++i) repeated += "  - send: Sales/No such command\n";
  std::string aliases = "terminal: demo.qvl\nsteps:\n  - &s {send: Sales/No such command}\n";
  for (int i = 0; i < 500000; ++i) aliases += "  - *s\n";
  struct Case {
    const char* what;
    std::string plan;  // the plan's text; empty: the FIFO itself is the plan
    std::string problem;
  };
  const Case cases[] = {
      {"the plan is a FIFO", "", InFolder("pipe") + ": cannot read the plan: it is a FIFO"},
      {"an include is a FIFO", "terminal: demo.qvl\nsteps:\n  - include: pipe\n",
       ":3:14: cannot include \"pipe\": it is a FIFO"},
      {"a foreach file is a FIFO", "terminal: demo.qvl\nsteps:\n  - send: Sales/Open receipt\n    foreach: pipe\n",
       ":4:14: cannot read the foreach file \"pipe\": it is a FIFO"},
      {"the terminal file is a FIFO", "terminal: pipe\nsteps:\n  - send: Sales/Open receipt\n",
       ":1:11: cannot read the terminal file " + InFolder("pipe") + ": it is a FIFO"},
      {"includes that fan out", "terminal: demo.qvl\nsteps:\n  - include: fan0.yaml\n",
       "includes are read: do includes include the same files again and again?"},
      {"one problem three hundred times", repeated, "(and 299 more like it)"},
      {"half a million aliases to one wrong step", aliases, "demo.qvl (and 199999 more like it)"},
      {"lists nested a hundred thousand deep",
       "terminal: demo.qvl\nsteps: " + std::string(100000, '[') + std::string(100000, ']') + "\n",
       "bad YAML: nested too deeply"},
  };
  for (const Case& c : cases) {
    const std::string plan = c.plan.empty() ? InFolder("pipe") : Plan("hostile.plan.yaml", c.plan);
    const TCliRun run = RunCli({"run", "--lint", plan}, {}, {"timeout", "60"});
    EXPECT_EQ(run.status, 2) << c.what << ": " << run.out << run.err;
    ASSERT_FALSE(run.lines.empty()) << c.what;
    EXPECT_NE(run.out.find(c.problem), std::string::npos) << c.what << ": " << run.out.substr(0, 500);
    EXPECT_LT(run.lines.size(), 5u) << c.what;
  }
}

// Plans that would crash the reader or take gigabytes: an include chain thousands deep,
// a large anchor used again and again, includes that multiply each other. --lint refuses
// each with its reason, in little memory, before it expands them.
TEST_F(CliRun, PlansThatWouldCrashOrBalloonAreRefusedBeforeTheyExpand) {
  // chainN.yaml includes chainN+1.yaml; the last one holds a step.
  const auto chain = [this](const std::string& stem, int length) {
    for (int i = 1; i <= length; ++i)
      Plan(stem + std::to_string(i) + ".yaml",
           i == length ? "- send: Sales/Open receipt\n" : "- include: " + stem + std::to_string(i + 1) + ".yaml\n");
  };
  chain("long", 3000);
  chain("deep", 64);
  // fanN.yaml has `steps` steps and includes fanN+1.yaml twice.
  const auto fan = [this](const std::string& stem, int files, int steps) {
    for (int i = 1; i <= files; ++i) {
      std::string text;
      for (int s = 0; s < steps; ++s) text += "- send: Sales/Open receipt\n";
      if (i < files)
        for (int twice = 0; twice < 2; ++twice) text += "- include: " + stem + std::to_string(i + 1) + ".yaml\n";
      Plan(stem + std::to_string(i) + ".yaml", text);
    }
  };
  fan("wide", 30, 50);  // 2^30 includes
  fan("many", 12, 100);  // 4,095 includes, 409,500 steps
  std::string anchors = "terminal: demo.qvl\nsteps:\n  - name: &big " + std::string(1 << 20, 'x') +
                        "\n    send: Sales/Open receipt\n    expect: {answer: {Receipt number: *big}}\n";
  for (int i = 1; i < 5000; ++i)
    anchors += "  - {name: *big, send: Sales/Open receipt, expect: {answer: {Receipt number: *big}}}\n";
  const auto including = [](const std::string& file) { return "terminal: demo.qvl\nsteps:\n  - include: " + file + "\n"; };
  struct Case {
    const char* what;
    std::string plan;
    int status;
    std::string problem;  // a part of the first line; "" for none
  };
  const Case cases[] = {
      {"an include chain 3000 files long", including("long1.yaml"), 2,
       "long64.yaml:1:12: includes nest more than 64 deep: \"long65.yaml\" is not read"},
      {"an include chain 64 files long", including("deep1.yaml"), 0, ""},
      {"a 1 MiB anchor in 5000 steps", anchors, 2,
       "the plan's texts come to more than 64 MiB with its includes, foreach files and each use of its anchors"},
      {"30 files each including the next twice", including("wide1.yaml"), 2,
       "hostile.plan.yaml:3:14: more than 10000 includes are read"},
      {"12 files of 100 steps each including the next twice", including("many1.yaml"), 2,
       "hostile.plan.yaml:3:14: the plan has more than 200000 steps with its includes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TCliRun run = RunCli({"run", "--lint", Plan("hostile.plan.yaml", c.plan)}, {}, {"timeout", "120"});
    EXPECT_EQ(run.status, c.status) << run.out.substr(0, 500) << run.err.substr(0, 500);
    if (!c.problem.empty()) {
      EXPECT_NE(run.out.find(c.problem), std::string::npos) << run.out.substr(0, 500);
    }
    if (quorvel::clitest::kPeakMemoryMeaningful) {
      EXPECT_LT(run.peakKiB, 160 * 1024) << run.peakKiB << " KiB";
    }
    std::printf("%s: %ld KiB at most, %.0f ms\n", c.what, run.peakKiB, run.ms);
  }
}

TEST_F(CliRun, ReportsAreWrittenWholeAndAFolderIsRefusedBeforeAnythingIsSent) {
  TEmulator& printer = Printer("printer");
  const std::string plan = Plan("shop.plan.yaml", kReceiptPlan);
  fs::create_directory(folder / "taken");
  const TCliRun refused = RunCli({"run", plan, "--port", printer.DevicePath(), "--html", InFolder("taken")});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, "quorvel-cli: cannot write the HTML report to " + InFolder("taken") + ": it is a folder\n");
  EXPECT_TRUE(printer.ReceivedFrames().empty());
  const TCliRun noFolder = RunCli({"run", plan, "--port", printer.DevicePath(), "--json", InFolder("no/run.json")});
  EXPECT_EQ(noFolder.status, 2);
  EXPECT_EQ(noFolder.err, "quorvel-cli: cannot write the JSON report to " + InFolder("no/run.json") +
                              ": there is no folder " + InFolder("no") + "\n");
  std::ofstream(folder / "kept.xml") << "keep me";
  fs::permissions(folder / "kept.xml", fs::perms::owner_read);
  const TCliRun readOnly = RunCli({"run", plan, "--port", printer.DevicePath(), "--junit", InFolder("kept.xml")});
  EXPECT_EQ(readOnly.status, 2);
  EXPECT_EQ(readOnly.err, "quorvel-cli: cannot write the JUnit report to " + InFolder("kept.xml") + ": it is read-only\n");
  EXPECT_EQ(quorvel::clitest::ReadFile(folder / "kept.xml"), "keep me");
  const quorvel::testing::TReadOnlyFolder readOnlyFolder({});
  if (readOnlyFolder.Available()) {
    const std::string report = readOnlyFolder.File("run.json");
    const TCliRun refusedFolder = RunCli({"run", plan, "--port", printer.DevicePath(), "--json", report});
    EXPECT_EQ(refusedFolder.status, 2);
    EXPECT_EQ(refusedFolder.err, "quorvel-cli: cannot write the JSON report to " + report + ": the folder " +
                                     fs::path(report).parent_path().string() + " is read-only\n");
  }

  const TCliRun run = RunCli({"run", plan, "--port", printer.DevicePath(), "--junit", InFolder("j.xml"), "--tap", "-",
                              "--json", InFolder("r.json"), "--html", InFolder("r.html")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(quorvel::clitest::ReadFile(folder / "j.xml").rfind("<?xml", 0), 0u);
  EXPECT_EQ(quorvel::clitest::ReadFile(folder / "r.json").rfind("{", 0), 0u);
  EXPECT_NE(quorvel::clitest::ReadFile(folder / "r.html").find("<html"), std::string::npos);
  EXPECT_EQ(run.out.rfind("TAP version 13\n", 0), 0u) << run.out;
  // Only the reports are left in the folder: no temporary file stayed behind.
  for (const auto& entry : fs::directory_iterator(folder))
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
}

TEST_F(CliRun, CommandLineMistakesAreRefusedWithStatusTwo) {
  const TCliRun noPlan = RunCli({"run"});
  EXPECT_EQ(noPlan.status, 2);
  EXPECT_EQ(noPlan.err.substr(0, noPlan.err.find('\n')), "a PLAN is required");
  const TCliRun badVar = RunCli({"run", "p.yaml", "--var", "novalue"});
  EXPECT_EQ(badVar.status, 2);
  EXPECT_EQ(badVar.err.substr(0, badVar.err.find('\n')), "--var wants NAME=VALUE: novalue");
  const TCliRun missing = RunCli({"run", InFolder("missing.yaml")});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, InFolder("missing.yaml") + ": cannot read the plan: No such file or directory\n");
}

}  // namespace

namespace {

// A printer stuck saying "busy": the step fails at its deadline, on time and with its
// memory bounded; the report keeps the first busy times and counts every report.
TEST_F(CliRun, APrinterFloodingBusyReportsFailsTheStepAtItsDeadline) {
  TEmulator& printer = Printer("printer");
  THostReply flood;
  flood.busyFlood = true;
  printer.SetDefaultHostReply(flood);
  const std::string plan = Plan("flood.yaml",
                                "terminal: demo.qvl\ndeadline: 1500ms\n"
                                "steps:\n  - name: Status\n    send: Information/Printer status\n");
  const TCliRun run = RunCli({"run", plan, "--port", printer.DevicePath(), "--json", InFolder("run.json")});
  EXPECT_EQ(run.status, 1) << run.err;
  if (quorvel::clitest::kPeakMemoryMeaningful) {
    EXPECT_LT(run.peakKiB, 64 * 1024) << run.peakKiB << " KiB";
  }
  const std::string report = quorvel::clitest::ReadFile(folder / "run.json");
  std::smatch sent, end, count;
  ASSERT_TRUE(std::regex_search(report, sent, std::regex("\"sentMs\":([0-9.e+]+)"))) << report.substr(0, 400);
  ASSERT_TRUE(std::regex_search(report, end, std::regex("\"endMs\":([0-9.e+]+)")));
  ASSERT_TRUE(std::regex_search(report, count, std::regex("\"busyCount\":([0-9]+)")));
  const double overrun = std::stod(end[1]) - std::stod(sent[1]) - 1500;
  EXPECT_GE(overrun, 0);
  EXPECT_LT(overrun, 300) << "the deadline was overrun by " << overrun << " ms";
  EXPECT_GT(std::stoull(count[1]), 1000u);
  // The frames keep the first busy reports only.
  const std::size_t busyFrames = [&] {
    std::size_t n = 0;
    for (std::size_t at = report.find("\"hex\":\"12\""); at != std::string::npos; at = report.find("\"hex\":\"12\"", at + 1))
      ++n;
    return n;
  }();
  EXPECT_EQ(busyFrames, 1000u);
}

// ---- what the four reports say ----

// What one report says of a run as its readers take it: JUnit as a CI system does (an
// "interrupted" error, else any failure or error), TAP as a harness does (a bail-out,
// else a "not ok"), JSON by its suites' outcomes, HTML by its verdict; and how many
// tests it counts (-1: HTML, which counts by outcome only).
struct TSaid {
  std::string verdict;
  long tests = -1;
};

std::map<std::string, TSaid> ReportsSay(const fs::path& folder) {
  std::map<std::string, TSaid> said;
  pugi::xml_document junit;
  if (junit.load_file((folder / "run.xml").c_str())) {
    const pugi::xml_node root = junit.child("testsuites");
    const bool interrupted = !junit.select_nodes("//error[@type='interrupted']").empty();
    const bool failed = root.attribute("failures").as_int() + root.attribute("errors").as_int() > 0;
    said["JUnit"] = {interrupted ? "interrupted" : failed ? "failed" : "passed", root.attribute("tests").as_int()};
  }
  std::istringstream tap(quorvel::clitest::ReadFile(folder / "run.tap"));
  TSaid tapSaid{"passed", -1};
  for (std::string line; std::getline(tap, line);) {
    if (line.starts_with("1..")) tapSaid.tests = std::stol(line.substr(3));
    if (line.starts_with("not ok ") && tapSaid.verdict == "passed") tapSaid.verdict = "failed";
    if (line.starts_with("Bail out!")) tapSaid.verdict = "interrupted";
  }
  said["TAP"] = tapSaid;
  const nlohmann::json json = nlohmann::json::parse(quorvel::clitest::ReadFile(folder / "run.json"), nullptr, false);
  if (!json.is_discarded()) {
    TSaid jsonSaid{"passed", 0};
    for (const auto& suite : json.at("suites")) {
      jsonSaid.tests += suite.at("counts").at("tests").get<long>();
      const std::string outcome = suite.at("outcome");
      if (outcome == "interrupted" || (outcome == "failed" && jsonSaid.verdict == "passed")) jsonSaid.verdict = outcome;
    }
    said["JSON"] = jsonSaid;
  }
  std::smatch badge;
  const std::string html = quorvel::clitest::ReadFile(folder / "run.html");
  if (std::regex_search(html, badge, std::regex(R"re(<p class="verdict"><span class="badge (\w+)">)re")))
    said["HTML"] = {badge[1].str(), -1};
  return said;
}

// Every report there, with the same verdict and (where counted) the same number of tests.
void ExpectReportsAgree(const fs::path& folder, const std::string& verdict, long tests, const std::string& what) {
  const std::map<std::string, TSaid> said = ReportsSay(folder);
  ASSERT_EQ(said.size(), 4u) << what << ": a report is missing or unreadable";
  for (const auto& [kind, report] : said) {
    EXPECT_EQ(report.verdict, verdict) << what << ": " << kind;
    if (report.tests >= 0) {
      EXPECT_EQ(report.tests, tests) << what << ": " << kind;
    }
  }
}

std::vector<std::string> EveryReport(const fs::path& folder) {
  return {"--junit", (folder / "run.xml").string(), "--tap", (folder / "run.tap").string(),
          "--json",  (folder / "run.json").string(), "--html", (folder / "run.html").string()};
}

// A port that cannot be opened is one failed step, the one that met it, in every report:
// the same number of tests everywhere, and an error whose type says the port.
TEST_F(CliRun, APortThatCannotBeOpenedIsCountedTheSameInEveryReport) {
  std::vector<std::string> args = {"run", Plan("shop.plan.yaml", kReceiptPlan), "--port", InFolder("none")};
  const std::vector<std::string> reports = EveryReport(folder);
  args.insert(args.end(), reports.begin(), reports.end());
  const TCliRun run = RunCli(args);
  EXPECT_EQ(run.status, 3) << run.out << run.err;
  ExpectReportsAgree(folder, "failed", 4, "a missing port");
  pugi::xml_document junit;
  ASSERT_TRUE(junit.load_file((folder / "run.xml").c_str()));
  const pugi::xml_node error = junit.select_node("//testcase[@name='Open']/error").node();
  EXPECT_STREQ(error.attribute("type").value(), "port");
  EXPECT_EQ(std::string(error.attribute("message").value()).rfind("cannot open " + InFolder("none") + ": ", 0), 0u)
      << error.attribute("message").value();
}

// quorvel-cli with standard output and standard error through pipes of the test: the
// test reads standard error as it comes and standard output only when it finishes, so
// that a report written to standard output waits for it.
class TPipedRun {
 public:
  TPipedRun(std::vector<std::string> args, std::size_t outPipeSize) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    if (::pipe2(err, O_CLOEXEC) != 0) return;
    ::fcntl(out[0], F_SETPIPE_SZ, static_cast<int>(outPipeSize));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    args.insert(args.begin(), QUORVEL_CLI_PATH);
    std::vector<char*> argv = quorvel::clitest::PointersTo(args);
    if (::posix_spawn(&pid_, QUORVEL_CLI_PATH, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~TPipedRun() {
    if (pid_ > 0 && running_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (const int fd : {out_, err_})
      if (fd >= 0) ::close(fd);
  }

  bool Started() const { return pid_ > 0; }
  void Signal(int signal) const { ::kill(pid_, signal); }

  // Reads standard error until a whole line for which `wanted` is true.
  bool ReadErrorsUntil(const std::function<bool(const std::string&)>& wanted, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (std::size_t lineStart = 0;;) {
      for (std::size_t at; (at = Errors.find('\n', lineStart)) != std::string::npos; lineStart = at + 1)
        if (wanted(Errors.substr(lineStart, at - lineStart))) return true;
      if (!ReadSome({&err_}, end)) return false;
    }
  }

  // Reads both outputs to their ends and waits for the exit: the exit status, -1 when it
  // was ended by a signal or did not end in time (it is killed then).
  int Finish(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while ((out_ >= 0 || err_ >= 0) && ReadSome({&out_, &err_}, end)) {
    }
    if (out_ >= 0 || err_ >= 0) ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    running_ = false;
    return out_ >= 0 || err_ >= 0 || !WIFEXITED(status) ? -1 : WEXITSTATUS(status);
  }

  std::string Output, Errors;

 private:
  // One read of whichever of `fds` is ready; an output at its end is closed. False at
  // `end`.
  bool ReadSome(std::vector<int*> fds, std::chrono::steady_clock::time_point end) {
    std::vector<pollfd> ready;
    for (int* fd : fds)
      if (*fd >= 0) ready.push_back({*fd, POLLIN, 0});
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (ready.empty() || left.count() <= 0 || ::poll(ready.data(), ready.size(), static_cast<int>(left.count())) <= 0)
      return false;
    for (const pollfd& one : ready) {
      if (one.revents == 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(one.fd, buffer, sizeof buffer);
      std::string& text = one.fd == out_ ? Output : Errors;
      if (got > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      ::close(one.fd);
      (one.fd == out_ ? out_ : err_) = -1;
    }
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  bool running_ = true;
};

// Holds the printer's answer to one command until the test opens it.
class TAnswerGate {
 public:
  explicit TAnswerGate(TEmulator& printer, std::string command) : command_(std::move(command)) {
    printer.SetHostAnswerer([this](const std::vector<std::string>& fields, const THostReply& chosen) {
      if (fields.front() != command_) return chosen;
      std::unique_lock lock(mutex_);
      entered_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return open_; });
      return chosen;
    });
  }
  ~TAnswerGate() { Open(); }

  bool WaitEntered(int timeoutMs) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return entered_; });
  }
  void Open() {
    const std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::string command_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false, open_ = false;
};

// A signal once the steps are over, or a first one during the teardown (which runs on to
// its end), stops no step: every report keeps the run's verdict and the status is the
// run's own. A second signal during the teardown stops its step: every report says
// interrupted, and the status is 130. Each moment is reached for certain: the teardown's
// answer waits for the test, and after the totals the HTML report, on standard output,
// waits for the test to read it.
TEST_F(CliRun, ASignalThatStopsNoStepLeavesTheVerdictAndEveryReportSaysTheSame) {
  struct TCase {
    const char* moment;
    int signals;      // during the teardown (0: after the totals)
    int status;
    const char* verdict;
    const char* teardownLine;
  };
  const TCase cases[] = {
      {"after the totals", 0, 0, "passed", R"(step 4 passed: Close \$\{receipt\} \(\d+\.\d ms\))"},
      {"once during the teardown", 1, 0, "passed", R"(step 4 passed: Close \$\{receipt\} \(\d+\.\d ms\))"},
      {"twice during the teardown", 2, 130, "interrupted", R"(step 4 interrupted: Close \$\{receipt\} \(\d+\.\d ms\))"},
  };
  const std::string plan = Plan("shop.plan.yaml", kReceiptPlan);
  int number = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.moment);
    TEmulator& printer = Printer("signalled" + std::to_string(++number));
    std::unique_ptr<TAnswerGate> gate;
    if (c.signals > 0) gate = std::make_unique<TAnswerGate>(printer, "E");
    const fs::path reports = folder / ("signal-reports" + std::to_string(number));
    fs::create_directory(reports);
    std::vector<std::string> args = {"run", plan, "--port", printer.DevicePath()};
    const std::vector<std::string> every = EveryReport(reports);
    args.insert(args.end(), every.begin(), every.end());
    args.back() = "-";  // the HTML report: on standard output, the step lines on standard error
    TPipedRun run(args, 4096);
    ASSERT_TRUE(run.Started());
    if (c.signals == 0) {
      const auto totals = [](const std::string& line) { return line == "4 passed, 0 failed, 0 skipped"; };
      ASSERT_TRUE(run.ReadErrorsUntil(totals, 30000)) << run.Errors;
      run.Signal(SIGINT);
    } else {
      ASSERT_TRUE(gate->WaitEntered(30000));
      run.Signal(SIGINT);
      const auto told = [](const std::string& line) { return line.starts_with("interrupted: "); };
      ASSERT_TRUE(run.ReadErrorsUntil(told, 30000)) << run.Errors;
      if (c.signals == 2) {
        run.Signal(SIGINT);
        const auto toldAgain = [](const std::string& line) { return line.starts_with("interrupted again: "); };
        ASSERT_TRUE(run.ReadErrorsUntil(toldAgain, 30000)) << run.Errors;
      }
      gate->Open();
    }
    EXPECT_EQ(run.Finish(60000), c.status) << run.Errors;
    EXPECT_TRUE(std::regex_search(run.Errors, std::regex(c.teardownLine))) << run.Errors;
    std::ofstream(reports / "run.html") << run.Output;
    ExpectReportsAgree(reports, c.verdict, 4, c.moment);
  }
}

}  // namespace
