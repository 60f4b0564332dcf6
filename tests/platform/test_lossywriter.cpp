// SPDX-License-Identifier: MIT
// The writer of the monitor's standard output: never makes the caller wait, says how
// much it dropped while nobody read, and stops writing when the reader is gone.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "platform/lossywriter.h"

namespace quorvel::platform {
namespace {

std::string Dropped(std::size_t count) { return std::to_string(count) + " events not shown: output too slow\n"; }

std::string ReadEverything(int fd) {
  std::string got;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
  return got;
}

TEST(LossyWriter, AReaderThatStopsReadingNeverHoldsTheCallerAndIsToldWhatItMissed) {
  int pipe[2];
  ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
  ::fcntl(pipe[1], F_SETPIPE_SZ, 4096);
  std::string got;
  std::thread reader;
  {
    TLossyWriter writer(pipe[1], Dropped, 64 * 1024);
    // Nobody reads: 10,000 events of 100 bytes go far beyond the pipe and the queue,
    // and offering them all must not wait for the reader.
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 10000; ++i) writer.Offer("event " + std::to_string(i) + " " + std::string(88, 'e') + "\n");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    reader = std::thread([&] { got = ReadEverything(pipe[0]); });
    writer.Flush();
  }
  ::close(pipe[1]);
  reader.join();
  ::close(pipe[0]);
  // Whole events in order, with lines counting those dropped in their places.
  std::size_t shown = 0, dropped = 0, next = 0;
  bool inOrder = true;
  for (std::size_t at = 0; at < got.size();) {
    const std::size_t end = got.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "a torn line at the end";
    const std::string line = got.substr(at, end - at);
    if (line.starts_with("event ")) {
      const std::size_t number = std::stoul(line.substr(6));
      inOrder = inOrder && number >= next;
      next = number + 1;
      ++shown;
    } else {
      ASSERT_TRUE(line.ends_with(" events not shown: output too slow")) << line;
      dropped += std::stoul(line);
    }
    at = end + 1;
  }
  EXPECT_TRUE(inOrder);
  EXPECT_GT(dropped, 0u);
  EXPECT_EQ(shown + dropped, 10000u);
}

TEST(LossyWriter, AReaderThatWentAwayEndsTheWritingNotTheProgram) {
  std::signal(SIGPIPE, SIG_IGN);
  int pipe[2];
  ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
  ::close(pipe[0]);
  TLossyWriter writer(pipe[1], Dropped);
  writer.Offer("nobody reads this\n");
  writer.Flush();
  EXPECT_EQ(writer.Failure(), EPIPE);
  writer.Offer("nor this\n");
  writer.Flush();
  ::close(pipe[1]);
}

// A reader that never reads again: the end waits for it only as long as it is told
// to, and the writer ends without it; the descriptor is left as it was found.
TEST(LossyWriter, TheEndDoesNotWaitForAReaderThatStopped) {
  int pipe[2];
  ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
  ::fcntl(pipe[1], F_SETPIPE_SZ, 4096);
  const int flags = ::fcntl(pipe[1], F_GETFL);
  const auto started = std::chrono::steady_clock::now();
  {
    TLossyWriter writer(pipe[1], Dropped, 64 * 1024);
    // Far more than the queue and any pipe buffer hold, should the pipe keep its size.
    for (int i = 0; i < 4000; ++i) writer.Offer("event " + std::to_string(i) + " " + std::string(88, 'e') + "\n");
    EXPECT_FALSE(writer.FlushUntil(TLossyWriter::TClock::now() + std::chrono::milliseconds(200)));
    EXPECT_GT(writer.DroppedInAll(), 0u);
    EXPECT_EQ(writer.Failure(), 0);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ(::fcntl(pipe[1], F_GETFL), flags);
  ::close(pipe[1]);
  const std::string got = ReadEverything(pipe[0]);
  ::close(pipe[0]);
  EXPECT_TRUE(got.starts_with("event 0 ")) << got.substr(0, 40);
}

}  // namespace
}  // namespace quorvel::platform
