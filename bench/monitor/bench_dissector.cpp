// SPDX-License-Identifier: MIT
// How long tshark takes to read a capture of 100,000 host exchanges (command, ACK and
// answer in one read, ACK: 300,000 records) with the Lua dissector of the demo file, and
// without any dissector for those bytes (tshark then only shows them as data), on two
// captures: one repeating the same exchange, and one whose commands and answers all
// differ (a day of sales). Prints the median of each over kRounds rounds and the range
// of the rounds' CPU ratios.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "emulator/wire.h"
#include "platform/pcapng.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace wire = quorvel::emulator::wire;
using quorvel::platform::TCrossing;

constexpr int kExchanges = 100000;
constexpr int kRounds = 5;

struct TTimes {
  double wall = -1;  // seconds; negative: the program failed
  double cpu = 0;    // user and system seconds: less disturbed by other work on the machine
};

// Runs `args` with its output thrown away.
TTimes Run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int status = 1;
  rusage usage{};
  if (::posix_spawnp(&pid, args.front().c_str(), &actions, nullptr, argv.data(), environ) == 0)
    ::wait4(pid, &status, 0, &usage);
  posix_spawn_file_actions_destroy(&actions);
  TTimes times;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return times;
  times.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  times.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  return times;
}

// The median of each figure over the rounds: a machine shared with other work slows single
// runs by a third now and then, and a slowed run must not decide the ratio.
TTimes Median(std::vector<TTimes> runs) {
  const auto middle = [&](auto member) {
    std::vector<double> values;
    for (const TTimes& run : runs) values.push_back(run.*member);
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  for (const TTimes& run : runs)
    if (run.wall < 0) return run;
  return {middle(&TTimes::wall), middle(&TTimes::cpu)};
}

void Print(const char* mode, const std::vector<TTimes>& without, const std::vector<TTimes>& with) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < with.size(); ++i) ratios.push_back(with[i].cpu / without[i].cpu);
  std::sort(ratios.begin(), ratios.end());
  const TTimes plain = Median(without);
  const TTimes decoded = Median(with);
  std::printf("%-12s without %6.2f s (CPU %6.2f s)   with it %6.2f s (CPU %6.2f s)   ratio %.2f (CPU %.2f; rounds %.2f-%.2f)\n",
              mode, plain.wall, plain.cpu, decoded.wall, decoded.cpu, decoded.wall / plain.wall, decoded.cpu / plain.cpu,
              ratios.front(), ratios.back());
}

// `distinct`: every command names another item ("Item 000001", ...) and every answer
// another receipt number, as a day of sales does; else the same command and answer
// every time.
void WriteCapture(const fs::path& path, int exchanges, bool distinct) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  quorvel::platform::TPcapngWriter writer(out, false);
  const std::uint32_t line = writer.AddLine("host", quorvel::platform::TCapturedLine::Host);
  auto time = quorvel::platform::TCaptureClock::now();
  char item[32] = "Smith";
  char number[16] = "0001";
  for (int i = 0; i < exchanges; ++i) {
    if (distinct) {
      std::snprintf(item, sizeof item, "Item %06d", i + 1);
      std::snprintf(number, sizeof number, "%06d", i + 1);
    }
    const auto seq = static_cast<std::uint8_t>(0x81 + i % 127);
    const std::string command = wire::HostFrame(seq, {"\x40", "7", item, "Ticket"}, true);
    const std::string answer = wire::HostFrame(
        seq, {std::string("\0\0", 2), std::string("\x10\0", 2), "", std::string("\0\0", 2), "", number}, true);
    writer.Record(line, TCrossing::ToPrinter, time, command);
    writer.Record(line, TCrossing::FromPrinter, time += std::chrono::milliseconds(10), "\x06" + answer);
    writer.Record(line, TCrossing::ToPrinter, time += std::chrono::microseconds(100), "\x06");
    time += std::chrono::milliseconds(5);
  }
  std::fclose(out);
}

}  // namespace

// With a folder as its argument, the captures and the script are made there and kept
// (to time or profile tshark on them by hand); a second argument is the number of
// exchanges, and with it the captures are only made.
int main(int argc, char** argv) {
  const bool keep = argc > 1;
  const int exchanges = argc > 2 ? std::atoi(argv[2]) : kExchanges;
  const fs::path folder =
      keep ? fs::path(argv[1]) : fs::temp_directory_path() / ("quorvel-bench-dissector-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::string repeated = (folder / "repeated.pcapng").string();
  const std::string distinct = (folder / "distinct.pcapng").string();
  const std::string script = (folder / "demo.lua").string();
  WriteCapture(repeated, exchanges, false);
  WriteCapture(distinct, exchanges, true);
  if (Run({QUORVEL_CLI_PATH, "dissector", QUORVEL_DEMO_FILE, "-o", script}).wall < 0) return 1;
  if (argc > 2) return 0;
  for (const std::string& capture : {repeated, distinct}) {
    // Without and with the dissector in turn, round after round, so that a slow spell of
    // the machine falls on both.
    std::vector<TTimes> plain, decoded, plainDetailed, detailed;
    for (int round = 0; round < kRounds; ++round) {
      plain.push_back(Run({"tshark", "-r", capture}));
      decoded.push_back(Run({"tshark", "-r", capture, "-X", "lua_script:" + script}));
      plainDetailed.push_back(Run({"tshark", "-r", capture, "-V"}));
      detailed.push_back(Run({"tshark", "-r", capture, "-X", "lua_script:" + script, "-V"}));
    }
    std::printf("%s capture of %d exchanges: %ju bytes; medians of %d rounds\n",
                capture == repeated ? "repeated-record" : "distinct-record", exchanges,
                static_cast<std::uintmax_t>(fs::file_size(capture)), kRounds);
    Print("tshark -r", plain, decoded);
    Print("tshark -r -V", plainDetailed, detailed);
  }
  if (!keep) fs::remove_all(folder);
  return 0;
}
