// SPDX-License-Identifier: MIT
#pragma once
// TLineEngine: one thread that owns every open line of the process. It sleeps in one
// epoll_wait over the lines' descriptors, whose time-out is the nearest of the lines'
// timers, and resumes the coroutine (a TLineTask) waiting on a line when its
// descriptor is ready, its timer passes, or another thread cancels or signals it.
// Other threads reach the engine through one queue and one eventfd, whatever the
// number of lines. Nothing on the engine's thread blocks: a line is a state machine
// whose states are the places its coroutine waits.
//
// A line's waits are one at a time: a coroutine waits on its line, and is resumed
// exactly once per wait. A readiness that was true when the engine looked may be
// gone when the coroutine reads (another wake-up, a stale event): readers take what
// is there without waiting and treat nothing as nothing.
#include <atomic>
#include <chrono>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/serialport.h"

namespace quorvel::platform {

class TLineEngine {
 public:
  using TClock = std::chrono::steady_clock;
  class TLine;

  // Makes the epoll set and the wake descriptor and starts the thread (through
  // ResourceCalls()). Throws std::system_error when any of them cannot be had; nothing
  // is left behind then.
  TLineEngine();
  // Stops the thread and waits for it. Every line must have left before.
  ~TLineEngine();
  TLineEngine(const TLineEngine&) = delete;
  TLineEngine& operator=(const TLineEngine&) = delete;

  // The process's engine, started on its first use. When it cannot be started this
  // throws std::system_error (the port that asked fails with it) and the next call
  // tries again. It runs until the process ends.
  static TLineEngine& Shared();

  // Any thread. Runs `work` on the engine's thread, in posting order.
  void Post(std::function<void()> work);
  // Any thread. Runs `work` on the engine's thread and returns when it has run; on the
  // engine's thread itself it runs at once.
  void Call(const std::function<void()>& work);
  bool OnEngineThread() const { return std::this_thread::get_id() == threadId_.load(); }

  // Engine's thread. The number of lines joined now.
  std::size_t LineCount() const { return lines_.size(); }

 private:
  friend class TLine;
  struct TTimer {
    TClock::time_point at;
    std::uint64_t order;  // earlier first among timers due at the same time
    std::uint64_t line;
    std::uint64_t wait;   // which wait of the line it bounds
    bool operator<(const TTimer& other) const {
      return at != other.at ? at < other.at : order < other.order;
    }
  };
  using TTimers = std::set<TTimer>;

  void Run();
  // Milliseconds until the nearest timer, rounded up; -1 without timers.
  int NextTimeoutMs() const;
  void RunPosted();
  // Ends the waits whose timers were due when the descriptors were last looked at.
  void FireTimers(TClock::time_point looked);
  TTimers::iterator AddTimer(TClock::time_point at, std::uint64_t line, std::uint64_t wait);
  TLine* Find(std::uint64_t id) const;

  int epollFd_ = -1;
  int wakeFd_ = -1;
  std::thread thread_;
  std::atomic<std::thread::id> threadId_{};

  std::mutex postLock_;
  std::vector<std::function<void()>> posted_;
  bool stop_ = false;  // under postLock_

  // Engine's thread only.
  std::unordered_map<std::uint64_t, TLine*> lines_;
  TTimers timers_;
  std::uint64_t timerOrder_ = 0;
};

// One line on the engine: its descriptor and the one wait in progress on it.
class TLineEngine::TLine {
 public:
  // What a wait is for.
  enum class TFor { Read, Write, Time, Signal };

  // The awaitable of a wait; co_await gives its TIoResult.
  class TWait {
   public:
    TWait(TLine& line, TFor what, int timeoutMs) : line_(line), what_(what), timeoutMs_(timeoutMs) {}
    bool await_ready() const noexcept;
    void await_suspend(std::coroutine_handle<> waiting);
    TIoResult await_resume() const noexcept { return line_.result_; }

   private:
    TLine& line_;
    TFor what_;
    int timeoutMs_;
  };

  // Any thread. Joins `fd` (-1: a line without a descriptor, which waits for time,
  // cancels and signals only) to `engine`; the caller keeps the descriptor open until
  // the line has left. Throws std::system_error when epoll refuses the descriptor.
  TLine(TLineEngine& engine, int fd);
  // Any thread. Leaves the engine: a coroutine still waiting on the line is never
  // resumed (its owner destroys it). Returns once the engine has let go of the line.
  ~TLine();
  TLine(const TLine&) = delete;
  TLine& operator=(const TLine&) = delete;

  TLineEngine& Engine() const { return engine_; }
  int Fd() const { return fd_; }

  // Engine's thread, from a coroutine. Each wait gives Cancelled at once while the line
  // is cancelled (that wins over everything else), TimedOut once `timeoutMs` pass (< 0:
  // no limit; 0: only what is ready now).
  // Readable: Ok when bytes (or the end of the line) can be read; Failed on a hang-up
  // or an error with nothing to read.
  TWait Readable(int timeoutMs) { return TWait(*this, TFor::Read, timeoutMs); }
  // Writable: Ok when the descriptor takes bytes; Failed on a hang-up or an error.
  TWait Writable(int timeoutMs) { return TWait(*this, TFor::Write, timeoutMs); }
  // Sleep: TimedOut once `timeoutMs` pass.
  TWait Sleep(int timeoutMs) { return TWait(*this, TFor::Time, timeoutMs); }
  // Signalled: Ok once Signal() has been called since the last Signalled() ended (at
  // once when it has been already). Neither cancels nor time end it.
  TWait Signalled() { return TWait(*this, TFor::Signal, -1); }

  // Any thread. Makes the wait in progress, and every later one, give Cancelled until
  // ResetCancel().
  void Cancel();
  void ResetCancel() { cancelled_.store(false); }
  bool IsCancelled() const { return cancelled_.load(); }
  // Any thread. Ends a Signalled() wait, or the next one.
  void Signal();

 private:
  friend class TLineEngine;
  void Arm(std::coroutine_handle<> waiting, TFor what, int timeoutMs);
  // Ends the wait in progress with `result` and resumes its coroutine.
  void Resolve(TIoResult result);
  void Ready(std::uint32_t events);

  TLineEngine& engine_;
  const int fd_;
  std::uint64_t id_ = 0;
  std::atomic<bool> cancelled_{false};

  // Engine's thread only.
  std::coroutine_handle<> waiting_;
  TFor what_ = TFor::Time;
  std::uint64_t wait_ = 0;  // counts waits, so that a timer of an ended one is ignored
  TIoResult result_ = TIoResult::Ok;
  bool signalled_ = false;
  std::optional<TTimers::iterator> timer_;  // of the wait in progress
  bool alwaysReady_ = false;  // a descriptor epoll cannot watch
  bool armFailed_ = false;    // the wait in progress could not watch the descriptor
};

}  // namespace quorvel::platform
