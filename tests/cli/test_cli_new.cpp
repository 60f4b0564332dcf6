// SPDX-License-Identifier: MIT
// Runs the real "quorvel-cli new" in a temporary folder.
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "clirun.h"
#include "model/terminalfile.h"

namespace {

namespace fs = std::filesystem;
using quorvel::clitest::ReadFile;
using quorvel::clitest::TCliRun;

using CliNewTest = quorvel::clitest::TCliTest;

TEST_F(CliNewTest, WritesTheTemplateAndReplacesAnExistingFileOnlyWithForce) {
  const std::string path = InFolder("new.qvl");
  const TCliRun created = RunCli({"new", path});
  ASSERT_EQ(created.status, 0) << created.err;
  EXPECT_EQ(ReadFile(path), quorvel::model::NewFileTemplate());

  const std::string old = "[Groups]\r\nOld=\r\n";
  std::ofstream(path, std::ios::binary) << old;
  const TCliRun refused = RunCli({"new", path});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, "quorvel-cli new: " + path + " already exists (--force replaces it)\n");
  EXPECT_EQ(ReadFile(path), old);
  // A link that points nowhere is the user's, too.
  const std::string dangling = InFolder("dangling.qvl");
  fs::create_symlink(InFolder("nowhere"), dangling);
  EXPECT_EQ(RunCli({"new", dangling}).status, 2);
  EXPECT_FALSE(fs::exists(InFolder("nowhere")));

  for (const std::vector<std::string>& args : {std::vector<std::string>{"new", "--force", path},
                                               std::vector<std::string>{"new", path, "--force"}}) {
    std::ofstream(path, std::ios::binary) << old;
    const TCliRun replaced = RunCli(args);
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(ReadFile(path), quorvel::model::NewFileTemplate());
  }
}

// A link that leads to no file is refused with or without --force, and says why: a
// loop of links is called a loop, a link to nothing names its target. The links stay.
TEST_F(CliNewTest, ALinkToNoFileIsRefusedWithTheReason) {
  fs::create_symlink("loop2.qvl", folder / "loop1.qvl");
  fs::create_symlink("loop1.qvl", folder / "loop2.qvl");
  fs::create_symlink("nowhere.qvl", folder / "dangling.qvl");
  const std::string loop = InFolder("loop1.qvl");
  const std::string dangling = InFolder("dangling.qvl");
  const std::string loops = ": it is a symbolic link to loop2.qvl, which leads round a loop of links\n";
  const std::string nothing = ": it is a symbolic link to nowhere.qvl, which does not exist\n";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"new", loop}, 2, "quorvel-cli new: " + loop + loops},
      {{"new", "--force", loop}, 1, "Unable to write to " + loop + loops},
      {{"new", dangling}, 2, "quorvel-cli new: " + dangling + nothing},
      {{"new", "--force", dangling}, 1, "Unable to write to " + dangling + nothing},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.err);
    const TCliRun run = RunCli(item.args);
    EXPECT_EQ(run.status, item.status);
    EXPECT_EQ(run.err, item.err);
  }
  for (const char* name : {"loop1.qvl", "loop2.qvl", "dangling.qvl"}) EXPECT_TRUE(fs::is_symlink(folder / name)) << name;
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "nowhere.qvl")));
}

// The longest names a folder takes still leave room for the temporary files that
// replace them: a terminal file with a 254-byte name is written, edited and replaced,
// and a report of that name is put in place; no temporary file stays.
TEST_F(CliNewTest, AFileWithTheLongestNameIsWrittenAndEdited) {
  const std::string name = std::string(250, 'n') + ".qvl";  // 254 bytes
  const std::string path = InFolder(name);
  const TCliRun created = RunCli({"new", path});
  ASSERT_EQ(created.status, 0) << created.err;
  const TCliRun edited = RunCli({"edit", path, "group", "add", "Shop"});
  EXPECT_EQ(edited.status, 0) << edited.err;
  EXPECT_NE(ReadFile(path).find("Shop="), std::string::npos);
  const TCliRun replaced = RunCli({"new", "--force", path});
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(ReadFile(path), quorvel::model::NewFileTemplate());

  const std::string run = "{\"format\":\"quorvel-run\",\"version\":2,\"suites\":[{\"port\":\"p\",\"steps\":[]}]}";
  std::ofstream(folder / "run.json") << run;
  const std::string report = std::string(249, 'r') + ".json";  // 254 bytes
  const TCliRun compared = RunCli({"compare", InFolder("run.json"), InFolder("run.json"), "--json", InFolder(report)});
  EXPECT_EQ(compared.status, 0) << compared.err;
  EXPECT_NE(ReadFile(folder / report).find("\"format\": \"quorvel-compare\""), std::string::npos);

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{name, report, "run.json", "stderr", "stdout"}));
}

TEST_F(CliNewTest, RefusedFileAndBadArgumentsAreReported) {
  const std::string unreachable = (folder / "missing" / "new.qvl").string();
  const TCliRun refused = RunCli({"new", unreachable});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "Unable to write to " + unreachable + ": No such file or directory\n");
  const TCliRun noFile = RunCli({"new"});
  EXPECT_EQ(noFile.status, 2);
  EXPECT_NE(noFile.err.find("usage"), std::string::npos);
  EXPECT_EQ(RunCli({"new", "a.qvl", "b.qvl"}).status, 2);
  EXPECT_FALSE(fs::exists(folder / "a.qvl"));
}

// A disk with room for names but not for bytes: the new file cannot be written
// after its name was claimed. A file size limit stands in for the full disk.
TEST_F(CliNewTest, AFailedWriteLeavesNoEmptyFileBehind) {
  const std::string path = (folder / "new.qvl").string();
  std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of ending the program
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limited = saved;
  limited.rlim_cur = 1024;  // the template is larger; the messages are not
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const TCliRun full = RunCli({"new", path});
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "Unable to write to " + path + ": File too large\n");
  std::vector<std::string> names;  // no temporary file either
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"stderr", "stdout"}));
}

}  // namespace
