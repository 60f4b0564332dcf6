// SPDX-License-Identifier: MIT
#pragma once
// An event loop without a GUI: notifications wait in a queue until the owning
// thread drains it. Used by the command line and by the tests.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/messagesink.h"

namespace quorvel::platform {

class TQueueLoop : public TEventLoop {
 public:
  TQueueLoop();
  ~TQueueLoop() override;
  std::unique_ptr<TMessageSink> CreateSink(THandler handler) override;
  std::unique_ptr<TTimer> CreateTimer(std::function<void()> handler) override;

  // Fires the timers whose time has come, then delivers every queued notification
  // (on the calling thread). Returns how many.
  int ProcessPending();
  // Delivers notifications and fires timers as they come until `done()` is true
  // (checked after each and at the start) or `timeout` passes; sleeps meanwhile.
  // Returns done().
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

 private:
  struct TState;
  std::shared_ptr<TState> state_;
};

}  // namespace quorvel::platform
