// SPDX-License-Identifier: MIT
#include "platform/lineengine.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <system_error>

#include "platform/resources.h"

namespace quorvel::platform {

namespace {

// The epoll data of the engine's own wake descriptor; lines count from 1.
constexpr std::uint64_t kWakeId = 0;

// Ids start just after kWakeId, so the first line gets 1. They are never reused, so posted work
// that looks up a line that has already left finds nothing. The counter is atomic because lines
// are made on any thread.
std::uint64_t NewLineId() {
  static std::atomic<std::uint64_t> last{kWakeId};
  return ++last;
}

}  // namespace

// ---------------------------------------------------------------------------
// TLineEngine

TLineEngine::TLineEngine() {
  epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
  if (epollFd_ < 0) throw std::system_error(errno, std::generic_category(), "epoll_create1");
  wakeFd_ = ResourceCalls().eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // errno is saved here because epoll_ctl would overwrite it. When eventfd fails, the || skips
  // epoll_ctl and the saved error is the one reported.
  const int wakeError = errno;
  epoll_event wake{};
  wake.events = EPOLLIN;
  wake.data.u64 = kWakeId;
  if (wakeFd_ < 0 || ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &wake) != 0) {
    const int err = wakeFd_ < 0 ? wakeError : errno;
    if (wakeFd_ >= 0) ::close(wakeFd_);
    ::close(epollFd_);
    throw std::system_error(err, std::generic_category(), "eventfd");
  }
  // If the thread cannot start, both descriptors are closed before rethrowing, so a failed
  // constructor leaves nothing open.
  try {
    thread_ = StartThread([this] { Run(); });
  } catch (...) {
    ::close(wakeFd_);
    ::close(epollFd_);
    throw;
  }
  // Run also stores the id at its start. Whichever store comes first, OnEngineThread is right on
  // the engine's thread before its first posted work runs.
  threadId_.store(thread_.get_id());
}

TLineEngine::~TLineEngine() {
  {
    // stop_ is set under the lock that Run checks it under; the eventfd write then ends
    // epoll_wait. Run returns only once the queue is empty, so work already posted still runs
    // before the join.
    std::lock_guard guard(postLock_);
    stop_ = true;
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
  if (thread_.joinable()) thread_.join();
  ::close(wakeFd_);
  ::close(epollFd_);
}

TLineEngine& TLineEngine::Shared() {
  static std::mutex lock;
  // Never deleted. When the constructor throws, the pointer stays null, so the next call tries
  // again.
  static TLineEngine* engine = nullptr;  // runs until the process ends
  std::lock_guard guard(lock);
  if (!engine) engine = new TLineEngine();
  return *engine;
}

void TLineEngine::Post(std::function<void()> work) {
  bool first;
  {
    std::lock_guard guard(postLock_);
    // Only a post into an empty queue writes the eventfd. RunPosted swaps the queue and drains the
    // eventfd under this same lock, so a post that lands after the swap sees an empty queue and
    // wakes the engine again.
    first = posted_.empty();
    posted_.push_back(std::move(work));
  }
  // One wake-up per batch: the engine takes the whole queue when it wakes.
  if (first) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
  }
}

void TLineEngine::Call(const std::function<void()>& work) {
  if (OnEngineThread()) {
    work();
    return;
  }
  // These locals outlive the posted work because the caller waits until done is set under the
  // lock.
  std::mutex lock;
  std::condition_variable ran;
  bool done = false;
  Post([&] {
    work();
    std::lock_guard guard(lock);
    done = true;
    ran.notify_one();
  });
  std::unique_lock guard(lock);
  ran.wait(guard, [&] { return done; });
}

void TLineEngine::Run() {
  threadId_.store(std::this_thread::get_id());
  std::array<epoll_event, 64> events{};
  for (;;) {
    const int n = ::epoll_wait(epollFd_, events.data(), static_cast<int>(events.size()), NextTimeoutMs());
    // What epoll_wait saw holds for this moment: a timer due by then whose descriptor
    // it did not report has passed; one due later, or set during this round, waits for
    // the next look at the descriptors.
    const TClock::time_point looked = TClock::now();
    // The stop check follows the posted work, so a batch posted before the destructor's stop still
    // runs.
    RunPosted();
    {
      std::lock_guard guard(postLock_);
      if (stop_ && posted_.empty()) return;
    }
    for (int i = 0; i < n; ++i) {
      if (events[i].data.u64 == kWakeId) continue;
      if (TLine* line = Find(events[i].data.u64)) line->Ready(events[i].events);
    }
    // Timers are judged against the moment of the look, not the time now.
    FireTimers(looked);
  }
}

int TLineEngine::NextTimeoutMs() const {
  if (timers_.empty()) return -1;
  const auto left = timers_.begin()->at - TClock::now();
  if (left <= TClock::duration::zero()) return 0;
  // Rounded up, so that the wait never ends before the timer is due.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  // The wait is capped at 1,000,000 ms; the loop then recomputes it. For example, 1.2 ms left
  // gives a wait of 2.
  return ms > 1'000'000 ? 1'000'000 : static_cast<int>(ms);
}

void TLineEngine::RunPosted() {
  std::vector<std::function<void()>> batch;
  {
    std::lock_guard guard(postLock_);
    batch.swap(posted_);
    std::uint64_t count = 0;
    // The counter is reset under the lock; the eventfd is non-blocking, so this read returns at
    // once even when nothing was written.
    [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
  }
  for (auto& work : batch) work();
}

void TLineEngine::FireTimers(TClock::time_point looked) {
  std::vector<TTimer> due;
  // All due timers leave the set before any coroutine resumes, because a resumed coroutine may add
  // or erase timers. A line's timer_ is cleared when it names the erased entry, so Resolve does
  // not erase it twice.
  while (!timers_.empty() && timers_.begin()->at <= looked) {
    due.push_back(*timers_.begin());
    TLine* line = Find(timers_.begin()->line);
    if (line && line->timer_ && *line->timer_ == timers_.begin()) line->timer_.reset();
    timers_.erase(timers_.begin());
  }
  for (const TTimer& timer : due) {
    TLine* line = Find(timer.line);
    // A timer whose wait has already ended is skipped: that wait's Resolve advanced wait_.
    if (!line || !line->waiting_ || line->wait_ != timer.wait) continue;
    // Cancelled wins. Next, a Read or Write on an always-ready descriptor gives Ok. Next, a failed
    // arm gives Failed. Anything else, a Sleep for example, gives TimedOut.
    line->Resolve(line->IsCancelled() ? TIoResult::Cancelled
                  : line->alwaysReady_ && (line->what_ == TLine::TFor::Read || line->what_ == TLine::TFor::Write)
                      ? TIoResult::Ok
                      : line->armFailed_ ? TIoResult::Failed
                                         : TIoResult::TimedOut);
  }
}

TLineEngine::TTimers::iterator TLineEngine::AddTimer(TClock::time_point at, std::uint64_t line, std::uint64_t wait) {
  // order makes every key unique, so the insert always succeeds, even for timers due at the same
  // moment.
  return timers_.insert(TTimer{at, ++timerOrder_, line, wait}).first;
}

TLineEngine::TLine* TLineEngine::Find(std::uint64_t id) const {
  const auto found = lines_.find(id);
  return found == lines_.end() ? nullptr : found->second;
}

// ---------------------------------------------------------------------------
// TLineEngine::TLine

bool TLineEngine::TLine::TWait::await_ready() const noexcept {
  // A pending Signal is consumed here, and cancellation is ignored for this kind of wait.
  if (what_ == TFor::Signal) {
    if (!line_.signalled_) return false;
    line_.signalled_ = false;
    line_.result_ = TIoResult::Ok;
    return true;
  }
  // Any other wait on a cancelled line ends without suspending or arming.
  if (!line_.IsCancelled()) return false;
  line_.result_ = TIoResult::Cancelled;
  return true;
}

void TLineEngine::TLine::TWait::await_suspend(std::coroutine_handle<> waiting) {
  line_.Arm(waiting, what_, timeoutMs_);
}

TLineEngine::TLine::TLine(TLineEngine& engine, int fd) : engine_(engine), fd_(fd), id_(NewLineId()) {
  int err = 0;
  engine_.Call([&] {
    if (fd_ >= 0) {
      epoll_event event{};
      // No events are set, so the descriptor joins disarmed; each Arm sets the event it wants with
      // EPOLL_CTL_MOD.
      event.events = EPOLLONESHOT;  // armed by each wait
      event.data.u64 = id_;
      if (::epoll_ctl(engine_.epollFd_, EPOLL_CTL_ADD, fd_, &event) != 0) {
        // A descriptor epoll cannot watch (one that is always ready, as poll() would
        // say) is taken as ready for every read and write.
        if (errno == EPERM) alwaysReady_ = true;
        else err = errno;
      }
    }
    // The line is listed only on success, so a throw leaves the engine without it.
    if (err == 0) engine_.lines_.emplace(id_, this);
  });
  if (err != 0) throw std::system_error(err, std::generic_category(), "epoll_ctl");
}

TLineEngine::TLine::~TLine() {
  engine_.Call([&] {
    // An always-ready descriptor was never added to epoll, so there is nothing to delete for it.
    if (fd_ >= 0 && !alwaysReady_) ::epoll_ctl(engine_.epollFd_, EPOLL_CTL_DEL, fd_, nullptr);
    if (timer_) engine_.timers_.erase(*timer_);
    engine_.lines_.erase(id_);
    waiting_ = nullptr;
  });
}

void TLineEngine::TLine::Cancel() {
  cancelled_.store(true);
  // The work captures the id, not this. A line that has left before the work runs is not found,
  // and cancelled_ is already set for any wait that starts meanwhile.
  engine_.Post([engine = &engine_, id = id_] {
    TLine* line = engine->Find(id);
    if (line && line->waiting_ && line->what_ != TFor::Signal) line->Resolve(TIoResult::Cancelled);
  });
}

void TLineEngine::TLine::Signal() {
  engine_.Post([engine = &engine_, id = id_] {
    TLine* line = engine->Find(id);
    if (!line) return;
    if (line->waiting_ && line->what_ == TFor::Signal) line->Resolve(TIoResult::Ok);
    else line->signalled_ = true;
  });
}

void TLineEngine::TLine::Arm(std::coroutine_handle<> waiting, TFor what, int timeoutMs) {
  waiting_ = waiting;
  what_ = what;
  // Each wait gets a new number, so a timer left over from an earlier wait no longer matches.
  ++wait_;
  armFailed_ = false;
  // A timeoutMs of 0 gives a timer due now; a negative one adds no timer.
  auto at = timeoutMs < 0 ? TClock::time_point::max() : TClock::now() + std::chrono::milliseconds(timeoutMs);
  if (what == TFor::Read || what == TFor::Write) {
    if (fd_ < 0) {
      armFailed_ = true;
    } else if (!alwaysReady_) {
      epoll_event event{};
      event.events = (what == TFor::Read ? EPOLLIN : EPOLLOUT) | EPOLLONESHOT;
      event.data.u64 = id_;
      if (::epoll_ctl(engine_.epollFd_, EPOLL_CTL_MOD, fd_, &event) != 0) armFailed_ = true;
    }
    // Ends at once (by the next round's timers): always ready, or cannot be watched.
    if (alwaysReady_ || armFailed_) at = TClock::now();
  }
  if (at != TClock::time_point::max()) timer_ = engine_.AddTimer(at, id_, wait_);
}

void TLineEngine::TLine::Ready(std::uint32_t events) {
  // Readiness reported while no Read or Write wait is in progress is dropped.
  if (!waiting_ || (what_ != TFor::Read && what_ != TFor::Write)) return;
  const std::uint32_t wanted = what_ == TFor::Read ? EPOLLIN : EPOLLOUT;
  if (IsCancelled()) Resolve(TIoResult::Cancelled);
  else if (events & wanted) Resolve(TIoResult::Ok);
  else if (events & (EPOLLHUP | EPOLLERR)) Resolve(TIoResult::Failed);
  else {
    // An event of an earlier wait: watch again for this one.
    epoll_event event{};
    event.events = wanted | EPOLLONESHOT;
    event.data.u64 = id_;
    if (::epoll_ctl(engine_.epollFd_, EPOLL_CTL_MOD, fd_, &event) != 0) Resolve(TIoResult::Failed);
  }
}

void TLineEngine::TLine::Resolve(TIoResult result) {
  if (timer_) {
    engine_.timers_.erase(*timer_);
    timer_.reset();
  }
  // The handle is taken and the line's state is advanced before resuming. The resumed coroutine
  // may start its next wait or destroy the line, so nothing here touches the line after the
  // resume.
  const std::coroutine_handle<> waiting = waiting_;
  waiting_ = nullptr;
  ++wait_;
  result_ = result;
  waiting.resume();
}

}  // namespace quorvel::platform
