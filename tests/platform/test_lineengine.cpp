// SPDX-License-Identifier: MIT
// The line engine and its coroutine type: coroutines wait on pipes (and on nothing but
// time) on the engine's one thread; the test thread plays the far ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/lineengine.h"
#include "platform/linetask.h"
#include "platform/resources.h"

using namespace quorvel::platform;
using namespace std::chrono_literals;

namespace {

using TLine = TLineEngine::TLine;

// ---------------------------------------------------------------------------
// The task type on its own

TLineTask<int> Value(int v) { co_return v; }
TLineTask<int> Sum(int a, int b) { co_return co_await Value(a) + co_await Value(b); }
TLineTask<int> Throws() {
  throw std::runtime_error("from the task");
  co_return 0;
}
TLineTask<std::string> Catches() {
  try {
    co_await Throws();
  } catch (const std::runtime_error& error) {
    co_return std::string("caught: ") + error.what();
  }
  co_return std::string("not thrown");
}
TLineTask<> Nothing() { co_return; }
TLineTask<long> ManyAwaits(long count) {
  long n = 0;
  for (long i = 0; i < count; ++i) {
    co_await Nothing();
    ++n;
  }
  co_return n;
}

TEST(LineTask, ValuesAndExceptionsComeOutOfTheAwait) {
  TLineTask<int> sum = Sum(20, 22);
  EXPECT_FALSE(sum.Done());  // lazy: nothing runs before it is started
  sum.Start();
  ASSERT_TRUE(sum.Done());
  EXPECT_EQ(sum.Result(), 42);

  TLineTask<std::string> caught = Catches();
  caught.Start();
  ASSERT_TRUE(caught.Done());
  EXPECT_EQ(caught.Result(), "caught: from the task");

  TLineTask<int> thrown = Throws();
  thrown.Start();
  ASSERT_TRUE(thrown.Done());
  EXPECT_THROW(thrown.Result(), std::runtime_error);
}

TEST(LineTask, ATaskPutInThePlaceOfOneThatRanStartsAgain) {
  TLineTask<int> task = Value(1);
  task.Start();
  ASSERT_TRUE(task.Done());
  task = Value(2);  // a line's root is replaced this way for each new run
  EXPECT_FALSE(task.Done());
  task.Start();
  ASSERT_TRUE(task.Done());
  EXPECT_EQ(task.Result(), 2);
  TLineTask<int> moved = std::move(task);
  EXPECT_EQ(moved.Result(), 2);
}

TEST(LineTask, TasksThatEndAtOnceDoNotGrowTheStack) {
  // Without the hand-back from a finished task to its awaiter, each of these awaits
  // would nest a resume and overflow the stack long before the end.
  TLineTask<long> task = ManyAwaits(1'000'000);
  task.Start();
  ASSERT_TRUE(task.Done());
  EXPECT_EQ(task.Result(), 1'000'000);
}

// ---------------------------------------------------------------------------
// The engine

// A pipe whose read end is a line; the test writes or closes the other end.
struct TPipe {
  TPipe() {
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  }
  ~TPipe() {
    CloseWriteEnd();
    ::close(fds[0]);
  }
  int ReadEnd() const { return fds[0]; }
  void Send(const std::string& bytes) const {
    if (::write(fds[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("write to pipe failed");
  }
  void CloseWriteEnd() {
    if (fds[1] >= 0) ::close(fds[1]);
    fds[1] = -1;
  }
  std::string Take() const {
    char buf[256];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
  }
  int fds[2] = {-1, -1};
};

// Runs a coroutine made by `make` on the engine's thread; Get() waits for its result.
template <typename T>
class TOnEngine {
 public:
  TOnEngine(TLineEngine& engine, std::function<TLineTask<T>()> make) : engine_(engine) {
    engine_.Post([this, make = std::move(make)] {
      root_ = Root(make());
      root_.Start();
    });
  }
  // The root's frame is destroyed on the engine's thread, where it ran.
  ~TOnEngine() {
    engine_.Call([this] { root_ = {}; });
  }
  std::future_status WaitFor(std::chrono::milliseconds bound) { return future_.wait_for(bound); }
  T Get() { return future_.get(); }

 private:
  TLineTask<> Root(TLineTask<T> task) {
    try {
      promise_.set_value(co_await std::move(task));
    } catch (...) {
      promise_.set_exception(std::current_exception());
    }
  }

  TLineEngine& engine_;
  std::promise<T> promise_;
  std::future<T> future_ = promise_.get_future();
  TLineTask<> root_;
};

TLineTask<TIoResult> WaitReadable(TLine& line, int timeoutMs) { co_return co_await line.Readable(timeoutMs); }

class LineEngineTest : public ::testing::Test {
 protected:
  TLineEngine engine_;
};

TEST_F(LineEngineTest, AWaitForBytesEndsWhenTheyArrive) {
  TPipe pipe;
  TLine line(engine_, pipe.ReadEnd());
  TOnEngine<TIoResult> wait(engine_, [&] { return WaitReadable(line, -1); });
  EXPECT_EQ(wait.WaitFor(50ms), std::future_status::timeout);  // nothing yet: still waiting
  pipe.Send("abc");
  EXPECT_EQ(wait.Get(), TIoResult::Ok);
  EXPECT_EQ(pipe.Take(), "abc");
}

TEST_F(LineEngineTest, ATimeLimitEndsAWaitThatNothingEnds) {
  TPipe pipe;
  TLine line(engine_, pipe.ReadEnd());
  const auto start = std::chrono::steady_clock::now();
  TOnEngine<TIoResult> wait(engine_, [&] { return WaitReadable(line, 40); });
  EXPECT_EQ(wait.Get(), TIoResult::TimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 40ms);
}

TEST_F(LineEngineTest, AZeroLimitLooksAtWhatIsReadyNow) {
  TPipe pipe;
  TLine line(engine_, pipe.ReadEnd());
  {
    TOnEngine<TIoResult> wait(engine_, [&] { return WaitReadable(line, 0); });
    EXPECT_EQ(wait.Get(), TIoResult::TimedOut);
  }
  pipe.Send("x");
  TOnEngine<TIoResult> wait(engine_, [&] { return WaitReadable(line, 0); });
  EXPECT_EQ(wait.Get(), TIoResult::Ok);
}

TEST_F(LineEngineTest, AHungUpLineFailsItsWait) {
  TPipe pipe;
  TLine line(engine_, pipe.ReadEnd());
  TOnEngine<TIoResult> wait(engine_, [&] { return WaitReadable(line, -1); });
  pipe.CloseWriteEnd();
  EXPECT_EQ(wait.Get(), TIoResult::Failed);
}

TEST_F(LineEngineTest, ACancelEndsTheWaitAndEveryLaterOneUntilItIsReset) {
  TPipe pipe;
  TLine line(engine_, pipe.ReadEnd());
  {
    TOnEngine<TIoResult> wait(engine_, [&] { return WaitReadable(line, -1); });
    EXPECT_EQ(wait.WaitFor(20ms), std::future_status::timeout);
    line.Cancel();  // from the test's thread
    EXPECT_EQ(wait.Get(), TIoResult::Cancelled);
  }
  {
    pipe.Send("bytes do not win over a cancel");
    TOnEngine<TIoResult> wait(engine_, [&] { return WaitReadable(line, -1); });
    EXPECT_EQ(wait.Get(), TIoResult::Cancelled);
  }
  line.ResetCancel();
  TOnEngine<TIoResult> wait(engine_, [&] { return WaitReadable(line, -1); });
  EXPECT_EQ(wait.Get(), TIoResult::Ok);
}

TLineTask<std::vector<TIoResult>> TwoSignals(TLine& line) {
  std::vector<TIoResult> results;
  results.push_back(co_await line.Signalled());  // signalled before the wait
  results.push_back(co_await line.Signalled());  // signalled during it, after a cancel
  co_return results;
}

TEST_F(LineEngineTest, ASignalEndsASignalWaitAndACancelDoesNot) {
  TLine line(engine_, -1);
  line.Signal();
  TOnEngine<std::vector<TIoResult>> wait(engine_, [&] { return TwoSignals(line); });
  line.Cancel();
  EXPECT_EQ(wait.WaitFor(20ms), std::future_status::timeout);
  line.Signal();
  EXPECT_EQ(wait.Get(), (std::vector<TIoResult>{TIoResult::Ok, TIoResult::Ok}));
}

// What the coroutines of several lines took, in the order they took it.
class TTaken {
 public:
  void Add(const std::string& part) {
    std::lock_guard guard(lock_);
    order_ += part;
    changed_.notify_all();
  }
  // Waits until `part` has been taken.
  void WaitFor(const std::string& part) {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return order_.find(part) != std::string::npos; });
  }
  std::string Order() {
    std::lock_guard guard(lock_);
    return order_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::string order_;
};

TLineTask<std::string> Echo(TLine& line, TPipe& in, int rounds, TTaken& taken, std::thread::id& thread) {
  std::string got;
  for (int i = 0; i < rounds; ++i) {
    if (co_await line.Readable(-1) != TIoResult::Ok) co_return "failed";
    const std::string part = in.Take();
    got += part;
    taken.Add(part);
  }
  thread = std::this_thread::get_id();
  co_return got;
}

TEST_F(LineEngineTest, TwoLinesAreServedAtOnceOnTheOneThread) {
  TPipe a, b;
  TLine lineA(engine_, a.ReadEnd()), lineB(engine_, b.ReadEnd());
  TTaken taken;
  std::thread::id threadA, threadB;
  TOnEngine<std::string> echoA(engine_, [&] { return Echo(lineA, a, 3, taken, threadA); });
  TOnEngine<std::string> echoB(engine_, [&] { return Echo(lineB, b, 3, taken, threadB); });
  // Each part is taken before the next is sent, so both lines wait at once throughout.
  for (const std::string part : {"b1", "a1", "a2", "b2", "b3", "a3"}) {
    (part[0] == 'a' ? a : b).Send(part);
    taken.WaitFor(part);
  }
  EXPECT_EQ(echoA.Get(), "a1a2a3");
  EXPECT_EQ(echoB.Get(), "b1b2b3");
  EXPECT_EQ(taken.Order(), "b1a1a2b2b3a3");
  EXPECT_EQ(threadA, threadB);
  EXPECT_NE(threadA, std::this_thread::get_id());
}

TLineTask<int> SleepThenRecord(TLine& line, int ms, std::vector<int>& order) {
  co_await line.Sleep(ms);
  order.push_back(ms);
  co_return ms;
}

TEST_F(LineEngineTest, TimersEndInTheOrderTheyAreDue) {
  TLine l30(engine_, -1), l10(engine_, -1), l20(engine_, -1);
  std::vector<int> order;
  TOnEngine<int> s30(engine_, [&] { return SleepThenRecord(l30, 30, order); });
  TOnEngine<int> s10(engine_, [&] { return SleepThenRecord(l10, 10, order); });
  TOnEngine<int> s20(engine_, [&] { return SleepThenRecord(l20, 20, order); });
  EXPECT_EQ(s30.Get() + s10.Get() + s20.Get(), 60);
  std::vector<int> seen;
  engine_.Call([&] { seen = order; });
  EXPECT_EQ(seen, (std::vector<int>{10, 20, 30}));
}

TEST_F(LineEngineTest, ALineThatLeavesWhileWaitedOnLeavesTheOthersServed) {
  TPipe a, b;
  auto lineA = std::make_unique<TLine>(engine_, a.ReadEnd());
  TLine lineB(engine_, b.ReadEnd());
  auto waitA = std::make_unique<TOnEngine<TIoResult>>(engine_, [&] { return WaitReadable(*lineA, 30); });
  TOnEngine<TIoResult> waitB(engine_, [&] { return WaitReadable(lineB, -1); });
  engine_.Call([] {});  // both waits are armed
  lineA.reset();        // its timer and descriptor leave with it; nobody resumes its coroutine
  a.Send("unheard");
  EXPECT_EQ(waitA->WaitFor(100ms), std::future_status::timeout);
  std::size_t lines = 0;
  engine_.Call([&] { lines = engine_.LineCount(); });
  EXPECT_EQ(lines, 1u);
  b.Send("heard");
  EXPECT_EQ(waitB.Get(), TIoResult::Ok);
  waitA.reset();  // destroys the coroutine that was never resumed
}

TEST(LineEngine, AnEngineWhoseThreadCannotBeHadSaysSoAndTheNextOneStarts) {
  TResourceCalls& calls = ResourceCalls();
  const TResourceCalls saved = calls;
  calls.startThread = [](std::function<void()>) -> std::thread {
    throw std::system_error(EAGAIN, std::generic_category(), "no thread");
  };
  EXPECT_THROW(TLineEngine engine, std::system_error);
  calls = saved;
  TLineEngine engine;
  TLine line(engine, -1);
  TOnEngine<int> sleep(engine, [&] {
    return [](TLine& l) -> TLineTask<int> {
      co_return co_await l.Sleep(0) == TIoResult::TimedOut ? 1 : 0;
    }(line);
  });
  EXPECT_EQ(sleep.Get(), 1);
}

}  // namespace
