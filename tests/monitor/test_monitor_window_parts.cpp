// SPDX-License-Identifier: MIT
// What the monitor window stands on: the compact store of transactions, the bounded
// hand-over between the forwarding thread and its reader, and the forwarder on a
// thread of its own against the printer emulator.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "emulator/emulator.h"
#include "emulator/wire.h"
#include "monitor/forwarderthread.h"
#include "monitor/transactionstore.h"
#include "platform/serialport.h"

namespace {

using quorvel::monitor::TDirection;
using quorvel::monitor::TEventKind;
using quorvel::monitor::TLineEvent;
using quorvel::monitor::TLineEventQueue;
using quorvel::monitor::TMonitorEvent;
using quorvel::monitor::TRowKind;
using quorvel::monitor::TTransactionStore;
namespace fs = std::filesystem;
namespace wire = quorvel::emulator::wire;

// Direction follows the kind: a Command travels host to printer and every other kind printer to
// host. `seq` defaults to -1, and `time` is the real clock.
TMonitorEvent Event(TEventKind kind, int seq = -1, std::string bytes = {}) {
  TMonitorEvent event;
  event.kind = kind;
  event.seq = seq;
  event.bytes = std::move(bytes);
  event.direction = kind == TEventKind::Command ? TDirection::HostToPrinter : TDirection::PrinterToHost;
  event.time = quorvel::monitor::TWallClock::now();
  return event;
}

// As a decoder pairs them here: a command opens exchange `seq`, and the answer of the
// same sequence number ends it.
TMonitorEvent Command(int seq, const std::string& name, std::string bytes = "cmd") {
  TMonitorEvent event = Event(TEventKind::Command, seq, std::move(bytes));
  event.command = name;
  // The exchange id here is the sequence number itself, so the store pairs a Final with its
  // Command through matching ids.
  event.exchange = static_cast<std::uint64_t>(seq);
  return event;
}

// A final answer with fiscal word 0x1000 and the given return code and latency, tied to exchange
// `seq`.
TMonitorEvent Final(int seq, std::uint16_t returnCode, double latencyMs) {
  TMonitorEvent event = Event(TEventKind::Final, seq, "answer");
  event.exchange = static_cast<std::uint64_t>(seq);
  event.fiscal = 0x1000;
  event.returnCode = returnCode;
  event.latencyMs = latencyMs;
  return event;
}

// `Add` returns nothing when no visible row changes, as with an ACK. Otherwise it returns the row
// touched and whether that row is new. Busy reports and NAKs with no exchange id count on the open
// exchange's row.
TEST(TransactionStore, ExchangeCollectsItsBusyReportsNaksAndFinalAnswer) {
  TTransactionStore store;
  const auto added = store.Add(Command(0x81, "Sales/Open receipt"));
  ASSERT_TRUE(added && added->added && added->row == 0);
  EXPECT_FALSE(store.Add(Event(TEventKind::Ack)));
  for (const TEventKind kind : {TEventKind::Busy, TEventKind::Busy, TEventKind::Nak}) {
    const auto changed = store.Add(Event(kind));
    ASSERT_TRUE(changed && !changed->added && changed->row == 0);
  }
  // The final answer updates row 0 in place and brings its bytes, return code and latency to it.
  const auto answered = store.Add(Final(0x81, 3, 46.25));
  ASSERT_TRUE(answered && !answered->added && answered->row == 0);

  ASSERT_EQ(store.Count(), 1u);
  const auto row = store.Row(0);
  EXPECT_EQ(row.kind, TRowKind::Exchange);
  EXPECT_EQ(row.command, "Sales/Open receipt");
  EXPECT_EQ(row.seq, 0x81);
  EXPECT_TRUE(row.answered);
  EXPECT_EQ(row.fiscal, 0x1000);
  EXPECT_EQ(row.returnCode, 3);
  ASSERT_TRUE(row.latencyMs);
  EXPECT_DOUBLE_EQ(*row.latencyMs, 46.25);
  EXPECT_EQ(row.busy, 2);
  EXPECT_EQ(row.naks, 1);
  EXPECT_EQ(row.commandBytes, "cmd");
  EXPECT_EQ(row.answerBytes, "answer");
  // The answer closed the exchange: a late NAK changes nothing shown.
  EXPECT_FALSE(store.Add(Event(TEventKind::Nak)));
}

// An answer whose exchange is not open, stray bytes and a bad checksum each add a row. An
// intermediate answer with no open exchange adds nothing.
TEST(TransactionStore, WhatBelongsToNoExchangeGetsARowOfItsOwn) {
  TTransactionStore store;
  store.Add(Command(0x81, "Information/Printer status"));
  // An answer of another sequence number leaves the exchange open and stands alone.
  ASSERT_TRUE(store.Add(Final(0x82, 0, 1.0))->added);
  ASSERT_TRUE(store.Add(Event(TEventKind::Stray, -1, "\x0A\x0D"))->added);
  ASSERT_TRUE(store.Add(Event(TEventKind::BadChecksum, 0x83, "bad"))->added);
  EXPECT_FALSE(store.Add(Event(TEventKind::Intermediate, 0x80)));
  // The Final for 0x81 still finds row 0 after three unrelated rows.
  const auto answered = store.Add(Final(0x81, 0, 2.0));
  ASSERT_TRUE(answered && answered->row == 0);

  ASSERT_EQ(store.Count(), 4u);
  EXPECT_EQ(store.Row(1).kind, TRowKind::Answer);
  EXPECT_TRUE(store.Row(1).commandBytes.empty());
  EXPECT_EQ(store.Row(1).answerBytes, "answer");
  EXPECT_EQ(store.Row(2).kind, TRowKind::Stray);
  EXPECT_EQ(store.Row(2).direction, TDirection::PrinterToHost);
  // A stray row keeps its bytes in `commandBytes` and the direction they came from.
  EXPECT_EQ(store.Row(2).commandBytes, "\x0A\x0D");
  EXPECT_EQ(store.Row(3).kind, TRowKind::BadChecksum);
  EXPECT_TRUE(store.Row(0).answered);
}

TEST(TransactionStore, RowsAndBytesStayPutWhileTheStoreGrows) {
  TTransactionStore store;
  constexpr int kRows = 10000;  // past several blocks of rows and megabytes of bytes
  for (int i = 0; i < kRows; ++i)
    store.Add(Command(0x81, i % 2 ? "A" : "B", std::string(300, static_cast<char>('a' + i % 26))));
  store.Add(Command(0x81, "long", std::string(TTransactionStore::kMaxRowBytes + 10, 'x')));
  ASSERT_EQ(store.Count(), static_cast<std::size_t>(kRows) + 1);
  // Checks the first and last rows and the neighbours 4095 and 4096.
  for (const int i : {0, 1, 4095, 4096, kRows - 1}) {
    const auto row = store.Row(static_cast<std::size_t>(i));
    EXPECT_EQ(row.commandBytes, std::string(300, static_cast<char>('a' + i % 26))) << i;
    EXPECT_EQ(row.command, i % 2 ? "A" : "B");
  }
  // A row longer than `kMaxRowBytes` keeps only that many bytes.
  EXPECT_EQ(store.Row(kRows).commandBytes.size(), TTransactionStore::kMaxRowBytes);
}

TLineEvent Chunk(std::string bytes) {
  TLineEvent event;
  event.bytes = std::move(bytes);
  return event;
}

TEST(LineEventQueue, DropsWhatDoesNotFitAndTellsTheReaderHowMuch) {
  // Reading the steps below, the first limit counts bytes.
  TLineEventQueue queue(10, 100);
  // With 10 as the byte limit: 6 bytes fit.
  EXPECT_TRUE(queue.Push(Chunk("123456")));   // was empty: wake the reader
  // 6 more bytes would make 12, so the chunk is dropped and a Lost marker counting its 6 bytes
  // takes its place.
  EXPECT_FALSE(queue.Push(Chunk("abcdef")));  // does not fit: dropped
  // 3 more bytes make 9, which fits.
  EXPECT_FALSE(queue.Push(Chunk("xyz")));     // fits; the reader is already woken
  TLineEvent end;
  end.kind = TLineEvent::TKind::PrinterClosed;
  queue.Push(end);  // never dropped
  const std::vector<TLineEvent> taken = queue.Take();
  ASSERT_EQ(taken.size(), 4u);
  EXPECT_EQ(taken[0].bytes, "123456");
  EXPECT_EQ(taken[1].kind, TLineEvent::TKind::Lost);
  EXPECT_EQ(taken[1].lostBytes, 6u);
  EXPECT_EQ(taken[2].bytes, "xyz");
  EXPECT_EQ(taken[3].kind, TLineEvent::TKind::PrinterClosed);
  EXPECT_TRUE(queue.Take().empty());
  // `Take` empties the queue, so the next `Push` finds it empty and returns true.
  EXPECT_TRUE(queue.Push(Chunk("after")));  // room again once taken
}

TEST(LineEventQueue, AWriterAndAReaderOnTwoThreadsKeepEveryEventInOrder) {
  constexpr int kEvents = 50000;
  // Both limits are 2^30, far beyond what 50000 short chunks need, so nothing is dropped and every
  // number must arrive in order.
  TLineEventQueue queue(std::size_t{1} << 30, std::size_t{1} << 30);
  std::thread writer([&] {
    for (int i = 0; i < kEvents; ++i) queue.Push(Chunk(std::to_string(i)));
  });
  std::vector<std::string> seen;
  // The reader polls `Take` and yields between empty rounds; it stops after exactly `kEvents`
  // items.
  while (seen.size() < static_cast<std::size_t>(kEvents)) {
    for (TLineEvent& event : queue.Take()) seen.push_back(std::move(event.bytes));
    std::this_thread::yield();
  }
  writer.join();
  for (int i = 0; i < kEvents; ++i) ASSERT_EQ(seen[static_cast<std::size_t>(i)], std::to_string(i));
}

class ForwarderThread : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name includes the process id, so concurrent runs do not collide.
    folder_ = fs::temp_directory_path() / ("quorvel-forwarderthread-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_F(ForwarderThread, ForwardsOffTheCallersThreadWakesTheReaderAndRemovesTheLinkOnStop) {
  // The emulator serves a serial device at folder/printer; the forwarder opens it as the printer
  // side.
  quorvel::emulator::TEmulator printer(quorvel::emulator::TLine::Host, (folder_ / "printer").string());
  quorvel::platform::TOpenFailure failure;
  auto port = quorvel::platform::TSerialPort::Open((folder_ / "printer").string(), failure);
  ASSERT_TRUE(port);

  std::mutex mutex;
  std::condition_variable woken;
  int wakes = 0;
  const fs::path link = folder_ / "app";
  // The forwarder creates the `app` link for the application; its wake callback runs on the
  // forwarder's thread, so the counter is changed under `mutex` before notifying.
  quorvel::monitor::TForwarderThread forwarder(link.string(), std::move(port), 9600, [&] {
    const std::lock_guard lock(mutex);
    ++wakes;
    woken.notify_one();
  });
  ASSERT_TRUE(fs::is_symlink(link));

  const int application = ::open(link.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(application, 0);
  // Raw mode stops the terminal layer from changing the frame's bytes on the way to the forwarder.
  termios raw{};
  ::tcgetattr(application, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(application, TCSANOW, &raw);
  const std::string frame = wire::HostFrame(0x81, {"\x2A"}, true);
  ASSERT_EQ(::write(application, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));

  // Collects until the printer's final answer has come through.
  std::string toPrinter;
  std::string toApplication;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Loops until an ETX (0x03) has reached the application or 5 seconds pass.
  while (toApplication.find('\x03') == std::string::npos && std::chrono::steady_clock::now() < until) {
    {
      std::unique_lock lock(mutex);
      // The predicate covers wakes that happened before the wait began and spurious wake-ups;
      // `wakes` is reset while still holding the lock.
      woken.wait_until(lock, until, [&] { return wakes > 0; });
      wakes = 0;
    }
    // Only Chunk events carry line bytes; they are sorted by direction into the two transcripts.
    for (const TLineEvent& event : forwarder.Take()) {
      if (event.kind != TLineEvent::TKind::Chunk) continue;
      (event.direction == TDirection::HostToPrinter ? toPrinter : toApplication) += event.bytes;
    }
  }
  EXPECT_EQ(toPrinter, frame);
  ASSERT_EQ(printer.ReceivedFrames().size(), 1u);
  // The printer got the frame exactly once and unchanged.
  EXPECT_EQ(printer.ReceivedFrames()[0], frame);
  EXPECT_NE(toApplication.find('\x03'), std::string::npos);
  ::close(application);

  forwarder.Stop();
  EXPECT_FALSE(forwarder.Running());
  // `symlink_status` checks the link itself rather than its target, so this passes only if `Stop`
  // removed the link.
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  forwarder.Stop();  // a second time: nothing
}

}  // namespace
