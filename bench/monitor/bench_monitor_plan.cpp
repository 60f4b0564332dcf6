// SPDX-License-Identifier: MIT
// quorvel-cli monitor --plan over a long session: the monitor's peak memory after N
// exchanges (default 100,000) between two raw pty ends, and whether `quorvel-cli run
// --lint` reads the plan it wrote (with its peak memory and the plan's size). Two
// sessions: an application polling its printer (every exchange the same), and one
// whose every exchange differs (an item of its own name sold each time).
//   bench_monitor_plan [EXCHANGES]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "benchutil.h"
#include "emulator/wire.h"


namespace {

namespace fs = std::filesystem;
namespace wire = quorvel::emulator::wire;

void MakeRaw(int fd) {
  termios raw{};
  ::tcgetattr(fd, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(fd, TCSANOW, &raw);
}

// Reads exactly `count` bytes from `fd`; false when they do not come within 5 s.
bool ReadExactly(int fd, std::size_t count) {
  char buffer[4096];
  while (count > 0) {
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, 5000) <= 0) return false;
    const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, count));
    if (got > 0) count -= static_cast<std::size_t>(got);
    else if (got < 0 && errno != EINTR && errno != EAGAIN) return false;
  }
  return true;
}

bool WriteAll(int fd, const std::string& bytes) {
  return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// The resident memory of process `pid` now, in MiB.
double ResidentMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
  return -1;
}

// Waits for `pid`; its exit status (-1 when killed) and its peak resident memory in MiB.
std::pair<int, double> Reaped(pid_t pid) {
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

// The demo file's "Open receipt", or its "Sell item" of item `n`; and an answer.
std::string Command(int n) {
  if (n < 0) return wire::HostFrame(0x81, {"\x40", "7", "Smith", "Ticket"}, true);
  return wire::HostFrame(0x81, {"B", "Item " + std::to_string(n), "1", "0000000100", "21"}, true);
}
const std::string kAnswer =
    "\x06" + wire::HostFrame(0x81, {std::string("\0\0", 2), std::string("\x10\0", 2), "", std::string("\0\0", 2), "",
                                    "0001"},
                             true);

bool Session(const fs::path& folder, const char* label, int exchanges, bool distinct) {
  int printer = -1, printerSlave = -1;
  char name[256] = {};
  if (::openpty(&printer, &printerSlave, name, nullptr, nullptr) != 0) return false;
  MakeRaw(printerSlave);
  const std::string link = (folder / "app").string();
  const std::string plan = (folder / "seen.plan.yaml").string();
  const pid_t monitor = quorvel::bench::SpawnWithOutput({QUORVEL_CLI_PATH, "monitor", "--printer", name, "--link", link, "--file",
                               QUORVEL_DEMO_FILE, "--plan", plan},
                              (folder / "monitor.out").string());
  if (monitor < 0) return false;
  while (!fs::exists(link)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const int application = ::open(link.c_str(), O_RDWR | O_NOCTTY);
  MakeRaw(application);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));

  const auto start = std::chrono::steady_clock::now();
  bool carried = true;
  for (int i = 0; i < exchanges && carried; ++i) {
    const std::string command = Command(distinct ? i : -1);
    // The application's ACK of the answer before arrives with the next command.
    carried = WriteAll(application, command) && ReadExactly(printer, command.size() + (i > 0 ? 1 : 0)) &&
              WriteAll(printer, kAnswer) && ReadExactly(application, kAnswer.size()) && WriteAll(application, "\x06");
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ::close(application);
  const double sessionMiB = ResidentMiB(monitor);
  ::kill(monitor, SIGINT);
  const auto [status, monitorMiB] = Reaped(monitor);
  ::close(printer);
  ::close(printerSlave);
  if (!carried) {
    std::printf("%s: the line stopped carrying\n", label);
    return false;
  }
  std::uintmax_t planBytes = 0;
  int files = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with("seen.plan")) {
      planBytes += entry.file_size();
      ++files;
    }
  }
  const pid_t lint = quorvel::bench::SpawnWithOutput({QUORVEL_CLI_PATH, "run", plan, "--lint"}, (folder / "lint.out").string());
  const auto [lintStatus, lintMiB] = Reaped(lint);
  std::printf("%-26s %d exchanges in %.1f s: monitor exit %d, %.1f MiB at the end of the session, peak %.1f MiB; "
              "plan %.2f MiB in %d file(s); run --lint exit %d, peak %.1f MiB\n",
              label, exchanges, seconds, status, sessionMiB, monitorMiB, static_cast<double>(planBytes) / 1048576.0,
              files, lintStatus, lintMiB);
  std::fflush(stdout);
  for (const auto& entry : fs::directory_iterator(folder)) fs::remove(entry.path());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int exchanges = argc > 1 ? std::stoi(argv[1]) : 100000;
  const fs::path folder = fs::temp_directory_path() / ("quorvel-bench-monitor-plan-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const bool ok = Session(folder, "polling (all the same)", exchanges, false) &&
                  Session(folder, "every exchange different", exchanges, true);
  fs::remove_all(folder);
  return ok ? 0 : 1;
}
