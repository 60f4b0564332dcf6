// SPDX-License-Identifier: MIT
// The line file writer: every line in the file, whole and in order, however fast
// lines come; bounded memory when the file cannot keep up; a failed write reported
// once, with the file ending in a whole line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/tempfolder.h"
#include "platform/linefilewriter.h"

using quorvel::platform::TLineFileWriter;
using quorvel::testing::ReadBytes;
using quorvel::testing::TTempFolder;

namespace {

// A line of about 160 bytes that carries its number, as a hexadecimal log line would.
std::string NumberedLine(int n) {
  std::string line = "HOST --> " + std::to_string(n) + " ";
  line.resize(150, 'x');
  return line + "\r\n";
}

int OpenForAppending(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

// A file size limit for the life of the object, standing in for a full disk: a
// write past it fails (EFBIG) after the part that fits, as on a disk that fills up.
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of ending the program
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~TFileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

 private:
  rlimit saved_{};
};

}  // namespace

TEST(LineFileWriter, ABurstReachesTheFileWholeAndInOrder) {
  TTempFolder folder("quorvel-lines");
  const std::string path = folder.File("burst.log");
  std::string expected = "already there\r\n";
  quorvel::testing::WriteBytes(path, expected);
  {
    const int fd = OpenForAppending(path);
    ASSERT_GE(fd, 0);
    int failures = 0;
    TLineFileWriter writer(fd, [&](int) { ++failures; });
    for (int i = 0; i < 100000; ++i) {
      const std::string line = NumberedLine(i);
      writer.Append(line);
      expected += line;
    }
    writer.Flush();
    EXPECT_EQ(ReadBytes(path), expected);  // all there once Flush returns
    for (int i = 100000; i < 100010; ++i) {
      writer.Append(NumberedLine(i));
      expected += NumberedLine(i);
    }
    EXPECT_FALSE(writer.Failed());
    EXPECT_EQ(failures, 0);
  }  // the end writes what is still queued
  EXPECT_EQ(ReadBytes(path), expected);
}

// The caller never waits for a file that does not take its lines (a stalled disk):
// while there is room, Append returns at once and the lines wait for the writer.
TEST(LineFileWriter, AppendDoesNotWaitForAStalledFile) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
  // Fill the pipe, so that the writer's first write blocks until the reader drains it.
  ASSERT_EQ(::fcntl(pipeEnds[1], F_SETFL, O_NONBLOCK), 0);
  const std::string filler(4096, 'f');
  std::string expected;
  while (::write(pipeEnds[1], filler.data(), filler.size()) > 0) expected += filler;
  ASSERT_EQ(errno, EAGAIN);
  ASSERT_EQ(::fcntl(pipeEnds[1], F_SETFL, 0), 0);
  auto writer = std::make_unique<TLineFileWriter>(pipeEnds[1], nullptr);
  for (int i = 0; i < 1000; ++i) {  // returns although nothing can be written yet
    writer->Append(NumberedLine(i));
    expected += NumberedLine(i);
  }
  std::string received;
  std::thread reader([&] {
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0) received.append(buffer, std::size_t(n));
  });
  writer->Flush();
  writer.reset();  // closes the pipe's write end: the reader sees its end
  reader.join();
  ::close(pipeEnds[0]);
  EXPECT_EQ(received, expected);
}

TEST(LineFileWriter, QueuedBytesStayWithinTheRoomWhileTheFileLags) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
  constexpr std::size_t kRoom = 4096;
  std::string expected;
  std::string received;
  // A slow reader: the writer blocks on a full pipe, and Append must wait for room
  // instead of queueing without bound.
  std::thread reader([&] {
    char buffer[512];
    for (;;) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      received.append(buffer, std::size_t(n));
    }
  });
  {
    TLineFileWriter writer(pipeEnds[1], nullptr, kRoom);
    for (int i = 0; i < 4000; ++i) {
      writer.Append(NumberedLine(i));
      expected += NumberedLine(i);
    }
    EXPECT_LE(writer.PeakQueuedBytes(), kRoom);
    const std::string longLine = std::string(3 * kRoom, 'L') + "\r\n";  // longer than the room: goes alone
    writer.Append(longLine);
    expected += longLine;
    writer.Flush();
    EXPECT_GT(expected.size(), 100 * kRoom);
  }  // closes the pipe's write end: the reader sees its end
  reader.join();
  ::close(pipeEnds[0]);
  EXPECT_EQ(received, expected);
}

TEST(LineFileWriter, AFailedWriteIsReportedOnceAndTheFileEndsWithAWholeLine) {
  const TTempFolder folder("quorvel-full");
  const std::string path = folder.File("full.log");
  const TFileSizeLimit full(16 * 1024);
  const int fd = OpenForAppending(path);
  ASSERT_GE(fd, 0);
  std::atomic<int> failures = 0;
  std::atomic<int> reason = 0;
  TLineFileWriter writer(fd, [&](int error) {
    ++failures;
    reason = error;
  });
  std::string all;
  for (int i = 0; i < 400; ++i) {  // about 60 KiB: more than the file system holds
    writer.Append(NumberedLine(i));
    all += NumberedLine(i);
  }
  writer.Flush();
  EXPECT_TRUE(writer.Failed());
  writer.Append(NumberedLine(400));  // dropped without waiting
  writer.Flush();
  EXPECT_EQ(failures.load(), 1);
  EXPECT_EQ(reason.load(), EFBIG);

  const std::string kept = ReadBytes(path);
  ASSERT_FALSE(kept.empty());
  EXPECT_LT(kept.size(), all.size());
  EXPECT_EQ(kept.size() % NumberedLine(0).size(), 0u);  // whole lines only
  EXPECT_EQ(all.compare(0, kept.size(), kept), 0);      // from the first one on, in order
}
