// SPDX-License-Identifier: MIT
#pragma once
// TLossyWriter: writes text to a descriptor (standard output, a capture) from a thread
// of its own, and never makes the caller wait. Forwarding bytes between an application
// and a printer must go on while nobody reads what is printed (a paused pager, Ctrl+S,
// a slow link, a capture reader that stopped): what does not fit in the bounded queue
// is dropped, counted, and said in one line ("N events not shown: output too slow")
// before the next text that fits. Nor does the end wait for a reader that stopped:
// FlushUntil waits only so long, and the end writes only what the reader still takes.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace quorvel::platform {

class TLossyWriter {
 public:
  static constexpr std::size_t kDefaultCapacity = std::size_t{256} << 10;
  // The line that says how many events were dropped, its line end included ("": the
  // drops are only counted, as in a binary stream).
  using TDroppedLine = std::function<std::string(std::size_t dropped)>;
  using TClock = std::chrono::steady_clock;

  // Starts the writer thread on `fd` (not taken over: it stays open; a pipe or a
  // socket is made non-blocking until the writer ends).
  TLossyWriter(int fd, TDroppedLine droppedLine, std::size_t capacity = kDefaultCapacity);
  // Writes what is queued as long as the descriptor takes it without waiting, drops
  // the rest, then ends the thread.
  ~TLossyWriter();
  TLossyWriter(const TLossyWriter&) = delete;
  TLossyWriter& operator=(const TLossyWriter&) = delete;

  // Queues the text of one event (whole lines) unless it does not fit, then it is
  // dropped and counted; never waits for the descriptor. After a failed write (the
  // reader went away, the disk refused it) everything is dropped.
  void Offer(const std::string& text);
  // Returns once everything offered so far is written, or dropped after a failure.
  void Flush();
  // The same, but at most until `until`: false when something is still waiting then.
  bool FlushUntil(TClock::time_point until);
  // The errno of the write that failed; 0 while none did.
  int Failure() const;
  // Every event dropped because it did not fit, since the start.
  std::size_t DroppedInAll() const;

 private:
  void Run();
  // Writes `batch` whole; false when the writer is stopping and the descriptor takes no more.
  bool WriteBatch(const std::string& batch, int& error);

  const int fd_;
  const TDroppedLine droppedLine_;
  const std::size_t capacity_;
  int wake_ = -1;           // an eventfd: the end is asked for
  int restoreFlags_ = -1;   // the descriptor's flags before it was made non-blocking
  mutable std::mutex mutex_;
  std::condition_variable wakeQueue_;
  std::condition_variable drained_;
  std::string queued_;
  std::size_t dropped_ = 0;  // events dropped since the last one queued
  std::size_t droppedInAll_ = 0;
  bool writing_ = false;
  bool stopping_ = false;
  int failure_ = 0;
  std::thread thread_;
};

}  // namespace quorvel::platform
