// SPDX-License-Identifier: MIT
#pragma once
// TLineFileWriter: appends whole text lines to an open file from a thread of its
// own, so that a slow, full or stalled disk never holds up the thread that makes
// the lines (the user-interface thread of the log window). Lines reach the file in
// the order they were appended, as soon as the writer thread gets to them: one
// write for a line that comes alone, one write for all the lines that queued up
// while the previous write was under way. A line never spans two writes unless
// the system wrote only part of it, so a crash leaves no torn line behind.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quorvel::platform {

class TLineFileWriter {
 public:
  // Called once, on the writer thread, when a write fails; `error` is the system's
  // errno (ENOSPC for a write that wrote nothing).
  using TFailure = std::function<void(int error)>;
  static constexpr std::size_t kDefaultCapacity = std::size_t{4} << 20;

  // Takes over `fd`, a file opened for appending (O_APPEND), and starts the writer
  // thread. At most `capacity` bytes wait for the writer: Append waits for room
  // beyond that, so memory stays bounded when the disk cannot keep up.
  TLineFileWriter(int fd, TFailure onFailure, std::size_t capacity = kDefaultCapacity);
  // Writes what is still queued, ends the thread and closes the file.
  ~TLineFileWriter();
  TLineFileWriter(const TLineFileWriter&) = delete;
  TLineFileWriter& operator=(const TLineFileWriter&) = delete;

  // Queues `line`, which holds its own line end (an empty one is nothing to write).
  // After a failed write, lines are dropped: the file was closed, and what it holds
  // ends with a whole line (the part of a line that a failing write left is cut off).
  void Append(std::string_view line);
  // Returns once every line appended so far is written, or dropped after a failure.
  void Flush();
  // True once a write failed and the file was closed.
  bool Failed() const;
  // The most bytes that ever waited for the writer at once.
  std::size_t PeakQueuedBytes() const;

 private:
  void Run();
  // After a failed write: closes the file, drops what is queued and tells the owner.
  void Fail(int error);
  // Writes `batch`, whose lines end at `lineEnds`; 0 or the errno of a failure.
  int WriteBatch(const std::string& batch, const std::vector<std::size_t>& lineEnds);
  // Cuts the part of a line that a failed write left at the end of the file.
  void CutPartialLine(std::size_t written, const std::vector<std::size_t>& lineEnds);

  const int fd_;
  const TFailure onFailure_;
  const std::size_t capacity_;

  mutable std::mutex lock_;
  std::condition_variable work_;      // the writer waits for lines or the end
  std::condition_variable progress_;  // Append waits for room, Flush for the writer
  std::string queued_;
  std::vector<std::size_t> queuedEnds_;  // where each queued line ends in queued_
  std::size_t peakQueued_ = 0;
  bool writing_ = false;  // the writer holds a batch it has not finished
  bool failed_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace quorvel::platform
