// SPDX-License-Identifier: MIT
// Two JSON run reports of 100,000 steps each (or as many as asked) compared as
// quorvel-cli compare does it: both read at the same time, compared, the table written.
// Prints the time and the peak resident memory of that work alone. Run by hand:
//   bench_compare [STEPS]
// Budget: 2 s and 300 MiB for 100,000 steps a side.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>

#include "benchutil.h"

#include "report/compare.h"
#include "report/reports.h"
#include "report/runfixture.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Run B: every 50th step answers another value, and the sales answer 10% slower.
void WriteReports(std::size_t steps, const fs::path& a, const fs::path& b) {
  quorvel::plan::TRunResult run = quorvel::reporttest::RunOf({quorvel::reporttest::LongSuite(steps)});
  {
    std::ofstream out(a, std::ios::binary);
    quorvel::report::WriteJson(run, out);
  }
  for (std::size_t i = 0; i < run.suites[0].steps.size(); ++i) {
    quorvel::plan::TStepResult& step = run.suites[0].steps[i];
    if (i % 50 == 0 && !step.answer.values.empty()) step.answer.values[0].value = "9.99";
    if (step.command == "Sales/Sell item")
      for (auto& exchange : step.exchanges) *exchange.answerMs += (*exchange.answerMs - exchange.writtenMs) * 0.1;
  }
  std::ofstream out(b, std::ios::binary);
  quorvel::report::WriteJson(run, out);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t steps = argc > 1 ? std::stoul(argv[1]) : 100000;
  const fs::path folder = fs::temp_directory_path() / ("quorvel-bench-compare-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path a = folder / "a.json", b = folder / "b.json";
  // The runs are made in a child process, so that their memory is not counted here.
  const pid_t child = ::fork();
  if (child == 0) {
    WriteReports(steps, a, b);
    std::_Exit(0);
  }
  ::waitpid(child, nullptr, 0);
  std::printf("%zu steps a side: %.1f MiB and %.1f MiB of JSON\n", steps,
              static_cast<double>(fs::file_size(a)) / 1048576.0, static_cast<double>(fs::file_size(b)) / 1048576.0);

  std::ofstream("/proc/self/clear_refs") << "5";
  const auto start = Clock::now();
  auto readB = std::async(std::launch::async, quorvel::report::ReadRunReport, b.string());
  const quorvel::report::TDigestRun runA = quorvel::report::ReadRunReport(a.string());
  const quorvel::report::TDigestRun runB = readB.get();
  const auto read = Clock::now();
  const quorvel::report::TComparison comparison = quorvel::report::CompareRuns(runA, runB, {});
  std::ostringstream table;
  quorvel::report::WriteComparisonText(comparison, table);
  const auto done = Clock::now();
  const auto ms = [](auto from, auto to) { return std::chrono::duration<double, std::milli>(to - from).count(); };
  std::printf("read both %8.1f ms, compare and table %8.1f ms, total %8.1f ms (budget 2000 ms)\n", ms(start, read),
              ms(read, done), ms(start, done));
  std::printf("%zu changes, %zu timing rows; peak resident %.1f MiB (budget 300 MiB)\n", comparison.changes.size(),
              comparison.timing.size(), quorvel::bench::StatusMiB("VmHWM"));
  fs::remove_all(folder);
  return 0;
}
