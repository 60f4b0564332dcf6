// SPDX-License-Identifier: MIT
#include "platform/lossywriter.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace quorvel::platform {

TLossyWriter::TLossyWriter(int fd, TDroppedLine droppedLine, std::size_t capacity)
    : fd_(fd), droppedLine_(std::move(droppedLine)), capacity_(capacity) {
  thread_ = std::thread([this] { Run(); });
}

TLossyWriter::~TLossyWriter() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void TLossyWriter::Offer(const std::string& text) {
  {
    const std::lock_guard lock(mutex_);
    if (failure_ != 0) return;
    if (queued_.size() + text.size() > capacity_) {
      ++dropped_;
      return;
    }
    // The count goes out in its place, before the first text after the gap.
    if (dropped_ > 0) queued_ += droppedLine_(std::exchange(dropped_, 0));
    queued_ += text;
  }
  wake_.notify_one();
}

void TLossyWriter::Flush() {
  std::unique_lock lock(mutex_);
  if (dropped_ > 0 && failure_ == 0) queued_ += droppedLine_(std::exchange(dropped_, 0));
  wake_.notify_one();
  drained_.wait(lock, [this] { return (queued_.empty() && !writing_) || failure_ != 0; });
}

int TLossyWriter::Failure() const {
  const std::lock_guard lock(mutex_);
  return failure_;
}

void TLossyWriter::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return !queued_.empty() || stopping_; });
    if (queued_.empty() && stopping_) return;
    std::string batch;
    batch.swap(queued_);
    writing_ = true;
    lock.unlock();
    int error = 0;
    for (std::size_t done = 0; done < batch.size() && error == 0;) {
      const ssize_t put = ::write(fd_, batch.data() + done, batch.size() - done);
      if (put > 0) done += static_cast<std::size_t>(put);
      else if (put < 0 && errno != EINTR) error = errno;
      else if (put == 0) error = EIO;
    }
    lock.lock();
    writing_ = false;
    if (error != 0) {
      failure_ = error;
      queued_.clear();
    }
    drained_.notify_all();
    if (error != 0) {
      // Nothing more is written; wait only for the end.
      wake_.wait(lock, [this] { return stopping_; });
      return;
    }
  }
}

}  // namespace quorvel::platform
