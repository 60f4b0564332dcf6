// SPDX-License-Identifier: MIT
// Output files: a document replaces its file whole or not at all, whatever step the
// disk refuses; a live output writes each record whole and stops at the first
// failure; both tell a full disk, a size limit and a reader that went away in the
// same words.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "common/tempfolder.h"
#include "platform/outputfile.h"

using quorvel::platform::FileCalls;
using quorvel::platform::OutputFailureText;
using quorvel::platform::ReplaceFile;
using quorvel::platform::TAppendFile;
using quorvel::platform::TFileCalls;
using quorvel::platform::TLinks;
using quorvel::platform::TReplacement;
using quorvel::testing::ReadBytes;
using quorvel::testing::TTempFolder;
using quorvel::testing::WriteBytes;

namespace fs = std::filesystem;

namespace {

// Which call fails, and with what; the rest go to the system.
struct TFault {
  enum TCall { Write, Fsync, Close, Rename } call = Write;
  int error = 0;
};
TFault gFault;

ssize_t FailingWrite(int fd, const void* bytes, size_t count) {
  if (gFault.call != TFault::Write || count < 2) return ::write(fd, bytes, count);
  // Half goes through, as on a disk that fills up in the middle of a write.
  (void)!::write(fd, bytes, count / 2);
  errno = gFault.error;
  return -1;
}
int FailingFsync(int fd) {
  if (gFault.call != TFault::Fsync) return ::fsync(fd);
  errno = gFault.error;
  return -1;
}
int FailingClose(int fd) {
  const int closed = ::close(fd);
  if (gFault.call != TFault::Close) return closed;
  errno = gFault.error;
  return -1;
}
int FailingRename(const char* from, const char* to) {
  if (gFault.call != TFault::Rename) return ::rename(from, to);
  errno = gFault.error;
  return -1;
}

// The failing calls in place for the life of the object; the real ones after.
class TFaults {
 public:
  explicit TFaults(TFault fault) : saved_(FileCalls()) {
    gFault = fault;
    FileCalls().write = FailingWrite;
    FileCalls().fsync = FailingFsync;
    FileCalls().close = FailingClose;
    FileCalls().rename = FailingRename;
  }
  ~TFaults() { FileCalls() = saved_; }
  TFaults(const TFaults&) = delete;
  TFaults& operator=(const TFaults&) = delete;

 private:
  TFileCalls saved_;
};

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

const std::string kOld = "the old document\n";
const std::string kNew = "the new document, longer than the old one\n";

class OutputFileTest : public ::testing::Test {
 protected:
  TTempFolder folder;
};

// A write refused in the middle (full disk, quota, size limit, I/O error, a reader
// gone) is the same failure both ways: the errno comes back and says itself in the
// one wording; the replaced document stays whole and no temporary file stays; the
// live output keeps what was written and writes nothing after.
TEST_F(OutputFileTest, ARefusedWriteFailsBothWaysAlikeAndLosesNothing) {
  struct Case {
    int error;
    const char* said;
  };
  const Case cases[] = {
      {ENOSPC, "the disk refused it (No space left on device)"},
      {EDQUOT, "the disk refused it (Disk quota exceeded)"},
      {EFBIG, "the disk refused it (File too large)"},
      {EIO, "the disk refused it (Input/output error)"},
      {EPIPE, "its reader went away (Broken pipe)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    EXPECT_EQ(OutputFailureText(c.error), c.said);
    const std::string document = folder.File("report.xml");
    const std::string live = folder.File("steps.tap");
    WriteBytes(document, kOld);
    TAppendFile stream;
    ASSERT_EQ(stream.Open(live), 0);
    ASSERT_EQ(stream.Write("ok 1\n"), 0);
    {
      const TFaults faults({TFault::Write, c.error});
      EXPECT_EQ(ReplaceFile(document, kNew), c.error);
      EXPECT_EQ(stream.Write("ok 2\n"), c.error);
    }
    EXPECT_EQ(stream.Write("ok 3\n"), c.error) << "nothing more after a failure";
    EXPECT_EQ(stream.Close(), c.error);
    EXPECT_EQ(ReadBytes(document), kOld);
    EXPECT_EQ(ReadBytes(live), "ok 1\nok") << "what reached the file stays; nothing after the failure";
    EXPECT_EQ(NamesIn(folder.Path()), (std::vector<std::string>{"report.xml", "steps.tap"}));
  }
}

// Whichever step after the writing fails, the old document stays and the temporary
// file goes.
TEST_F(OutputFileTest, AReplacementThatCannotBeFlushedClosedOrRenamedKeepsTheOldFile) {
  const TFault faults[] = {{TFault::Fsync, EIO}, {TFault::Close, ENOSPC}, {TFault::Rename, EBUSY}};
  for (const TFault& fault : faults) {
    SCOPED_TRACE(fault.call);
    const std::string document = folder.File("plan.yaml");
    WriteBytes(document, kOld);
    {
      const TFaults failing(fault);
      EXPECT_EQ(ReplaceFile(document, kNew), fault.error);
    }
    EXPECT_EQ(ReadBytes(document), kOld);
    EXPECT_EQ(NamesIn(folder.Path()), std::vector<std::string>{"plan.yaml"});
  }
}

// A real size limit (the signal ignored, as the programs do): both ways fail with
// EFBIG, the document is kept whole.
TEST_F(OutputFileTest, AFileSizeLimitFailsTheWriteAndKeepsTheDocument) {
  const std::string document = folder.File("run.html");
  WriteBytes(document, kOld);
  TAppendFile stream;
  ASSERT_EQ(stream.Open(folder.File("run.events")), 0);
  const auto saved = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  rlimit limited = limit;
  limited.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const int replaced = ReplaceFile(document, std::string(1000, 'h'));
  const int appended = stream.Write(std::string(1000, 'e'));
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, saved);
  EXPECT_EQ(replaced, EFBIG);
  EXPECT_EQ(appended, EFBIG);
  EXPECT_EQ(ReadBytes(document), kOld);
  EXPECT_EQ(NamesIn(folder.Path()), (std::vector<std::string>{"run.events", "run.html"}));
}

// /dev/full refuses every write: a live output into it, and a document whose path
// names it (written into, never renamed over), both say the disk is full.
TEST_F(OutputFileTest, AFullDeviceRefusesBothWays) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  TAppendFile stream;
  ASSERT_EQ(stream.Open("/dev/full"), 0);
  EXPECT_EQ(stream.Write("record"), ENOSPC);
  EXPECT_EQ(ReplaceFile("/dev/full", "document"), ENOSPC);
  struct stat info {};
  ASSERT_EQ(::stat("/dev/full", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode)) << "still the device";
}

// A reader that went away fails the write with EPIPE instead of ending the program.
TEST_F(OutputFileTest, AGoneReaderIsABrokenPipe) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  ::close(pipeEnds[0]);
  const auto saved = std::signal(SIGPIPE, SIG_IGN);
  TAppendFile stream;
  stream.Adopt(pipeEnds[1]);
  EXPECT_EQ(stream.Write("record"), EPIPE);
  std::signal(SIGPIPE, saved);
}

// The new file keeps the old one's permissions; a new file gets 0666 less the umask.
TEST_F(OutputFileTest, AReplacedFileKeepsItsPermissionsAndANewOneFollowsTheUmask) {
  const std::string kept = folder.File("kept.json");
  WriteBytes(kept, kOld);
  ASSERT_EQ(::chmod(kept.c_str(), 0604), 0);
  ASSERT_EQ(ReplaceFile(kept, kNew), 0);
  EXPECT_EQ(ReadBytes(kept), kNew);
  EXPECT_EQ(ModeOf(kept), 0604u);

  const mode_t saved = ::umask(027);
  const std::string fresh = folder.File("fresh.json");
  const int replaced = ReplaceFile(fresh, kNew);
  TAppendFile stream;
  const int opened = stream.Open(folder.File("fresh.tap"));
  ::umask(saved);
  ASSERT_EQ(replaced, 0);
  ASSERT_EQ(opened, 0);
  EXPECT_EQ(ModeOf(fresh), 0640u);
  EXPECT_EQ(ModeOf(folder.File("fresh.tap")), 0640u);
}

// Through a symbolic link a document is written to the file the link leads to (one
// still to be made too), unless the caller replaces the link itself.
TEST_F(OutputFileTest, ALinkIsWrittenThroughOrReplacedAsTheCallerSays) {
  const std::string target = folder.File("target.lua");
  const std::string link = folder.File("link.lua");
  WriteBytes(target, kOld);
  ASSERT_EQ(::symlink("target.lua", link.c_str()), 0);
  ASSERT_EQ(ReplaceFile(link, kNew, TLinks::WriteThrough), 0);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadBytes(target), kNew);

  ASSERT_EQ(ReplaceFile(link, "replaced\n", TLinks::Replace), 0);
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(ReadBytes(link), "replaced\n");
  EXPECT_EQ(ReadBytes(target), kNew);

  const std::string dangling = folder.File("dangling.lua");
  ASSERT_EQ(::symlink("made.lua", dangling.c_str()), 0);
  ASSERT_EQ(ReplaceFile(dangling, kNew), 0);
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_EQ(ReadBytes(folder.File("made.lua")), kNew);
}

// The longest name a folder takes still gets its temporary file beside it; a folder,
// a missing folder and an empty path are refused with the system's reason.
TEST_F(OutputFileTest, LongNamesWorkAndImpossiblePathsAreRefused) {
  const std::string longest = folder.File(std::string(250, 'n') + ".html");
  ASSERT_EQ(ReplaceFile(longest, kNew), 0);
  EXPECT_EQ(ReadBytes(longest), kNew);
  EXPECT_EQ(NamesIn(folder.Path()).size(), 1u);

  EXPECT_EQ(ReplaceFile(folder.Path(), kNew), EISDIR);
  EXPECT_EQ(ReplaceFile(folder.File("no/such/report.xml"), kNew), ENOENT);
  EXPECT_EQ(ReplaceFile("", kNew), ENOENT);
  EXPECT_EQ(OutputFailureText(ENOENT), "No such file or directory");
  TAppendFile stream;
  EXPECT_EQ(stream.Open(folder.File("no/such/steps.tap")), ENOENT);
  EXPECT_EQ(stream.Write("ok 1\n"), ENOENT);
}

// A replacement dropped before its commit leaves the old file and nothing beside it.
TEST_F(OutputFileTest, AnUncommittedReplacementLeavesNoTrace) {
  const std::string document = folder.File("capture.pcapng");
  WriteBytes(document, kOld);
  {
    TReplacement replacement;
    ASSERT_EQ(replacement.Open(document), 0);
    ASSERT_EQ(replacement.Write(kNew), 0);
    EXPECT_EQ(NamesIn(folder.Path()).size(), 2u) << "the temporary file, beside it";
  }
  EXPECT_EQ(ReadBytes(document), kOld);
  EXPECT_EQ(NamesIn(folder.Path()), std::vector<std::string>{"capture.pcapng"});
}

}  // namespace
