// SPDX-License-Identifier: MIT
// Several quorvel-cli edit runs on one file at the same time: each waits for the
// others, and every change is kept; a run killed at any moment leaves nothing torn.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "cli/clirun.h"
#include "model/answertables.h"
#include "model/extinifile.h"
#include "model/fileedit.h"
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

// The names in `folder` that a change leaves beside a file: copies and temporary files.
std::vector<std::string> LeftBeside(const fs::path& folder) {
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".")) left.push_back(name);
  }
  return left;
}

// Starts quorvel-cli with args, its output thrown away; the process id.
pid_t StartCli(std::vector<std::string> args) {
  args.insert(args.begin(), QUORVEL_CLI_PATH);
  std::vector<char*> argv = PointersTo(args);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv.front(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

// A file with a second hard link is rewritten in place. Writers killed with SIGKILL at
// random moments of their edits: whoever reads next finds the file whole (as before the
// edit or as after it), and the next edit leaves no copy behind.
TEST_F(CliEditConcurrent, WritersKilledAtRandomMomentsNeverLeaveAHardLinkedFileTorn) {
  constexpr int kKills = 200;
  const fs::path shared = folder / "shared";
  fs::create_directory(shared);
  const std::string file = (shared / "linked.qvl").string();
  const std::string other = (shared / "other-name.qvl").string();
  // A few MB after the groups, so that every edit moves them all.
  std::string head = "[General]\r\nProtocol=1\r\n[Groups]\r\n";
  std::string tail = "[Padding]\r\n";
  for (int i = 0; tail.size() < (std::size_t{4} << 20); ++i) tail += "P" + std::to_string(i) + "=" + std::string(90, 'p') + "\r\n";
  testing::WriteBytes(file, head + tail);
  ASSERT_EQ(link(file.c_str(), other.c_str()), 0);

  // How long one edit takes, so that the kills fall anywhere in it.
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(clitest::RunCli({"edit", file, "group", "add", "First"}, folder).status, 0);
  const auto editMicroseconds = std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::steady_clock::now() - started).count();

  std::mt19937 random(20261213);
  std::uniform_int_distribution<long> moment(0, editMicroseconds * 5 / 4);
  int torn = 0, midRewrite = 0;
  for (int i = 0; i < kKills; ++i) {
    const std::string before = model::LoadWhole(model::TFileDevice(file));
    const std::string group = "G" + std::to_string(i);
    model::TMemoryDevice expected(before);
    model::TTerminalFileEditor(std::shared_ptr<model::TIniDevice>(&expected, [](model::TIniDevice*) {}))
        .AddGroup(group);

    const pid_t writer = StartCli({"edit", file, "group", "add", group});
    ASSERT_GT(writer, 0);
    usleep(static_cast<useconds_t>(moment(random)));
    kill(writer, SIGKILL);
    int status = 0;
    waitpid(writer, &status, 0);
    if (!LeftBeside(shared).empty()) ++midRewrite;

    const std::string found = model::LoadWhole(model::TFileDevice(file));
    if (found != before && found != expected.Bytes) {
      ++torn;
      ADD_FAILURE() << "kill " << i << ": torn, " << found.size() << " bytes (before " << before.size()
                    << ", after " << expected.Bytes.size() << ")";
    }
    EXPECT_EQ(testing::ReadBytes(other), found) << "kill " << i << ": the next reader left the file whole";
  }
  ASSERT_EQ(clitest::RunCli({"edit", file, "group", "add", "Last"}, folder).status, 0);
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(LeftBeside(shared), std::vector<std::string>{});
  EXPECT_EQ(model::ReadGroups(model::TIniFile(other)).back(), "Last");
  std::printf("%d kills of %lld us edits, %d during a rewrite\n", kKills, static_cast<long long>(editMicroseconds),
              midRewrite);
}

// A writer killed during an edit through one name; the next edit comes through the
// other name (no reader in between). It finds the copy by the file, not by the name,
// settles it first and keeps its own change, which every name then shows.
TEST_F(CliEditConcurrent, AnEditThroughAnotherNameSettlesAKilledRewriteFirst) {
  constexpr int kKills = 30;
  const std::string file = InFolder("a.qvl");
  const std::string other = InFolder("b.qvl");
  std::string tail = "[Padding]\r\n";
  for (int i = 0; tail.size() < (std::size_t{2} << 20); ++i) tail += "P" + std::to_string(i) + "=" + std::string(90, 'p') + "\r\n";
  testing::WriteBytes(file, "[General]\r\nProtocol=1\r\n[Groups]\r\n" + tail);
  ASSERT_EQ(link(file.c_str(), other.c_str()), 0);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(clitest::RunCli({"edit", file, "group", "add", "First"}, folder).status, 0);
  const auto editMicroseconds = std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::steady_clock::now() - started).count();
  std::mt19937 random(20261214);
  std::uniform_int_distribution<long> moment(0, editMicroseconds);
  int midRewrite = 0;
  for (int i = 0; i < kKills; ++i) {
    const pid_t writer = StartCli({"edit", file, "group", "add", "Killed" + std::to_string(i)});
    ASSERT_GT(writer, 0);
    usleep(static_cast<useconds_t>(moment(random)));
    kill(writer, SIGKILL);
    int status = 0;
    waitpid(writer, &status, 0);
    if (!LeftBeside(folder).empty()) ++midRewrite;
    const std::string kept = "Kept" + std::to_string(i);
    const TCliRun run = clitest::RunCli({"edit", other, "group", "add", kept}, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(LeftBeside(folder), std::vector<std::string>{}) << "kill " << i;
    const std::vector<std::string> groups = model::ReadGroups(model::TIniFile(file));
    EXPECT_NE(std::find(groups.begin(), groups.end(), kept), groups.end()) << "kill " << i << ": the edit was rolled back";
    EXPECT_EQ(testing::ReadBytes(other), testing::ReadBytes(file));
  }
  std::printf("%d kills, %d during a rewrite\n", kKills, midRewrite);
}

}  // namespace
}  // namespace quorvel::clitest
