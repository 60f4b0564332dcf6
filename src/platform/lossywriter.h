// SPDX-License-Identifier: MIT
#pragma once
// TLossyWriter: writes text to a descriptor (standard output) from a thread of its
// own, and never makes the caller wait. Forwarding bytes between an application and
// a printer must go on while nobody reads what is printed (a paused pager, Ctrl+S, a
// slow link): what does not fit in the bounded queue is dropped, counted, and said in
// one line ("N events not shown: output too slow") before the next text that fits.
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
  // The line that says how many events were dropped, its line end included.
  using TDroppedLine = std::function<std::string(std::size_t dropped)>;

  // Starts the writer thread on `fd` (not taken over: it stays open).
  TLossyWriter(int fd, TDroppedLine droppedLine, std::size_t capacity = kDefaultCapacity);
  // Writes what is queued (waiting for the reader if it must), then ends the thread.
  ~TLossyWriter();
  TLossyWriter(const TLossyWriter&) = delete;
  TLossyWriter& operator=(const TLossyWriter&) = delete;

  // Queues the text of one event (whole lines) unless it does not fit, then it is
  // dropped and counted; never waits for the descriptor. After a failed write (the
  // reader went away) everything is dropped.
  void Offer(const std::string& text);
  // Returns once everything offered so far is written, or dropped after a failure.
  void Flush();
  // The errno of the write that failed; 0 while none did.
  int Failure() const;

 private:
  void Run();

  const int fd_;
  const TDroppedLine droppedLine_;
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable drained_;
  std::string queued_;
  std::size_t dropped_ = 0;  // events dropped since the last one queued
  bool writing_ = false;
  bool stopping_ = false;
  int failure_ = 0;
  std::thread thread_;
};

}  // namespace quorvel::platform
