// SPDX-License-Identifier: MIT
#include "monitor/forwarderthread.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace quorvel::monitor {
namespace {

TLineEvent Told(TLineEvent::TKind kind, TTimePoint time) {
  TLineEvent event;
  event.kind = kind;
  event.time = time;
  return event;
}

}  // namespace

bool TLineEventQueue::Push(TLineEvent event) {
  const std::lock_guard lock(mutex_);
  // The + 2 leaves room for this event and for a Lost event ahead of it. Only chunk bytes count
  // toward maxBytes_.
  const bool full = events_.size() + 2 > maxEvents_ || bytes_ + event.bytes.size() > maxBytes_;
  // The end of the line is never dropped: the reader must learn that nothing follows.
  if (full && event.kind != TLineEvent::TKind::PrinterClosed) {
    // A dropped event without bytes, such as Opened, adds nothing to lost_.
    lost_ += event.bytes.size();
    return false;
  }
  const bool wasEmpty = events_.empty();
  // The count of dropped bytes is reported just before the first event that gets through, with
  // that event's time.
  if (lost_ > 0) {
    TLineEvent lost = Told(TLineEvent::TKind::Lost, event.time);
    lost.lostBytes = lost_;
    events_.push_back(std::move(lost));
    lost_ = 0;
  }
  // A PrinterClosed forced in while full may take the queue past its limits.
  bytes_ += event.bytes.size();
  events_.push_back(std::move(event));
  // The reader is woken only when the queue goes from empty to non-empty: one wake-up per batch,
  // because Take empties the queue again.
  return wasEmpty;
}

std::vector<TLineEvent> TLineEventQueue::Take() {
  std::vector<TLineEvent> taken;
  const std::lock_guard lock(mutex_);
  // Swapping holds the lock for a constant time. lost_ is kept, so drops counted before a Take are
  // still reported after it.
  taken.swap(events_);
  bytes_ = 0;
  return taken;
}

// The forwarder's handler on the forwarding thread: every report becomes a line event.
class TForwarderThread::THandOver final : public TLineForwarder::THandler {
 public:
  explicit THandOver(TForwarderThread& owner) : owner_(owner) {}
  // Runs on the forwarding thread; the event is queued under the queue's lock.
  void Chunk(TDirection direction, TTimePoint time, std::string_view bytes) override {
    TLineEvent event = Told(TLineEvent::TKind::Chunk, time);
    event.direction = direction;
    event.bytes = bytes;
    owner_.Push(std::move(event));
  }
  void SpeedFollowed(TTimePoint time, int bitsPerSecond) override {
    TLineEvent event = Told(TLineEvent::TKind::Speed, time);
    event.bitsPerSecond = bitsPerSecond;
    owner_.Push(std::move(event));
  }
  void ApplicationOpened(TTimePoint time) override { owner_.Push(Told(TLineEvent::TKind::Opened, time)); }
  void ApplicationClosed(TTimePoint time) override { owner_.Push(Told(TLineEvent::TKind::Closed, time)); }

 private:
  TForwarderThread& owner_;
};

TForwarderThread::TForwarderThread(const std::string& linkPath, std::unique_ptr<platform::TSerialPort> printer,
                                   int bitsPerSecond, TWake wake)
    : wake_(std::move(wake)) {
  // The forwarder's Run watches this descriptor; writing to it ends Run.
  stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stopFd_ < 0) throw TForwarderError(std::string("cannot make a stop signal: ") + std::strerror(errno));
  try {
    forwarder_ = std::make_unique<TLineForwarder>(linkPath, std::move(printer), bitsPerSecond);
  } catch (...) {
    ::close(stopFd_);
    throw;
  }
  // Copied now, so SlaveName never touches the forwarder that Stop destroys.
  slaveName_ = forwarder_->SlaveName();
  handOver_ = std::make_unique<THandOver>(*this);
  thread_ = std::thread([this] {
    // Run also returns when Stop signals, and then no PrinterClosed event is queued.
    if (forwarder_->Run(*handOver_, stopFd_) == TLineForwarder::TEnd::PrinterClosed)
      Push(Told(TLineEvent::TKind::PrinterClosed, TWallClock::now()));
  });
}

TForwarderThread::~TForwarderThread() {
  // Stop joins the thread first, so no thread still uses the descriptor when it is closed.
  Stop();
  ::close(stopFd_);
}

void TForwarderThread::Stop() {
  // forwarder_ is null after a first Stop, which makes a second call do nothing.
  if (!forwarder_) return;
  const std::uint64_t one = 1;
  // An eventfd write of 1 cannot block or fail short of an overflow of its counter.
  [[maybe_unused]] const ssize_t written = ::write(stopFd_, &one, sizeof one);
  // The forwarder must outlive Run, so the thread is joined before the forwarder is destroyed.
  thread_.join();
  forwarder_.reset();
}

void TForwarderThread::Push(TLineEvent event) {
  if (queue_.Push(std::move(event)) && wake_) wake_();
}

}  // namespace quorvel::monitor
