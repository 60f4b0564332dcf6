// SPDX-License-Identifier: MIT
#pragma once
// TLineTask: the coroutine type a line's protocol is written in, so that a rule that
// waits on the line ("write the frame, wait for the answer, write ACK") reads as the
// plain sequence it is while no thread blocks in it: every wait is a co_await that
// the line engine resumes on readiness, a timer or a cancel.
//
// A task is lazy: it starts when it is awaited (or Start()ed, for the task at the
// root of a line). A task that ends without waiting hands its result back without
// nesting, so a long loop over tasks that end at once does not grow the stack (this
// holds without the compiler's tail calls, which an unoptimised build lacks); one
// that waited resumes its awaiter when it ends. An exception leaving a task comes out of the co_await that awaited it
// (or out of Result(), at the root). A task owns its frame: destroying the task
// destroys a coroutine suspended in it, which is only safe on the thread that
// resumes it, or when nothing can resume it any more.
#include <coroutine>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace quorvel::platform {

template <typename T = void>
class TLineTask;

namespace detail {

class TLineTaskPromiseBase {
 public:
  std::suspend_always initial_suspend() noexcept { return {}; }

  struct TFinalAwaiter {
    bool await_ready() noexcept { return false; }
    template <typename TPromise>
    void await_suspend(std::coroutine_handle<TPromise> self) noexcept {
      TLineTaskPromiseBase& promise = self.promise();
      // Ended inside its awaiter's start: the awaiter goes on by itself.
      if (promise.inline_ || !promise.continuation_) return;
      // The awaiter may destroy this frame as it goes on: nothing here is touched after.
      promise.continuation_.resume();
    }
    void await_resume() noexcept {}
  };
  TFinalAwaiter final_suspend() noexcept { return {}; }

  void unhandled_exception() noexcept { error_ = std::current_exception(); }

  std::coroutine_handle<> continuation_;
  std::exception_ptr error_;
  bool inline_ = false;  // being started by its awaiter, which has not suspended yet
};

template <typename T>
class TLineTaskPromise : public TLineTaskPromiseBase {
 public:
  TLineTask<T> get_return_object() noexcept;
  template <typename TValue>
  void return_value(TValue&& value) {
    value_.emplace(std::forward<TValue>(value));
  }
  T Take() {
    if (error_) std::rethrow_exception(error_);
    return std::move(*value_);
  }

 private:
  std::optional<T> value_;
};

template <>
class TLineTaskPromise<void> : public TLineTaskPromiseBase {
 public:
  TLineTask<void> get_return_object() noexcept;
  void return_void() noexcept {}
  void Take() {
    if (error_) std::rethrow_exception(error_);
  }
};

}  // namespace detail

template <typename T>
class [[nodiscard]] TLineTask {
 public:
  using promise_type = detail::TLineTaskPromise<T>;
  using THandle = std::coroutine_handle<promise_type>;

  TLineTask() = default;
  explicit TLineTask(THandle handle) : handle_(handle) {}
  TLineTask(TLineTask&& other) noexcept
      : handle_(std::exchange(other.handle_, nullptr)), started_(std::exchange(other.started_, false)) {}
  TLineTask& operator=(TLineTask&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = std::exchange(other.handle_, nullptr);
      started_ = std::exchange(other.started_, false);
    }
    return *this;
  }
  TLineTask(const TLineTask&) = delete;
  TLineTask& operator=(const TLineTask&) = delete;
  ~TLineTask() { Reset(); }

  // Awaiting a task runs it until its first wait; the awaiter goes on when it ends.
  auto operator co_await() && noexcept {
    struct TAwaiter {
      THandle handle;
      bool await_ready() const noexcept { return !handle || handle.done(); }
      // Runs the task until it waits or ends; one that ended gives its result at once
      // (false: the awaiter is not suspended), so a loop over tasks that end at once
      // does not nest. One that waits resumes its awaiter when it ends.
      bool await_suspend(std::coroutine_handle<> awaiting) noexcept {
        auto& promise = handle.promise();
        promise.continuation_ = awaiting;
        promise.inline_ = true;
        handle.resume();
        if (handle.done()) return false;
        promise.inline_ = false;
        return true;
      }
      T await_resume() { return handle.promise().Take(); }
    };
    return TAwaiter{handle_};
  }

  // For the task at the root of a line: runs it until its first wait (on the
  // thread that will resume it). A task started once is not started again.
  void Start() {
    if (handle_ && !started_) {
      started_ = true;
      handle_.resume();
    }
  }
  // True once the task has ended (returned or thrown); false for an empty one.
  bool Done() const { return handle_ && handle_.done(); }
  // What a task that has ended gave: its value, or its exception thrown again.
  T Result() { return handle_.promise().Take(); }

 private:
  void Reset() {
    if (handle_) handle_.destroy();
    handle_ = nullptr;
    started_ = false;
  }

  THandle handle_;
  bool started_ = false;
};

namespace detail {

template <typename T>
TLineTask<T> TLineTaskPromise<T>::get_return_object() noexcept {
  return TLineTask<T>(std::coroutine_handle<TLineTaskPromise<T>>::from_promise(*this));
}

inline TLineTask<void> TLineTaskPromise<void>::get_return_object() noexcept {
  return TLineTask<void>(std::coroutine_handle<TLineTaskPromise<void>>::from_promise(*this));
}

}  // namespace detail

}  // namespace quorvel::platform
