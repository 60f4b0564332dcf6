// SPDX-License-Identifier: MIT
// Several quorvel-cli edit runs on one file at the same time: each waits for the
// others, and every change is kept.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/clirun.h"
#include "model/answertables.h"
#include "model/extinifile.h"
#include "model/terminalfile.h"

namespace quorvel::clitest {
namespace {

class CliEditConcurrent : public TCliTest {};

// The edit number `i` of writer `w`: groups, return codes, fixed answers and
// commands (into the group the same writer added three edits before).
std::vector<std::string> EditArgs(const std::string& file, int w, int i) {
  const std::string tag = std::to_string(w) + "_" + std::to_string(i);
  switch (i % 4) {
    case 0: return {"edit", file, "group", "add", "G" + tag};
    case 1: return {"edit", file, "rc", "add", std::to_string(w * 1000 + i), "D" + tag};
    case 2:
      return {"edit", file, "fixed", "add", "fiscal", "--panel", "1", "--mask", "1", "--result", "1", "--text", "F" + tag};
    default: return {"edit", file, "command", "add", "G" + std::to_string(w) + "_" + std::to_string(i - 3), "C" + tag};
  }
}

TEST_F(CliEditConcurrent, FourWritersOfTwoHundredEditsEachKeepEveryEdit) {
  constexpr int kWriters = 4;
  constexpr int kEdits = 200;
  const std::string file = InFolder("shared.qvl");
  testing::WriteBytes(file, "[General]\r\nProtocol=1\r\n");
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    const fs::path own = folder / ("writer" + std::to_string(w));
    fs::create_directory(own);
    const pid_t pid = fork();
    if (pid == 0) {
      int failed = 0;
      for (int i = 0; i < kEdits; ++i) {
        const TCliRun run = clitest::RunCli(EditArgs(file, w, i), own);
        if (run.status != 0) {
          ++failed;
          fprintf(stderr, "writer %d edit %d: exit %d: %s", w, i, run.status, run.err.c_str());
        }
      }
      _exit(failed == 0 ? 0 : 1);
    }
    writers.push_back(pid);
  }
  for (const pid_t pid : writers) {
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer had a failed run";
  }

  model::TIniFile ini(file);
  const std::vector<std::string> groups = model::ReadGroups(ini);
  EXPECT_EQ(groups.size(), static_cast<std::size_t>(kWriters * kEdits / 4));
  EXPECT_EQ(model::ReadReturnCodes(ini).size(), static_cast<std::size_t>(kWriters * kEdits / 4));
  EXPECT_EQ(model::ReadFixedAnswerRows(ini, model::kSectionFiscalAnswer).size(),
            static_cast<std::size_t>(kWriters * kEdits / 4));
  int commands = 0;
  for (const std::string& group : groups) commands += static_cast<int>(model::ReadGroupCommands(ini, group).size());
  EXPECT_EQ(commands, kWriters * kEdits / 4);
  EXPECT_EQ(ini.ReadValue("General", "Protocol", ""), "1");
}

}  // namespace
}  // namespace quorvel::clitest
