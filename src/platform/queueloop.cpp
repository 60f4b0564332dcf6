// SPDX-License-Identifier: MIT
#include "platform/queueloop.h"

#include <algorithm>
#include <vector>

#include <utility>

namespace quorvel::platform {

namespace {

// What a sink and the queue share: the handler, and whether the sink still exists.
struct TSinkCore {
  // The handler is copied out of the core by Pop, so it runs after the queue's lock has been
  // released.
  TEventLoop::THandler handler;
  // The sink's destructor clears this under the queue's lock. After that, Post enqueues nothing
  // more, and Pop drops entries that were already queued instead of delivering them.
  bool alive = true;  // guarded by TQueueCore::mutex
};

// The queue, shared by the loop and its sinks (which may outlive the loop).
struct TQueueCore {
  std::mutex mutex;
  std::condition_variable posted;
  std::deque<std::pair<std::shared_ptr<TSinkCore>, TNotification>> queue;

  // Takes the next deliverable entry, skipping those of destroyed sinks.
  bool Pop(TEventLoop::THandler& handler, TNotification& n) {
    // The caller holds mutex. Each entry shares ownership of its sink's core, so a destroyed sink
    // still leaves a readable core. Such entries are popped and discarded here rather than removed
    // when the sink dies.
    while (!queue.empty()) {
      auto [core, note] = std::move(queue.front());
      queue.pop_front();
      if (!core->alive) continue;
      handler = core->handler;
      n = note;
      return true;
    }
    return false;
  }
};

class TQueueSink : public TMessageSink {
 public:
  TQueueSink(std::shared_ptr<TQueueCore> state, std::shared_ptr<TSinkCore> core)
      : state_(std::move(state)), core_(std::move(core)) {}
  ~TQueueSink() override {
    // Because the flag is cleared under the lock, once this destructor returns no handler of this
    // sink is taken from the queue again.
    std::lock_guard lock(state_->mutex);
    core_->alive = false;
  }
  void Post(const TNotification& n) override {
    {
      std::lock_guard lock(state_->mutex);
      if (!core_->alive) return;
      state_->queue.emplace_back(core_, n);
    }
    // The notification is sent after the lock is released, and it wakes a RunUntil that is
    // sleeping in wait_until.
    state_->posted.notify_all();
  }

 private:
  std::shared_ptr<TQueueCore> state_;
  std::shared_ptr<TSinkCore> core_;
};

// The loop's timers; owner's thread only, so no lock.
struct TTimerCore {
  std::function<void()> handler;
  TTimer::TTime due{};
  bool armed = false;
};

class TTimerList {
 public:
  void Add(const std::shared_ptr<TTimerCore>& core) {
    // Expired entries belong to timers already destroyed. They are pruned on each Add, so the list
    // grows only with live timers.
    std::erase_if(timers_, [](const std::weak_ptr<TTimerCore>& timer) { return timer.expired(); });
    timers_.push_back(core);
  }
  // The earliest time an armed timer waits for (TTime::max() when none does).
  TTimer::TTime NextDue() const {
    TTimer::TTime next = TTimer::TTime::max();
    for (const auto& weak : timers_)
      if (const auto timer = weak.lock(); timer && timer->armed) next = std::min(next, timer->due);
    return next;
  }
  // Fires the earliest timer whose time has come; false when there is none.
  bool FireOneDue() {
    std::shared_ptr<TTimerCore> earliest;
    const auto now = std::chrono::steady_clock::now();
    for (const auto& weak : timers_) {
      const auto timer = weak.lock();
      // The comparison is strict, so between timers with equal due times the one added earliest
      // wins.
      if (timer && timer->armed && timer->due <= now && (!earliest || timer->due < earliest->due)) earliest = timer;
    }
    if (!earliest) return false;
    // The timer is disarmed before its handler runs, so a handler that calls Start again re-arms
    // it for its new time.
    earliest->armed = false;
    earliest->handler();
    return true;
  }

 private:
  std::vector<std::weak_ptr<TTimerCore>> timers_;
};

class TQueueTimer : public TTimer {
 public:
  TQueueTimer(std::shared_ptr<TTimerList> list, std::function<void()> handler)
      : core_(std::make_shared<TTimerCore>()) {
    core_->handler = std::move(handler);
    list->Add(core_);
  }
  void Start(TTime due) override {
    core_->due = due;
    core_->armed = true;
  }
  void Stop() override { core_->armed = false; }

 private:
  std::shared_ptr<TTimerCore> core_;
};

}  // namespace

// The loop, its sinks and its timers share this state through shared_ptr, so a sink can still Post
// after the loop is gone.
struct TQueueLoop::TState : TQueueCore {
  std::shared_ptr<TTimerList> timers = std::make_shared<TTimerList>();
};

TQueueLoop::TQueueLoop() : state_(std::make_shared<TState>()) {}
TQueueLoop::~TQueueLoop() = default;

std::unique_ptr<TMessageSink> TQueueLoop::CreateSink(THandler handler) {
  auto core = std::make_shared<TSinkCore>();
  core->handler = std::move(handler);
  return std::make_unique<TQueueSink>(state_, std::move(core));
}

std::unique_ptr<TTimer> TQueueLoop::CreateTimer(std::function<void()> handler) {
  return std::make_unique<TQueueTimer>(state_->timers, std::move(handler));
}

int TQueueLoop::ProcessPending() {
  int delivered = 0;
  while (state_->timers->FireOneDue()) ++delivered;
  for (;;) {
    THandler handler;
    TNotification n;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->Pop(handler, n)) return delivered;
    }
    if (handler) handler(n);
    ++delivered;
  }
}

bool TQueueLoop::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    // Only one due timer fires per pass, so done() is checked between any two deliveries.
    if (state_->timers->FireOneDue()) continue;
    THandler handler;
    TNotification n;
    {
      std::unique_lock lock(state_->mutex);
      if (!state_->Pop(handler, n)) {
        // The loop sleeps until the deadline or the earliest armed timer, whichever is sooner. For
        // example, with the deadline in 500 ms and a timer due in 100 ms, it wakes after 100 ms
        // and the next pass fires the timer.
        const auto wake = std::min(deadline, state_->timers->NextDue());
        // The loop gives up only when the wait timed out, nothing is queued and the deadline has
        // passed. A wake-up for a timer or a spurious wake goes round again.
        if (state_->posted.wait_until(lock, wake) == std::cv_status::timeout && state_->queue.empty() &&
            std::chrono::steady_clock::now() >= deadline)
          return done();
        continue;  // a notification, or a timer's time
      }
    }
    if (handler) handler(n);
  }
  return true;
}

}  // namespace quorvel::platform
