// SPDX-License-Identifier: MIT
// A terminal file on disk: one writer at a time, and what the user set on the file
// (permissions, owner, group, attributes, links) survives every change.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/tempfolder.h"
#include "model/extinifile.h"
#include "model/fileedit.h"
#include "model/inidocument.h"
#include "model/keptcopy.h"
#include "model/systemcalls.h"

namespace quorvel::model {
namespace {

using testing::ReadBytes;
using testing::WriteBytes;
namespace fs = std::filesystem;

constexpr std::string_view kContent = "[General]\r\nProtocol=0\r\n";
constexpr std::string_view kChanged = "[General]\r\nProtocol=1\r\n";

void WriteKeyTo(const std::string& path, std::string_view section, std::string_view key, std::string_view value,
                int lockWaitMilliseconds = kChangeLockWaitMilliseconds) {
  TFileDevice device(path, TMissingFile::ReadsEmpty, lockWaitMilliseconds);
  ChangeDocument(device, [&](TIniDocument& document) { document.WriteKey(section, key, value); });
}

void ChangeProtocol(const std::string& path) { WriteKeyTo(path, "General", "Protocol", "1"); }

struct stat StatOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info;
}

// Runs `work` in a child process as another user (with only the given groups);
// true when it returned without throwing.
bool RunAs(uid_t uid, gid_t gid, std::vector<gid_t> groups, const std::function<void()>& work) {
  const pid_t child = fork();
  if (child == 0) {
    int status = 1;
    if (setgroups(groups.size(), groups.data()) == 0 && setresgid(gid, gid, gid) == 0 &&
        setresuid(uid, uid, uid) == 0) {
      try {
        work();
        status = 0;
      } catch (...) {
        status = 3;
      }
    }
    _exit(status);
  }
  int status = -1;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class FileDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Other users of the tests below must reach the files.
    fs::permissions(Folder.Path(), fs::perms::all | fs::perms::sticky_bit);
    WriteBytes(Path, std::string(kContent));
  }

  testing::TTempFolder Folder{"quorvel-filedevice"};
  std::string Path = Folder.File("shop.qvl");
};

// ---- one writer at a time ----

TEST_F(FileDeviceTest, AChangeWaitsForTheLockAndIsRefusedWhenItIsNotReleased) {
  const int holder = open(Path.c_str(), O_RDONLY);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  try {
    WriteKeyTo(Path, "General", "Protocol", "1", 100);
    ADD_FAILURE() << "not refused";
  } catch (const TIniError& error) {
    EXPECT_EQ(std::string(error.what()), Path + " is being changed by another program");
  }
  EXPECT_THROW(TTerminalFileEditor(std::make_shared<TFileDevice>(Path, TMissingFile::ReadsEmpty, 100)).AddGroup("Sales"),
               TIniError);
  EXPECT_EQ(ReadBytes(Path), kContent);
  close(holder);
  WriteKeyTo(Path, "General", "Protocol", "1", 100);
  EXPECT_EQ(ReadBytes(Path), kChanged);
}

TEST_F(FileDeviceTest, AWriterThatWaitedOnAReplacedFileChangesTheNewOne) {
  // The lock holder replaces the file (as every change does) and then releases the
  // old one: the waiting writer must see the new content, not the old file's.
  const int holder = open(Path.c_str(), O_RDONLY);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  const pid_t child = fork();
  if (child == 0) {
    try {
      TTerminalFileEditor(Path).AddGroup("Second");
      _exit(0);
    } catch (...) {
      _exit(1);
    }
  }
  usleep(50'000);  // the child is now waiting for the lock (or has not started; both must work)
  const std::string replacement = Folder.File("replacement");
  WriteBytes(replacement, std::string(kContent) + "[Groups]\r\nFirst=\r\n");
  ASSERT_EQ(rename(replacement.c_str(), Path.c_str()), 0);
  close(holder);
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadBytes(Path), std::string(kContent) + "[Groups]\r\nFirst=\r\nSecond=\r\n");
}

// ---- what the user set on the file ----

TEST_F(FileDeviceTest, AChangeKeepsPermissionsOwnerGroupAndAttributes) {
  // An access control list as the kernel stores it: the owner, user 1000 and the
  // mask read-write, the group read, others nothing.
  struct [[gnu::packed]] TEntry {
    std::uint16_t tag, perm;
    std::uint32_t id;
  };
  const std::uint32_t version = 2;
  const std::array<TEntry, 5> entries{{{0x01, 6, ~0u}, {0x02, 6, 1000}, {0x04, 4, ~0u}, {0x10, 6, ~0u}, {0x20, 0, ~0u}}};
  std::string acl(reinterpret_cast<const char*>(&version), sizeof version);
  acl.append(reinterpret_cast<const char*>(entries.data()), sizeof entries);

  ASSERT_EQ(chown(Path.c_str(), 1000, 1001), 0);
  ASSERT_EQ(chmod(Path.c_str(), 04640), 0);
  ASSERT_EQ(setxattr(Path.c_str(), "user.origin", "shop", 4, 0), 0);
  ASSERT_EQ(setxattr(Path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0);
  const struct stat before = StatOf(Path);

  ChangeProtocol(Path);

  EXPECT_EQ(ReadBytes(Path), kChanged);
  const struct stat after = StatOf(Path);
  EXPECT_EQ(after.st_uid, 1000u);
  EXPECT_EQ(after.st_gid, 1001u);
  EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777 & ~04000u) << "setuid dropped, the rest kept";
  char value[16] = {};
  EXPECT_EQ(getxattr(Path.c_str(), "user.origin", value, sizeof value), 4);
  EXPECT_STREQ(value, "shop");
  std::string aclAfter(acl.size(), '\0');
  EXPECT_EQ(getxattr(Path.c_str(), "system.posix_acl_access", aclAfter.data(), aclAfter.size()),
            static_cast<ssize_t>(acl.size()));
  EXPECT_EQ(aclAfter, acl);
}

// Flags set with chattr (+d no dump, +A no access time) survive a change, where the
// file system has them.
TEST_F(FileDeviceTest, AChangeKeepsTheFlagsSetWithChattr) {
  const int kFlags = FS_NODUMP_FL | FS_NOATIME_FL;
  const auto flagsOf = [](const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY);
    int flags = 0;
    const bool read = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    close(fd);
    return read ? flags : -1;
  };
  const int fd = open(Path.c_str(), O_RDONLY);
  int flags = 0;
  const bool set = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags |= kFlags, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  close(fd);
  if (!set) GTEST_SKIP() << "this file system keeps no chattr flags";
  const ino_t before = StatOf(Path).st_ino;
  ChangeProtocol(Path);
  ASSERT_NE(StatOf(Path).st_ino, before) << "the file was replaced, not rewritten in place";
  EXPECT_EQ(flagsOf(Path) & kFlags, kFlags);
}

TEST_F(FileDeviceTest, UsersOfASharedFileKeepItsOwnerAndGroup) {
  // owner 1000, group 3000, group-writable; every case changes the file as the
  // user given and expects owner, group and mode unchanged.
  struct Case {
    const char* who;
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
  };
  const Case cases[] = {
      {"a member of the group, not the owner", 2000, 2000, {3000}},
      {"the owner, also in the group", 1000, 1000, {3000}},
      {"the owner, no longer in the group", 1000, 1000, {}},
  };
  for (const Case& c : cases) {
    WriteBytes(Path, std::string(kContent));
    ASSERT_EQ(chown(Path.c_str(), 1000, 3000), 0);
    ASSERT_EQ(chmod(Path.c_str(), 0660), 0);
    EXPECT_TRUE(RunAs(c.uid, c.gid, c.groups, [this] { ChangeProtocol(Path); })) << c.who;
    EXPECT_EQ(ReadBytes(Path), kChanged) << c.who;
    const struct stat after = StatOf(Path);
    EXPECT_EQ(after.st_uid, 1000u) << c.who;
    EXPECT_EQ(after.st_gid, 3000u) << c.who;
    EXPECT_EQ(after.st_mode & 07777, 0660u) << c.who;
  }
  // Nobody else finds a way in.
  WriteBytes(Path, std::string(kContent));
  ASSERT_EQ(chmod(Path.c_str(), 0644), 0);
  EXPECT_FALSE(RunAs(2000, 2000, {}, [this] { ChangeProtocol(Path); }));
  EXPECT_EQ(ReadBytes(Path), kContent);
}

TEST_F(FileDeviceTest, LinksLeadToTheFileTheUserMeant) {
  // A hard link: both names see the change, and no copy is left.
  const std::string other = Folder.File("other-name.qvl");
  ASSERT_EQ(link(Path.c_str(), other.c_str()), 0);
  ChangeProtocol(Path);
  EXPECT_EQ(ReadBytes(other), kChanged);
  EXPECT_EQ(StatOf(Path).st_ino, StatOf(other).st_ino);

  // A symbolic link: its target changes, the link stays a link.
  const std::string link = Folder.File("link.qvl");
  fs::create_symlink("shop.qvl", link);
  WriteKeyTo(link, "General", "Protocol", "2");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadBytes(Path), "[General]\r\nProtocol=2\r\n");

  // A link to nothing: refused, naming the target; nothing is created.
  const std::string dangling = Folder.File("dangling.qvl");
  fs::create_symlink("gone/away.qvl", dangling);
  try {
    WriteKeyTo(dangling, "General", "Protocol", "1");
    ADD_FAILURE() << "not refused";
  } catch (const TIniError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Unable to write to " + dangling + ": it is a symbolic link to gone/away.qvl, which does not exist");
  }
  EXPECT_TRUE(fs::is_symlink(dangling));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Folder.Path())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"dangling.qvl", "link.qvl", "other-name.qvl", "shop.qvl"}));
}

// ---- system calls that fail ----

// One system call made to fail `count` times from its `from`-th call on (counted
// from 1), with `error`. The first write that fails has written half of its bytes,
// as a disk that fills up does.
struct TFault {
  int from = 0;  // 0: never
  int count = 1'000'000;
  int error = EIO;
  int seen = 0;
  bool Strikes() { return ++seen >= from && from > 0 && seen < from + count; }
};

TFault gFsync, gClose, gRename, gPwrite;

int FailingFsync(int fd) {
  if (!gFsync.Strikes()) return ::fsync(fd);
  errno = gFsync.error;
  return -1;
}

int FailingClose(int fd) {
  const int closed = ::close(fd);  // the descriptor goes all the same
  if (!gClose.Strikes()) return closed;
  errno = gClose.error;
  return -1;
}

int FailingRename(const char* from, const char* to) {
  if (!gRename.Strikes()) return ::rename(from, to);
  errno = gRename.error;
  return -1;
}

ssize_t FailingPwrite(int fd, const void* bytes, size_t count, off_t offset) {
  if (!gPwrite.Strikes()) return ::pwrite(fd, bytes, count, offset);
  if (gPwrite.seen == gPwrite.from) (void)!::pwrite(fd, bytes, count / 2, offset);
  errno = gPwrite.error;
  return -1;
}

// The failing calls in place for the life of the object; the real ones after.
class TSystemCallFaults {
 public:
  TSystemCallFaults() : saved_(SystemCalls()) {
    gFsync = gClose = gRename = gPwrite = TFault{};
    SystemCalls().fsync = FailingFsync;
    SystemCalls().close = FailingClose;
    SystemCalls().rename = FailingRename;
    SystemCalls().pwrite = FailingPwrite;
  }
  ~TSystemCallFaults() { SystemCalls() = saved_; }
  TSystemCallFaults(const TSystemCallFaults&) = delete;
  TSystemCallFaults& operator=(const TSystemCallFaults&) = delete;

 private:
  TSystemCalls saved_;
};

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The replacement: whichever step fails, the old file stays whole, the reason is
// told, and the temporary file goes.
TEST_F(FileDeviceTest, AReplacementThatCannotBeFlushedClosedOrRenamedKeepsTheOldFile) {
  struct Case {
    const char* what;
    TFault* fault;
    int error;
    const char* reason;
  };
  const Case cases[] = {
      {"flush", &gFsync, EIO, "Input/output error"},
      {"close", &gClose, ENOSPC, "No space left on device"},
      {"rename", &gRename, EBUSY, "Device or resource busy"},
  };
  for (const Case& c : cases) {
    WriteBytes(Path, std::string(kContent));
    const TSystemCallFaults faults;
    c.fault->from = 1;
    c.fault->error = c.error;
    try {
      ChangeProtocol(Path);
      ADD_FAILURE() << c.what << ": not refused";
    } catch (const TIniError& error) {
      EXPECT_EQ(std::string(error.what()), "Unable to write to " + Path + ": " + c.reason) << c.what;
    }
    EXPECT_EQ(ReadBytes(Path), kContent) << c.what;
    EXPECT_EQ(NamesIn(Folder.Path()), std::vector<std::string>{"shop.qvl"}) << c.what;
  }
}

// A file with two names is rewritten in place. A failed rewrite puts the old bytes
// back itself; one whose rollback fails too leaves its copy, and the next reader
// puts them back.
TEST_F(FileDeviceTest, AFailedRewriteInPlaceIsRolledBack) {
  const std::string other = Folder.File("other-name.qvl");
  ASSERT_EQ(link(Path.c_str(), other.c_str()), 0);
  const std::string copy = KeptCopyPath(Path, StatOf(Path).st_dev, StatOf(Path).st_ino);
  {
    const TSystemCallFaults faults;
    gFsync.from = 2;  // the copy is flushed, the file's new bytes are not; the old ones are
    gFsync.count = 1;
    EXPECT_THROW(ChangeProtocol(Path), TIniError);
    EXPECT_EQ(ReadBytes(other), kContent);
    EXPECT_FALSE(fs::exists(copy));
  }
  {
    const TSystemCallFaults faults;
    gPwrite.from = 2;  // the copy is written; the new bytes tear and the way back fails
    gPwrite.error = ENOSPC;
    try {
      WriteKeyTo(Path, "General", "Protocol", std::string(40, '9'));
      ADD_FAILURE() << "not refused";
    } catch (const TIniError& error) {
      EXPECT_EQ(std::string(error.what()), "Unable to write to " + Path + ": No space left on device");
    }
    const std::string torn = ReadBytes(other);
    EXPECT_NE(torn, kContent);
    EXPECT_FALSE(torn.starts_with(kContent));
    EXPECT_TRUE(fs::exists(copy));
  }
  EXPECT_EQ(LoadWhole(TFileDevice(Path)), kContent);
  EXPECT_EQ(ReadBytes(Path), kContent);
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_EQ(StatOf(Path).st_nlink, 2u);
}

// ---- a rewrite in place killed half-way ----

// What a writer killed during a rewrite in place leaves: the file's bytes and the
// copy beside it. Whoever comes next (a reader, a writer) must find the file whole,
// old or new, and no copy.
TEST_F(FileDeviceTest, ARewriteKilledHalfWayIsFinishedOrRolledBackByWhoeverComesNext) {
  const std::string oldBytes = "[General]\r\nProtocol=0\r\nNotes=\"" + std::string(3000, 'o') + "\"\r\n";
  const std::string newBytes = "[General]\r\nProtocol=1\r\n";
  const std::string torn = newBytes + oldBytes.substr(newBytes.size());
  struct Case {
    const char* what;
    std::string file;      // the file's bytes when the writer died
    bool copyComplete;     // the copy was flushed whole before the file was touched
    bool copyOfThisFile;   // the copy names this file (not one the name named before)
    std::string expected;  // what the next one finds
  };
  const Case cases[] = {
      {"torn: new bytes over the old tail", torn, true, true, oldBytes},
      {"new bytes written, not yet cut", newBytes + oldBytes.substr(newBytes.size(), 10), true, true, oldBytes},
      {"new bytes whole", newBytes, true, true, newBytes},
      {"not touched yet", oldBytes, true, true, oldBytes},
      {"killed while writing the copy", oldBytes, false, true, oldBytes},
      {"a copy of a file this name no longer names", newBytes, true, false, newBytes},
  };
  const std::string other = Folder.File("other-name.qvl");
  ASSERT_EQ(link(Path.c_str(), other.c_str()), 0);
  // The copy is found by the file's identity, whichever name the next one uses; one
  // left by an earlier version under the name used is found too.
  const std::string copyPath = KeptCopyPath(Path, StatOf(Path).st_dev, StatOf(Path).st_ino);
  const std::string copyByName = Folder.File(".shop.qvl.keep");
  ASSERT_EQ(Path, Folder.File("shop.qvl"));
  std::string leftAt = copyPath;
  const auto leaveAsKilled = [&](const Case& c) {
    WriteBytes(Path, c.file);
    const struct stat info = StatOf(Path);
    std::string copy = KeptCopyBytes(info.st_dev, c.copyOfThisFile ? info.st_ino : info.st_ino + 1, oldBytes, newBytes);
    if (!c.copyComplete) copy.resize(copy.size() - 100);
    WriteBytes(leftAt, copy);
  };
  const std::vector<std::pair<std::string, std::function<std::string()>>> nextOnes = {
      {"a reader", [&] { return LoadWhole(TFileDevice(Path)); }},
      {"a writer", [&] {
         WriteKeyTo(Path, "General", "Seen", "1");
         return ReadBytes(Path);
       }},
      {"a reader through the other name", [&] { return LoadWhole(TFileDevice(other)); }},
      {"a writer through the other name", [&] {
         WriteKeyTo(other, "General", "Seen", "1");
         return ReadBytes(other);
       }},
      {"a reader, the copy under the name", [&] { return LoadWhole(TFileDevice(Path)); }},
  };
  for (const auto& [who, next] : nextOnes) {
    for (const Case& c : cases) {
      leftAt = who.ends_with("under the name") ? copyByName : copyPath;
      leaveAsKilled(c);
      const std::string found = next();
      std::string expected = c.expected;
      if (who.starts_with("a writer")) {
        TIniDocument document(c.expected);
        document.WriteKey("General", "Seen", "1");
        expected = document.Bytes();
      }
      EXPECT_EQ(found, expected) << who << ", " << c.what;
      EXPECT_EQ(ReadBytes(other), ReadBytes(Path)) << who << ", " << c.what << ": one file under both names";
      EXPECT_FALSE(fs::exists(copyPath)) << who << ", " << c.what;
      EXPECT_FALSE(fs::exists(copyByName)) << who << ", " << c.what;
    }
  }
  leftAt = copyPath;

  // A reader that may not write the file reads the old bytes and leaves the rest to
  // the writers.
  leaveAsKilled(cases[0]);
  ASSERT_EQ(chmod(Path.c_str(), 0644), 0);
  EXPECT_TRUE(RunAs(2000, 2000, {}, [&] {
    if (LoadWhole(TFileDevice(Path)) != oldBytes) throw std::runtime_error("torn bytes read");
    if (LoadWhole(TFileDevice(other)) != oldBytes) throw std::runtime_error("torn bytes read through the other name");
  }));
  EXPECT_EQ(ReadBytes(Path), torn);
  EXPECT_TRUE(fs::exists(copyPath));
  EXPECT_EQ(LoadWhole(TFileDevice(Path)), oldBytes);
  EXPECT_FALSE(fs::exists(copyPath));
}

// A name too long, a loop of links, a folder that may not be searched: refused at
// once by readers and writers alike, with the system's reason.
TEST_F(FileDeviceTest, APathThatCannotBeLookedAtIsRefusedAtOnce) {
  const std::string loop = Folder.File("loop.qvl");
  fs::create_symlink("loop.qvl", loop);
  const std::string closed = Folder.File("closed");
  fs::create_directory(closed);
  WriteBytes(closed + "/shop.qvl", std::string(kContent));
  fs::permissions(closed, fs::perms::owner_all);
  struct Case {
    std::string path;
    std::string reason;
    bool asOtherUser;
  };
  const Case cases[] = {
      {Folder.File(std::string(300, 'n') + ".qvl"), "File name too long", false},
      {loop, "Too many levels of symbolic links", false},
      {closed + "/shop.qvl", "Permission denied", true},
  };
  for (const Case& c : cases) {
    const auto write = [&] {
      try {
        TTerminalFileEditor(c.path).AddGroup("Sales");
      } catch (const TIniError& error) {
        if (std::string(error.what()) == "Unable to write to " + c.path + ": " + c.reason) return;
        throw std::runtime_error(error.what());
      }
      throw std::runtime_error("not refused");
    };
    if (c.asOtherUser) {
      EXPECT_TRUE(RunAs(2000, 2000, {}, write)) << c.path;
    } else {
      EXPECT_NO_THROW(write()) << c.path;
    }
  }
}

// ---- the file's own bytes ----

TEST_F(FileDeviceTest, UnicodeTextIsRefusedByReadersAndWriters) {
  const std::string cases[] = {
      std::string("\xFF\xFE[\0G\0", 6),
      std::string("\xFE\xFF\0[\0G", 6),
      std::string("[\0G\0e\0n\0]\0\r\0\n\0", 14),
  };
  for (const std::string& bytes : cases) {
    WriteBytes(Path, bytes);
    const std::string message = Path + " is UTF-16 text; save it as 8-bit text";
    try {
      LoadWhole(TFileDevice(Path));
      ADD_FAILURE() << "read";
    } catch (const TIniError& error) {
      EXPECT_EQ(error.what(), message);
    }
    EXPECT_THROW(ChangeProtocol(Path), TIniError);
    EXPECT_THROW(TTerminalFileEditor(Path).AddGroup("Sales"), TIniError);
    EXPECT_EQ(ReadBytes(Path), bytes);
  }
  // A NUL byte after the first line is the file's own business.
  WriteBytes(Path, std::string("[General]\r\nX=\0\r\n", 16));
  EXPECT_NO_THROW(LoadWhole(TFileDevice(Path)));
}

}  // namespace
}  // namespace quorvel::model
