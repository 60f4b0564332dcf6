// SPDX-License-Identifier: MIT
#include "platform/linefilewriter.h"

#include <algorithm>
#include <cerrno>
#include <sys/types.h>
#include <unistd.h>

namespace quorvel::platform {

TLineFileWriter::TLineFileWriter(int fd, TFailure onFailure, std::size_t capacity)
    : fd_(fd), onFailure_(std::move(onFailure)), capacity_(std::max<std::size_t>(capacity, 1)) {
  thread_ = std::thread([this] { Run(); });
}

TLineFileWriter::~TLineFileWriter() {
  {
    std::lock_guard guard(lock_);
    stop_ = true;
  }
  work_.notify_one();
  thread_.join();
  if (!failed_) ::close(fd_);
}

void TLineFileWriter::Append(std::string_view line) {
  if (line.empty()) return;
  std::unique_lock lock(lock_);
  // A line longer than the whole room still goes, alone.
  progress_.wait(lock, [&] { return failed_ || queued_.empty() || queued_.size() + line.size() <= capacity_; });
  if (failed_) return;
  // The writer sleeps only while nothing is queued and it holds no batch.
  const bool wake = queued_.empty() && !writing_;
  queued_.append(line);
  queuedEnds_.push_back(queued_.size());
  peakQueued_ = std::max(peakQueued_, queued_.size());
  lock.unlock();
  if (wake) work_.notify_one();
}

void TLineFileWriter::Flush() {
  std::unique_lock lock(lock_);
  progress_.wait(lock, [&] { return queued_.empty() && !writing_; });
}

bool TLineFileWriter::Failed() const {
  std::lock_guard guard(lock_);
  return failed_;
}

std::size_t TLineFileWriter::PeakQueuedBytes() const {
  std::lock_guard guard(lock_);
  return peakQueued_;
}

void TLineFileWriter::Run() {
  std::string batch;
  std::vector<std::size_t> batchEnds;
  std::unique_lock lock(lock_);
  for (;;) {
    work_.wait(lock, [&] { return stop_ || !queued_.empty(); });
    if (queued_.empty()) return;  // stopped, and everything is written
    batch.swap(queued_);
    batchEnds.swap(queuedEnds_);
    queued_.clear();
    queuedEnds_.clear();
    writing_ = true;
    lock.unlock();
    progress_.notify_all();  // room for Append again
    const int error = WriteBatch(batch, batchEnds);
    if (error != 0) {
      Fail(error);
      return;
    }
    lock.lock();
    writing_ = false;
    progress_.notify_all();
  }
}

void TLineFileWriter::Fail(int error) {
  ::close(fd_);
  {
    std::lock_guard guard(lock_);
    failed_ = true;
    queued_.clear();
    queuedEnds_.clear();
  }
  progress_.notify_all();  // an Append waiting for room drops its line
  // Told before Flush returns, so that a caller who flushed knows of it.
  if (onFailure_) onFailure_(error);
  std::lock_guard guard(lock_);
  writing_ = false;
  progress_.notify_all();
}

int TLineFileWriter::WriteBatch(const std::string& batch, const std::vector<std::size_t>& lineEnds) {
  std::size_t done = 0;
  while (done < batch.size()) {
    const ssize_t n = ::write(fd_, batch.data() + done, batch.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    const int error = n < 0 ? errno : ENOSPC;  // a write of nothing: the device is full
    CutPartialLine(done, lineEnds);
    return error;
  }
  return 0;
}

void TLineFileWriter::CutPartialLine(std::size_t written, const std::vector<std::size_t>& lineEnds) {
  const auto after = std::upper_bound(lineEnds.begin(), lineEnds.end(), written);
  const std::size_t whole = after == lineEnds.begin() ? 0 : *(after - 1);
  const std::size_t partial = written - whole;
  if (partial == 0) return;
  const off_t end = ::lseek(fd_, 0, SEEK_END);
  if (end >= off_t(partial)) (void)::ftruncate(fd_, end - off_t(partial));
}

}  // namespace quorvel::platform
