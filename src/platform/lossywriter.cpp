// SPDX-License-Identifier: MIT
#include "platform/lossywriter.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

namespace quorvel::platform {
namespace {

// What one write hands over after the descriptor said it takes more: no more than a
// pipe takes at once, so that a blocking descriptor does not hold the thread for long.
constexpr std::size_t kChunkBytes = 4096;

}  // namespace

TLossyWriter::TLossyWriter(int fd, TDroppedLine droppedLine, std::size_t capacity)
    : fd_(fd), droppedLine_(std::move(droppedLine)), capacity_(capacity) {
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // A pipe or a socket is ours alone to write to: non-blocking, a write never waits for
  // its reader. A terminal or a file is left as it is (others may share it).
  struct stat info {};
  const int flags = ::fcntl(fd_, F_GETFL);
  if (::fstat(fd_, &info) == 0 && flags >= 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) &&
      (flags & O_NONBLOCK) == 0 && ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) == 0)
    restoreFlags_ = flags;
  // The thread takes no signal: they stay for the threads that wait for them, whenever
  // the writer was made.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  thread_ = std::thread([this] { Run(); });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

TLossyWriter::~TLossyWriter() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wakeQueue_.notify_one();
  const std::uint64_t one = 1;
  if (wake_ >= 0) [[maybe_unused]] const ssize_t told = ::write(wake_, &one, sizeof one);
  thread_.join();
  if (restoreFlags_ >= 0) ::fcntl(fd_, F_SETFL, restoreFlags_);
  if (wake_ >= 0) ::close(wake_);
}

void TLossyWriter::Offer(const std::string& text) {
  {
    const std::lock_guard lock(mutex_);
    if (failure_ != 0) return;
    if (queued_.size() + text.size() > capacity_) {
      ++dropped_;
      ++droppedInAll_;
      return;
    }
    // The count goes out in its place, before the first text after the gap.
    if (dropped_ > 0) queued_ += droppedLine_(std::exchange(dropped_, 0));
    queued_ += text;
  }
  wakeQueue_.notify_one();
}

void TLossyWriter::Flush() {
  std::unique_lock lock(mutex_);
  if (dropped_ > 0 && failure_ == 0) queued_ += droppedLine_(std::exchange(dropped_, 0));
  wakeQueue_.notify_one();
  drained_.wait(lock, [this] { return (queued_.empty() && !writing_) || failure_ != 0; });
}

bool TLossyWriter::FlushUntil(TClock::time_point until) {
  std::unique_lock lock(mutex_);
  if (dropped_ > 0 && failure_ == 0) queued_ += droppedLine_(std::exchange(dropped_, 0));
  wakeQueue_.notify_one();
  return drained_.wait_until(lock, until, [this] { return (queued_.empty() && !writing_) || failure_ != 0; });
}

int TLossyWriter::Failure() const {
  const std::lock_guard lock(mutex_);
  return failure_;
}

std::size_t TLossyWriter::DroppedInAll() const {
  const std::lock_guard lock(mutex_);
  return droppedInAll_;
}

bool TLossyWriter::WriteBatch(const std::string& batch, int& error) {
  for (std::size_t done = 0; done < batch.size();) {
    const ssize_t put = ::write(fd_, batch.data() + done, std::min(kChunkBytes, batch.size() - done));
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      continue;
    }
    if (put == 0) {
      error = EIO;
      return true;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      error = errno;
      return true;
    }
    // Full: wait until the reader takes more, or the end is asked for. At the end,
    // what the reader does not take at once is dropped.
    {
      const std::lock_guard lock(mutex_);
      if (stopping_) return false;
    }
    pollfd fds[2] = {{fd_, POLLOUT, 0}, {wake_, POLLIN, 0}};
    if (::poll(fds, wake_ >= 0 ? 2 : 1, -1) < 0 && errno != EINTR) {
      error = errno;
      return true;
    }
  }
  return true;
}

void TLossyWriter::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wakeQueue_.wait(lock, [this] { return !queued_.empty() || stopping_; });
    if (queued_.empty() && stopping_) return;
    std::string batch;
    batch.swap(queued_);
    writing_ = true;
    lock.unlock();
    int error = 0;
    const bool whole = WriteBatch(batch, error);
    lock.lock();
    writing_ = false;
    if (!whole) queued_.clear();
    if (error != 0) {
      failure_ = error;
      queued_.clear();
    }
    drained_.notify_all();
    if (error != 0 || !whole) {
      // Nothing more is written; wait only for the end.
      wakeQueue_.wait(lock, [this] { return stopping_; });
      return;
    }
  }
}

}  // namespace quorvel::platform
