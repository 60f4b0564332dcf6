// SPDX-License-Identifier: MIT
// Deadline, trace format, port map, open-error mapping and the queue loop.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>


#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <fstream>
#include <thread>
#include <vector>

#include "common/tempfolder.h"
#include "platform/besidename.h"
#include "platform/deadline.h"
#include "platform/portmap.h"
#include "platform/queueloop.h"
#include "platform/serialport.h"
#include "platform/trace.h"

using namespace quorvel::platform;
using namespace std::chrono_literals;

// The start of a hidden file's name beside NAME: ".NAME" and the tag while the whole fits
// in 255 bytes with the room asked for; past that NAME is cut at a character and marked
// with its hash, so that two long names still differ.
TEST(BesideName, FitsTheLongestNameAFolderTakes) {
  using quorvel::platform::BesideNamePrefix;
  // A short name is kept whole: '.', name and tag make 13 bytes, well within 255 with the 21 asked
  // for.
  EXPECT_EQ(BesideNamePrefix("shop.qvl", ".tmp", 21), ".shop.qvl.tmp");
  const std::string fits(229, 'a');  // 1 + 229 + 4 + 21 = 255
  // At exactly 255 bytes the name is still kept whole, with no '~' mark.
  EXPECT_EQ(BesideNamePrefix(fits, ".tmp", 21), "." + fits + ".tmp");
  std::string accented(200, 'a');
  for (int i = 0; i < 27; ++i) accented += "\xC3\xA9";  // "é" twice a byte: some cut falls inside one
  const struct {
    std::string name;
    std::string tag;
    std::size_t room;
  } cases[] = {
      {std::string(230, 'a'), ".tmp", 21}, {std::string(254, 'a'), ".tmp", 21}, {std::string(254, 'b'), ".", 6},
      {accented, ".tmp", 21},              {accented, ".tmp", 20},              {std::string(255, 'c'), ".keep", 0},
  };
  // Every case here is too long to keep whole: 230 a's already make 1 + 230 + 4 + 21 = 256, so the
  // name must be cut and marked.
  for (const auto& item : cases) {
    const std::string prefix = BesideNamePrefix(item.name, item.tag, item.room);
    SCOPED_TRACE(prefix);
    // The prefix plus the room asked for never passes 255 bytes, a file name's usual limit on
    // Linux file systems.
    EXPECT_LE(prefix.size() + item.room, 255u);
    EXPECT_TRUE(prefix.starts_with(".") && prefix.ends_with(item.tag));
    // The kept part of the name runs from after the leading '.' up to the last '~'; none of these
    // names has a '~' of its own.
    const std::size_t mark = prefix.rfind('~');
    ASSERT_NE(mark, std::string::npos);
    const std::string kept = prefix.substr(1, mark - 1);
    EXPECT_TRUE(item.name.starts_with(kept));
    // More than 180 bytes survive the cut, so only the tail of the name gives way to the hash
    // mark.
    EXPECT_GT(kept.size(), 180u);
    // 0xC3 opens the two-byte "é"; a kept part ending on it would have split the character.
    EXPECT_NE(static_cast<unsigned char>(kept.back()), 0xC3u) << "a character cut in two";
    EXPECT_EQ(prefix, BesideNamePrefix(item.name, item.tag, item.room));  // the same for the same name
  }
  // The cut keeps at most 228 bytes, so these names, which differ only in their last byte, are cut
  // to the same kept part; the prefixes differ only because the mark is a hash of the whole name.
  EXPECT_NE(BesideNamePrefix(std::string(254, 'a'), ".tmp", 21),
            BesideNamePrefix(std::string(253, 'a') + "b", ".tmp", 21));
}

TEST(Deadline, NeverExpiresAndReportsNoLimit) {
  // A deadline with no limit: RemainingMs reports -1, and the capped form returns the cap itself.
  const TDeadline never = TDeadline::Never();
  EXPECT_TRUE(never.IsNever());
  EXPECT_FALSE(never.Expired());
  EXPECT_EQ(never.RemainingMs(), -1);
  EXPECT_EQ(never.RemainingMsCapped(7), 7);
}

TEST(Deadline, ZeroIsExpiredAtOnce) {
  // A limit of 0 ms is past at construction, so both remaining counts give 0, whatever the cap.
  const TDeadline now(0);
  EXPECT_TRUE(now.Expired());
  EXPECT_EQ(now.RemainingMs(), 0);
  EXPECT_EQ(now.RemainingMsCapped(7), 0);
}

TEST(Deadline, CountsDownAndRoundsUp) {
  const TDeadline soon(200);
  EXPECT_FALSE(soon.Expired());
  // Some time passes after construction, yet the count lies in (0, 200].
  const int left = soon.RemainingMs();
  EXPECT_GT(left, 0);
  EXPECT_LE(left, 200);
  // With up to 200 ms left, the cap of 3 is smaller, so the capped form gives the smaller of the
  // two.
  EXPECT_EQ(soon.RemainingMsCapped(3), 3);
  // Sleeping 50 ms past the limit makes it expired; the remaining count stops at 0 and does not go
  // negative.
  std::this_thread::sleep_for(250ms);
  EXPECT_TRUE(soon.Expired());
  EXPECT_EQ(soon.RemainingMs(), 0);
}

TEST(TraceLine, FileNameWithoutFoldersThenLineAndText) {
  struct Case {
    const char* file;
    int line;
    const char* text;
    const char* expected;
  } cases[] = {
      {"/work/src/host/fiscalcontrol.cpp", 123, "Execute: Send Frame ok", "fiscalcontrol.cpp 123:Execute: Send Frame ok"},
      {"fiscalcontrol.cpp", 7, "WndProc: WM_COMM_AK", "fiscalcontrol.cpp 7:WndProc: WM_COMM_AK"},
      {"C:\\src\\host\\x.cpp", 1, "", "x.cpp 1:"},
  };
  // Only what follows the last '/' or '\' is kept, so Unix and Windows paths both come down to the
  // bare file name; then a space, the line, ':' and the text, which may be empty.
  for (const auto& c : cases) EXPECT_EQ(FormatTraceLine(c.file, c.line, c.text), c.expected) << c.file;
}

TEST(TraceLine, MacroSkipsANullSink) {
  TTraceSink* none = nullptr;
  // With a null sink the macro does nothing; the test passes by not crashing here.
  QUORVEL_TRACE(none, "nothing happens");
  struct TCollect : TTraceSink {
    std::vector<std::string> lines;
    void Write(const std::string& line) override { lines.push_back(line); }
  } sink;
  QUORVEL_TRACE(&sink, "hello");
  ASSERT_EQ(sink.lines.size(), 1u);
  // The macro fills in the calling file and line itself, so the line starts with this file's bare
  // name.
  EXPECT_TRUE(sink.lines[0].starts_with("test_platform_basics.cpp ")) << sink.lines[0];
  EXPECT_TRUE(sink.lines[0].ends_with(":hello"));
}

TEST(PortMap, ComDefaultsAndOutOfRangeIndex) {
  const TPortMap map;
  // Indices 0 to 15 map to /dev/ttyS<n> by default; anything outside that range, 16 or -1, gives
  // /dev/ttyS0.
  EXPECT_EQ(map.ComPath(0), "/dev/ttyS0");
  EXPECT_EQ(map.ComPath(15), "/dev/ttyS15");
  EXPECT_EQ(map.ComPath(16), "/dev/ttyS0");
  EXPECT_EQ(map.ComPath(-1), "/dev/ttyS0");
  TPortMap custom;
  // A path set in `com` for an index is what ComPath returns for it.
  custom.com[2] = "/tmp/ttyV2";
  EXPECT_EQ(custom.ComPath(2), "/tmp/ttyV2");
}

TEST(PortMap, UsbIsConfiguredPathElseLastPrinterNodeInNameOrder) {
  namespace fs = std::filesystem;
  const quorvel::testing::TTempFolder folder("quorvel-portmap");
  const fs::path dir = folder.Path() / "dev";
  // A missing folder and an empty one both give an empty string.
  EXPECT_EQ(TPortMap::LastDeviceIn(dir.string(), "lp"), "");  // missing folder
  fs::create_directories(dir);
  EXPECT_EQ(TPortMap::LastDeviceIn(dir.string(), "lp"), "");  // empty folder
  // Three lp nodes and two other names; `put` makes each file exist.
  for (const char* name : {"lp0", "lp2", "lp10", "hiddev0", "zz"}) std::ofstream(dir / name).put('x');
  // Name order is plain string order, so "lp2" sorts after "lp10" and is the last; names without
  // the prefix are passed over.
  EXPECT_EQ(TPortMap::LastDeviceIn(dir.string(), "lp"), (dir / "lp2").string());
  TPortMap map;
  map.usb = "/dev/usb/lp7";
  // A configured usb path is returned as it stands, without looking in any folder.
  EXPECT_EQ(map.UsbPath(), "/dev/usb/lp7");
}

TEST(OpenErrno, MissingDevicesAndRefusals) {
  struct Case {
    int err;
    TOpenError expected;
  } cases[] = {{ENOENT, TOpenError::NoSuchDevice}, {ENODEV, TOpenError::NoSuchDevice},
               {ENXIO, TOpenError::NoSuchDevice},  {EBUSY, TOpenError::CannotOpen},
               {EACCES, TOpenError::CannotOpen},   {EAGAIN, TOpenError::CannotOpen},
               {EIO, TOpenError::CannotOpen},      {ENOTTY, TOpenError::CannotOpen}};
  // Errors that mean the device is absent (ENOENT, ENODEV, ENXIO) give NoSuchDevice; busy,
  // refused, I/O and not-a-terminal errors give CannotOpen.
  for (const auto& c : cases) EXPECT_EQ(ClassifyOpenErrno(c.err), c.expected) << c.err;
}

TEST(OpenErrno, ReasonsInPlainWords) {
  struct Case {
    int err;
    std::string text;
  } cases[] = {
      {EACCES, "Permission denied: add the user to the dialout group"},
      {EPERM, "Permission denied: add the user to the dialout group"},
      {ENOENT, "No such file or directory"},
      {ENODEV, "No such device"},
      {ENXIO, "No such device"},
      {EBUSY, "Device or resource busy: another program holds the port"},
      {EAGAIN, "Device or resource busy: another program holds the port"},
      {EIO, "Input/output error"},  // any other reason: the system's own words
      {ENOTTY, "Not a device: a port is a serial line or a USB printer"},
      {0, ""},
  };
  // Without a path, a refused open (EACCES or EPERM) gets the serial-line advice; error 0 gives an
  // empty text.
  for (const auto& c : cases) EXPECT_EQ(OpenFailureText(c.err), c.text) << c.err;
}

// A refused open names the group that may open the device: lp for a USB printer
// node, dialout for a serial line; no advice where no group may, or where the group
// is root's.
TEST(OpenErrno, PermissionAdviceNamesTheGroupThatMayOpenTheDevice) {
  // Giving a file another group with chown needs root.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file another group";
  // getgrnam answers in storage of its own that its next call overwrites.
  const struct group* lp = ::getgrnam("lp");
  if (lp == nullptr) GTEST_SKIP() << "no lp group here";
  const gid_t lpGid = lp->gr_gid;
  const struct group* dialout = ::getgrnam("dialout");
  if (dialout == nullptr) GTEST_SKIP() << "no dialout group here";
  const gid_t dialoutGid = dialout->gr_gid;
  quorvel::testing::TTempFolder folder("quorvel-perm");
  // An empty regular file named lp0 is enough: the advice is chosen from its group and mode bits.
  const std::string device = folder.File("lp0");
  quorvel::testing::WriteBytes(device, "");
  struct Case {
    gid_t group;
    mode_t mode;
    std::string text;
  } cases[] = {
      {lpGid, 0660, "Permission denied: add the user to the lp group"},
      {dialoutGid, 0660, "Permission denied: add the user to the dialout group"},
      {lpGid, 0600, "Permission denied"},  // the group may not open it either
      {lpGid, 0640, "Permission denied"},  // read-only for the group
      {0, 0660, "Permission denied"},      // no advice to join root's group
  };
  for (const auto& c : cases) {
    // The owner stays root in every case, so only the group and its permission bits change between
    // cases.
    ASSERT_EQ(::chown(device.c_str(), 0, c.group), 0);
    ASSERT_EQ(::chmod(device.c_str(), c.mode), 0);
    // Advice is given only when the group may read and write (0660) and is not gid 0; the group
    // named is the file's own, lp or dialout.
    EXPECT_EQ(OpenFailureText(EACCES, device), c.text) << c.group << " " << c.mode;
  }
  // A device that cannot be looked at gets the advice for serial lines.
  EXPECT_EQ(OpenFailureText(EACCES, folder.File("missing")), "Permission denied: add the user to the dialout group");
}

TEST(QueueLoop, DeliversInPostingOrderAcrossThreads) {
  TQueueLoop loop;
  std::vector<std::uint32_t> seen;
  // The handler runs on the thread that runs the loop; Post is called from the worker thread.
  auto sink = loop.CreateSink([&](const TNotification& n) { seen.push_back(n.code); });
  std::thread worker([&] {
    for (std::uint32_t i = 0; i < 500; ++i) sink->Post({0x400 + i, 0, 9});
  });
  // RunUntil handles notifications until the predicate holds or 10 s pass, and reports whether it
  // held.
  ASSERT_TRUE(loop.RunUntil([&] { return seen.size() == 500; }, 10s));
  worker.join();
  for (std::uint32_t i = 0; i < 500; ++i) ASSERT_EQ(seen[i], 0x400 + i);
  // ProcessPending returns how many it handled; after all 500 nothing is left.
  EXPECT_EQ(loop.ProcessPending(), 0);
}

TEST(QueueLoop, NothingIsDeliveredForADestroyedSink) {
  TQueueLoop loop;
  int kept = 0, dropped = 0;
  auto keep = loop.CreateSink([&](const TNotification&) { ++kept; });
  auto drop = loop.CreateSink([&](const TNotification&) { ++dropped; });
  // Both posts are queued before either is handled.
  drop->Post({0x400, 0, 1});
  keep->Post({0x401, 0, 2});
  drop.reset();
  // Destroying the sink drops its queued notification, so only the kept sink's one is handled.
  EXPECT_EQ(loop.ProcessPending(), 1);
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(dropped, 0);
}

TEST(QueueLoop, RunUntilGivesUpAfterItsTimeoutAndWakesOnAPost) {
  TQueueLoop loop;
  auto sink = loop.CreateSink([](const TNotification&) {});
  // With a predicate that never holds, RunUntil returns false once its 50 ms have passed.
  EXPECT_FALSE(loop.RunUntil([] { return false; }, 50ms));
  bool got = false;
  auto sink2 = loop.CreateSink([&](const TNotification&) { got = true; });
  // A post from another thread 50 ms later wakes the waiting loop long before its 10 s limit.
  std::thread later([&] {
    std::this_thread::sleep_for(50ms);
    sink2->Post({0x400, 0, 0});
  });
  EXPECT_TRUE(loop.RunUntil([&] { return got; }, 10s));
  later.join();
}

TEST(QueueLoop, ASinkMayOutliveItsLoop) {
  std::unique_ptr<TMessageSink> sink;
  {
    TQueueLoop loop;
    sink = loop.CreateSink([](const TNotification&) {});
  }
  sink->Post({0x400, 0, 0});  // queued nowhere, no crash
}

TEST(QueueLoop, TimersFireAtTheirTimeInTheOrderOfTheirTimes) {
  TQueueLoop loop;
  std::vector<std::string> fired;
  // Created in the opposite order to their due times, so the firing order can only come from the
  // times.
  auto late = loop.CreateTimer([&] { fired.push_back("late"); });
  auto early = loop.CreateTimer([&] { fired.push_back("early"); });
  const auto start = std::chrono::steady_clock::now();
  // Start takes a steady_clock time point, not a delay.
  late->Start(start + 60ms);
  early->Start(start + 20ms);
  EXPECT_TRUE(loop.RunUntil([&] { return fired.size() == 2; }, 10s));
  // Both have fired only once the later time, 60 ms after start, has passed.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 60ms);
  EXPECT_EQ(fired, (std::vector<std::string>{"early", "late"}));
}

TEST(QueueLoop, AStoppedOrDestroyedTimerNeverFiresAndARestartedOneFiresOnce) {
  TQueueLoop loop;
  int stopped = 0, destroyed = 0, restarted = 0;
  auto stop = loop.CreateTimer([&] { ++stopped; });
  auto destroy = loop.CreateTimer([&] { ++destroyed; });
  auto restart = loop.CreateTimer([&] { ++restarted; });
  const auto now = std::chrono::steady_clock::now();
  // These times are due at once, so without Stop, reset and the second Start all three would fire
  // on the loop's first pass.
  stop->Start(now);
  destroy->Start(now);
  restart->Start(now + 10s);
  restart->Start(now);  // replaces the earlier time
  stop->Stop();
  destroy.reset();
  // Runs the loop for 50 ms with a predicate that never holds, long enough for any due timer to
  // fire.
  loop.RunUntil([] { return false; }, 50ms);
  // Nothing is left queued afterwards: the stopped and destroyed timers posted nothing.
  EXPECT_EQ(loop.ProcessPending(), 0);
  EXPECT_EQ(stopped, 0);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(restarted, 1);
}
