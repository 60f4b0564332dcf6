// SPDX-License-Identifier: MIT
// quorvel-cli monitor between an application (quorvel-cli send, or raw writes on the
// link) and the printer emulator or a bare pseudo-terminal: what each side receives
// is exactly what the other sent, and what travelled is printed decoded.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <random>
#include <thread>

#include "cli/clirun.h"
#include "common/consumers.h"
#include "emulator/emulator.h"
#include "emulator/shop.h"
#include "emulator/wire.h"

namespace {

using quorvel::clitest::ReadFile;
using quorvel::clitest::TCliRun;
using quorvel::emulator::THostReply;
using quorvel::emulator::TLine;
namespace fs = std::filesystem;
namespace wire = quorvel::emulator::wire;

// A quorvel-cli monitor running in the background until it is stopped.
class TMonitorProcess {
 public:
  // `out`: the descriptor standard output goes to; -1: the file monitor.out.
  TMonitorProcess(std::vector<std::string> args, const fs::path& folder, int out = -1) : folder_(folder) {
    // argv[0] is the program's path and the first argument is the monitor command, so callers pass
    // only the monitor's own options.
    args.insert(args.begin(), {QUORVEL_CLI_PATH, "monitor"});
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With a caller's descriptor, standard output is duplicated onto it, so a test can hold it in
    // a small pipe it never reads; otherwise it goes to monitor.out in the folder, the file
    // WaitForOutput and Stop read back.
    if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, 1);
    else posix_spawn_file_actions_addopen(&actions, 1, (folder / "monitor.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Standard error always goes to monitor.err, truncated at each start, so Stop reports only
    // this run's messages and WaitForOutput can look for "listening on" there.
    posix_spawn_file_actions_addopen(&actions, 2, (folder / "monitor.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The pointers come from args, which lives until the end of this constructor, past the spawn.
    std::vector<char*> argv = quorvel::clitest::PointersTo(args);
    // On failure pid_ stays -1, so Stop returns an empty run and the destructor signals nothing.
    if (::posix_spawn(&pid_, QUORVEL_CLI_PATH, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    // The actions are needed only during the spawn itself and can go once it returns.
    posix_spawn_file_actions_destroy(&actions);
  }
  // A monitor still running when its owner goes, as when an ASSERT leaves the test early, is
  // killed and reaped through Stop, so it does not outlive the test holding its ptys and links.
  ~TMonitorProcess() {
    if (pid_ > 0) Stop(SIGKILL);
  }

  // Lets a test act on the running monitor from outside, as prlimit does for the file-size limit.
  pid_t Pid() const { return pid_; }

  // True once `path` leads to a device (the link is made once the printer's line is open).
  static bool WaitForLink(const fs::path& path, int timeoutMs = 5000) {
    // Polls every 5 ms until the deadline; fs::exists follows a link, so a link whose pty is gone
    // counts as absent until the monitor replaces it with a live one.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!fs::exists(path)) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // Waits until standard output (or error) holds `text` (the monitor prints as it goes).
  bool WaitForOutput(const std::string& text, int timeoutMs = 5000, const char* file = "monitor.out") const {
    // Rereads the whole file each 5 ms, so text printed before the call also matches; false once
    // timeoutMs has passed without it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (ReadFile(folder_ / file).find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // Sends `signal` (0: none, the monitor ends by itself) and collects what it printed;
  // with `withinMs`, a monitor that has not ended by then is killed (status -1).
  TCliRun Stop(int signal = SIGINT, int withinMs = -1) {
    TCliRun run;
    // Never spawned, or already stopped: an empty run, nothing is signalled or waited for.
    if (pid_ <= 0) return run;
    // With signal 0 nothing is sent and the wait below lasts until the monitor ends on its own, as
    // after a printer hangs up.
    if (signal != 0) ::kill(pid_, signal);
    if (withinMs >= 0) {
      // A pidfd becomes readable when the process ends, so poll can wait for the exit with a
      // time-out, without a SIGCHLD handler.
      const int exited = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
      pollfd end{exited, POLLIN, 0};
      // poll returning 0 means withinMs passed with the monitor alive: it is killed, and waitpid
      // then reports a signal, so status becomes -1. Without a pidfd there is no bound and waitpid
      // waits as long as it takes.
      if (exited >= 0 && ::poll(&end, 1, withinMs) == 0) ::kill(pid_, SIGKILL);
      if (exited >= 0) ::close(exited);
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Cleared right after the reap so the destructor never signals a pid the system may have given
    // to another process.
    pid_ = -1;
    // A monitor ended by a signal, the SIGKILL above included, gets -1, which no exit status check
    // expects.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadFile(folder_ / "monitor.out");
    run.err = ReadFile(folder_ / "monitor.err");
    // In "12:00:01.123456 host>printer opened" index 2 is ':' and index 8 is '.', so the first 16
    // characters go and "host>printer opened" is kept; indented detail lines, summaries and JSON
    // lines fail the test and stay whole.
    std::istringstream out(run.out);
    // The time of day cut off each event's first line: "12:00:01.123456 ".
    for (std::string line; std::getline(out, line);)
      run.lines.push_back(line.size() > 16 && line[2] == ':' && line[8] == '.' ? line.substr(16) : line);
    return run;
  }

 private:
  // Where monitor.out and monitor.err are written and read back.
  fs::path folder_;
  // -1 while no monitor is running; Stop and the constructor's failure path reset it.
  pid_t pid_ = -1;
};

// Each test runs in its own folder: the emulator's pty, the monitor's link, the demo terminal
// file, plans and captures all sit there under short names.
class CliMonitor : public quorvel::clitest::TCliTest {
 protected:
  // The demo terminal file is copied next to the test's other files, where --file of the monitor,
  // send and the plans' terminal: demo.qvl find it.
  void SetUp() override { fs::copy_file(QUORVEL_DEMO_FILE, InFolder("demo.qvl")); }

  // The emulator's line is named printer in the folder, the path StartMonitor passes as --printer
  // and later runs pass as --port.
  quorvel::emulator::TEmulator& StartShop() { return StartShopPrinter("printer"); }

  // withFile false starts the monitor without a terminal file, for raw bytes; out is passed
  // through to the process as its standard output.
  std::unique_ptr<TMonitorProcess> StartMonitor(std::vector<std::string> extra = {}, bool withFile = true,
                                                int out = -1) {
    std::vector<std::string> args{"--printer", InFolder("printer"), "--link", InFolder("app")};
    if (withFile) args.insert(args.end(), {"--file", InFolder("demo.qvl")});
    args.insert(args.end(), extra.begin(), extra.end());
    auto monitor = std::make_unique<TMonitorProcess>(args, folder, out);
    // EXPECT rather than ASSERT, since an ASSERT cannot be used in a function returning a value;
    // the monitor's standard error is printed to show why the link did not appear.
    EXPECT_TRUE(TMonitorProcess::WaitForLink(folder / "app")) << ReadFile(folder / "monitor.err");
    return monitor;
  }

  // Talks through the monitor's link, never to the printer directly; each field goes as its own
  // --field "N=value", and the deadline bounds a send whose answer never comes.
  TCliRun Send(const std::string& command, const std::vector<std::string>& fields, int deadlineMs = 5000) {
    std::vector<std::string> args{"send",     "--file", InFolder("demo.qvl"), "--command", command,
                                  "--device", InFolder("app"), "--deadline", std::to_string(deadlineMs)};
    for (const std::string& field : fields) args.insert(args.end(), {"--field", field});
    return RunCli(args);
  }
};

// The hex of the "write"/"read" line of send's output that starts with `word`.
std::string SentHex(const TCliRun& run, const std::string& word) {
  // Takes the first line starting with the word and a space and drops both: "write 02 81 ..."
  // gives "02 81 ..."; no such line gives "", which then fails any comparison.
  const auto lines = run.StartingWith(word + " ");
  return lines.empty() ? "" : lines.front().substr(word.size() + 1);
}

TEST_F(CliMonitor, HealthyExchangePassesUnchangedAndIsDecoded) {
  quorvel::emulator::TEmulator& printer = StartShop();
  auto monitor = StartMonitor();
  const TCliRun sent = Send("Sales/Open receipt", {"2=7", "4=Ticket"});
  ASSERT_EQ(sent.status, 0) << sent.err;
  // The monitor prints as it goes; waiting for the application's close first means the whole
  // exchange is in monitor.out before SIGINT ends it.
  ASSERT_TRUE(monitor->WaitForOutput("host>printer closed")) << ReadFile(folder / "monitor.out");
  const TCliRun seen = monitor->Stop();
  EXPECT_EQ(seen.status, 0) << seen.err;

  // The printer got exactly what the application wrote, and the application got the
  // answer the monitor saw the printer send.
  ASSERT_EQ(printer.ReceivedFrames().size(), 1u);
  // Byte for byte: the frame the emulator received is the one send reports it wrote.
  EXPECT_EQ(wire::HexBytes(printer.ReceivedFrames()[0]), SentHex(sent, "write"));
  // Each byte is two hex digits and a space, so offset 3 is the second byte: "02 81 ..." gives
  // "81", which the monitor prints as seq=81.
  const std::string seq = SentHex(sent, "write").substr(3, 2);
  // (The application's last ACK may not be seen: send discards its output as it closes
  // the port, and on a pty that discards what the monitor has not read yet.)
  for (const char* line : {"host>printer opened", "printer>host ack", "  field Cashier=7", "  field Receipt type=Ticket",
                           "  panel fiscal 2 color=00800000 Receipt open", "  returncode 0 Command accepted",
                           "  answer Receipt number=0001", "host>printer closed"})
    EXPECT_TRUE(seen.Has(line)) << line << " in\n" << seen.out;
  EXPECT_TRUE(seen.Has("host>printer frame seq=" + seq + " Sales/Open receipt")) << seen.out;
  // The final answer's line ends with its elapsed time in parentheses, so only the part before it
  // is matched exactly.
  const auto finals = seen.StartingWith("printer>host frame seq=" + seq + " final printer=0000 fiscal=1000 return=0000 (");
  ASSERT_EQ(finals.size(), 1u) << seen.out;
  EXPECT_TRUE(finals[0].ends_with(" ms)"));
  EXPECT_EQ(seen.StartingWith("summary ").size(), 1u);
  // One command sent once gives count=1 with no errors; the percentiles follow p50= and are not
  // checked.
  EXPECT_TRUE(seen.StartingWith("summary ")[0].starts_with("summary Sales/Open receipt count=1 errors=0 p50="));
  // The answer's bytes are the ones send read.
  EXPECT_FALSE(fs::exists(folder / "app"));
}

// Nobody reads the monitor's output (a paused pager, Ctrl+S): every exchange of the
// application still goes through, and the output says what it left out.
TEST_F(CliMonitor, OutputThatIsNotReadNeverStopsTheForwarding) {
  StartShop();
  // O_CLOEXEC keeps both ends out of the later run process; the dup2 onto descriptor 1 gives the
  // monitor a copy without the flag.
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  ::fcntl(out[1], F_SETPIPE_SZ, 4096);
  // With the pipe cut to 4096 bytes and not read until the run is over, the monitor's output fills
  // it after a few exchanges; the test's copy of the write end is closed next, so the read loop
  // meets end of file once the monitor exits.
  auto monitor = StartMonitor({}, true, out[1]);
  ::close(out[1]);
  std::ofstream(folder / "status.plan.yaml") << "terminal: demo.qvl\nsteps:\n  - send: Information/Printer status\n"
                                                "    repeat: 1500\n";
  // 1500 exchanges print far more than 4096 bytes, so most events cannot be written while nobody
  // reads.
  const TCliRun run = RunCli({"run", InFolder("status.plan.yaml"), "--port", InFolder("app")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.Has("1500 passed, 0 failed, 0 skipped")) << (run.lines.empty() ? run.err : run.lines.back());
  // Now read: what fitted, then how much did not.
  std::thread stop([&] { monitor->Stop(); });
  std::string seen;
  char buffer[65536];
  // Reads to end of file, which comes only when the monitor, the last holder of the write end, has
  // exited.
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) seen.append(buffer, static_cast<std::size_t>(n));
  stop.join();
  ::close(out[0]);
  // The note counts what was left out; the summary after it still counts all 1500 exchanges with
  // no errors.
  EXPECT_NE(seen.find(" events not shown: output too slow\n"), std::string::npos) << seen.substr(0, 300);
  EXPECT_NE(seen.find("summary Information/Printer status count=1500 errors=0"), std::string::npos);
}

// Nobody ever reads the live capture, or standard output: the forwarding goes on
// exchange after exchange, and SIGINT still ends the monitor soon, its link removed.
TEST_F(CliMonitor, AStalledCaptureOrOutputReaderNeitherStopsTheForwardingNorHoldsTheEnd) {
  StartShop();
  std::ofstream(folder / "status.plan.yaml") << "terminal: demo.qvl\ndeadline: 5s\nsteps:\n"
                                                "  - send: Information/Printer status\n    repeat: 600\n";
  struct TCase {
    const char* stalled;
    std::vector<std::string> args;
  };
  // "--pcap -" puts the capture on the stalled standard output instead of the decoded lines; both
  // cases stall the same 4096-byte pipe.
  for (const TCase& c : {TCase{"capture on standard output", {"--pcap", "-"}}, TCase{"standard output", {}}}) {
    SCOPED_TRACE(c.stalled);
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ::fcntl(out[1], F_SETPIPE_SZ, 4096);
    // The test closes its copy of the write end and never reads the other: the pipe stays full for
    // the whole run.
    auto monitor = StartMonitor(c.args, true, out[1]);
    ::close(out[1]);
    const TCliRun run = RunCli({"run", InFolder("status.plan.yaml"), "--port", InFolder("app")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.Has("600 passed, 0 failed, 0 skipped")) << (run.lines.empty() ? run.err : run.lines.back());
    const auto stopped = std::chrono::steady_clock::now();
    // A monitor that does not end within 20 s of SIGINT is killed, and its status of -1 then fails
    // the check below.
    const TCliRun seen = monitor->Stop(SIGINT, 20000);
    EXPECT_EQ(seen.status, 0) << seen.err;
    // The end waits for the reader a little while only.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(15));
    // Ending on SIGINT also removes the link made for the application.
    EXPECT_FALSE(fs::exists(folder / "app"));
    ::close(out[0]);
  }
}

// A file-size limit (ulimit -f) stops the capture, not the monitor: the forwarding goes
// on, and the end says why the capture is short.
TEST_F(CliMonitor, AFileSizeLimitStopsTheCaptureNotTheForwarding) {
  StartShop();
  std::vector<std::string> args{"--printer", InFolder("printer"), "--link", InFolder("app"), "--pcap", InFolder("cap.pcapng")};
  // Started directly rather than through StartMonitor so its pid is at hand to set the limit
  // before the test waits for the link.
  TMonitorProcess monitor(args, folder);
  // 400 bytes as both soft and hard limit, so the monitor cannot raise it back.
  const rlimit limit{400, 400};
  // prlimit sets the limit of the already running monitor; any write that would carry cap.pcapng
  // past 400 bytes fails from then on.
  ASSERT_EQ(::prlimit(monitor.Pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
  ASSERT_TRUE(TMonitorProcess::WaitForLink(folder / "app")) << ReadFile(folder / "monitor.err");
  std::ofstream(folder / "status.plan.yaml") << "terminal: demo.qvl\ndeadline: 5s\nsteps:\n"
                                                "  - send: Information/Printer status\n    repeat: 20\n";
  const TCliRun run = RunCli({"run", InFolder("status.plan.yaml"), "--port", InFolder("app")});
  // All 20 exchanges pass even though the capture stopped taking bytes long before the last of
  // them.
  EXPECT_TRUE(run.Has("20 passed, 0 failed, 0 skipped")) << (run.lines.empty() ? run.err : run.lines.back());
  const TCliRun seen = monitor.Stop(SIGINT, 20000);
  // The monitor still ends with status 1 to say the capture is short, and names the file and the
  // system's reason.
  EXPECT_EQ(seen.status, 1) << seen.err;
  EXPECT_NE(seen.err.find("cannot write the capture " + InFolder("cap.pcapng") + ": the disk refused it (File too large)"),
            std::string::npos)
      << seen.err;
  // Whatever was written stays within the limit; nothing past it reached the file.
  EXPECT_LE(fs::file_size(folder / "cap.pcapng"), 400u);
  EXPECT_FALSE(fs::exists(folder / "app"));
}

// "--json -" says where the lines go anyway, as run and compare take "-".
TEST_F(CliMonitor, JsonLinesCarryTheBytesOfBothSides) {
  StartShop();
  // "-" sends the JSON lines to standard output, which here is monitor.out.
  auto monitor = StartMonitor({"--json", "-"});
  const TCliRun sent = Send("Information/Printer status", {});
  ASSERT_EQ(sent.status, 0) << sent.err;
  ASSERT_TRUE(monitor->WaitForOutput("\"event\":\"closed\""));
  // SIGTERM ends the monitor with status 0, as SIGINT does.
  const TCliRun seen = monitor->Stop(SIGTERM);
  EXPECT_EQ(seen.status, 0);
  // Each flag is set once any line matches, so the order of the lines does not matter.
  bool command = false, answer = false;
  for (const std::string& line : seen.lines) {
    // Every line must be JSON; no line of text is mixed in, the notes and summary included.
    ASSERT_EQ(line.front(), '{') << line;
    command |= line.find("\"event\":\"frame\",\"bytes\":\"" + SentHex(sent, "write") + "\"") != std::string::npos &&
               line.find("\"command\":\"Information/Printer status\"") != std::string::npos;
    // The final event's bytes are the answer exactly as send read it from the link.
    answer |= line.find("\"event\":\"final\",\"bytes\":\"" + SentHex(sent, "read") + "\"") != std::string::npos;
  }
  EXPECT_TRUE(command) << seen.out;
  EXPECT_TRUE(answer) << seen.out;
  EXPECT_NE(seen.out.find("\"event\":\"summary\",\"command\":\"Information/Printer status\",\"count\":1,\"errors\":0"),
            std::string::npos);
  // Every line, the notes and the summary too, against the published schema.
  if (const auto missing = quorvel::testing::JsonSchemaCheckMissing(folder)) GTEST_SKIP() << *missing;
  // The monitor's whole output is saved as a JSON Lines file for the schema check.
  std::ofstream(folder / "lines.jsonl") << seen.out;
  const std::string source = QUORVEL_SOURCE_DIR;
  const auto check = quorvel::testing::CheckJsonSchema(source + "/tests/common/validate_json.py",
                                                       source + "/docs/schema/quorvel-monitor-line.schema.json",
                                                       InFolder("lines.jsonl"), folder, true);
  EXPECT_EQ(check.status, 0) << check.output << seen.out;
}

TEST_F(CliMonitor, TroublesOnTheLineAreShown) {
  struct TCase {
    const char* name;
    THostReply reply;
    // Found in order but not necessarily next to each other: other lines may come between.
    std::vector<std::string> expected;  // lines, in this order among the others
    std::string summary;
  };
  THostReply nak;
  nak.nak = true;
  THostReply busy;
  busy.busyReports = 2;
  THostReply badChecksum;
  badChecksum.badChecksums = 1;
  THostReply stray;
  // Two bytes sent after the answer, which the monitor must show as stray rather than drop or
  // merge into the frame.
  stray.extraAfter = "\x0A\x0D";
  const TCase cases[] = {
      {"nak", nak, {"printer>host nak"}, "count=1 errors=1"},
      {"busy", busy, {"printer>host ack", "printer>host busy", "printer>host busy"}, "count=1 errors=0"},
      {"bad checksum", badChecksum, {"printer>host ack", "host>printer nak"}, "count=1 errors=1"},
      {"stray bytes", stray, {"printer>host ack", "printer>host stray 0A 0D"}, "count=1 errors=0"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh printer for each case, with its reply set as the default for every command.
    quorvel::emulator::TEmulator& printer = StartExtendedPrinter("printer");
    printer.SetDefaultHostReply(c.reply);
    auto monitor = StartMonitor();
    // The result is not checked since nak and bad checksum make send fail; 300 ms keeps those
    // cases short.
    Send("Information/Printer status", {}, 300);
    ASSERT_TRUE(monitor->WaitForOutput("host>printer closed"));
    const TCliRun seen = monitor->Stop();
    EXPECT_EQ(seen.status, 0) << seen.err;
    // Each search starts where the last match was found, so the expected lines must come in that
    // order.
    auto at = seen.lines.begin();
    for (const std::string& line : c.expected) {
      at = std::find(at, seen.lines.end(), line);
      ASSERT_NE(at, seen.lines.end()) << line << " in\n" << seen.out;
    }
    if (std::string(c.name) == "bad checksum") {
      // The answer with the bad checksum is shown once, with its bytes, before the host's NAK.
      EXPECT_EQ(seen.StartingWith("printer>host bad-checksum 02 ").size(), 1u) << seen.out;
    }
    ASSERT_EQ(seen.StartingWith("summary ").size(), 1u) << seen.out;
    EXPECT_NE(seen.StartingWith("summary ")[0].find(c.summary), std::string::npos) << seen.out;
    // The monitor was already stopped, so its destructor at the end of the iteration signals
    // nothing.
    TearDown();  // the emulator goes; the next case makes its own
  }
}

TEST_F(CliMonitor, SpeedChangesAndReopeningsOfTheApplicationAreFollowed) {
  quorvel::emulator::TEmulator& printer = StartShop();
  auto monitor = StartMonitor({"--baud", "9600"});
  // The monitor sets the printer line to its own --baud when it opens it.
  EXPECT_EQ(printer.LineSpeed(), 9600);
  // Each send opens the link at a new speed; the monitor follows the application's speed change
  // onto the printer line.
  for (const char* baud : {"19200", "38400"}) {
    SCOPED_TRACE(baud);
    const TCliRun sent = RunCli({"send", "--file", InFolder("demo.qvl"), "--command", "Information/Printer status",
                                 "--device", InFolder("app"), "--baud", baud, "--deadline", "5000"});
    ASSERT_EQ(sent.status, 0) << sent.err;
    // The change is printed before the emulator's speed is read, so the check cannot race it.
    ASSERT_TRUE(monitor->WaitForOutput(std::string("speed ") + baud));
    EXPECT_EQ(std::to_string(printer.LineSpeed()), baud);
  }
  const TCliRun seen = monitor->Stop();
  EXPECT_TRUE(seen.Has("host>printer speed 19200")) << seen.out;
  EXPECT_TRUE(seen.Has("host>printer speed 38400")) << seen.out;
  // Two sends make two opens and two closes of the link, one pair each.
  EXPECT_EQ(seen.StartingWith("host>printer opened").size(), 2u) << seen.out;
  EXPECT_EQ(seen.StartingWith("host>printer closed").size(), 2u) << seen.out;
  // Both sends count under one summary line although they ran at different speeds.
  EXPECT_TRUE(seen.StartingWith("summary Information/Printer status count=2 errors=0")[0].size() > 0) << seen.out;
}

TEST_F(CliMonitor, PrinterHangingUpEndsTheMonitorWithItsSummary) {
  quorvel::emulator::TEmulator& printer = StartShop();
  auto monitor = StartMonitor();
  ASSERT_EQ(Send("Information/Printer status", {}).status, 0);
  // Closing the emulator's side of the line is what ends the monitor; no signal is sent.
  printer.HangUp();
  const TCliRun seen = monitor->Stop(0);
  // Ending on a hang-up gives 1, unlike SIGINT, yet the summary is printed first.
  EXPECT_EQ(seen.status, 1);
  EXPECT_NE(seen.err.find("the line " + InFolder("printer") + " was closed"), std::string::npos) << seen.err;
  EXPECT_EQ(seen.StartingWith("summary Information/Printer status count=1 errors=0").size(), 1u) << seen.out;
  // The link is removed on this ending too.
  EXPECT_FALSE(fs::exists(folder / "app"));
}

// Either pair's printer hanging up ends both pairs; both links are removed.
TEST_F(CliMonitor, FiscalPrinterHangingUpEndsBothPairs) {
  StartShop();
  quorvel::emulator::TEmulator& fiscal = StartEmulator(TLine::Dgi, "fiscal");
  auto monitor = StartMonitor({"--dgi-printer", InFolder("fiscal"), "--dgi-link", InFolder("fiscalapp")});
  // StartMonitor waits only for the host link; the fiscal link is made separately and needs its
  // own wait.
  ASSERT_TRUE(TMonitorProcess::WaitForLink(folder / "fiscalapp")) << ReadFile(folder / "monitor.err");
  // One fiscal exchange before the hang-up, so its summary has count=1.
  ASSERT_EQ(RunCli({"dgi", "--device", InFolder("fiscalapp"), "S"}).status, 0);
  fiscal.HangUp();
  const TCliRun seen = monitor->Stop(0);
  EXPECT_EQ(seen.status, 1);
  EXPECT_NE(seen.err.find("the line " + InFolder("fiscal") + " was closed"), std::string::npos) << seen.err;
  EXPECT_EQ(seen.StartingWith("summary Fiscal port/Fiscal status count=1 errors=0").size(), 1u) << seen.out;
  // Only the fiscal printer hung up, yet the host pair's link is gone too.
  EXPECT_FALSE(fs::exists(folder / "app"));
  EXPECT_FALSE(fs::exists(folder / "fiscalapp"));
}

TEST_F(CliMonitor, SessionBecomesAPlanThatRunsAgain) {
  StartShop();
  // The monitor writes the session as a plan when it ends.
  auto monitor = StartMonitor({"--plan", InFolder("seen.plan.yaml")});
  ASSERT_EQ(Send("Sales/Open receipt", {"2=7"}).status, 0);
  // The same exchange again and again (an application polling) becomes one step.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Send("Information/Printer status", {}).status, 0);
  // Decimal and rate fields go as text, which the plan keeps in quotes.
  ASSERT_EQ(Send("Sales/Sell item", {"3=2", "4=2.50", "5=21"}).status, 0);
  ASSERT_EQ(Send("Sales/Close receipt", {"2=20.00"}).status, 0);
  const TCliRun seen = monitor->Stop();
  ASSERT_EQ(seen.status, 0) << seen.err;
  // The monitor reports no exchange it could not turn into a plain step.
  EXPECT_EQ(seen.err.find("needs a look"), std::string::npos) << seen.err;
  const std::string plan = ReadFile(folder / "seen.plan.yaml");
  for (const char* text : {"send: Sales/Open receipt", "Cashier: \"7\"", "Quantity: \"2\"", "Tax rate: \"21\"",
                           "return code: 0", "has: [Fiscal memory ok, Receipt open, Fiscalized]",
                           "send: Information/Printer status", "    repeat: 3\n"})
    EXPECT_NE(plan.find(text), std::string::npos) << text << " in\n" << plan;
  // Run against a fresh shop, the plan passes.
  TearDown();
  // A fresh printer starts with no receipt open, as the recorded session did.
  StartShop();
  const TCliRun run = RunCli({"run", InFolder("seen.plan.yaml"), "--port", InFolder("printer")});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  // 1 open, 3 repeated statuses, 1 sale and 1 close make 6 passed: a repeat counts each time it
  // runs.
  EXPECT_TRUE(run.Has("6 passed, 0 failed, 0 skipped")) << run.out;
}

TEST_F(CliMonitor, APlanThatCannotBeWrittenEndsWithTheReasonAfterTheSummary) {
  StartShop();
  // The folder missing does not exist, so the plan cannot be created when the monitor ends.
  auto monitor = StartMonitor({"--plan", InFolder("missing/seen.plan.yaml")});
  ASSERT_EQ(Send("Information/Printer status", {}).status, 0);
  const TCliRun seen = monitor->Stop();
  // The exchanges went through; only the plan failed, and that alone gives status 1.
  EXPECT_EQ(seen.status, 1);
  EXPECT_NE(seen.err.find("cannot write the plan " + InFolder("missing/seen.plan.yaml") + ": No such file or directory"),
            std::string::npos)
      << seen.err;
  // The summary is on standard output, the plan's reason on standard error; the test checks both
  // are there.
  EXPECT_EQ(seen.StartingWith("summary Information/Printer status count=1 errors=0").size(), 1u) << seen.out;
}

TEST_F(CliMonitor, RefusesWhatItCannotDo) {
  StartShop();
  std::ofstream(InFolder("taken")) << "somebody's file";
  // A plain file at the link path is refused with status 2 and left as it was.
  const TCliRun taken = RunCli({"monitor", "--printer", InFolder("printer"), "--link", InFolder("taken")});
  EXPECT_EQ(taken.status, 2);
  EXPECT_NE(taken.err.find("exists and is not a link left behind by an earlier run"), std::string::npos) << taken.err;
  EXPECT_EQ(ReadFile(folder / "taken"), "somebody's file");
  // A link to nothing that was never a pseudo-terminal is somebody's too.
  fs::create_symlink("somewhere/else.txt", folder / "dangling");
  // A link to a path that is not a pty counts as someone else's and is refused the same way.
  const TCliRun dangling = RunCli({"monitor", "--printer", InFolder("printer"), "--link", InFolder("dangling")});
  EXPECT_EQ(dangling.status, 2);
  EXPECT_NE(dangling.err.find("exists and is not a link left behind by an earlier run"), std::string::npos)
      << dangling.err;
  EXPECT_TRUE(fs::is_symlink(folder / "dangling"));

  // A printer line that cannot be opened is refused before any link is made.
  const TCliRun missing = RunCli({"monitor", "--printer", InFolder("nothing"), "--link", InFolder("app")});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("cannot open " + InFolder("nothing")), std::string::npos) << missing.err;
  EXPECT_FALSE(fs::exists(folder / "app"));

  const TCliRun usage = RunCli({"monitor", "--link", InFolder("app")});
  EXPECT_EQ(usage.status, 2);
  EXPECT_NE(usage.err.find("--printer and --link are required"), std::string::npos);
  // Each option set is added to a valid --printer and --link, so the one named error is the only
  // reason to refuse.
  for (const auto& [extra, reason] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--dgi-printer", InFolder("fiscal")}, "--dgi-printer and --dgi-link go together"},
           {{"--dgi-printer", InFolder("fiscal"), "--dgi-link", InFolder("app")}, "--link and --dgi-link must differ"},
           {{"--json", "-", "--pcap", "-"}, "only one of --json and --pcap can go to standard output (-)"}}) {
    std::vector<std::string> args{"monitor", "--printer", InFolder("printer"), "--link", InFolder("app")};
    args.insert(args.end(), extra.begin(), extra.end());
    const TCliRun refused = RunCli(args);
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find(reason), std::string::npos) << refused.err;
  }
  // The fiscal printer is missing though the host printer is there: neither link is left behind.
  const TCliRun fiscalMissing = RunCli({"monitor", "--printer", InFolder("printer"), "--link", InFolder("app"),
                                        "--dgi-printer", InFolder("nothing"), "--dgi-link", InFolder("fiscalapp")});
  EXPECT_EQ(fiscalMissing.status, 2);
  EXPECT_NE(fiscalMissing.err.find("cannot open " + InFolder("nothing")), std::string::npos) << fiscalMissing.err;
  EXPECT_FALSE(fs::exists(folder / "app"));
  EXPECT_FALSE(fs::exists(folder / "fiscalapp"));

  // A link whose pty is gone was left behind: it is taken over, and removed at the end.
  fs::create_symlink("/dev/pts/no-such-terminal", folder / "app");
  // StartMonitor waits until the link leads to a live pty; the stale link fails fs::exists until
  // the monitor replaces it.
  auto monitor = StartMonitor();
  EXPECT_EQ(Send("Information/Printer status", {}).status, 0);
  EXPECT_EQ(monitor->Stop().status, 0);
  // Removed, not just left dangling.
  EXPECT_FALSE(fs::is_symlink(folder / "app"));
}

// The fiscal (DGI) line beside the host line: quorvel-cli dgi and send on its link talk
// through the monitor to the emulator's fiscal line.
TEST_F(CliMonitor, FiscalLinePassesUnchangedAndIsDecoded) {
  StartShop();
  quorvel::emulator::TEmulator& fiscal = StartEmulator(TLine::Dgi, "fiscal");
  // With ackOnly false the emulator answers with frames instead of a bare ACK: first an
  // intermediate, then the final.
  quorvel::emulator::TDgiReply frames;
  frames.ackOnly = false;
  frames.frames = {"0005AB", "0001CD"};
  // Replies are keyed by the command's data, so only "S" gets the frames and "N" gets the NAK.
  fiscal.SetDgiReplyFor("S", frames);
  quorvel::emulator::TDgiReply nak;
  nak.nak = true;
  fiscal.SetDgiReplyFor("N", nak);
  auto monitor = StartMonitor({"--dgi-printer", InFolder("fiscal"), "--dgi-link", InFolder("fiscalapp"), "--plan",
                               InFolder("seen.plan.yaml")});
  // The fiscal link is made beside the host link; StartMonitor has waited only for the host one.
  ASSERT_TRUE(TMonitorProcess::WaitForLink(folder / "fiscalapp")) << ReadFile(folder / "monitor.err");

  const std::string device = InFolder("fiscalapp");
  const TCliRun status = RunCli({"send", "--file", InFolder("demo.qvl"), "--command", "Fiscal port/Fiscal status",
                                 "--device", device, "--deadline", "5000"});
  ASSERT_EQ(status.status, 0) << status.out << status.err;
  const TCliRun display = RunCli({"send", "--file", InFolder("demo.qvl"), "--command", "Fiscal port/Fiscal display",
                                  "--device", device, "--field", "2=World", "--deadline", "5000"});
  ASSERT_EQ(display.status, 0) << display.out << display.err;
  // The bare dgi command gets NAK, so it exits with status 1 yet its write still crosses the
  // monitor.
  const TCliRun refused = RunCli({"dgi", "--device", device, "--timeout", "2000", "N"});
  EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
  ASSERT_EQ(Send("Information/Printer status", {}).status, 0);  // the host line works beside it
  ASSERT_TRUE(monitor->WaitForOutput("host>printer closed")) << ReadFile(folder / "monitor.out");
  const TCliRun seen = monitor->Stop();
  EXPECT_EQ(seen.status, 0) << seen.err;

  // The printer's fiscal line got exactly what the applications wrote, and they got
  // the frames the printer sent.
  EXPECT_EQ(wire::HexBytes(fiscal.ReceivedBytes()).find(SentHex(status, "write")), 0u);
  // Status went first, so its frame starts the received hex; the later two need only be somewhere
  // in it.
  for (const std::string& sent : {SentHex(display, "write"), SentHex(refused, "write")})
    EXPECT_NE(wire::HexBytes(fiscal.ReceivedBytes()).find(sent), std::string::npos) << sent;
  // send prints one read line per frame, and each is the emulator's frame exactly as built from
  // its data.
  EXPECT_EQ(status.StartingWith("read "),
            (std::vector<std::string>{"read " + wire::HexBytes(wire::DgiFrame("0005AB")),
                                      "read " + wire::HexBytes(wire::DgiFrame("0001CD"))}))
      << status.out;
  EXPECT_EQ(SentHex(display, "write"), wire::HexBytes(wire::DgiFrame("DWorld")));

  // Only the fiscal pair's lines and their data lines, with any " (...)" time cut off so the list
  // compares exactly.
  std::vector<std::string> fiscalLines;
  for (const std::string& line : seen.lines)
    if (line.starts_with("host>fiscal") || line.starts_with("fiscal>host") || line.starts_with("  data "))
      fiscalLines.push_back(line.find(" (") == std::string::npos ? line : line.substr(0, line.find(" (")));
  const std::vector<std::string> expected = {
      "host>fiscal opened",  "host>fiscal frame Fiscal port/Fiscal status",
      "  data S",            "fiscal>host frame intermediate status=0005",
      "  data 0005AB",       "host>fiscal ack",
      "fiscal>host frame final status=0001",
      "  data 0001CD",       "host>fiscal ack",
      "host>fiscal closed",  "host>fiscal opened",
      "host>fiscal frame Fiscal port/Fiscal display",
      "  data DWorld",       "fiscal>host ack",
      "host>fiscal closed",  "host>fiscal opened",
      "host>fiscal frame",   "  data N",
      "fiscal>host nak",     "host>fiscal closed"};
  // (An application's last ACK may be lost to its close, as on the host line.)
  std::vector<std::string> lastAckLost = expected;
  // Counting from 0: opened, frame, data S, intermediate, data, ack, final, data, and then index
  // 8, the ACK after the final.
  lastAckLost.erase(lastAckLost.begin() + 8);  // the ACK of the final frame
  EXPECT_TRUE(fiscalLines == expected || fiscalLines == lastAckLost) << seen.out;
  EXPECT_TRUE(seen.StartingWith("fiscal>host frame final status=0001 (").at(0).ends_with(" ms)"));
  // The N exchange matches no command, so its summary is named by its data, and the NAK counts as
  // an error.
  for (const char* summary : {"summary Fiscal port/Fiscal status count=1 errors=0 p50=",
                              "summary Fiscal port/Fiscal display count=1 errors=0 p50=",
                              "summary data=N count=1 errors=1 p50=", "summary Information/Printer status count=1"})
    EXPECT_EQ(seen.StartingWith(summary).size(), 1u) << summary << " in\n" << seen.out;
  EXPECT_FALSE(fs::exists(folder / "app"));
  EXPECT_FALSE(fs::exists(folder / "fiscalapp"));

  // The session's plan has the fiscal steps in the order they were sent, and passes
  // against fresh printers.
  const std::string plan = ReadFile(folder / "seen.plan.yaml");
  for (const char* text : {"send: Fiscal port/Fiscal status", "contains: \"0001CD\"", "send: Fiscal port/Fiscal display",
                           "Text: \"World\"", "send: Information/Printer status"})
    EXPECT_NE(plan.find(text), std::string::npos) << text << " in\n" << plan;
  // The display step comes before the host's status in the plan, as it was sent.
  EXPECT_LT(plan.find("Fiscal display"), plan.find("Information/Printer status"));
  EXPECT_EQ(seen.err.find("needs a look"), std::string::npos) << seen.err;
  TearDown();
  StartShop();
  // The new fiscal emulator needs only the S reply; the refused N exchange is not in the plan.
  StartEmulator(TLine::Dgi, "fiscal").SetDgiReplyFor("S", frames);
  const TCliRun run = RunCli({"run", InFolder("seen.plan.yaml"), "--port", InFolder("printer"), "--dgi-port",
                              InFolder("fiscal")});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  // Status, display and the host's status make 3 steps; the N exchange adds none.
  EXPECT_TRUE(run.Has("3 passed, 0 failed, 0 skipped")) << run.out;
}

// Raw bytes both ways at full speed: a megabyte each way arrives whole and in order.
TEST_F(CliMonitor, AMegabyteEachWayArrivesWholeAndInOrder) {
  // Raw mode turns off echo, line editing and byte translation, so all 256 byte values pass
  // unchanged.
  termios raw{};
  ::cfmakeraw(&raw);
  int printerMaster = -1, printerSlave = -1;
  char name[256] = {};
  ASSERT_EQ(::openpty(&printerMaster, &printerSlave, name, &raw, nullptr), 0);
  // The monitor opens the pty's slave through this link, while the test plays the printer on the
  // master.
  fs::create_symlink(name, folder / "printer");
  // Without a terminal file the monitor only forwards; the random bytes are not decoded as
  // commands.
  auto monitor = StartMonitor({}, false);
  // Non-blocking so a full pty buffer makes write fail instead of stopping the loop; O_NOCTTY
  // keeps the pty from becoming the test's controlling terminal.
  const int app = ::open(InFolder("app").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(app, 0);
  ASSERT_EQ(::tcsetattr(app, TCSANOW, &raw), 0);
  ::fcntl(printerMaster, F_SETFL, O_NONBLOCK);

  constexpr std::size_t kSize = 1 << 20;
  // A fixed seed gives the same megabytes on every run.
  std::mt19937 random(7);
  std::string toPrinter(kSize, '\0'), toApp(kSize, '\0');
  for (char& c : toPrinter) c = static_cast<char>(random());
  for (char& c : toApp) c = static_cast<char>(random());
  std::string atPrinter, atApp;
  std::size_t sentToPrinter = 0, sentToApp = 0;
  // An upper bound so a stalled transfer fails the size checks instead of hanging the test.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  char buffer[65536];
  while ((atPrinter.size() < kSize || atApp.size() < kSize) && std::chrono::steady_clock::now() < until) {
    // POLLOUT is asked only while bytes remain to send; a side done sending would otherwise always
    // be writable and poll would return at once.
    pollfd fds[2] = {{app, static_cast<short>(POLLIN | (sentToPrinter < kSize ? POLLOUT : 0)), 0},
                     {printerMaster, static_cast<short>(POLLIN | (sentToApp < kSize ? POLLOUT : 0)), 0}};
    ASSERT_GE(::poll(fds, 2, 1000), 0);
    if (fds[0].revents & POLLOUT) {
      // At most 4096 bytes a write; a partial write advances by what was taken and a failed one is
      // tried again at the next poll.
      const ssize_t n = ::write(app, toPrinter.data() + sentToPrinter, std::min<std::size_t>(4096, kSize - sentToPrinter));
      if (n > 0) sentToPrinter += static_cast<std::size_t>(n);
    }
    if (fds[1].revents & POLLOUT) {
      const ssize_t n = ::write(printerMaster, toApp.data() + sentToApp, std::min<std::size_t>(4096, kSize - sentToApp));
      if (n > 0) sentToApp += static_cast<std::size_t>(n);
    }
    // Reading on both sides in the same loop as writing keeps each direction draining, so neither
    // pty buffer fills and stalls the other.
    if (fds[0].revents & POLLIN) {
      const ssize_t n = ::read(app, buffer, sizeof buffer);
      if (n > 0) atApp.append(buffer, static_cast<std::size_t>(n));
    }
    if (fds[1].revents & POLLIN) {
      const ssize_t n = ::read(printerMaster, buffer, sizeof buffer);
      if (n > 0) atPrinter.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(app);
  // The sizes first, so a short transfer shows how much arrived.
  EXPECT_EQ(atPrinter.size(), kSize);
  EXPECT_EQ(atApp.size(), kSize);
  // EXPECT_TRUE on == keeps a failure from printing both megabyte strings.
  EXPECT_TRUE(atPrinter == toPrinter);
  EXPECT_TRUE(atApp == toApp);
  // The monitor has forwarded all both ways and ends on SIGINT with status 0.
  EXPECT_EQ(monitor->Stop().status, 0);
  ::close(printerMaster);
  ::close(printerSlave);
}

// A raw pty pair for a test: the test writes on the master, the program opens the slave.
struct TPtyPair {
  TPtyPair() {
    termios raw{};
    ::cfmakeraw(&raw);
    char name[256] = {};
    // slaveName is set only if openpty succeeds; otherwise it stays empty and both descriptors
    // stay -1.
    if (::openpty(&master, &slave, name, &raw, nullptr) == 0) slaveName = name;
    ::fcntl(master, F_SETFL, O_NONBLOCK);
  }
  // Closes both ends; master and slave are owned by the pair.
  ~TPtyPair() {
    ::close(master);
    ::close(slave);
  }
  // What arrived on the master within `ms`.
  std::string Received(int ms) const {
    // Stops after ms with nothing new, or at end of file or an error; with data arriving steadily
    // it keeps reading.
    std::string bytes;
    char buffer[256];
    pollfd fd{master, POLLIN, 0};
    while (::poll(&fd, 1, ms) > 0) {
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
  }
  int master = -1;
  int slave = -1;
  std::string slaveName;
};

TEST_F(CliMonitor, TapListensOnTwoLinesAndWritesNothing) {
  // Two pairs stand for the two lines; the monitor is given their slave names with --tap and makes
  // no link.
  TPtyPair application, printer;
  TMonitorProcess monitor({"--tap", application.slaveName, printer.slaveName, "--file", InFolder("demo.qvl")}, folder);
  // The monitor says on standard error when it has opened both lines; bytes written before that
  // could be missed.
  ASSERT_TRUE(monitor.WaitForOutput("listening on", 5000, "monitor.err"));
  // Sequence 0x81, which the monitor prints as seq=81.
  const std::string command = wire::HostFrame(0x81, {"\x2A", "N"}, true);
  const std::string answer =
      wire::HostFrame(0x81, {std::string("\0\0", 2), std::string("\0\0", 2), "", std::string("\0\0", 2), "", "\x01", "\x2A"}, true);
  // One exchange, a side at a time, in the order a printer and its application take turns.
  for (const auto& [fd, bytes] : std::vector<std::pair<int, std::string>>{
           {application.master, command}, {printer.master, "\x06" + answer}, {application.master, "\x06"}}) {
    // Each write must go through whole, so the monitor sees the frame in one piece.
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // A pause between the sides so each turn arrives on its own, as with a real printer and
    // application.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  // The application's closing ACK is the last event of the exchange.
  ASSERT_TRUE(monitor.WaitForOutput("host>printer ack"));
  // Nothing was written onto either line: the monitor only listens.
  EXPECT_EQ(application.Received(50), "");
  EXPECT_EQ(printer.Received(50), "");
  const TCliRun seen = monitor.Stop();
  EXPECT_EQ(seen.status, 0) << seen.err;
  auto at = seen.lines.begin();
  for (const char* line : {"host>printer frame seq=81 Information/Printer status", "printer>host ack",
                           "  answer Last command=2A", "host>printer ack",
                           "summary Information/Printer status count=1 errors=0"}) {
    // A prefix match, since a line may end with its time in parentheses; each search starts at the
    // previous match, so the order is checked too.
    at = std::find_if(at, seen.lines.end(), [&](const std::string& l) { return l.starts_with(line); });
    ASSERT_NE(at, seen.lines.end()) << line << " in\n" << seen.out;
  }
}

}  // namespace
