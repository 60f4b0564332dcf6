// SPDX-License-Identifier: MIT
// quorvel-cli monitor between two raw pty ends: the time from a write on one side to
// the last byte read on the other, command frames one way and answers the other, with
// the monitor (decoding with the demo file, printing to a file) and, for comparison,
// on a bare pty pair; and the monitor's CPU time per exchange (from /proc).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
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
using TClock = std::chrono::steady_clock;

constexpr int kExchanges = 2000;

// Writes `bytes` on `from` and returns the milliseconds until all of them were read on `to`.
double Carry(int from, int to, const std::string& bytes) {
  const auto start = TClock::now();
  if (::write(from, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return -1;
  std::size_t got = 0;
  char buffer[4096];
  while (got < bytes.size()) {
    pollfd fd{to, POLLIN, 0};
    if (::poll(&fd, 1, 2000) <= 0) return -1;
    const ssize_t n = ::read(to, buffer, sizeof buffer);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

double At(std::vector<double> ms, double fraction) {
  std::sort(ms.begin(), ms.end());
  return ms[std::min(ms.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(ms.size())))];
}

void Report(const char* what, const std::vector<double>& ms) {
  std::printf("%-34s p50 %7.4f ms   p99 %7.4f ms   max %7.3f ms\n", what, At(ms, 0.5), At(ms, 0.99),
              *std::max_element(ms.begin(), ms.end()));
}

// CPU time (user + system) of process `pid` so far, in milliseconds.
double ProcessCpuMs(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::size_t at = text.rfind(')');
  std::vector<std::string> fields;
  std::string field;
  for (std::size_t i = at + 2; i < text.size(); ++i) {
    if (text[i] == ' ') {
      fields.push_back(field);
      field.clear();
    } else {
      field.push_back(text[i]);
    }
  }
  // After the name: state is field 3 of the file, utime 14 and stime 15.
  const double ticks = std::stod(fields.at(11)) + std::stod(fields.at(12));
  return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

void MakeRaw(int fd) {
  termios raw{};
  ::tcgetattr(fd, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(fd, TCSANOW, &raw);
}

struct TSamples {
  std::vector<double> toPrinter, toApplication;
};

TSamples Exchanges(int application, int printer) {
  const std::string command = wire::HostFrame(0x81, {"\x40", "7", "Smith", "Ticket"}, true);
  const std::string answer = wire::HostFrame(
      0x81, {std::string("\0\0", 2), std::string("\x10\0", 2), "", std::string("\0\0", 2), "", "0001"}, true);
  TSamples samples;
  for (int i = 0; i < kExchanges; ++i) {
    samples.toPrinter.push_back(Carry(application, printer, command));
    samples.toApplication.push_back(Carry(printer, application, std::string("\x06") + answer));
    samples.toPrinter.push_back(Carry(application, printer, "\x06"));
  }
  return samples;
}

// quorvel-cli monitor with `extra` arguments between two raw pty ends: its latencies and CPU time.
bool Monitored(const fs::path& folder, const std::string& label, const std::vector<std::string>& extra) {
  int printerMaster = -1, printerSlave = -1;
  char name[256] = {};
  if (::openpty(&printerMaster, &printerSlave, name, nullptr, nullptr) != 0) return false;
  MakeRaw(printerSlave);
  const std::string link = (folder / "app").string();
  const std::string out = (folder / "monitor.out").string();
  std::vector<std::string> args{QUORVEL_CLI_PATH, "monitor", "--printer", name, "--link", link,
                                "--file", QUORVEL_DEMO_FILE};
  args.insert(args.end(), extra.begin(), extra.end());
  const pid_t monitor = quorvel::bench::SpawnWithOutput(args, out);
  if (monitor < 0) return false;
  while (!fs::exists(link)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const int application = ::open(link.c_str(), O_RDWR | O_NOCTTY);
  MakeRaw(application);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));

  const double cpuBefore = ProcessCpuMs(monitor);
  const TSamples monitored = Exchanges(application, printerMaster);
  const double cpuAfter = ProcessCpuMs(monitor);
  Report((label + ", application>printer").c_str(), monitored.toPrinter);
  Report((label + ", printer>application").c_str(), monitored.toApplication);
  std::printf("monitor CPU per exchange (command, ACK + answer, ACK): %.4f ms over %d exchanges\n",
              (cpuAfter - cpuBefore) / kExchanges, kExchanges);

  ::close(application);
  ::kill(monitor, SIGINT);
  int status = 0;
  ::waitpid(monitor, &status, 0);
  std::printf("monitor output: %ju bytes\n", static_cast<std::uintmax_t>(fs::file_size(out)));
  std::fflush(stdout);
  ::close(printerMaster);
  ::close(printerSlave);
  return true;
}

}  // namespace

int main() {
  // A bare pty pair first: what any pty costs.
  {
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return 1;
    MakeRaw(slave);
    const TSamples bare = Exchanges(slave, master);
    Report("bare pty, application>printer", bare.toPrinter);
    Report("bare pty, printer>application", bare.toApplication);
    ::close(master);
    ::close(slave);
  }

  const fs::path folder = fs::temp_directory_path() / ("quorvel-bench-monitor-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  // Side by side: the monitor as it is, and writing a capture of every byte as well.
  if (!Monitored(folder, "monitored", {})) return 1;
  if (!Monitored(folder, "monitored --pcap", {"--pcap", (folder / "capture.pcapng").string()})) return 1;
  std::printf("capture: %ju bytes\n", static_cast<std::uintmax_t>(fs::file_size(folder / "capture.pcapng")));
  fs::remove_all(folder);
  return 0;
}
