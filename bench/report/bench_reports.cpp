// SPDX-License-Identifier: MIT
// All four reports of a plan run of 10,000 steps (or as many as asked), each written to
// a file: the time each takes, the total and the file sizes. Run by hand:
//   bench_reports [STEPS] [FOLDER [REPORT]]
// FOLDER keeps the files (default: a temporary folder, removed). REPORT (junit, tap,
// json or html) writes only that one, so that the peak memory printed is its own.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "benchutil.h"

#include "report/reports.h"
#include "report/runfixture.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Write(void (*writer)(const quorvel::plan::TRunResult&, std::ostream&), const quorvel::plan::TRunResult& run,
             const fs::path& file) {
  const auto start = Clock::now();
  {
    std::ofstream out(file, std::ios::binary);
    writer(run, out);
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t steps = argc > 1 ? std::stoul(argv[1]) : 10000;
  const bool keep = argc > 2;
  const fs::path folder = keep ? fs::path(argv[2]) : fs::temp_directory_path() / "quorvel-bench-reports";
  fs::create_directories(folder);
  const std::string only = argc > 3 ? argv[3] : "";
  const quorvel::plan::TRunResult run = quorvel::reporttest::RunOf({quorvel::reporttest::LongSuite(steps)});

  struct TReport {
    const char* name;
    void (*writer)(const quorvel::plan::TRunResult&, std::ostream&);
    const char* file;
  };
  const TReport reports[] = {{"junit", quorvel::report::WriteJUnit, "run.junit.xml"},
                             {"tap", quorvel::report::WriteTap, "run.tap"},
                             {"json", quorvel::report::WriteJson, "run.json"},
                             {"html", quorvel::report::WriteHtml, "run.html"}};
  std::printf("%zu steps; the run itself holds %.1f MiB resident\n", steps, quorvel::bench::StatusMiB("VmRSS"));
  // Peak resident memory from here on, not from building the run (Linux: "5" resets VmHWM).
  std::ofstream("/proc/self/clear_refs") << "5";
  double total = 0;
  for (const TReport& report : reports) {
    if (!only.empty() && only != report.name) continue;
    const double ms = Write(report.writer, run, folder / report.file);
    total += ms;
    std::printf("%-6s %8.1f ms  %8.1f KiB  %s\n", report.name, ms,
                static_cast<double>(fs::file_size(folder / report.file)) / 1024.0, (folder / report.file).c_str());
  }
  std::printf("%s %8.1f ms (budget 2000 ms for all four), peak resident %.1f MiB\n",
              only.empty() ? "all four" : only.c_str(), total, quorvel::bench::StatusMiB("VmHWM"));
  if (!keep) fs::remove_all(folder);
  return 0;
}
