// SPDX-License-Identifier: MIT
// Every quorvel-cli command that writes a file, under a file-size limit (ulimit -f):
// the write that passes it fails, and the command says so in one line and exits with
// its error status, instead of dying of SIGXFSZ halfway.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "clirun.h"

namespace {

namespace fs = std::filesystem;
using quorvel::emulator::TEmulator;
using quorvel::emulator::TLine;

struct TLimitedRun {
  bool exited = false;  // false: a signal ended it
  int status = -1;
  std::string err;
};

// Runs quorvel-cli with `args` in `folder` where no file may grow past `limitBytes`;
// standard output goes nowhere, standard error through a pipe.
TLimitedRun RunLimited(const std::vector<std::string>& args, const fs::path& folder, rlim_t limitBytes) {
  // Made before the fork: the child only calls what is safe beside other threads.
  std::vector<std::string> all{QUORVEL_CLI_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv = quorvel::clitest::PointersTo(all);
  const rlimit limit{limitBytes, limitBytes};
  int err[2];
  if (::pipe2(err, O_CLOEXEC) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int nowhere = ::open("/dev/null", O_WRONLY);
    ::dup2(nowhere, STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    if (::chdir(folder.c_str()) != 0) ::_exit(127);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::execv(QUORVEL_CLI_PATH, argv.data());
    ::_exit(127);
  }
  ::close(err[1]);
  TLimitedRun run;
  char buffer[4096];
  for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;) run.err.append(buffer, static_cast<std::size_t>(n));
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.exited = WIFEXITED(status);
  run.status = run.exited ? WEXITSTATUS(status) : -WTERMSIG(status);
  return run;
}

class CliLimits : public quorvel::clitest::TCliTest {};

TEST_F(CliLimits, EveryCommandThatWritesReportsAFileSizeLimitInOneLine) {
  CopyExample("demo.qvl");
  TEmulator& printer = StartEmulator(TLine::Host, "printer");
  std::ofstream(folder / "status.plan.yaml") << "terminal: demo.qvl\nsteps:\n  - send: Information/Printer status\n";
  // A terminal file with a second name is rewritten in place; one without, replaced.
  std::string padding = "[Padding]\r\n";
  while (padding.size() < 4096) padding += "P" + std::to_string(padding.size()) + "=" + std::string(60, 'p') + "\r\n";
  const std::string big = "[General]\r\nProtocol=1\r\n[Groups]\r\n" + padding;
  quorvel::testing::WriteBytes(InFolder("big.qvl"), big);
  quorvel::testing::WriteBytes(InFolder("linked.qvl"), big);
  ASSERT_EQ(::link(InFolder("linked.qvl").c_str(), InFolder("other-name.qvl").c_str()), 0);
  struct TCase {
    std::vector<std::string> args;
    std::string said;  // what standard error's one line holds
  };
  const std::string disk = ": the disk refused it (File too large)";
  const TCase cases[] = {
      {{"send", "--file", "demo.qvl", "--command", "Information/Printer status", "--device", printer.DevicePath(),
        "--pcap", "send.pcapng"},
       "cannot write the capture send.pcapng" + disk},
      {{"host", "--device", printer.DevicePath(), "--pcap", "host.pcapng", "*"}, "cannot write the capture host.pcapng" + disk},
      {{"run", "status.plan.yaml", "--port", printer.DevicePath(), "--pcap", "run.pcapng"},
       "cannot write the capture run.pcapng" + disk},
      {{"run", "status.plan.yaml", "--port", printer.DevicePath(), "--json", "run.json"},
       "cannot write the JSON report to run.json: the disk refused it"},
      {{"dissector", "demo.qvl", "-o", "demo.lua"}, "cannot write demo.lua" + disk},
      {{"edit", "big.qvl", "group", "add", "New"}, "File too large"},
      {{"edit", "linked.qvl", "group", "add", "New"}, "File too large"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    const TLimitedRun run = RunLimited(c.args, folder, 100);
    EXPECT_TRUE(run.exited) << "ended by signal " << -run.status;
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  // Nothing torn: the files that could not take the change hold what they held.
  EXPECT_EQ(quorvel::testing::ReadBytes(InFolder("big.qvl")), big);
  EXPECT_EQ(quorvel::testing::ReadBytes(InFolder("linked.qvl")), big);
  EXPECT_EQ(quorvel::testing::ReadBytes(InFolder("other-name.qvl")), big);
}

}  // namespace
