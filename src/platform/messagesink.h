// SPDX-License-Identifier: MIT
#pragma once
// Numbered notifications from a worker thread to its owner's thread.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <utility>

namespace quorvel::platform {

struct TNotification {
  std::uint32_t code = 0;      // message number, 0x400 and up
  std::int32_t param = 0;      // first message parameter (the DGI answer's final flag)
  std::uint64_t worker = 0;    // identity of the worker that posted it
  std::uint32_t command = 0;   // number of the command whose exchange it belongs to
  // When it was posted: what it reports happened then, however late the owner's
  // thread gets to it.
  std::chrono::steady_clock::time_point at{};
};

// What a control's event says about itself while it is being fired: when it
// happened (the worker's clock, not when the owner's thread got to it) and the
// command whose exchange it belongs to (0: none, as for opening and closing).
struct TEventStamp {
  std::chrono::steady_clock::time_point at{};
  std::uint32_t command = 0;
  static TEventStamp Of(const TNotification& n) { return {n.at, n.command}; }
  static TEventStamp Now() { return {std::chrono::steady_clock::now(), 0}; }
};

// A new worker identity, never 0 and never given out twice in this process, so
// the notifications of a replaced worker can be told apart.
std::uint64_t NewWorkerIdentity();

// Texts a worker hands over with its notifications wait in a queue, one per
// notification, and are taken in posting order; an empty queue gives T{}.
template <typename T>
T TakeFront(std::deque<T>& queue) {
  if (queue.empty()) return T{};
  T front = std::move(queue.front());
  queue.pop_front();
  return front;
}

class TMessageSink {
 public:
  virtual ~TMessageSink() = default;
  // Any thread. Queues `n` for the owner's thread; delivered in posting order.
  // Nothing is delivered once the sink has been destroyed.
  virtual void Post(const TNotification& n) = 0;
};

// A single-shot timer of the owner's loop; it calls its handler on the owner's
// thread once its time has come. Owner's thread only.
class TTimer {
 public:
  using TTime = std::chrono::steady_clock::time_point;
  virtual ~TTimer() = default;  // a timer destroyed before its time never fires
  // (Re)starts the timer for `due`; a time already past fires at the loop's next turn.
  virtual void Start(TTime due) = 0;
  virtual void Stop() = 0;
};

// The owner's event loop: the user-interface thread of the program, or a plain
// queue drained by the caller (command line, tests).
class TEventLoop {
 public:
  using THandler = std::function<void(const TNotification&)>;
  virtual ~TEventLoop() = default;
  virtual std::unique_ptr<TMessageSink> CreateSink(THandler handler) = 0;
  virtual std::unique_ptr<TTimer> CreateTimer(std::function<void()> handler) = 0;
};

}  // namespace quorvel::platform
