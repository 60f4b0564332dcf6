// SPDX-License-Identifier: MIT
// The host control on network ports: the emulator listening on raw TCP, and the real
// ser2net (RFC 2217 and raw TCP accepters) in front of the emulator's pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "common/ser2net.h"
#include "host/hostbench.h"
#include "platform/serialport.h"

using namespace quorvel;
using namespace quorvel::host;
using namespace std::chrono_literals;
using quorvel::testing::HexBytes;
using quorvel::testing::THostBench;
using quorvel::testing::TSer2net;
using quorvel::testing::TSer2netOptions;
using TEvents = std::vector<std::string>;

namespace {

// A command field and an answer field that both hold x'FF' (the telnet escape byte).
const std::string kCommandWithFf = std::string("\xFF") + "A\xFF";
const std::string kAnswerWithFf = std::string("B\xFF\xFF") + "C";

emulator::THostReply AnswerWithFf() {
  emulator::THostReply reply;
  reply.fields = std::vector<std::string>{kAnswerWithFf};
  return reply;
}

std::string SlaveOf(const emulator::TEmulator& printer) {
  return std::filesystem::canonical(printer.DevicePath()).string();
}

std::string RefusalOf(const TFPHostControl& control) {
  return control.LastOpenFailure().text;
}

// Sends "45" with a field holding x'FF' and checks both directions: the line saw the
// byte once, the answer field came back with its bytes as sent.
void ExpectFfBothWays(THostBench& bench, const char* where) {
  bench.emulator.ClearReceived();
  bench.emulator.QueueHostReply(AnswerWithFf());
  const TEvents events = bench.Exchange({"45", kCommandWithFf});
  EXPECT_EQ(THostBench::Kinds(events), (TEvents{"write frame", "ack", "read", "write 06", "final"})) << where;
  ASSERT_EQ(bench.emulator.ReceivedFrames().size(), 1u) << where;
  EXPECT_NE(bench.emulator.ReceivedFrames()[0].find(kCommandWithFf), std::string::npos) << where;
  EXPECT_EQ(bench.emulator.ReceivedFrames()[0].find("\xFF\xFF"), std::string::npos) << where;  // not doubled on the line
  EXPECT_EQ(bench.control.GetExtraField(1), kAnswerWithFf) << where;
}

class HostOverSer2net : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TSer2net::Installed()) GTEST_SKIP() << "ser2net is not installed";
  }
  // ser2net in front of the bench's emulator, started unless `start` is false.
  ::testing::AssertionResult Serve(TSer2netOptions options = {}, bool start = true) {
    server.emplace(SlaveOf(bench.emulator), std::move(options));
    if (start && !server->Start()) return ::testing::AssertionFailure() << "ser2net did not start";
    return ::testing::AssertionSuccess();
  }

  THostBench bench;
  std::optional<TSer2net> server;
};

}  // namespace

TEST(HostOverTcp, ExchangesWithAPrinterOnItsLanPort) {
  THostBench bench(emulator::TTcpListen{});
  ASSERT_TRUE(bench.Open()) << RefusalOf(bench.control);
  ExpectFfBothWays(bench, "first");
  ExpectFfBothWays(bench, "second");
  // The printer waits for the next client once this one has gone.
  bench.control.ClosePort();
  ASSERT_TRUE(bench.Open()) << RefusalOf(bench.control);
  ExpectFfBothWays(bench, "after reopening");
}

TEST(HostOverTcp, IPv6Loopback) {
  THostBench bench(emulator::TTcpListen{.host = "::1"});
  ASSERT_EQ(bench.emulator.DevicePath().rfind("tcp://[::1]:", 0), 0u);
  ASSERT_TRUE(bench.Open()) << RefusalOf(bench.control);
  ExpectFfBothWays(bench, "[::1]");
}

TEST(HostOverTcp, LostConnectionIsAHangUpAndTheReopenedLineWorks) {
  THostBench bench(emulator::TTcpListen{});
  ASSERT_TRUE(bench.Open());
  emulator::THostReply hangUp;
  hangUp.hangUpMidAnswer = true;
  bench.emulator.QueueHostReply(hangUp);
  const TEvents events = bench.Exchange({"45"});
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "error EFP_E_ReadTimeOut");
  EXPECT_TRUE(bench.control.LineClosed());
}

TEST(HostOverTcp, RefusalsInPlainWords) {
  THostBench bench(emulator::TTcpListen{});
  const int closedPort = TSer2net::FreePort();
  struct Case {
    std::string address;
    std::string refusal;  // the whole sentence, or its beginning when it ends in "..."
  };
  const Case cases[] = {
      {"tcp://127.0.0.1:" + std::to_string(closedPort),
       "cannot connect to 127.0.0.1:" + std::to_string(closedPort) + ": Connection refused"},
      {"rfc2217://127.0.0.1:" + std::to_string(closedPort) + "?timeout=0.5",
       "cannot connect to 127.0.0.1:" + std::to_string(closedPort) + ": Connection refused"},
      {"tcp://nosuchhost.invalid:2013", "cannot connect to nosuchhost.invalid:2013: the name nosuchhost.invalid does not resolve (..."},
      {"tcp://bench3", "tcp://bench3: the port is missing (HOST:PORT)"},
      // The emulator speaks no telnet: it is what a raw port looks like.
      {bench.emulator.DevicePath().replace(0, 3, "rfc2217") + "?timeout=0.3",
       bench.emulator.DevicePath().replace(0, 3, "rfc2217") +
           ": the server did not agree to COM-PORT-OPTION within 300 ms (is it a raw TCP port? try tcp://)"},
  };
  for (const auto& c : cases) {
    bench.Aim(c.address);
    EXPECT_FALSE(bench.control.OpenPort()) << c.address;
    EXPECT_NE(bench.control.LastError(), EFP_Success) << c.address;
    const std::string refusal = RefusalOf(bench.control);
    if (c.refusal.ends_with("...")) {
      EXPECT_EQ(refusal.substr(0, c.refusal.size() - 3), c.refusal.substr(0, c.refusal.size() - 3)) << c.address;
    } else {
      EXPECT_EQ(refusal, c.refusal) << c.address;
    }
  }
}

TEST(HostOverTcp, PurgeAndCloseEndAWaitAtOnce) {
  THostBench bench(emulator::TTcpListen{}, protocol_Compatible, 60000);
  ASSERT_TRUE(bench.Open());
  ASSERT_TRUE(bench.SendUnanswered({"45"}));
  const auto start = std::chrono::steady_clock::now();
  bench.control.Purge();
  EXPECT_EQ(bench.control.State(), EFP_S_Idle);
  ASSERT_TRUE(bench.SendUnanswered({"46"}));
  EXPECT_TRUE(bench.control.ClosePort());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);  // far below the 60 s silence limit
}

TEST_F(HostOverSer2net, ExchangesOverRfc2217AndRawTcp) {
  ASSERT_TRUE(Serve());
  for (const std::string& address : {server->Rfc2217Address(), server->TcpAddress()}) {
    bench.Aim(address);
    ASSERT_TRUE(bench.Open()) << RefusalOf(bench.control);
    ExpectFfBothWays(bench, address.c_str());
    ExpectFfBothWays(bench, address.c_str());
    bench.control.ClosePort();
    ASSERT_TRUE(server->WaitUntilLineReleased());
  }
}

TEST_F(HostOverSer2net, SpeedChangeReachesTheLine) {
  ASSERT_TRUE(Serve());
  bench.Aim(server->Rfc2217Address());
  for (const auto& [baud, bitsPerSecond] : {std::pair{br9600, 9600}, std::pair{br115200, 115200}, std::pair{br1200, 1200}}) {
    bench.control.SetBaudRate(baud);
    ASSERT_TRUE(bench.Open()) << RefusalOf(bench.control);
    EXPECT_EQ(bench.emulator.LineSpeed(), bitsPerSecond);
    EXPECT_EQ(THostBench::Kinds(bench.Exchange({"45"})).back(), "final");
    bench.control.ClosePort();
    ASSERT_TRUE(server->WaitUntilLineReleased());
  }
}

TEST_F(HostOverSer2net, RawPortGivenAsRfc2217IsRefusedInPlainWords) {
  ASSERT_TRUE(Serve());
  const std::string address = "rfc2217://127.0.0.1:" + std::to_string(server->RawPort());
  bench.Aim(address + "?timeout=0.4");
  EXPECT_FALSE(bench.control.OpenPort());
  EXPECT_EQ(RefusalOf(bench.control),
            address + ": the server did not agree to COM-PORT-OPTION within 400 ms (is it a raw TCP port? try tcp://)");
}

TEST_F(HostOverSer2net, ServerDownIsConnectionRefused) {
  ASSERT_TRUE(Serve({}, /*start=*/false));
  bench.Aim(server->Rfc2217Address());
  EXPECT_FALSE(bench.control.OpenPort());
  EXPECT_EQ(bench.control.LastError(), EFP_E_InvalidCom);
  EXPECT_EQ(RefusalOf(bench.control),
            "cannot connect to 127.0.0.1:" + std::to_string(server->RfcPort()) + ": Connection refused");
}

TEST_F(HostOverSer2net, ServerKilledMidAnswerIsAHangUpAndTheLineComesBack) {
  ASSERT_TRUE(Serve());
  for (const std::string& address : {server->Rfc2217Address(), server->TcpAddress()}) {
    bench.Aim(address);
    ASSERT_TRUE(bench.Open()) << RefusalOf(bench.control);
    // ACK, a busy report after 200 ms, another 200 ms, then an answer that takes
    // about 900 ms byte by byte: killed some 300 ms into it.
    emulator::THostReply slow;
    slow.busyReports = 1;
    slow.busyIntervalMs = 200;
    slow.byteDelayMs = 40;
    bench.emulator.QueueHostReply(slow);
    bench.events.clear();
    ASSERT_TRUE(bench.Send({"45"}));
    ASSERT_TRUE(bench.loop.RunUntil([&] { return bench.events.size() >= 3; }, 5s)) << address;  // write, ack, busy
    ASSERT_EQ(bench.events.back(), "busy");
    std::this_thread::sleep_for(500ms);
    server->Stop(/*kill=*/true);
    ASSERT_TRUE(bench.RunUntilEnds()) << address;
    EXPECT_EQ(bench.events.back(), "error EFP_E_ReadTimeOut") << address << ::testing::PrintToString(bench.events);
    EXPECT_TRUE(bench.control.LineClosed()) << address;
    // The window's reopen: close, the server comes back, open again.
    bench.control.ClosePort();
    ASSERT_TRUE(server->Start());
    ASSERT_TRUE(bench.Open()) << RefusalOf(bench.control);
    EXPECT_EQ(THostBench::Kinds(bench.Exchange({"46"})).back(), "final") << address;
    bench.control.ClosePort();
    ASSERT_TRUE(server->WaitUntilLineReleased());
  }
}

TEST_F(HostOverSer2net, ChardelayPiecesAndSlowAnswersMakeWholeFrames) {
  // ser2net's chardelay (on by default) sends what it has after about two character
  // times; an answer sent with pauses longer than the 10 ms gap of a local line
  // arrives in pieces all the same, and still reads as one frame.
  for (const bool chardelay : {true, false}) {
    THostBench extended(protocol_Extended);
    TSer2net relay(SlaveOf(extended.emulator), TSer2netOptions{.chardelay = chardelay});
    ASSERT_TRUE(relay.Start());
    for (const std::string& address : {relay.Rfc2217Address(), relay.TcpAddress()}) {
      extended.Aim(address);
      ASSERT_TRUE(extended.Open()) << RefusalOf(extended.control);
      emulator::THostReply slow = AnswerWithFf();
      slow.byteDelayMs = 25;
      slow.printerStatus = 0x1B03;  // escaped in the extended frame
      extended.emulator.QueueHostReply(slow);
      const TEvents events = extended.Exchange({"45"});
      EXPECT_EQ(THostBench::Kinds(events), (TEvents{"write frame", "ack", "read", "write 06", "final"})) << address;
      EXPECT_EQ(extended.control.PrinterStatus(), 0x1B03) << address;
      EXPECT_EQ(extended.control.GetExtraField(1), kAnswerWithFf) << address;
      extended.control.ClosePort();
      ASSERT_TRUE(relay.WaitUntilLineReleased());
    }
  }
}

TEST_F(HostOverSer2net, IPv6Loopback) {
  ASSERT_TRUE(Serve({.host = "::1"}));
  ASSERT_EQ(server->Rfc2217Address().rfind("rfc2217://[::1]:", 0), 0u);
  bench.Aim(server->Rfc2217Address());
  ASSERT_TRUE(bench.Open()) << RefusalOf(bench.control);
  ExpectFfBothWays(bench, "rfc2217 [::1]");
}
