// SPDX-License-Identifier: MIT
// Times the terminal window's work on a large terminal file: 100 groups x 20 commands
// x 12 command fields (plus 6 answer fields each). Prints the figures; asserts nothing.
//   bench_terminalfile [folder]      (default: the system's temporary folder)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "generatedfile.h"
#include "model/fieldrecords.h"
#include "model/inidocument.h"
#include "model/inimemory.h"
#include "model/terminalfile.h"

using namespace quorvel::model;
using Clock = std::chrono::steady_clock;

namespace {

using quorvel::bench::kGroups;
using quorvel::bench::kCommandsPerGroup;
using quorvel::bench::kFieldsPerCommand;
using quorvel::bench::GroupName;
using quorvel::bench::CommandName;
using quorvel::bench::GenerateFile;
// Every timing vector gets exactly kRuns entries, which the totals loop near the end relies on
// when it indexes the four vectors by run.
constexpr int kRuns = 20;

// Converts a steady_clock duration to fractional milliseconds without truncating to whole units.
double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes the vector by value so it can sort a copy; with 20 runs the median is element 10, the
// upper of the two middle values, and an empty vector would be read out of range.
void Report(const char* what, std::vector<double> times) {
  std::sort(times.begin(), times.end());
  std::printf("%-44s median %8.3f ms   min %8.3f ms   max %8.3f ms\n", what, times[times.size() / 2],
              times.front(), times.back());
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path folder = argc > 1 ? argv[1] : std::filesystem::temp_directory_path();
  // The process id in the file name keeps two concurrent runs in the same folder from writing the
  // same file.
  const std::string path = (folder / ("bench-" + std::to_string(getpid()) + ".qvl")).string();
  {
    // The inner scope closes the stream, so the bytes are on disk before file_size and TIniMemory
    // read the file.
    std::ofstream out(path, std::ios::binary);
    out << GenerateFile();
  }
  std::printf("file %s: %ju bytes, %d groups x %d commands x %d fields\n", path.c_str(),
              static_cast<std::uintmax_t>(std::filesystem::file_size(path)), kGroups, kCommandsPerGroup,
              kFieldsPerCommand);

  std::vector<double> load, tree, command, write, memoryWrite;
  // Made once from its own generated copy and kept across all runs, so its in-memory writes build
  // on the previous run's.
  auto inMemory = std::make_shared<TMemoryDevice>(GenerateFile());
  std::size_t nodes = 0, fields = 0;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = Clock::now();
    // The load figure covers the whole construction of TIniMemory from the path.
    TIniMemory memory(path);
    const auto loaded = Clock::now();
    nodes = 0;
    // Counts one node per group plus one per command in it.
    for (const std::string& group : ReadGroups(memory)) nodes += 1 + ReadGroupCommands(memory, group).size();
    const auto listed = Clock::now();
    // Always the same command, command 13 of group 57, so each run times an identical lookup.
    const auto definition = ReadCommandDefinition(memory, CommandSectionName(GroupName(57), CommandName(13)));
    fields = definition.Fields.size();
    const auto read = Clock::now();
    load.push_back(Milliseconds(loaded - start));
    tree.push_back(Milliseconds(listed - loaded));
    command.push_back(Milliseconds(read - listed));

    // Captures the run number so each write stores a different quoted value, "run 0", "run 1" and
    // so on, to the same key.
    const auto writeNotes = [run](TIniDocument& document) {
      document.WriteKey(CommandSectionName(GroupName(50), CommandName(10)), "Notes", "\"run " + std::to_string(run) + "\"");
    };
    // The device is made before the clock starts, so only ChangeDocument is timed.
    TFileDevice file(path);
    const auto before = Clock::now();
    ChangeDocument(file, writeNotes);
    write.push_back(Milliseconds(Clock::now() - before));

    // The same write with the bytes in memory: the layer's own share of the time.
    const auto memoryBefore = Clock::now();
    // The same lambda on the memory device; comparing this median with the file write's shows the
    // disk's part of the time.
    ChangeDocument(*inMemory, writeNotes);
    memoryWrite.push_back(Milliseconds(Clock::now() - memoryBefore));
  }
  std::printf("tree: %zu nodes; command definition: %zu fields\n", nodes, fields);
  Report("load in-memory copy", load);
  Report("read tree (groups and their commands)", tree);
  Report("read one command definition", command);
  std::vector<double> total;
  // The total is summed per run and then its median taken, which need not equal the sum of the
  // three medians.
  for (int i = 0; i < kRuns; ++i) total.push_back(load[i] + tree[i] + command[i]);
  Report("load + tree + command", total);
  Report("one write key (atomic replace, fsync)", write);
  Report("one write key, bytes in memory (no disk)", memoryWrite);
  std::filesystem::remove(path);
  return 0;
}
