// SPDX-License-Identifier: MIT
#include "app/qtloop.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>

namespace quorvel::app {
namespace {

// Shared between the sink and its queued deliveries, so that a delivery that
// was queued before the sink went away finds it gone and does nothing.
struct TSinkState {
  explicit TSinkState(platform::TEventLoop::THandler h) : handler(std::move(h)) {}
  platform::TEventLoop::THandler handler;
  std::atomic<bool> alive{true};
};

class TQtSink : public platform::TMessageSink {
 public:
  explicit TQtSink(platform::TEventLoop::THandler handler)
      : state_(std::make_shared<TSinkState>(std::move(handler))) {}
  // Destroyed on the GUI thread, where the deliveries run.
  ~TQtSink() override { state_->alive = false; }

  void Post(const platform::TNotification& n) override {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return;
    // Every delivery goes to the application object, one queue of the GUI
    // thread, so they arrive in posting order.
    QMetaObject::invokeMethod(
        app,
        [state = state_, n] {
          if (state->alive) state->handler(n);
        },
        Qt::QueuedConnection);
  }

 private:
  std::shared_ptr<TSinkState> state_;
};

// A QTimer on the GUI thread, armed for a point in time.
class TQtTimer : public platform::TTimer {
 public:
  explicit TQtTimer(std::function<void()> handler) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [handler = std::move(handler)] { handler(); });
  }
  void Start(TTime due) override {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
    timer_.start(std::max(std::chrono::milliseconds(0), left));
  }
  void Stop() override { timer_.stop(); }

 private:
  QTimer timer_;
};

}  // namespace

std::unique_ptr<platform::TMessageSink> TQtLoop::CreateSink(THandler handler) {
  return std::make_unique<TQtSink>(std::move(handler));
}

std::unique_ptr<platform::TTimer> TQtLoop::CreateTimer(std::function<void()> handler) {
  return std::make_unique<TQtTimer>(std::move(handler));
}

}  // namespace quorvel::app
