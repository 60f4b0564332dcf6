// SPDX-License-Identifier: MIT
// The DGI control over a real pseudo-terminal, with the printer emulator on the
// other side: frames on the line, event orders, errors and the abort paths.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/ser2net.h"
#include "dgi/fpauxcontrol.h"
#include "emulator/emulator.h"
#include "emulator/wire.h"
#include "platform/queueloop.h"

namespace quorvel::dgi {
namespace {

using emulator::TDgiReply;
using emulator::TEmulator;
using emulator::TLine;
using emulator::wire::HexBytes;
using namespace std::chrono_literals;

// Builds a string from integer byte values, so frames with bytes above 0x7F (such as the checksum
// 0xFB) can be written as plain numbers instead of escape sequences.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// Gives the short word that Record stores for each event in `states`. A value outside the three
// listed states yields "?".
const char* StateName(TFFiscalState state) {
  switch (state) {
    case FEFP_S_Close: return "close";
    case FEFP_S_Idle: return "idle";
    case FEFP_S_Busy: return "busy";
  }
  return "?";
}

// These helpers build the emulator's reply to one command: a NAK, no reply at all, a list of data
// frames, or bytes handed over as they are. A default TDgiReply is a plain ACK, as the tests that
// expect "ack" show.
TDgiReply Nak() {
  TDgiReply r;
  r.nak = true;
  return r;
}
TDgiReply Silent() {
  TDgiReply r;
  r.silent = true;
  return r;
}
// Clears ackOnly so the reply carries frames. badChecksums is passed on unchanged; with 1,
// BadChecksumIsRefusedAndTheRepetitionAccepted sees one NAK (write 15) before the repetition is
// read.
TDgiReply Frames(std::vector<std::string> frames, int badChecksums = 0) {
  TDgiReply r;
  r.ackOnly = false;
  r.frames = std::move(frames);
  r.badChecksums = badChecksums;
  return r;
}
TDgiReply Raw(std::string bytes) {
  TDgiReply r;
  r.raw = std::move(bytes);
  return r;
}

// A queue loop that also counts what was posted to it, so a test can tell that the
// worker has spoken without delivering anything.
class TCountingLoop : public platform::TEventLoop {
 public:
  // Wraps the inner loop's sink so each Post is forwarded first and then counted. Handlers still
  // run only when the inner queue is processed, which lets a test see that something was posted
  // while nothing has been delivered.
  std::unique_ptr<platform::TMessageSink> CreateSink(THandler handler) override {
    return std::make_unique<TSink>(inner.CreateSink(std::move(handler)), posted);
  }
  // Timers go straight to the inner loop and are not counted in `posted`.
  std::unique_ptr<platform::TTimer> CreateTimer(std::function<void()> handler) override {
    return inner.CreateTimer(std::move(handler));
  }
  platform::TQueueLoop inner;
  // Atomic because the test thread polls it while posts come in from the control's worker thread.
  std::atomic<int> posted{0};

 private:
  struct TSink : platform::TMessageSink {
    TSink(std::unique_ptr<platform::TMessageSink> s, std::atomic<int>& c) : sink(std::move(s)), count(c) {}
    void Post(const platform::TNotification& n) override {
      sink->Post(n);
      ++count;
    }
    std::unique_ptr<platform::TMessageSink> sink;
    // A reference into the owning loop's `posted`, so the loop must outlive every sink it creates.
    std::atomic<int>& count;
  };
};

class DgiControl : public ::testing::Test {
 protected:
  // COM1 is com[0], the control's default port. Attach runs before OpenPort so the "open" event
  // goes through Record, and the clears then drop it so each test's expected list starts empty.
  void SetUp() override {
    platform::TPortMap ports;
    ports.com[0] = printer.DevicePath();
    control.SetPortMap(ports);
    Attach(control);
    ASSERT_TRUE(control.OpenPort()) << ErrorName(control.LastError());
    events.clear();
    states.clear();
  }

  // Every event as a line ("write 02 03 FB", "answer final 30 30 30 31 41 42", ...) and the
  // state while it ran.
  void Attach(TFPAuxControl& c) {
    // Every subscription is added to the fixture's `subscriptions`. It is declared after
    // `control`, so it is destroyed before it.
    subscriptions += c.OnOpen.Connect([this](TFPAuxControl& s) { Record(s, "open"); });
    subscriptions += c.OnClose.Connect([this](TFPAuxControl& s) { Record(s, "close"); });
    subscriptions += c.OnAck.Connect([this](TFPAuxControl& s) { Record(s, "ack"); });
    subscriptions += c.OnNack.Connect([this](TFPAuxControl& s) { Record(s, "nack"); });
    subscriptions += c.OnError.Connect([this](TFPAuxControl& s) { Record(s, std::string("error ") + ErrorName(s.LastError())); });
    subscriptions += c.OnWrite.Connect([this](TFPAuxControl& s, const std::string& v) { Record(s, "write " + HexBytes(v)); });
    subscriptions += c.OnRead.Connect([this](TFPAuxControl& s, const std::string& v) { Record(s, "read " + HexBytes(v)); });
    subscriptions += c.OnAnswer.Connect([this](TFPAuxControl& s, bool isFinal) {
      Record(s, std::string(isFinal ? "answer final " : "answer intermediate ") + HexBytes(s.Answer()));
    });
  }

  // The check that each event comes from the fixture's own control catches a stray notification
  // from another control. The state is read while the handler runs, which is how tests see, for
  // example, "idle" already set during OnAck.
  void Record(TFPAuxControl& sender, const std::string& event) {
    EXPECT_EQ(&sender, &control);
    events.push_back(event);
    states.push_back(StateName(sender.State()));
  }

  // Drives the queue loop on the test thread, delivering posted notifications, until `done` holds
  // or the limit (10 s by default) passes. A false result makes the calling ASSERT fail instead of
  // hanging.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    return loop.RunUntil(done, limit);
  }
  // Counts every event since the last `events.clear()`, not only those of the current command.
  bool RunUntilEvents(std::size_t count) {
    return RunUntil([&] { return events.size() >= count; });
  }
  // Lets whatever is still on its way arrive.
  void Settle(std::chrono::milliseconds pause = 300ms) {
    // Sleeps first so the worker can post anything still pending, then delivers it all once. Tests
    // use this to prove that no further event arrives.
    std::this_thread::sleep_for(pause);
    loop.ProcessPending();
  }

  // The bytes the printer has received, once they are `expected` or 5 s have passed.
  std::string PrinterBytes(const std::string& expected) {
    // Polls up to 500 times 10 ms. It returns what actually arrived, so a mismatch shows up in the
    // EXPECT's failure message.
    for (int i = 0; i < 500 && printer.ReceivedBytes() != expected; ++i) std::this_thread::sleep_for(10ms);
    return printer.ReceivedBytes();
  }

  platform::TQueueLoop loop;
  TEmulator printer{TLine::Dgi};
  // Built on `loop`, which is declared before it and is therefore destroyed after it.
  TFPAuxControl control{loop};
  platform::TConnections subscriptions;  // Attach's, and a test's own
  std::vector<std::string> events;
  std::vector<std::string> states;
};

// Worked checksum for "0001": 0x02 + 0x30 + 0x30 + 0x30 + 0x31 + 0x03 = 0xC6, and 0xC6 + 0x3A =
// 0x100, so all bytes sum to zero mod 256. For the empty command, 0x05 + 0xFB = 0x100. A lone ENQ
// (0x05) goes on the line unframed.
TEST_F(DgiControl, FramesOnTheLine) {
  struct TCase {
    std::string data;
    std::string frame;
  };
  std::string full;
  // 256 letters cycling A to Z: the longest data accepted. Its frame is 256 + STX + ETX + checksum
  // = 259 bytes.
  for (int i = 0; i < 256; ++i) full += static_cast<char>('A' + i % 26);
  const std::vector<TCase> cases = {
      {"", Bytes({0x02, 0x03, 0xFB})},
      {"0001", Bytes({0x02, 0x30, 0x30, 0x30, 0x31, 0x03, 0x3A})},
      {Bytes({0x05}), Bytes({0x05})},
      {full, BuildCommandFrame(full)},
  };
  for (const auto& c : cases) {
    events.clear();
    printer.ClearReceived();
    ASSERT_TRUE(control.SendData(c.data)) << ErrorName(control.LastError());
    EXPECT_EQ(control.State(), FEFP_S_Busy);
    // The default reply is an ACK, so the exchange ends on an "ack" event.
    ASSERT_TRUE(RunUntil([&] { return !events.empty() && events.back() == "ack"; })) << HexBytes(c.data);
    // A plain ACK gives exactly two events: no read and no answer.
    EXPECT_EQ(events, (std::vector<std::string>{"write " + HexBytes(c.frame), "ack"}));
    EXPECT_EQ(PrinterBytes(c.frame), c.frame);
  }
  EXPECT_EQ(BuildCommandFrame(full).size(), 259u);
}

TEST_F(DgiControl, RefusedCommandsSendNothing) {
  // One byte over 256 is refused before anything reaches the line, and the state stays idle.
  EXPECT_FALSE(control.SendData(std::string(257, 'A')));
  EXPECT_EQ(control.LastError(), FEFP_E_MaxDataLengthReached);
  EXPECT_EQ(control.State(), FEFP_S_Idle);

  printer.QueueDgiReply(Silent());
  // A zero timeout with a silent printer keeps the first command busy for as long as needed to
  // test the refusal of the second.
  control.SetTimeOut(0);
  ASSERT_TRUE(control.SendData("0001"));
  EXPECT_FALSE(control.SendData("0002"));
  EXPECT_EQ(control.LastError(), FEFP_E_OperationInProgress);
  // Waits until the first frame has reached the printer, so Purge and ClosePort cannot race the
  // write.
  ASSERT_TRUE(printer.WaitForFrames(1, 5000));
  control.Purge();
  ASSERT_TRUE(control.ClosePort());
  EXPECT_FALSE(control.SendData("0001"));
  EXPECT_EQ(control.LastError(), FEFP_E_ComClose);
  Settle();
  // After settling, the printer holds only the first command's frame, so neither refused command
  // was written.
  EXPECT_EQ(printer.ReceivedFrames(), (std::vector<std::string>{BuildCommandFrame("0001")}));
}

TEST_F(DgiControl, AcceptedWithoutDataIsIdleBeforeOnAckAndEmptiesAnswer) {
  printer.QueueDgiReply(Frames({"0001ABC"}));
  ASSERT_TRUE(control.SendData("X"));
  // Four events: write, read, answer final, write 06. They leave Answer holding "0001ABC".
  ASSERT_TRUE(RunUntilEvents(4));
  EXPECT_EQ(control.Answer(), "0001ABC");

  events.clear();
  states.clear();
  ASSERT_TRUE(control.SendData("Y"));
  ASSERT_TRUE(RunUntilEvents(2));
  EXPECT_EQ(events, (std::vector<std::string>{"write " + HexBytes(BuildCommandFrame("Y")), "ack"}));
  // A plain ACK leaves the control idle by the time OnAck runs, and it empties the previous
  // Answer.
  EXPECT_EQ(states, (std::vector<std::string>{"busy", "idle"}));
  EXPECT_EQ(control.Answer(), "");
  EXPECT_EQ(control.LastError(), FEFP_Success);
}

TEST_F(DgiControl, IntermediateFramesThenTheFinalOne) {
  // "0005" and "9999" are not final status codes and "0001" is, so the exchange continues until
  // the third frame.
  printer.QueueDgiReply(Frames({"0005first", "9999second", "0001ABC"}));
  ASSERT_TRUE(control.SendData("Q"));
  // Ten events: the command's write plus read, answer and ACK write for each of the three frames.
  ASSERT_TRUE(RunUntilEvents(10));
  const std::string a = BuildCommandFrame("0005first"), b = BuildCommandFrame("9999second"),
                    c = BuildCommandFrame("0001ABC");
  EXPECT_EQ(events, (std::vector<std::string>{
                        "write " + HexBytes(BuildCommandFrame("Q")),
                        "read " + HexBytes(a), "answer intermediate " + HexBytes("0005first"), "write 06",
                        "read " + HexBytes(b), "answer intermediate " + HexBytes("9999second"), "write 06",
                        "read " + HexBytes(c), "answer final " + HexBytes("0001ABC"), "write 06"}));
  // Idle only after the final OnAnswer has run.
  EXPECT_EQ(states, (std::vector<std::string>{"busy", "busy", "busy", "busy", "busy", "busy", "busy", "busy",
                                              "busy", "idle"}));
  EXPECT_EQ(control.Answer(), Bytes({0x30, 0x30, 0x30, 0x31, 0x41, 0x42, 0x43}));
  EXPECT_EQ(control.State(), FEFP_S_Idle);
  // The printer saw one ACK per frame.
  const std::string expected = BuildCommandFrame("Q") + "\x06\x06\x06";
  EXPECT_EQ(PrinterBytes(expected), expected);
}

TEST_F(DgiControl, EveryFinalStatusCodeEndsTheCommand) {
  // The seven final codes. Each exchange yields write, read, answer final, write 06, so events[2]
  // is the answer.
  for (const char* code : {"0000", "0001", "0002", "0003", "0004", "0010", "0011"}) {
    events.clear();
    printer.QueueDgiReply(Frames({std::string(code) + "data"}));
    ASSERT_TRUE(control.SendData("S"));
    ASSERT_TRUE(RunUntilEvents(4)) << code;
    EXPECT_EQ(events[2], "answer final " + HexBytes(std::string(code) + "data"));
    EXPECT_EQ(control.State(), FEFP_S_Idle) << code;
  }
}

TEST_F(DgiControl, RejectedCommandEndsWithNackReceivedOnceTheLineIsSilent) {
  // A NAK is reported at once, but the command ends only when the 300 ms read limit passes without
  // more bytes. That is why the state is still busy at "nack" and idle at the error.
  control.SetTimeOut(300);
  printer.QueueDgiReply(Nak());
  ASSERT_TRUE(control.SendData("N"));
  ASSERT_TRUE(RunUntilEvents(3));
  EXPECT_EQ(events, (std::vector<std::string>{"write " + HexBytes(BuildCommandFrame("N")), "nack",
                                              "error FEFP_E_NackReceived"}));
  EXPECT_EQ(states, (std::vector<std::string>{"busy", "busy", "idle"}));
  EXPECT_EQ(control.LastError(), FEFP_E_NackReceived);
}

TEST_F(DgiControl, SilentPrinterTimesOut) {
  control.SetTimeOut(300);
  printer.QueueDgiReply(Silent());
  ASSERT_TRUE(control.SendData("S"));
  // Two events: the write, then a timeout error after 300 ms of silence.
  ASSERT_TRUE(RunUntilEvents(2));
  EXPECT_EQ(events, (std::vector<std::string>{"write " + HexBytes(BuildCommandFrame("S")), "error FEFP_E_ReadTimeOut"}));
  EXPECT_EQ(states.back(), "idle");
}

TEST_F(DgiControl, TimeOutLimitsEachReadNotTheWholeExchange) {
  // Four frames, each after 300 ms of silence: 1.2 s in all, under a 1 s limit per read.
  auto slowFrames = Frames({"0005a", "0005b", "0005c", "0000d"});
  slowFrames.pauseMs = 300;
  control.SetTimeOut(1000);
  printer.QueueDgiReply(slowFrames);
  ASSERT_TRUE(control.SendData("P"));
  // Thirteen events: the write plus three per frame. Waiting for the last "write 06" ensures the
  // final answer has been handled.
  ASSERT_TRUE(RunUntil([&] { return !events.empty() && events.back() == "write 06" && events.size() == 13; }));
  EXPECT_EQ(events[events.size() - 2], "answer final " + HexBytes("0000d"));
  EXPECT_EQ(control.State(), FEFP_S_Idle);

  // One pause longer than the limit ends the exchange.
  auto lateFrame = Frames({"0000late"});
  lateFrame.pauseMs = 1500;
  // The 300 ms limit is shorter than the 1500 ms pause, so this read times out.
  control.SetTimeOut(300);
  printer.QueueDgiReply(lateFrame);
  events.clear();
  ASSERT_TRUE(control.SendData("L"));
  ASSERT_TRUE(RunUntilEvents(2));
  EXPECT_EQ(events.back(), "error FEFP_E_ReadTimeOut");
}

TEST_F(DgiControl, BadChecksumIsRefusedAndTheRepetitionAccepted) {
  // The first sending has a wrong checksum. The control answers with NAK (15) and reports no read
  // for it, then reads and acknowledges the repetition.
  printer.QueueDgiReply(Frames({"0000OK"}, 1));
  ASSERT_TRUE(control.SendData("B"));
  ASSERT_TRUE(RunUntilEvents(5));
  EXPECT_EQ(events, (std::vector<std::string>{"write " + HexBytes(BuildCommandFrame("B")), "write 15",
                                              "read " + HexBytes(BuildCommandFrame("0000OK")),
                                              "answer final " + HexBytes("0000OK"), "write 06"}));
  const std::string expected = BuildCommandFrame("B") + "\x15\x06";
  EXPECT_EQ(PrinterBytes(expected), expected);
}

TEST_F(DgiControl, NoTimeOutStaysBusyUntilPurge) {
  control.SetTimeOut(0);
  printer.QueueDgiReply(Silent());
  ASSERT_TRUE(control.SendData("W"));
  ASSERT_TRUE(RunUntilEvents(1));
  // With no time limit, 700 ms of silence changes neither the state nor the event count.
  Settle(700ms);
  EXPECT_EQ(control.State(), FEFP_S_Busy);
  EXPECT_EQ(events.size(), 1u);

  // Purge is immediately visible: idle and success. The worker's ending still arrives later
  // through the loop, as a single ReadTimeOut error.
  control.Purge();
  EXPECT_EQ(control.State(), FEFP_S_Idle);
  EXPECT_EQ(control.LastError(), FEFP_Success);
  ASSERT_TRUE(RunUntilEvents(2));
  EXPECT_EQ(events.back(), "error FEFP_E_ReadTimeOut");
  Settle();
  EXPECT_EQ(events.size(), 2u);  // exactly one OnError

  // The line works on afterwards.
  ASSERT_TRUE(control.SendData("A"));
  // Four events: the two from before, plus write and ack for "A".
  ASSERT_TRUE(RunUntilEvents(4));
  EXPECT_EQ(events.back(), "ack");
}

TEST_F(DgiControl, CommandHandedOverRightAfterPurgeIsCarriedOut) {
  control.SetTimeOut(0);
  printer.QueueDgiReply(Silent());
  ASSERT_TRUE(control.SendData("first"));
  ASSERT_TRUE(printer.WaitForFrames(1, 5000));
  control.Purge();
  // SendData right after Purge is accepted. The purged exchange's only visible event is its write;
  // it posts no error and does not end "second".
  ASSERT_TRUE(control.SendData("second"));
  ASSERT_TRUE(RunUntil([&] { return !events.empty() && events.back() == "ack"; }));
  Settle();
  // The purged exchange reports what it wrote but neither ends nor fails the new command.
  EXPECT_EQ(events, (std::vector<std::string>{"write " + HexBytes(BuildCommandFrame("first")),
                                              "write " + HexBytes(BuildCommandFrame("second")), "ack"}));
  EXPECT_EQ(control.State(), FEFP_S_Idle);
  // Both frames reached the printer.
  EXPECT_EQ(printer.ReceivedFrames().size(), 2u);
}

TEST_F(DgiControl, PurgedExchangeDoesNotEndANewerCommand) {
  // The second command is silent too: the first one's read error must not make it idle.
  control.SetTimeOut(0);
  // Both commands meet silence. After the first Purge, "second" stays busy with only the two write
  // events and no error, until its own Purge yields the one timeout error.
  printer.QueueDgiReply(Silent());
  printer.QueueDgiReply(Silent());
  ASSERT_TRUE(control.SendData("first"));
  ASSERT_TRUE(printer.WaitForFrames(1, 5000));
  control.Purge();
  ASSERT_TRUE(control.SendData("second"));
  ASSERT_TRUE(printer.WaitForFrames(2, 5000));
  Settle(500ms);
  EXPECT_EQ(control.State(), FEFP_S_Busy);
  EXPECT_EQ(events.size(), 2u);  // the two writes, no error
  control.Purge();
  ASSERT_TRUE(RunUntilEvents(3));
  EXPECT_EQ(events.back(), "error FEFP_E_ReadTimeOut");
}

TEST_F(DgiControl, CommandSentFromTheFinalAnswerHandlerStaysInProgress) {
  // A handler that purges and sends the next command at once: the end of the
  // answered exchange must not end the command just handed over.
  control.SetTimeOut(0);
  printer.QueueDgiReply(Frames({"0001ABC"}));
  printer.QueueDgiReply(Silent());
  bool sentNext = false;
  // This handler runs alongside Attach's. `sentNext` keeps it to one hand-over, and it runs only
  // on the final answer of "first".
  subscriptions += control.OnAnswer.Connect([&](TFPAuxControl& s, bool isFinal) {
    if (!isFinal || sentNext) return;
    s.Purge();
    sentNext = s.SendData("next");
  });
  ASSERT_TRUE(control.SendData("first"));
  ASSERT_TRUE(RunUntil([&] { return sentNext; }));
  ASSERT_TRUE(printer.WaitForFrames(2, 5000));
  Settle(500ms);
  // Still busy 500 ms later: the end of the answered exchange did not end "next", which the
  // printer met with silence.
  EXPECT_EQ(control.State(), FEFP_S_Busy);
  EXPECT_FALSE(control.SendData("refused while busy"));
  EXPECT_EQ(control.LastError(), FEFP_E_OperationInProgress);
}

TEST_F(DgiControl, ClosePortDuringAnExchangeWakesTheWorkerAndFiresNoError) {
  control.SetTimeOut(0);
  printer.QueueDgiReply(Silent());
  ASSERT_TRUE(control.SendData("C"));
  ASSERT_TRUE(RunUntilEvents(1));
  // With no time limit the worker waits for ever unless ClosePort wakes it.
  ASSERT_TRUE(control.ClosePort());
  EXPECT_EQ(control.State(), FEFP_S_Close);
  EXPECT_EQ(control.LastError(), FEFP_Success);
  Settle();
  EXPECT_EQ(events, (std::vector<std::string>{"write " + HexBytes(BuildCommandFrame("C")), "close"}));
}

TEST_F(DgiControl, AnswerLongerThanTheReceiveBufferEndsTheExchange) {
  // An STX and then more bytes than the buffer holds, with no ETX: even without a
  // time limit the exchange ends, as a read error, and the line is usable afterwards.
  control.SetTimeOut(0);
  // kReceiveBufferSize + 300 bytes after an STX and no ETX overflow the receive buffer. Even with
  // no time limit, this ends as a ReadTimeOut error.
  printer.QueueDgiReply(Raw("\x02" + std::string(kReceiveBufferSize + 300, 'Z')));
  ASSERT_TRUE(control.SendData("L"));
  ASSERT_TRUE(RunUntilEvents(2));
  EXPECT_EQ(events.back(), "error FEFP_E_ReadTimeOut");
  EXPECT_EQ(control.State(), FEFP_S_Idle);

  Settle();
  events.clear();
  // The next command is acknowledged normally, so the overflow left the line usable.
  ASSERT_TRUE(control.SendData("A"));
  ASSERT_TRUE(RunUntilEvents(2));
  EXPECT_EQ(events.back(), "ack");
}

TEST_F(DgiControl, BytesAroundTheFrameStayOutOfAnswer) {
  const std::string frame = BuildCommandFrame("0001ABC");
  // Bytes before and after the frame are dropped. The read event shows only the frame, and Answer
  // strips STX, ETX and checksum.
  printer.QueueDgiReply(Raw("junk" + frame + "tail"));
  ASSERT_TRUE(control.SendData("R"));
  ASSERT_TRUE(RunUntilEvents(4));
  EXPECT_EQ(events[1], "read " + HexBytes(frame));
  EXPECT_EQ(control.Answer(), "0001ABC");
}

TEST_F(DgiControl, HangUpDuringTheWaitEndsTheExchange) {
  control.SetTimeOut(0);
  printer.QueueDgiReply(Silent());
  ASSERT_TRUE(control.SendData("H"));
  ASSERT_TRUE(RunUntilEvents(1));
  // Hanging up while the worker waits without a limit ends the exchange with a ReadTimeOut error
  // and an idle state.
  printer.HangUp();
  ASSERT_TRUE(RunUntilEvents(2));
  EXPECT_EQ(events.back(), "error FEFP_E_ReadTimeOut");
  EXPECT_EQ(control.State(), FEFP_S_Idle);
}

TEST_F(DgiControl, UnplugBeforeTheCommandIsAWriteError) {
  // Hung up before the command: the only event is the write error, with no "write" event, and the
  // state is already idle when it runs.
  printer.HangUp();
  ASSERT_TRUE(control.SendData("0001"));
  ASSERT_TRUE(RunUntilEvents(1));
  EXPECT_EQ(events, (std::vector<std::string>{"error FEFP_E_WriteError"}));
  EXPECT_EQ(states, (std::vector<std::string>{"idle"}));
  EXPECT_EQ(control.LastError(), FEFP_E_WriteError);
}

TEST_F(DgiControl, SlowUserInterfaceStillGetsEachFrameWithItsOwnNotification) {
  // Nothing is delivered until the printer has had all three ACKs, so the worker has
  // read every frame before the first WM_DGI_ANSWER is handled.
  printer.QueueDgiReply(Frames({"0005one", "0006two", "0000three"}));
  ASSERT_TRUE(control.SendData("F"));
  const std::string allAcked = BuildCommandFrame("F") + "\x06\x06\x06";
  // No loop processing has happened yet, so all notifications are still queued when the printer
  // has all three ACKs. ProcessPending then delivers them in one go.
  ASSERT_EQ(PrinterBytes(allAcked), allAcked);
  loop.ProcessPending();
  std::vector<std::string> reads;
  // Only reads and answers are kept. Each answer must show its own frame's data even though the
  // worker has read all three frames before any is delivered.
  for (const auto& e : events)
    if (e.rfind("read ", 0) == 0 || e.rfind("answer ", 0) == 0) reads.push_back(e);
  EXPECT_EQ(reads, (std::vector<std::string>{
                       "read " + HexBytes(BuildCommandFrame("0005one")), "answer intermediate " + HexBytes("0005one"),
                       "read " + HexBytes(BuildCommandFrame("0006two")), "answer intermediate " + HexBytes("0006two"),
                       "read " + HexBytes(BuildCommandFrame("0000three")), "answer final " + HexBytes("0000three")}));
}

TEST_F(DgiControl, PortRules) {
  // Assigned while open: ignored; after ClosePort: taken.
  control.SetCommPort(FCom3);
  EXPECT_EQ(control.GetCommPort(), FCom1);
  EXPECT_FALSE(control.OpenPort());
  EXPECT_EQ(control.LastError(), FEFP_E_ComAlreadyOpen);
  EXPECT_EQ(control.LastOpenFailure().systemError, 0);

  // A second control cannot take the port this one holds.
  TFPAuxControl other(loop);
  // Same map, same device: the second control is refused with EBUSY and stays closed.
  other.SetPortMap(control.PortMap());
  EXPECT_FALSE(other.OpenPort());
  EXPECT_EQ(other.LastError(), FEFP_E_ComInUse);
  EXPECT_EQ(other.LastOpenFailure().systemError, EBUSY);
  EXPECT_EQ(other.State(), FEFP_S_Close);

  ASSERT_TRUE(control.ClosePort());
  // Closing twice fails. Purge on a closed control still reports success and leaves it closed.
  EXPECT_FALSE(control.ClosePort());
  EXPECT_EQ(control.LastError(), FEFP_E_ComAlreadyClose);
  control.Purge();
  EXPECT_EQ(control.LastError(), FEFP_Success);
  EXPECT_EQ(control.State(), FEFP_S_Close);

  // FCom3 maps to com[2], as FCom1 does to com[0]. A missing path makes OpenPort fail with
  // InvalidCom and ENOENT.
  control.SetCommPort(FCom3);
  EXPECT_EQ(control.GetCommPort(), FCom3);
  platform::TPortMap ports = control.PortMap();
  ports.com[2] = "/nonexistent/quorvel-dgi-test";
  control.SetPortMap(ports);
  EXPECT_FALSE(control.OpenPort());
  EXPECT_EQ(control.LastError(), FEFP_E_InvalidCom);
  EXPECT_EQ(control.LastOpenFailure().systemError, ENOENT);

  // COM3 now points at the emulator.
  ports.com[2] = printer.DevicePath();
  control.SetPortMap(ports);
  ASSERT_TRUE(control.OpenPort());
  // "close" from the ClosePort above, "open" from this OpenPort. The failed opens in between fired
  // no events.
  EXPECT_EQ(events, (std::vector<std::string>{"close", "open"}));
  ASSERT_TRUE(control.SendData(Bytes({0x05})));
  // Four events: close, open, write of the lone ENQ, ack.
  ASSERT_TRUE(RunUntilEvents(4));
  EXPECT_EQ(events.back(), "ack");
}

TEST_F(DgiControl, TimeOutCanChangeAtAnyTime) {
  control.SetTimeOut(0);
  printer.QueueDgiReply(Silent());
  ASSERT_TRUE(control.SendData("T"));
  ASSERT_TRUE(RunUntilEvents(1));
  // GetTimeOut reports the new value at once, but the wait already in progress keeps no limit
  // until Purge ends it.
  control.SetTimeOut(200);
  EXPECT_EQ(control.GetTimeOut(), 200);
  // The wait in progress has no limit; Purge ends it, and the next command uses 200 ms.
  control.Purge();
  ASSERT_TRUE(RunUntilEvents(2));
  printer.QueueDgiReply(Silent());
  ASSERT_TRUE(control.SendData("U"));
  // Four events: write T, its error after Purge, write U, and U's timeout after 200 ms.
  ASSERT_TRUE(RunUntilEvents(4));
  EXPECT_EQ(events.back(), "error FEFP_E_ReadTimeOut");
}

TEST(DgiControlWorkers, NotificationsOfAReplacedWorkerAreIgnored) {
  // A counting loop lets the test know the worker posted its write and ack while nothing has been
  // delivered yet.
  TCountingLoop loop;
  TEmulator printer(TLine::Dgi);
  TFPAuxControl control(loop);
  platform::TConnections subscriptions;
  platform::TPortMap ports;
  ports.com[0] = printer.DevicePath();
  control.SetPortMap(ports);
  int acks = 0, writes = 0;
  subscriptions += control.OnAck.Connect([&](TFPAuxControl&) { ++acks; });
  subscriptions += control.OnWrite.Connect([&](TFPAuxControl&, const std::string&) { ++writes; });

  ASSERT_TRUE(control.OpenPort());
  ASSERT_TRUE(control.SendData("0001"));
  // WM_DGI_WRITE and WM_DGI_ACK posted, none delivered yet.
  for (int i = 0; i < 500 && loop.posted < 2; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(loop.posted, 2);
  // ClosePort and OpenPort replace the worker. The two notifications queued by the old one are
  // then delivered, reach no handler, and leave the new control idle.
  ASSERT_TRUE(control.ClosePort());
  ASSERT_TRUE(control.OpenPort());
  loop.inner.ProcessPending();
  EXPECT_EQ(acks, 0);
  EXPECT_EQ(writes, 0);
  EXPECT_EQ(control.State(), FEFP_S_Idle);
}

TEST(DgiControlLifetime, DestroyingAnOpenBusyControlStopsItsWorker) {
  platform::TQueueLoop loop;
  TEmulator printer(TLine::Dgi);
  printer.QueueDgiReply(Silent());
  bool closed = false;
  {
    // Destroyed while open and busy with a silent printer. Leaving the scope must not hang, and no
    // OnClose is delivered, even after ProcessPending.
    TFPAuxControl control(loop);
    platform::TConnections subscriptions;
    platform::TPortMap ports;
    ports.com[0] = printer.DevicePath();
    control.SetPortMap(ports);
    subscriptions += control.OnClose.Connect([&](TFPAuxControl&) { closed = true; });
    ASSERT_TRUE(control.OpenPort());
    ASSERT_TRUE(control.SendData("D"));
    ASSERT_TRUE(printer.WaitForFrames(1, 5000));
  }
  loop.ProcessPending();
  EXPECT_FALSE(closed);  // no event on destruction
}

}  // namespace
}  // namespace quorvel::dgi

namespace quorvel::dgi {
namespace {

// The events of one exchange of "0001" on a fresh line: a pseudo-terminal with the 10 ms
// rule or with frame-aware end, the printer on raw TCP, or RFC 2217 through ser2net.
enum class TRoad { TenMsRule, FrameEnd, Tcp, Ser2net };

// Runs one "0001" exchange on a fresh loop, emulator and control for the chosen road. The Tcp road
// makes the emulator listen on TCP, and the Ser2net road puts ser2net in front of the slave side
// and uses its RFC 2217 address. Setup failures return a one-string marker that will differ from
// the reference list.
std::vector<std::string> EventsOf(const TDgiReply& reply, TRoad road) {
  platform::TQueueLoop loop;
  const auto printer = road == TRoad::Tcp ? std::make_unique<TEmulator>(TLine::Dgi, emulator::TTcpListen{})
                                          : std::make_unique<TEmulator>(TLine::Dgi);
  printer->QueueDgiReply(reply);
  std::optional<quorvel::testing::TSer2net> relay;
  if (road == TRoad::Ser2net) {
    relay.emplace(printer->SlavePath());
    if (!relay->Start()) return {"ser2net did not start"};
  }
  TFPAuxControl control{loop};
  platform::TConnections subscriptions;
  platform::TPortMap ports;
  ports.com[0] = relay ? relay->Rfc2217Address() : printer->DevicePath();
  control.SetPortMap(ports);
  // Frame-aware read ending is turned on only for the FrameEnd road.
  control.SetFrameEnd(road == TRoad::FrameEnd);
  control.SetTimeOut(1000);
  std::vector<std::string> events;
  bool ended = false;
  // The comma operator records the event and marks the end in one expression. Ack, error and a
  // final answer each end the exchange.
  subscriptions += control.OnAck.Connect([&](TFPAuxControl&) { events.push_back("ack"), ended = true; });
  subscriptions += control.OnNack.Connect([&](TFPAuxControl&) { events.push_back("nack"); });
  subscriptions += control.OnError.Connect([&](TFPAuxControl& s) { events.push_back(std::string("error ") + ErrorName(s.LastError())), ended = true; });
  subscriptions += control.OnWrite.Connect([&](TFPAuxControl&, const std::string& v) { events.push_back("write " + HexBytes(v)); });
  subscriptions += control.OnRead.Connect([&](TFPAuxControl&, const std::string& v) { events.push_back("read " + HexBytes(v)); });
  subscriptions += control.OnAnswer.Connect([&](TFPAuxControl& s, bool isFinal) {
    events.push_back(std::string(isFinal ? "final " : "intermediate ") + HexBytes(s.Answer()));
    ended = ended || isFinal;
  });
  if (!control.OpenPort()) return {"not open"};
  if (!control.SendData("0001")) return {"refused"};
  // The RunUntil result is ignored: a timeout shows up as a shorter event list that fails the
  // comparison.
  loop.RunUntil([&] { return ended && control.State() == FEFP_S_Idle; }, 10s);
  return events;
}

}  // namespace

TEST(DgiReadEnd, AnswersDecodeAlikeOnEveryRoad) {
  // A 30 ms pause before the frame must not change the events on any road.
  TDgiReply paused = Frames({"0010OK"});
  paused.pauseMs = 30;
  const std::pair<const char*, TDgiReply> cases[] = {
      {"ack", TDgiReply{}},
      {"one final frame", Frames({"0000DONE"})},
      {"three frames", Frames({"0005A", "0005B", "0001C"})},
      {"bad checksum first", Frames({"0002X"}, 2)},
      {"pause before the frame", paused},
      {"nak, then silence", Nak()},
  };
  // The 10 ms rule road is the reference that every other road must match. The ser2net road runs
  // only where the program is installed.
  for (const auto& [name, reply] : cases) {
    const auto tenMsRule = EventsOf(reply, TRoad::TenMsRule);
    EXPECT_EQ(EventsOf(reply, TRoad::FrameEnd), tenMsRule) << name;
    EXPECT_EQ(EventsOf(reply, TRoad::Tcp), tenMsRule) << name;
    if (quorvel::testing::TSer2net::Installed()) {
      EXPECT_EQ(EventsOf(reply, TRoad::Ser2net), tenMsRule) << name;
    }
    // At least two events, so setup failing the same way on every road (a one-string marker) still
    // fails the test.
    EXPECT_GE(tenMsRule.size(), 2u) << name;
  }
}

}  // namespace quorvel::dgi
