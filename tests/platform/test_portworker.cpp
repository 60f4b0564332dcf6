// SPDX-License-Identifier: MIT
// TPortWorker over a real pseudo-terminal: a small protocol writes each frame, reads
// one burst of the answer and posts what happened; the test plays the printer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <cerrno>
#include <system_error>

#include "common/tempfolder.h"
#include "platform/portworker.h"
#include "platform/ptypair.h"
#include "platform/queueloop.h"
#include "platform/serialport.h"

using namespace quorvel::platform;
using quorvel::testing::TPtyPair;
using namespace std::chrono_literals;

namespace {

// Handle picks the hand-over to take from by these codes, so they must differ.
constexpr std::uint32_t kWrote = 1;  // the frame was written; its text is handed over
constexpr std::uint32_t kRead = 2;   // the read ended (param: TIoResult); the bytes are handed over

// What the owner's thread saw of one notification, texts taken while handling it.
struct TSeen {
  TNotification n;
  std::string text;
};

// A worker with its protocol on one end of a pseudo-terminal.
class TWorkerRig : public TPortWorker::TProtocol {
 public:
  // `readLimitMs`: how long the read waits for the printer's first byte (< 0: no limit).
  explicit TWorkerRig(std::size_t sendBufferSize = 64, int readLimitMs = -1) : readLimitMs_(readLimitMs) {
    TOpenFailure failure;
    // The port is the pseudo-terminal's slave end; the test plays the printer on the master end
    // through Printer().
    port_ = TSerialPort::Open(pty_.SlavePath(), failure);
    if (!port_) throw std::runtime_error("cannot open the pseudo-terminal");
    port_->Configure(TLineSettings{});
    sink_ = loop_.CreateSink([this](const TNotification& n) { Handle(n); });
    // The rig is its own protocol, so the worker's thread calls Exchange and Woken on this object.
    worker_ = std::make_unique<TPortWorker>(*port_, *sink_, *this, sendBufferSize);
    running_ = worker_.get();
    // Exchange puts into these on the worker's thread and Handle takes from them on the loop's
    // thread, one text for each notification.
    writes_ = std::make_unique<TPortWorker::THandOver<std::string>>(*worker_);
    reads_ = std::make_unique<TPortWorker::THandOver<std::string>>(*worker_);
  }
  ~TWorkerRig() override { worker_.reset(); }  // before the hand-overs it fills

  TPtyPair& Printer() { return pty_; }
  TSerialPort& Port() { return *port_; }
  TMessageSink& Sink() { return *sink_; }
  TPortWorker& Worker() { return *worker_; }
  TQueueLoop& Loop() { return loop_; }
  const std::vector<TSeen>& Seen() const { return seen_; }
  int WakeUps() const { return woken_; }

  // StartCommand stores the frame and returns the command's number; SignalStartCommand then wakes
  // the worker to run Exchange with it.
  std::uint32_t Send(const std::string& frame) {
    const std::uint32_t number = worker_->StartCommand(frame);
    worker_->SignalStartCommand();
    return number;
  }
  // Handles notifications until `count` have been seen (a guard against a hang, not a timing).
  bool WaitSeen(std::size_t count) {
    return loop_.RunUntil([&] { return seen_.size() >= count; }, 10s);
  }
  // The posting order's codes.
  std::vector<std::uint32_t> Codes() const {
    std::vector<std::uint32_t> codes;
    for (const auto& s : seen_) codes.push_back(s.n.code);
    return codes;
  }

 private:
  // Runs on the worker's thread; woken_ is atomic because the test reads it from its own.
  void Woken() override { ++woken_; }
  // Runs on the worker's thread once per command. Each text is put before its Notify, so when
  // Handle takes on seeing the notification, the text is already there.
  void Exchange(const std::string& frame) override {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(frame.data());
    // A write that fails or outlasts its 1500 ms ends the exchange with no notification at all.
    if (running_->Write(bytes, frame.size(), 1500) != TIoResult::Ok) return;
    writes_->Put(frame);
    running_->Notify(kWrote);
    std::string buffer(64, '\0');
    std::size_t received = 0;
    const TIoResult result =
        running_->ReadBurst(reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size(), readLimitMs_, 10, received);
    // Keeps only what arrived, which is empty after a cancel or a time-out.
    buffer.resize(received);
    reads_->Put(buffer);
    running_->Notify(kRead, static_cast<std::int32_t>(result));
  }
  void Handle(const TNotification& n) {
    std::string text;
    // Only this worker's notifications take a text; another worker's are recorded with an empty
    // one, so they never use up this worker's texts.
    if (worker_ && worker_->IsOwn(n)) text = n.code == kWrote ? writes_->Take() : reads_->Take();
    seen_.push_back({n, text});
  }

  const int readLimitMs_;
  TPtyPair pty_;
  std::unique_ptr<TSerialPort> port_;
  TQueueLoop loop_;
  std::unique_ptr<TMessageSink> sink_;
  // Declared after port_, loop_ and sink_, so it is destroyed before them; the hand-overs come
  // later and would go first, hence the reset in the destructor.
  std::unique_ptr<TPortWorker> worker_;
  TPortWorker* running_ = nullptr;  // the worker's thread uses it while worker_ is being reset
  std::unique_ptr<TPortWorker::THandOver<std::string>> writes_;
  std::unique_ptr<TPortWorker::THandOver<std::string>> reads_;
  std::vector<TSeen> seen_;
  std::atomic<int> woken_{0};
};

}  // namespace

TEST(PortWorker, CarriesOutEachCommandAndTagsItsNotifications) {
  TWorkerRig rig;
  rig.Worker().Start();
  const std::uint32_t first = rig.Send("one");
  // The first notification, kWrote, comes once the frame is written; only then does the test read
  // it from the master end.
  ASSERT_TRUE(rig.WaitSeen(1));
  EXPECT_EQ(rig.Printer().Receive(2000), "one");
  // The worker's read takes this answer as one burst and posts kRead with it.
  rig.Printer().Send("answer 1");
  ASSERT_TRUE(rig.WaitSeen(2));
  const std::uint32_t second = rig.Send("two");
  ASSERT_TRUE(rig.WaitSeen(3));
  EXPECT_EQ(rig.Printer().Receive(2000), "two");
  rig.Printer().Send("answer 2");
  ASSERT_TRUE(rig.WaitSeen(4));

  EXPECT_NE(first, 0u);
  EXPECT_NE(first, second);
  const auto& seen = rig.Seen();
  const std::uint32_t commands[] = {first, first, second, second};
  const char* texts[] = {"one", "answer 1", "two", "answer 2"};
  // Notifications alternate kWrote and kRead, each tagged with the worker's identity and the
  // number its Send returned.
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].n.code, i % 2 == 0 ? kWrote : kRead);
    EXPECT_EQ(seen[i].n.worker, rig.Worker().Identity());
    EXPECT_EQ(seen[i].n.command, commands[i]);
    EXPECT_EQ(seen[i].text, texts[i]);
  }
  EXPECT_EQ(seen[1].n.param, static_cast<std::int32_t>(TIoResult::Ok));
}

TEST(PortWorker, StopsWhileWaitingForACommandWithoutAnExchange) {
  TWorkerRig rig;
  rig.Worker().Start();
  // Terminate while the worker waits for a command: it stops without running Exchange, so nothing
  // is posted or written.
  rig.Worker().Terminate();
  rig.Worker().Terminate();  // a second stop is harmless
  EXPECT_EQ(rig.Loop().ProcessPending(), 0);
  EXPECT_EQ(rig.Printer().Receive(100), "");
}

TEST(PortWorker, AbortCancelsAWaitWithoutLimitAtOnceAndTheNextCommandRuns) {
  TWorkerRig rig;
  rig.Worker().Start();
  rig.Send("first");
  ASSERT_TRUE(rig.WaitSeen(1));  // written; the read now waits without a limit
  // Cancels the read, which would otherwise wait without limit; its kRead carries Cancelled.
  rig.Worker().AbortSignaledEvents();
  ASSERT_TRUE(rig.WaitSeen(2));
  EXPECT_EQ(rig.Seen()[1].n.param, static_cast<std::int32_t>(TIoResult::Cancelled));

  // The cancel belonged to the aborted exchange: the next one reads normally.
  const std::uint32_t next = rig.Send("second");
  ASSERT_TRUE(rig.WaitSeen(3));
  // The test never read "first" from the master end, so both frames are waiting there back to
  // back.
  EXPECT_EQ(rig.Printer().Receive(2000), "firstsecond");
  rig.Printer().Send("ok");
  ASSERT_TRUE(rig.WaitSeen(4));
  EXPECT_EQ(rig.Seen()[3].n.command, next);
  // The cancel is reset for the new command, so this read waited normally and got the answer.
  EXPECT_EQ(rig.Seen()[3].n.param, static_cast<std::int32_t>(TIoResult::Ok));
  EXPECT_EQ(rig.Seen()[3].text, "ok");
}

TEST(PortWorker, TerminateEndsAnExchangeInProgress) {
  TWorkerRig rig;
  rig.Worker().Start();
  rig.Send("frame");
  ASSERT_TRUE(rig.WaitSeen(1));
  // The worker posts kRead for the cancelled read before it stops, so both notifications are there
  // to handle.
  rig.Worker().Terminate();  // returns: the wait on the line was cancelled
  rig.Loop().ProcessPending();
  ASSERT_EQ(rig.Codes(), (std::vector<std::uint32_t>{kWrote, kRead}));
  EXPECT_EQ(rig.Seen()[1].n.param, static_cast<std::int32_t>(TIoResult::Cancelled));
}

TEST(PortWorker, AnAbortWithNothingPendingWakesTheWorkerWithoutAnExchange) {
  TWorkerRig rig;
  rig.Worker().Start();
  // An abort before any command wakes the worker (Woken counts it) without an exchange; the next
  // command runs normally.
  rig.Worker().AbortSignaledEvents();
  rig.Send("after");
  ASSERT_TRUE(rig.WaitSeen(1));
  EXPECT_EQ(rig.Printer().Receive(2000), "after");
  EXPECT_GE(rig.WakeUps(), 1);
  EXPECT_EQ(rig.Codes(), (std::vector<std::uint32_t>{kWrote}));
}

TEST(PortWorker, ACommandHandedOverRightAfterAnAbortIsCarriedOut) {
  // Purge and send again before the worker has finished the aborted cycle.
  TWorkerRig rig;
  rig.Worker().Start();
  rig.Send("old");
  ASSERT_TRUE(rig.WaitSeen(1));
  rig.Worker().AbortSignaledEvents();
  // Seen[1] will be the cancelled kRead of "old", so the new command's kWrote is the third
  // notification.
  const std::uint32_t fresh = rig.Send("new");
  ASSERT_TRUE(rig.WaitSeen(3));
  EXPECT_EQ(rig.Seen()[2].n.code, kWrote);
  EXPECT_EQ(rig.Seen()[2].n.command, fresh);
  EXPECT_EQ(rig.Seen()[2].text, "new");
  // Both frames are still unread on the master end.
  EXPECT_EQ(rig.Printer().Receive(2000), "oldnew");
}

TEST(PortWorker, TextsAreTakenInPostingOrderWhenHandledLate) {
  TWorkerRig rig;
  rig.Worker().Start();
  std::uint32_t last = 0;
  for (const char* frame : {"A1", "B22", "C333"}) {
    last = rig.Send(frame);
    ASSERT_EQ(rig.Printer().Receive(2000), frame);
    rig.Printer().Send(std::string("re:") + frame);
    // Blocks until this command's exchange has finished on the worker's thread, without handling
    // any notification, so all six pile up.
    rig.Worker().WaitForCycleEnd(last);  // nothing handled yet
  }
  EXPECT_EQ(rig.Loop().ProcessPending(), 6);
  std::vector<std::string> texts;
  for (const auto& s : rig.Seen()) texts.push_back(s.text);
  // Each Take gives the oldest text put, so handling late still pairs every text with its own
  // notification.
  EXPECT_EQ(texts, (std::vector<std::string>{"A1", "re:A1", "B22", "re:B22", "C333", "re:C333"}));
}

TEST(PortWorker, TakingFromAnEmptyHandOverGivesAnEmptyValue) {
  TWorkerRig rig;
  // A hand-over holds any value type; taking from it when empty gives a default value, and a Take
  // empties it.
  TPortWorker::THandOver<std::vector<std::string>> fields(rig.Worker());
  EXPECT_TRUE(fields.Take().empty());
  fields.Put({"a", "b"});
  EXPECT_EQ(fields.Take(), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(fields.Take().empty());
}

TEST(PortWorker, AFrameIsCutToTheSendBuffer) {
  // A send buffer of 4 bytes: only the first 4 bytes of the 7-byte frame are written.
  TWorkerRig rig(4);
  rig.Worker().Start();
  rig.Send("ABCDEFG");
  ASSERT_TRUE(rig.WaitSeen(1));
  EXPECT_EQ(rig.Printer().Receive(2000), "ABCD");
}

TEST(PortWorker, NotificationsOfAReplacedWorkerAreRecognised) {
  // A worker that posts two notifications per command and writes nothing.
  struct TPostTwice : TPortWorker::TProtocol {
    TPortWorker* worker = nullptr;
    // Posts both codes without writing, so its notifications do not depend on the printer.
    void Exchange(const std::string&) override {
      worker->Notify(kWrote);
      worker->Notify(kRead);
    }
  } protocol;
  TWorkerRig rig;
  auto replaced = std::make_unique<TPortWorker>(rig.Port(), rig.Sink(), protocol, 64);
  protocol.worker = replaced.get();
  const std::uint64_t replacedIdentity = replaced->Identity();
  replaced->Start();
  const std::uint32_t number = replaced->StartCommand("x");
  replaced->SignalStartCommand();
  replaced->WaitForCycleEnd(number);
  // The sink outlives the worker, so its two notifications stay queued in the loop.
  replaced.reset();  // its notifications are still queued

  rig.Worker().Start();
  rig.Send("y");
  // The replaced worker's two notifications come first; Handle gives them empty texts because
  // IsOwn is false, and the third is the rig's own kWrote with "y".
  ASSERT_TRUE(rig.WaitSeen(3));
  EXPECT_NE(replacedIdentity, 0u);
  EXPECT_NE(replacedIdentity, rig.Worker().Identity());
  const auto& seen = rig.Seen();
  EXPECT_EQ(seen[0].n.worker, replacedIdentity);
  EXPECT_FALSE(rig.Worker().IsOwn(seen[0].n));
  EXPECT_FALSE(rig.Worker().IsOwn(seen[1].n));
  EXPECT_TRUE(rig.Worker().IsOwn(seen[2].n));
  EXPECT_EQ(seen[2].text, "y");
}

TEST(PortWorker, LineClosedTellsAHangUpFromASilentPrinter) {
  struct TCase {
    const char* name;
    bool hangUp;  // the printer's end closes once the frame is written; otherwise it stays silent
    TIoResult read;
    bool lineClosed;
  };
  const TCase cases[] = {
      {"silent printer", false, TIoResult::TimedOut, false},
      {"hang-up", true, TIoResult::Failed, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The read waits at most 200 ms for the printer's first byte.
    TWorkerRig rig(64, 200);
    rig.Worker().Start();
    const std::uint32_t number = rig.Send("frame");
    ASSERT_TRUE(rig.WaitSeen(1));
    // With the master closed, the read fails instead of timing out, and LineClosed reports that.
    if (c.hangUp) rig.Printer().CloseMaster();
    ASSERT_TRUE(rig.WaitSeen(2));
    // LineClosed is read only after the exchange has finished on the worker's thread.
    rig.Worker().WaitForCycleEnd(number);
    EXPECT_EQ(rig.Seen()[1].n.param, static_cast<std::int32_t>(c.read));
    EXPECT_EQ(rig.Worker().LineClosed(), c.lineClosed);
  }
}

TEST(PortWorker, LineClosedStartsOverWithEachCommand) {
  // A line whose reads give the results listed, one per read: a failure in the first
  // exchange must not be reported for the second.
  struct TScriptedPort : TSerialPort {
    std::vector<TIoResult> reads;
    bool IsTerminal() const override { return true; }
    TOpenFailure Configure(const TLineSettings&) override { return {}; }
    void SetDtr(bool) override {}
    void SetRts(bool) override {}
    // Each read hands over nothing and gives the next listed result, taken from the front.
    TIoResult ReadBurst(std::uint8_t*, std::size_t, int, int, std::size_t& received) override {
      received = 0;
      const TIoResult result = reads.front();
      reads.erase(reads.begin());
      return result;
    }
    TIoResult Write(const std::uint8_t*, std::size_t, int) override { return TIoResult::Ok; }
    void DiscardInput() override {}
    void DiscardOutput() override {}
    void Cancel() override {}
    void ResetCancel() override {}
  } port;
  // The first exchange's read fails; the second's times out.
  port.reads = {TIoResult::Failed, TIoResult::TimedOut};
  struct TReadOnce : TPortWorker::TProtocol {
    TPortWorker* worker = nullptr;
    void Exchange(const std::string&) override {
      std::uint8_t byte = 0;
      std::size_t received = 0;
      // The read goes through the worker, which notes its result for LineClosed.
      worker->ReadBurst(&byte, 1, 0, 0, received);
    }
  } protocol;
  TQueueLoop loop;
  auto sink = loop.CreateSink([](const TNotification&) {});
  TPortWorker worker(port, *sink, protocol, 64);
  protocol.worker = &worker;
  worker.Start();

  std::uint32_t number = worker.StartCommand("a");
  worker.SignalStartCommand();
  worker.WaitForCycleEnd(number);
  EXPECT_TRUE(worker.LineClosed());
  number = worker.StartCommand("b");
  worker.SignalStartCommand();
  worker.WaitForCycleEnd(number);
  // The second exchange only timed out, so the failure from the first no longer shows.
  EXPECT_FALSE(worker.LineClosed());
}

TEST(PortWorker, TheOwnersWaitForTheEndOfACycleIsBounded) {
  TPtyPair pty;
  TOpenFailure failure;
  auto port = TSerialPort::Open(pty.SlavePath(), failure);
  ASSERT_TRUE(port) << failure.text;
  // A protocol kept from ending its cycle until the test lets it.
  struct THeldProtocol : TPortWorker::TProtocol {
    // `entered` tells the test the worker is inside Exchange; `release` holds it there until set.
    std::promise<void> entered;
    std::shared_future<void> release;
    void Exchange(const std::string&) override {
      entered.set_value();
      release.wait();
    }
  } protocol;
  std::promise<void> release;
  protocol.release = release.get_future().share();
  TQueueLoop loop;
  auto sink = loop.CreateSink([](const TNotification&) {});
  TPortWorker worker(*port, *sink, protocol, 64);
  worker.Start();
  const std::uint32_t number = worker.StartCommand("a");
  worker.SignalStartCommand();
  protocol.entered.get_future().wait();
  // A bounded wait gives false once its 20 ms pass while the cycle is still held.
  EXPECT_FALSE(worker.WaitForCycleEnd(number, std::chrono::milliseconds(20)));
  release.set_value();
  // Once released the cycle ends, and the wait returns true well within its limit.
  EXPECT_TRUE(worker.WaitForCycleEnd(number, std::chrono::seconds(30)));
}

// A port whose reads hand over the bursts listed, one per read, and then time out; it
// notes how long each read was told to wait for its first byte.
struct TBurstPort : TSerialPort {
  std::vector<std::string> bursts;
  std::vector<int> waits;
  bool IsTerminal() const override { return true; }
  TOpenFailure Configure(const TLineSettings&) override { return {}; }
  void SetDtr(bool) override {}
  void SetRts(bool) override {}
  // firstByteMs is noted for every read, including ones that find no burst left.
  TIoResult ReadBurst(std::uint8_t* buffer, std::size_t capacity, int firstByteMs, int, std::size_t& received) override {
    waits.push_back(firstByteMs);
    received = 0;
    if (bursts.empty()) return TIoResult::TimedOut;
    // A burst longer than the capacity is cut, and its rest is dropped with it.
    received = std::min(capacity, bursts.front().size());
    std::memcpy(buffer, bursts.front().data(), received);
    bursts.erase(bursts.begin());
    return TIoResult::Ok;
  }
  TIoResult Write(const std::uint8_t*, std::size_t, int) override { return TIoResult::Ok; }
  void DiscardInput() override {}
  void DiscardOutput() override {}
  void Cancel() override {}
  void ResetCancel() override {}
};

// A protocol of its own for the test: a frame is "[...]"; outside one, every byte ends.
bool EndsOutsideBrackets(const std::uint8_t* bytes, std::size_t count) {
  bool open = false;
  // `open` turns true at '[' and stays true until ']'; any byte outside brackets leaves it false.
  // "[a" ends open, "[ab]" and "c" do not.
  for (std::size_t i = 0; i < count; ++i) open = bytes[i] == '[' || (open && bytes[i] != ']');
  // No bytes never end a frame.
  return count > 0 && !open;
}

TEST(PortWorker, AReadOfAnAnswerEndsWhereTheProtocolsFrameEndTestSays) {
  constexpr int kFirstByteMs = 500, kLineGapMs = 10;
  struct TCase {
    const char* name;
    TPortWorker::TFrameEndTest endsAtFrame;
    std::optional<int> frameGapMs;
    std::string held;  // what the protocol keeps of the frame it is receiving
    std::vector<std::string> bursts;
    std::string received;
    std::vector<int> waits;
  };
  // Without a test only the first burst is read. With one, reads go on until the bytes so far end
  // a frame: "[a" does not, "[ab]" does, so "c" stays unread. The first read waits kFirstByteMs,
  // later ones the line's gap, or frameGapMs when given. Held bytes "[a" join the test's view, so
  // "b]" ends it; when silence follows "[a" the read still returns Ok with what came.
  const TCase cases[] = {
      {"without a test the line's gap alone ends it", nullptr, std::nullopt, "", {"[a", "b]"}, "[a", {kFirstByteMs}},
      {"with one it goes on to the end of the frame", EndsOutsideBrackets, std::nullopt, "", {"[a", "b]", "c"}, "[ab]",
       {kFirstByteMs, kLineGapMs}},
      {"a network port's gap between the bursts", EndsOutsideBrackets, 200, "", {"[a", "b]"}, "[ab]",
       {kFirstByteMs, 200}},
      {"the test sees the bytes held from before", EndsOutsideBrackets, std::nullopt, "[a", {"b", "]", "c"}, "b]",
       {kFirstByteMs, kLineGapMs}},
      {"silence inside a frame hands over what came", EndsOutsideBrackets, std::nullopt, "", {"[a"}, "[a",
       {kFirstByteMs, kLineGapMs}},
  };
  for (const auto& c : cases) {
    TBurstPort port;
    port.bursts = c.bursts;
    TQueueLoop loop;
    auto sink = loop.CreateSink([](const TNotification&) {});
    struct : TPortWorker::TProtocol {
      void Exchange(const std::string&) override {}
    } protocol;
    TPortWorker worker(port, *sink, protocol, 64);
    worker.SetReadEnd(c.endsAtFrame, c.frameGapMs);
    // The held bytes sit before the free space; ReadAnswer gets their count as where new bytes
    // start, and the whole size as capacity.
    std::string buffer = c.held + std::string(64, '\0');
    std::size_t received = 0;
    EXPECT_EQ(worker.ReadAnswer(reinterpret_cast<std::uint8_t*>(buffer.data()), c.held.size(), buffer.size(),
                                kFirstByteMs, kLineGapMs, received),
              TIoResult::Ok)
        << c.name;
    // `received` counts only the bytes added after the held ones.
    EXPECT_EQ(buffer.substr(c.held.size(), received), c.received) << c.name;
    EXPECT_EQ(port.waits, c.waits) << c.name;
  }
}

// OpenWorkerPort with a stand-in worker that records what was done to it.
struct TStandInWorker {
  // Start throws the same system_error a failed thread start raises, with EAGAIN, when failStart
  // is set.
  bool failStart = false;
  bool* started = nullptr;
  void Start() {
    if (failStart) throw std::system_error(EAGAIN, std::generic_category(), "no thread");
    *started = true;
  }
};

TEST(OpenWorkerPort, OpensPreparesAndStartsOrSaysWhyNot) {
  quorvel::testing::TTempFolder folder("quorvel-openworker");
  // A regular file opens but is no terminal, so it is refused with ENOTTY.
  quorvel::testing::WriteBytes(folder.File("plain"), "not a device");
  TPtyPair pty;
  struct TCase {
    const char* name;
    std::string path;
    bool failStart;
    bool refuseSettings;
    TPortOpening opening;
    int osError;
    const char* text;
  };
  const TCase cases[] = {
      {"a terminal", pty.SlavePath(), false, false, TPortOpening::Opened, 0, ""},
      {"no such device", folder.File("missing"), false, false, TPortOpening::NoSuchDevice, ENOENT,
       ": No such file or directory"},
      {"not a character device", folder.File("plain"), false, false, TPortOpening::CannotOpen, ENOTTY,
       ": Not a device: a port is a serial line or a USB printer"},
      {"the line settings are refused", pty.SlavePath(), false, true, TPortOpening::CannotOpen, 0,
       ": the settings were refused"},
      {"the thread cannot start", pty.SlavePath(), true, false, TPortOpening::CannotStart, EAGAIN,
       ": no thread could be started for it (Resource temporarily unavailable)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TSerialPort* prepared = nullptr;
    bool started = false;
    std::unique_ptr<TSerialPort> port;
    std::unique_ptr<TStandInWorker> worker;
    // Starts with values no success would leave, so every field checked below is one
    // OpenWorkerPort set.
    TOpenFailure failure{TOpenError::CannotOpen, -1, "", "", TOpenReason::Other, ""};
    // Opens, prepares the line, makes a worker and starts it, in that order; the first step to
    // fail stops the rest and decides the result.
    const auto opening = OpenWorkerPort(
        [&](TOpenFailure& refused) { return TSerialPort::Open(c.path, refused); },
        [&](TSerialPort& opened) {
          prepared = &opened;
          if (!c.refuseSettings) return TOpenFailure{};
          const std::string why = "cannot open " + c.path + ": the settings were refused";
          // A refused preparation hands back its own text, which comes through as it stands, with
          // systemError 0.
          return TOpenFailure{TOpenError::CannotOpen, 0, why, why, TOpenReason::Other, ""};
        },
        [&](TSerialPort&) {
          auto made = std::make_unique<TStandInWorker>();
          made->failStart = c.failStart;
          made->started = &started;
          return made;
        },
        c.path, port, worker, failure);
    EXPECT_EQ(opening, c.opening);
    EXPECT_EQ(failure.systemError, c.osError);
    // Every failure reads "cannot open PATH" followed by its reason; success leaves the text
    // empty.
    EXPECT_EQ(failure.text, *c.text ? "cannot open " + c.path + c.text : "");
    const bool opened = c.opening == TPortOpening::Opened;
    EXPECT_EQ(port != nullptr, opened);
    EXPECT_EQ(worker != nullptr, opened);
    EXPECT_EQ(started, opened);
    if (opened) {
      // The preparation step was given the very port that was kept.
      EXPECT_EQ(prepared, port.get());
    }
    // Whatever was opened and not kept is closed again: the device opens anew.
    port.reset();
    // Only the pseudo-terminal can be opened again; doing so shows the failed cases closed the
    // port they had opened.
    if (c.path == pty.SlavePath()) {
      TOpenFailure reopened;
      EXPECT_TRUE(TSerialPort::Open(c.path, reopened));
    }
  }
}
