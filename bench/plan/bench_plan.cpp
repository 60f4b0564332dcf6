// SPDX-License-Identifier: MIT
// Plan figures against the printer emulator (in a child process, answering at once):
//  - N steps of one command through quorvel-cli run against quorvel-cli send --repeat N
//    (commands per second of each, and their ratio), alternated to even out drift;
//  - the same plan with all four reports written, and how much longer it took;
//  - the peak resident memory of quorvel-cli run for a long plan;
//  - 2,000 steps with reads that end at the end of a frame (--frame-end) against the
//    same plan under the 10 ms rule, and the ratio of their rates;
//  - naming 100,000 unnamed steps of one command (the engine's names and its list of
//    planned steps), which must stay linear.
// usage: bench_plan [N (default 9999, send's largest --repeat)] [LONG (default 100000, 0: skip)]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "emulator/emulator.h"
#include "model/inimemory.h"
#include "plan/planengine.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace quorvel;

struct TChildRun {
  int status = -1;
  double seconds = 0;
  double maxRssMiB = 0;
};

// Runs quorvel-cli with args, its output to files in folder; wall time and peak memory.
TChildRun RunCli(std::vector<std::string> args, const fs::path& folder) {
  args.insert(args.begin(), QUORVEL_CLI_PATH);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string out = (folder / "stdout").string(), err = (folder / "stderr").string();
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  TChildRun run;
  pid_t pid = 0;
  const auto started = std::chrono::steady_clock::now();
  if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return run;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.maxRssMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return run;
}

// The emulator (extended protocol) in a child process of its own, so that its CPU time
// is nobody's here; started before any thread of this process.
class TPrinterProcess {
 public:
  explicit TPrinterProcess(std::string link) : link_(std::move(link)) {
    pid_ = ::fork();
    if (pid_ == 0) {
      emulator::TEmulator printer(emulator::TLine::Host, link_);
      printer.SetHostProtocol(emulator::THostProtocol::Extended);
      for (;;) ::pause();
    }
    for (int i = 0; pid_ > 0 && i < 100 && !fs::exists(link_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ~TPrinterProcess() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    std::error_code ignored;
    fs::remove(link_, ignored);
  }
  TPrinterProcess(const TPrinterProcess&) = delete;
  TPrinterProcess& operator=(const TPrinterProcess&) = delete;

 private:
  std::string link_;
  pid_t pid_ = -1;
};

std::string WritePlan(const fs::path& folder, const std::string& name, long steps) {
  const fs::path path = folder / name;
  std::ofstream(path) << "terminal: demo.qvl\nbaud: 115200\nsteps:\n"
                         "  - name: Status\n    send: Information/Printer status\n    repeat: "
                      << steps << "\n    expect: {return code: 0, fiscal: {lacks: [Fiscal memory error]}}\n";
  return path.string();
}

// The time to make an engine for `count` unnamed steps of one command and list them.
double NamingSeconds(const fs::path& terminal, std::size_t count) {
  plan::TPlan plan;
  plan.terminalPath = terminal.string();
  plan::TStep step;
  step.send.text = "Information/Printer status";
  plan.steps.assign(count, step);
  const model::TIniMemory file(plan.terminalPath);
  const auto started = std::chrono::steady_clock::now();
  const plan::TPlanEngine engine(plan, file);
  const std::vector<plan::TPlannedStep> planned = engine.PlannedSteps();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (planned.size() != count || planned.back().name != step.send.text + " (" + std::to_string(count) + ")")
    std::printf("unexpected names: %s\n", planned.empty() ? "none" : planned.back().name.c_str());
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const long steps = argc > 1 ? std::atol(argv[1]) : 9999;
  const long longSteps = argc > 2 ? std::atol(argv[2]) : 100000;
  const fs::path folder = fs::temp_directory_path() / ("bench-plan-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::string link = (folder / "printer").string();
  TPrinterProcess printer(link);
  fs::copy_file(QUORVEL_DEMO_FILE, folder / "demo.qvl");
  const std::string plan = WritePlan(folder, "steps.plan.yaml", steps);
  const std::vector<std::string> send = {"send", "--file", (folder / "demo.qvl").string(), "--command",
                                         "Information/Printer status", "--device", link, "--baud", "115200",
                                         "--repeat", std::to_string(steps)};
  const std::vector<std::string> run = {"run", plan, "--port", link};

  double bestSend = 1e9, bestRun = 1e9;
  for (int round = 0; round < 2; ++round) {
    const TChildRun a = RunCli(send, folder);
    const TChildRun b = RunCli(run, folder);
    if (a.status != 0 || b.status != 0) std::printf("unexpected exit: send %d, run %d\n", a.status, b.status);
    bestSend = std::min(bestSend, a.seconds);
    bestRun = std::min(bestRun, b.seconds);
  }
  const double sendRate = static_cast<double>(steps) / bestSend, runRate = static_cast<double>(steps) / bestRun;
  std::printf("send --repeat %ld        %8.2f s   %8.0f commands/s\n", steps, bestSend, sendRate);
  std::printf("run, %ld steps           %8.2f s   %8.0f steps/s   (%.3f x send)\n", steps, bestRun, runRate,
              runRate / sendRate);

  std::vector<std::string> reports = run;
  for (const char* option : {"--junit", "--tap", "--json", "--html"})
    reports.insert(reports.end(), {option, (folder / (std::string(option + 2) + ".report")).string()});
  const TChildRun withReports = RunCli(reports, folder);
  std::printf("run with the four reports %8.2f s   (%+.2f s for the reports; peak %.1f MiB)\n", withReports.seconds,
              withReports.seconds - bestRun, withReports.maxRssMiB);

  if (longSteps > 0) {
    const TChildRun longRun = RunCli({"run", WritePlan(folder, "long.plan.yaml", longSteps), "--port", link}, folder);
    std::printf("run, %ld steps          %8.2f s   peak resident memory %.1f MiB (exit %d)\n", longSteps,
                longRun.seconds, longRun.maxRssMiB, longRun.status);
  }
  constexpr long kFrameEndSteps = 2000;
  const std::string short2000 = WritePlan(folder, "frameend.plan.yaml", kFrameEndSteps);
  const TChildRun gapRule = RunCli({"run", short2000, "--port", link}, folder);
  const TChildRun frameEnd = RunCli({"run", short2000, "--port", link, "--frame-end"}, folder);
  const double gapRate = static_cast<double>(kFrameEndSteps) / gapRule.seconds;
  const double frameRate = static_cast<double>(kFrameEndSteps) / frameEnd.seconds;
  std::printf("run, %ld steps, 10 ms rule %8.2f s   %8.0f steps/s (exit %d)\n", kFrameEndSteps, gapRule.seconds,
              gapRate, gapRule.status);
  std::printf("run, %ld steps, --frame-end %7.2f s   %8.0f steps/s (exit %d)   %.1f x the 10 ms rule\n",
              kFrameEndSteps, frameEnd.seconds, frameRate, frameEnd.status, frameRate / gapRate);

  constexpr std::size_t kNamedSteps = 100000;
  std::printf("naming %zu unnamed steps  %8.3f s\n", kNamedSteps, NamingSeconds(folder / "demo.qvl", kNamedSteps));
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return 0;
}
