// SPDX-License-Identifier: MIT
// The monitor's decoder on byte streams as they travel between an application and
// its printer: frames whole, split across chunks or sharing one, control bytes,
// stray bytes, bad checksums, commands named by the terminal file or not; and the same
// for the fiscal (DGI) line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "emulator/wire.h"
#include "model/inimemory.h"
#include "model/terminalfile.h"
#include "monitor/dgidecoder.h"
#include "monitor/monitordecoder.h"
#include "monitor/session.h"
#include "plan/planreader.h"

namespace quorvel::monitor {
namespace {

namespace wire = emulator::wire;
using std::chrono::milliseconds;

// Short aliases so each chunk table reads as direction, time in milliseconds, bytes.
constexpr auto H = TDirection::HostToPrinter;
constexpr auto P = TDirection::PrinterToHost;

// One read off a line, replayed in table order; `atMs` is added to a start time the helper takes
// once, so latencies in expected lines are plain differences of these numbers.
struct TChunk {
  TDirection direction;
  int atMs;
  std::string bytes;
};

// The demo file's "Open receipt" (command byte 0x40) as the application sends it.
std::string OpenReceipt(std::uint8_t seq = 0x81) { return wire::HostFrame(seq, {"\x40", "7", "Smith", "Ticket"}, true); }
// An extended answer: printer 0000, fiscal 1000, return code 0000, receipt number 0001.
std::string OpenReceiptAnswer(std::uint8_t seq = 0x81) {
  // The `seq` parameter lets the same answer close other commands, such as the 0x82, 0x83 and 0x84
  // status commands below; the two-byte fields are binary status words, which the decoder shows as
  // four hex digits.
  return wire::HostFrame(seq, {std::string("\0\0", 2), std::string("\x10\0", 2), "", std::string("\0\0", 2), "", "0001"},
                         true);
}

// A written plan as the plan reader reads it, and its text.
struct TReadResultOrText {
  // `read` is what the assertions check; `text` is the raw file, streamed into failure messages so
  // a broken plan can be seen.
  plan::TReadResult read;
  std::string text;
};

// Every named exchange as its decoder ended it.
struct TExchangesKept final : TExchangeLog {
  // Each ended exchange is copied in the order the decoder ends it; the fiscal test checks both
  // the count and that order.
  void Ended(const TObservedExchange& exchange) override { all.push_back(exchange); }
  std::vector<TObservedExchange> all;
};

// Builds a fresh decoder for each replay, either with the demo terminal file, so commands and
// fields are named and typed, or without it, so only the wire format is decoded.
class MonitorDecoderTest : public ::testing::Test {
 protected:
  // `QUORVEL_DEMO_FILE` is a compile-time path; the same file later goes into written plans as
  // their terminal path.
  MonitorDecoderTest() : file_(QUORVEL_DEMO_FILE) {}

  // `kept_` is attached either way, so exchanges are logged even without a terminal file; `file`
  // and `general` stay unset when `withFile` is false.
  TMonitorOptions Options(bool withFile) {
    TMonitorOptions options;
    options.exchangeLog = &kept_;
    if (withFile) {
      options.file = &file_;
      options.general = model::ReadGeneral(model::TIniFile(QUORVEL_DEMO_FILE));
    }
    return options;
  }

  // Every line the events of `decoder` give, the time of day cut off the first lines.
  static std::vector<std::string> LinesOf(TLineDecoder& decoder, const std::vector<TChunk>& chunks) {
    // All events of all chunks are gathered into one vector, so the lines keep the order in which
    // the chunks were fed.
    std::vector<TMonitorEvent> events;
    const TTimePoint start = TWallClock::now();
    // Every chunk's time comes from the same `start`, so a chunk at 46 ms after one at 0 ms yields
    // a 46.0 ms latency, whatever the real clock does meanwhile.
    for (const TChunk& chunk : chunks) decoder.Feed(chunk.direction, start + milliseconds(chunk.atMs), chunk.bytes, events);
    std::vector<std::string> lines;
    for (const TMonitorEvent& event : events) {
      // Detail lines begin with two spaces and are kept whole; head lines lose their first 16
      // characters, so the expected text stays the same from run to run.
      for (const std::string& line : EventLines(event)) lines.push_back(line.starts_with("  ") ? line : line.substr(16));
    }
    return lines;
  }

  std::vector<std::string> Lines(const std::vector<TChunk>& chunks, bool withFile = true) {
    // `emplace` replaces any earlier decoder, so each call, and each case in a loop, starts with
    // no open exchange; `kept_` is not cleared, so the exchange log grows across calls in one
    // test.
    return LinesOf(decoder_.emplace(Options(withFile)), chunks);
  }

  model::TIniMemory file_;
  TExchangesKept kept_;
  std::optional<TMonitorDecoder> decoder_;
};

// The command half of the healthy exchange as the demo file names it: the group and command in the
// head line, then one field per line with its display name.
const std::vector<std::string> kHealthyCommandLines = {
    "host>printer frame seq=81 Sales/Open receipt", "  field Command=40", "  field Cashier=7",
    "  field Customer=Smith", "  field Receipt type=Ticket"};

// The ACK at 2 ms does not end the timing; the latency runs from the command at 0 ms to the final
// answer at 46 ms. The host's closing ACK adds no exchange.
TEST_F(MonitorDecoderTest, HealthyExchangeIsNamedDecodedAndTimed) {
  std::vector<std::string> expected = kHealthyCommandLines;
  for (const char* line : {"printer>host ack",
                           "printer>host frame seq=81 final printer=0000 fiscal=1000 return=0000 (46.0 ms)",
                           "  status fiscal=1000 printer=0000", "  panel fiscal 1 color=00008000 Fiscal memory ok",
                           "  panel fiscal 2 color=00800000 Receipt open", "  panel fiscal 3 color=00808000 Fiscalized",
                           "  panel printer 1 color=00008000 Paper ok", "  panel printer 2 color=00000000 Cover closed",
                           "  returncode 0 Command accepted", "  answer Receipt number=0001", "host>printer ack"})
    expected.push_back(line);
  // The closing host ACK is expected as the last line; the final answer also expands into status,
  // panel, return code and answer lines as the demo file describes them.
  EXPECT_EQ(Lines({{H, 0, OpenReceipt()}, {P, 2, "\x06"}, {P, 46, OpenReceiptAnswer()}, {H, 47, "\x06"}}), expected);
  ASSERT_EQ(decoder_->Statistics().size(), 1u);
  EXPECT_EQ(decoder_->Statistics()[0].command, "Sales/Open receipt");
  EXPECT_EQ(decoder_->Statistics()[0].count, 1);
  EXPECT_EQ(decoder_->Statistics()[0].errors, 0);
  // Exactly one latency is recorded, taken from the final answer rather than from the ACK.
  EXPECT_EQ(decoder_->Statistics()[0].latenciesMs, std::vector<double>{46.0});
}

TEST_F(MonitorDecoderTest, FramesSplitAcrossChunksOrSharingOneGiveTheSameEvents) {
  const std::string command = OpenReceipt();
  const std::string answer = OpenReceiptAnswer();
  // Baseline: the ACK and the answer share a single chunk.
  const auto whole = Lines({{H, 0, command}, {P, 10, "\x06" + answer}});
  // Split at every byte of both frames: the events stay the same.
  for (std::size_t cut = 1; cut < command.size(); ++cut) {
    SCOPED_TRACE(cut);
    // Both halves of the command arrive at 0 ms, so the latency against the baseline stays the
    // same.
    EXPECT_EQ(Lines({{H, 0, command.substr(0, cut)}, {H, 0, command.substr(cut)}, {P, 10, "\x06" + answer}}), whole);
  }
  for (std::size_t cut = 1; cut < answer.size(); ++cut) {
    SCOPED_TRACE(cut);
    // The ACK and the answer's head arrive at 1 ms, but the tail comes at 10 ms as in the
    // baseline; the expected latency matches only if a frame is timed by the chunk that completes
    // it.
    EXPECT_EQ(Lines({{H, 0, command}, {P, 1, "\x06" + answer.substr(0, cut)}, {P, 10, answer.substr(cut)}}), whole);
  }
}

TEST_F(MonitorDecoderTest, EventsOfTheLineInOrder) {
  struct TCase {
    const char* name;
    std::vector<TChunk> chunks;
    std::vector<std::string> expected;
  };
  // Command byte 0x2A with report flag "N", which the demo file names Information/Printer status.
  const std::string status = wire::HostFrame(0x82, {"\x2A", "N"}, true);
  // Each case gets a fresh decoder through `Lines`. The cases cover a repeated frame after a NAK
  // being decoded in full again, DC2 (0x12) being busy only from the printer, unreadable frames
  // shown as raw hex, and typed fields shown the way the form shows them: a two-byte quantity as 2
  // and the digits 0000000425 as 4.25. Values that do not parse under their type stay as sent,
  // with non-printable bytes written as x'..'.
  const TCase cases[] = {
      {"nak and a repetition",
       {{H, 0, status}, {P, 1, "\x15"}, {H, 2, status}},
       {"host>printer frame seq=82 Information/Printer status", "  field Command=2A", "  field Print report=N",
        "printer>host nak", "host>printer frame seq=82 Information/Printer status", "  field Command=2A",
        "  field Print report=N"}},
      {"busy reports and an intermediate answer",
       {{P, 0, "\x06\x12\x12"}, {P, 1, wire::HostFrame(0x80, {"x"}, true)}},
       {"printer>host ack", "printer>host busy", "printer>host busy", "printer>host frame seq=80 intermediate"}},
      {"bad checksum either way",
       {{H, 0, wire::WithBadHostChecksum(wire::HostFrame(0x20, {"*"}, false))}, {P, 1, "\x15"}},
       {"host>printer bad-checksum 02 20 2A 03 30 30 34 30", "printer>host nak"}},
      {"stray bytes around a frame, two frames in one chunk",
       {{P, 0, "\x0A\x0D" + wire::HostFrame(0x80, {""}, true) + "\x12" + "\xFF"}},
       {"printer>host stray 0A 0D", "printer>host frame seq=80 intermediate", "printer>host busy",
        "printer>host stray FF"}},
      {"fields shown as the form shows them, by their types",
       {{H, 0, wire::HostFrame(0x84, {"B", "Soap", std::string("\0\x02", 2), "0000000425", "21"}, true)}},
       {"host>printer frame seq=84 Sales/Sell item", "  field Command=42", "  field Description=Soap",
        "  field Quantity=2", "  field Price=4.25", "  field Tax rate=21"}},
      {"a value no typed text gives is shown as it came",
       {{H, 0, wire::HostFrame(0x85, {"B", "Soap", "\x01", "00000004x5", "21"}, true)}},
       {"host>printer frame seq=85 Sales/Sell item", "  field Command=42", "  field Description=Soap",
        "  field Quantity=x'01'", "  field Price=00000004x5", "  field Tax rate=21"}},
      {"a command the file does not know is shown by field numbers, escapes removed",
       {{H, 0, wire::HostFrame(0x83, {"\x77", "a\x1C" "b"}, true)}},
       {"host>printer frame seq=83", "  field 1=w", "  field 2=ax'1C'b"}},
      {"DC2 from the application is stray",
       {{H, 0, "\x12"}},
       {"host>printer stray 12"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Lines(c.chunks), c.expected);
  }
}

// Without a terminal file, fields have no names and are printed as spaced hex bytes after their
// number; the answer's status words and latency are still taken from the frame itself.
TEST_F(MonitorDecoderTest, WithoutTerminalFileFieldsAreHexAndTheProtocolFollowsTheSequence) {
  EXPECT_EQ(Lines({{H, 0, OpenReceipt()}, {P, 5, OpenReceiptAnswer()}}, false),
            (std::vector<std::string>{"host>printer frame seq=81", "  field 1 40", "  field 2 37",
                                      "  field 3 53 6D 69 74 68", "  field 4 54 69 63 6B 65 74",
                                      "printer>host frame seq=81 final printer=0000 fiscal=1000 return=0000 (5.0 ms)",
                                      "  field 1 30 30 30 31"}));
  // Compatible sequence numbers: status words as hexadecimal text in fields 2 and 3.
  EXPECT_EQ(Lines({{H, 0, wire::HostFrame(0x21, {"*"}, false)},
                   {P, 3, wire::HostFrame(0x21, {"", "0004", "0600", "x"}, false)}},
                  false)
                .back(),
            "  field 1 78");
}

// Traces the statistics. 0x82 is never answered: one count, one error. 0x83 gets a NAK and is then
// answered at 20 ms: one count, one error, latency 20-12 = 8. 0x84 is answered at 32 ms: latency
// 2. Its repeated answer at 33 ms adds nothing. That makes count 3, errors 2, latencies {8, 2}.
// The open receipt 0x85 is still open when `Finish` runs.
TEST_F(MonitorDecoderTest, ExchangesWithoutAnswerOrWithNakCountAsErrors) {
  const std::string status = wire::HostFrame(0x82, {"\x2A", "N"}, true);
  Lines({{H, 0, status},                                           // no answer
         {H, 10, wire::HostFrame(0x83, {"\x2A", "N"}, true)},      // NAK, repeated, answered
         {P, 11, "\x15"},
         {H, 12, wire::HostFrame(0x83, {"\x2A", "N"}, true)},
         {P, 20, OpenReceiptAnswer(0x83)},
         {H, 30, wire::HostFrame(0x84, {"\x2A", "N"}, true)},      // answered at once
         {P, 32, OpenReceiptAnswer(0x84)},
         {P, 33, OpenReceiptAnswer(0x84)},                        // a repetition: no second latency
         {H, 40, OpenReceipt(0x85)}});                             // still open at the end
  // `Finish` ends the exchange still open, so 0x85 enters the statistics as count 1 and errors 1.
  decoder_->Finish();
  const auto& statistics = decoder_->Statistics();
  // One entry per command name, in the order first seen: status at 0 ms comes before the open
  // receipt at 40 ms.
  ASSERT_EQ(statistics.size(), 2u);
  EXPECT_EQ(statistics[0].command, "Information/Printer status");
  EXPECT_EQ(statistics[0].count, 3);
  EXPECT_EQ(statistics[0].errors, 2);
  // The 8 ms latency is measured from the repetition at 12 ms, not from the first send at 10 ms.
  EXPECT_EQ(statistics[0].latenciesMs, (std::vector<double>{8.0, 2.0}));
  EXPECT_EQ(statistics[1].count, 1);
  EXPECT_EQ(statistics[1].errors, 1);
  // Nearest rank on the sorted values {2, 8}: p50 takes rank ceil(0.5*2) = 1, giving 2.0; p95
  // takes rank ceil(0.95*2) = 2, giving 8.0.
  EXPECT_EQ(SummaryLine(statistics[0]),
            "summary Information/Printer status count=3 errors=2 p50=2.0ms p95=8.0ms max=8.0ms");
}

// ---- The fiscal line ----

class DgiMonitorDecoderTest : public MonitorDecoderTest {
 protected:
  // Same replay as `Lines`, but through the fiscal-line decoder; it shares `Options` and therefore
  // `kept_`.
  std::vector<std::string> DgiLines(const std::vector<TChunk>& chunks, bool withFile = true) {
    return LinesOf(dgi_.emplace(Options(withFile)), chunks);
  }

  std::optional<TDgiMonitorDecoder> dgi_;
};

TEST_F(DgiMonitorDecoderTest, EventsOfTheFiscalLineInOrder) {
  struct TCase {
    const char* name;
    std::vector<TChunk> chunks;
    std::vector<std::string> expected;
  };
  // The single-letter data "S", which the demo file names Fiscal port/Fiscal status.
  const std::string status = wire::DgiFrame("S");
  // On this line a bare ACK can end an exchange and carries the latency. Answer frames start with
  // a four-character status; 0005 arrives as intermediate and 0001 as final, and each is ACKed by
  // the host. "DHello" is named by its command prefix "D". ENQ (0x05) counts as an event only from
  // the host. An unknown command "?" gets a head line with no name.
  const TCase cases[] = {
      {"a command answered by ACK",
       {{H, 0, status}, {P, 3, "\x06"}},
       {"host>fiscal frame Fiscal port/Fiscal status", "  data S", "fiscal>host ack (3.0 ms)"}},
      {"intermediate and final answer frames, each acknowledged",
       {{H, 0, status}, {P, 4, wire::DgiFrame("0005AB")}, {H, 5, "\x06"}, {P, 9, wire::DgiFrame("0001CD")},
        {H, 10, "\x06"}},
       {"host>fiscal frame Fiscal port/Fiscal status", "  data S", "fiscal>host frame intermediate status=0005",
        "  data 0005AB", "host>fiscal ack", "fiscal>host frame final status=0001 (9.0 ms)", "  data 0001CD",
        "host>fiscal ack"}},
      {"the longest command field that starts the data names it; the rest is the fields after it",
       {{H, 0, wire::DgiFrame("DHello")}},
       {"host>fiscal frame Fiscal port/Fiscal display", "  data DHello"}},
      {"a NAK, then the same command again",
       {{H, 0, status}, {P, 1, "\x15"}, {H, 2, status}},
       {"host>fiscal frame Fiscal port/Fiscal status", "  data S", "fiscal>host nak",
        "host>fiscal frame Fiscal port/Fiscal status", "  data S"}},
      {"a lone ENQ, and ENQ from the printer is stray",
       {{H, 0, "\x05"}, {P, 1, "\x05\x06"}},
       {"host>fiscal enq", "fiscal>host stray 05", "fiscal>host ack (1.0 ms)"}},
      {"bad checksum either way, answered by NAK",
       {{H, 0, wire::WithBadDgiChecksum(status)}, {P, 1, "\x15"}, {P, 2, wire::WithBadDgiChecksum(wire::DgiFrame("0000"))}},
       {"host>fiscal bad-checksum 02 53 03 A9", "fiscal>host nak", "fiscal>host bad-checksum 02 30 30 30 30 03 3A"}},
      {"stray bytes around a frame, frames split across chunks and sharing one",
       {{H, 0, "\x0A" + status.substr(0, 2)}, {H, 1, status.substr(2) + wire::DgiFrame("?")}},
       {"host>fiscal stray 0A", "host>fiscal frame Fiscal port/Fiscal status", "  data S", "host>fiscal frame",
        "  data ?"}},
      {"DC2 is no control byte of the fiscal line",
       {{P, 0, "\x12"}},
       {"fiscal>host stray 12"}},
  };
  // Each case builds a new fiscal decoder through `DgiLines`.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DgiLines(c.chunks), c.expected);
  }
}

TEST_F(DgiMonitorDecoderTest, WithoutTerminalFileDataIsHex) {
  // The status "0001" is still read from the frame's first four characters without the file; only
  // the data turns into hex, including the trailing non-printable byte.
  EXPECT_EQ(DgiLines({{H, 0, wire::DgiFrame("S")}, {P, 2, wire::DgiFrame("0001\x01")}}, false),
            (std::vector<std::string>{"host>fiscal frame", "  data 53", "fiscal>host frame final status=0001 (2.0 ms)",
                                      "  data 30 30 30 31 01"}));
}

// Traces the counts. The three status commands are the one ACKed at 2 ms, the one NAKed and then
// ACKed 16-12 = 4 ms after its repetition, and the one that got only an intermediate frame. The
// last two are errors. The refused display gets its own entry, and so do the unknown Q and the
// ENQ, which the ACK at 50 ms answers.
TEST_F(DgiMonitorDecoderTest, CommandsAreCountedWithTheirErrorsAndKeptForAPlan) {
  const std::string status = wire::DgiFrame("S");
  DgiLines({{H, 0, status}, {P, 2, "\x06"},                                  // accepted
            {H, 10, status}, {P, 11, "\x15"}, {H, 12, status}, {P, 16, "\x06"},  // NAK, repeated, accepted
            {H, 20, wire::DgiFrame("DHi")}, {P, 21, "\x15"},                // refused
            {H, 30, wire::DgiFrame("Q")},                                   // unknown, never answered
            {H, 40, status}, {P, 45, wire::DgiFrame("0005x")},              // only an intermediate frame
            {H, 50, "\x05"}, {P, 50, "\x06"}});
  dgi_->Finish();
  const auto& statistics = dgi_->Statistics();
  // Entries follow first appearance: status, display, the unnamed Q under its data, then ENQ.
  ASSERT_EQ(statistics.size(), 4u);
  // Latencies {2, 4}: p50 takes rank 1, giving 2.0; p95 and max take rank 2, giving 4.0.
  EXPECT_EQ(SummaryLine(statistics[0]), "summary Fiscal port/Fiscal status count=3 errors=2 p50=2.0ms p95=4.0ms max=4.0ms");
  // A NAK records no latency, and an empty list gives 0.0 for every percentile.
  EXPECT_EQ(SummaryLine(statistics[1]), "summary Fiscal port/Fiscal display count=1 errors=1 p50=0.0ms p95=0.0ms max=0.0ms");
  EXPECT_EQ(statistics[2].command, "data=Q");
  EXPECT_EQ(statistics[2].errors, 1);
  EXPECT_EQ(statistics[3].command, "enq");
  EXPECT_EQ(statistics[3].errors, 0);
  // Named commands only, with what ended each.
  const auto& exchanges = kept_.all;
  // Q and the ENQ are not logged: there are four exchanges, three status commands and the display.
  ASSERT_EQ(exchanges.size(), 4u);
  EXPECT_TRUE(exchanges[0].dgi && exchanges[0].answered && !exchanges[0].nak);
  EXPECT_TRUE(exchanges[1].answered);
  EXPECT_EQ(exchanges[2].data, "DHi");
  EXPECT_TRUE(exchanges[2].nak && !exchanges[2].answered);
  // An exchange that saw only an intermediate frame keeps that frame's data and stays unanswered.
  EXPECT_EQ(exchanges[3].frames, std::vector<std::string>{"0005x"});
  EXPECT_FALSE(exchanges[3].answered);
}

// `EventJson` writes one JSON object per line. It starts with the time and then an epoch in
// microseconds; status words appear as four hex digits and the return code as a number.
TEST(MonitorEventText, JsonLineCarriesTheEvent) {
  TMonitorEvent event;
  event.kind = TEventKind::Final;
  event.direction = P;
  event.seq = 0x81;
  event.bytes = "\x02\x81";
  event.fiscal = 0x1000;
  event.latencyMs = 1.5;
  event.answerLines = {"answer X=\xC8"};
  const std::string json = EventJson(event);
  EXPECT_NE(json.find(R"("direction":"printer>host","event":"final","bytes":"02 81","seq":"81")"), std::string::npos)
      << json;
  EXPECT_NE(json.find(R"("printerWord":"0000","fiscalWord":"1000","returnCode":0,"latencyMs":1.5)"), std::string::npos)
      << json;
  EXPECT_EQ(json.rfind(R"({"time":")", 0), 0u) << json;
  EXPECT_NE(json.find(R"(","epochUs":)"), std::string::npos) << json;
  // No newline anywhere, even though an answer line carries a byte above 0x7F, so the output stays
  // one record per line.
  EXPECT_EQ(json.find('\n'), std::string::npos);

  // A fiscal event carries `status` and `data` instead of status words; with no seq set, the
  // expected text goes straight from `bytes` to `status`.
  TMonitorEvent fiscal;
  fiscal.kind = TEventKind::Final;
  fiscal.direction = TDirection::FiscalToHost;
  fiscal.bytes = "\x06";
  fiscal.status = "0001";
  fiscal.data = "0001CD";
  fiscal.latencyMs = 2.5;
  EXPECT_NE(EventJson(fiscal).find(
                R"("direction":"fiscal>host","event":"final","bytes":"06","status":"0001","data":"0001CD","latencyMs":2.5})"),
            std::string::npos)
      << EventJson(fiscal);
}

// Values are fed in descending order, so `Percentile` must sort them itself. Nearest rank over
// 1..100 returns the p-th value exactly. An empty list gives 0, and a single value is every
// percentile.
TEST(MonitorStatistics, PercentilesAreNearestRank) {
  std::vector<double> values;
  for (int i = 100; i >= 1; --i) values.push_back(i);
  EXPECT_EQ(Percentile(values, 50), 50);
  EXPECT_EQ(Percentile(values, 95), 95);
  EXPECT_EQ(Percentile(values, 100), 100);
  EXPECT_EQ(Percentile({}, 50), 0);
  EXPECT_EQ(Percentile({7}, 95), 7);
}


// ---- Pairing as the events carry it ----

TEST_F(MonitorDecoderTest, EventsCarryTheExchangeTheirDecoderPairedThemWith) {
  // The same status command (seq 0x82) is sent twice around a NAK; both sends must map to the same
  // exchange id.
  const std::string status = wire::HostFrame(0x82, {"\x2A", "N"}, true);
  std::vector<TMonitorEvent> events;
  TMonitorDecoder& decoder = decoder_.emplace(Options(true));
  const TTimePoint start = TWallClock::now();
  for (const TChunk& chunk : std::vector<TChunk>{{H, 0, status},
                                                 {P, 1, "\x15"},
                                                 {H, 2, status},  // the same exchange again
                                                 {P, 5, OpenReceiptAnswer(0x82)},
                                                 {P, 6, OpenReceiptAnswer(0x82)},  // a repetition: no exchange
                                                 {H, 9, OpenReceipt(0x83)}})
    decoder.Feed(chunk.direction, start + milliseconds(chunk.atMs), chunk.bytes, events);
  std::vector<std::uint64_t> exchanges;
  for (const TMonitorEvent& event : events) exchanges.push_back(event.exchange);
  // Exchanges are numbered from 1 in order of opening. Events tied to no exchange carry 0, as the
  // NAK and the repeated answer do here; the repetition of the command keeps id 1.
  EXPECT_EQ(exchanges, (std::vector<std::uint64_t>{1, 0, 1, 1, 0, 2}));
}

// ---- The session's plan ----

class MonitorRecordingTest : public MonitorDecoderTest {
 protected:
  // The folder name includes the process id, so concurrent test processes do not share files. The
  // session is built with the decoder options and `true`, and the tests then use its
  // `Recording()`.
  MonitorRecordingTest()
      : folder_(std::filesystem::temp_directory_path() / ("quorvel-recording-" + std::to_string(::getpid()))),
        session_(Options(true), true) {
    std::filesystem::create_directories(folder_);
  }
  // Removes the plan and every part file written during the test.
  ~MonitorRecordingTest() override { std::filesystem::remove_all(folder_); }

  // Feeds a session line rather than a bare decoder; the events are thrown away because only the
  // recording is checked. Both lines use one `start_`, so their steps interleave by time.
  void Feed(TMonitorLine& line, const std::vector<TChunk>& chunks) {
    std::vector<TMonitorEvent> events;
    for (const TChunk& chunk : chunks) line.Chunk(chunk.direction, start_ + milliseconds(chunk.atMs), chunk.bytes, events);
  }

  // The plan the session writes, as quorvel-cli run reads it.
  TReadResultOrText Written(std::size_t partBytes = TSessionRecording::kPartBytes) {
    // `Finish` runs first, so exchanges still open are ended before the plan is written.
    session_.Finish();
    const std::string path = (folder_ / "seen.plan.yaml").string();
    std::string why;
    std::vector<plan::TProblem> problems;
    // On failure `Write` returns false and explains why in `why`; `problems` collects the checks
    // that failed for each file written.
    EXPECT_TRUE(session_.Recording()->Write(path, QUORVEL_DEMO_FILE, why, problems, partBytes)) << why;
    // Each file passes the checks of quorvel-cli run on its own.
    for (const plan::TProblem& problem : problems) ADD_FAILURE() << plan::ProblemLine(problem);
    std::ifstream in(path);
    // The plan is read back with the same reader the run command uses, and the raw text is kept
    // for messages.
    return {plan::ReadPlanFile(path), std::string(std::istreambuf_iterator<char>(in), {})};
  }

  std::filesystem::path folder_;
  TMonitorSession session_;
  TTimePoint start_ = TWallClock::now();
};

// Host commands at 0, 20, 30, 40 and 50 ms and fiscal ones at 10 and 25 ms merge by time. A lone
// step carries repeat 0. The equal status commands at 30 and 40 ms become one step with repeat 2,
// but the one at 20 ms stays separate because the fiscal display at 25 ms falls between. The open
// receipt at 50 ms is never answered, so it gives no step.
TEST_F(MonitorRecordingTest, BothLinesStepsInTheOrderSentWithRunsOfEqualStepsRepeated) {
  const std::string status = wire::HostFrame(0x82, {"\x2A", "N"}, true);
  Feed(session_.Host(), {{H, 0, OpenReceipt()}, {P, 3, OpenReceiptAnswer()},
                         {H, 20, status}, {P, 22, OpenReceiptAnswer(0x82)},
                         {H, 30, status}, {P, 32, OpenReceiptAnswer(0x82)},
                         {H, 40, status}, {P, 42, OpenReceiptAnswer(0x82)},
                         {H, 50, OpenReceipt(0x83)}});  // never answered: no step
  // The fiscal line's commands between them, told on their own thread.
  Feed(session_.Fiscal(), {{H, 10, wire::DgiFrame("S")}, {P, 12, wire::DgiFrame("0001CD")},
                           {H, 25, wire::DgiFrame("DHi")}, {P, 26, "\x15"}});
  const auto [read, text] = Written();
  ASSERT_TRUE(read.problems.empty()) << plan::ProblemLine(read.problems.front()) << "\n" << text;
  std::vector<std::string> sent;
  for (const plan::TStep& step : read.plan.steps) sent.push_back(step.send.text + " x" + std::to_string(step.repeat));
  EXPECT_EQ(sent, (std::vector<std::string>{"Sales/Open receipt x0", "Fiscal port/Fiscal status x0",
                                            "Information/Printer status x0", "Fiscal port/Fiscal display x0",
                                            "Information/Printer status x2"}))
      << text;
  EXPECT_EQ(read.plan.terminalPath, QUORVEL_DEMO_FILE);
  // The expected return code comes from the recorded answer's return word 0000.
  EXPECT_EQ(read.plan.steps[0].expect.returnCodes, std::vector<int>{0});
  ASSERT_TRUE(read.plan.steps[1].expect.framesContain);
  // A fiscal step expects the data of its final frame.
  EXPECT_EQ(read.plan.steps[1].expect.framesContain->text, "0001CD");
  // The NAKed display becomes a step that expects a NAK error.
  EXPECT_EQ(read.plan.steps[3].expect.error, plan::TErrorKind::Nak);
  // "DHi" is written as the command "D" plus a Text field holding the rest, "Hi".
  EXPECT_NE(text.find("      Text: \"Hi\"\n"), std::string::npos) << text;
}

TEST_F(MonitorRecordingTest, ALongSessionIsSplitIntoPartsThePlanIncludesInPlace) {
  // Forty sell-item commands, each with a different description and all using seq 0x81; each is
  // answered 2 ms later, so every command opens and closes its own exchange and no two steps are
  // equal.
  std::vector<TChunk> chunks;
  constexpr int kReceipts = 40;
  for (int i = 0; i < kReceipts; ++i) {
    chunks.push_back({H, i * 10, wire::HostFrame(0x81, {"B", "Item " + std::to_string(i), "1", "0000000100", "21"}, true)});
    chunks.push_back({P, i * 10 + 2, OpenReceiptAnswer()});
  }
  Feed(session_.Host(), chunks);
  // A 1000-byte limit is small enough that forty steps must spread over more than two part files.
  constexpr std::size_t kPartBytes = 1000;
  const auto [read, text] = Written(kPartBytes);
  ASSERT_TRUE(read.problems.empty()) << plan::ProblemLine(read.problems.front()) << "\n" << text;
  ASSERT_EQ(read.plan.steps.size(), static_cast<std::size_t>(kReceipts));
  for (int i = 0; i < kReceipts; ++i) {
    const auto& fields = read.plan.steps[static_cast<std::size_t>(i)].fields;
    // Each step keeps two fields, the first being the item's description.
    ASSERT_EQ(fields.size(), 2u) << i << text;
    EXPECT_EQ(fields[0].second.text, "Item " + std::to_string(i));
  }
  int parts = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
    if (!entry.path().filename().string().starts_with("seen.plan.part")) continue;
    // No part file may exceed the limit.
    EXPECT_LE(entry.file_size(), kPartBytes) << entry.path();
    ++parts;
  }
  EXPECT_GT(parts, 2);
  // The main plan pulls each part in by an include entry at the place of its steps.
  EXPECT_NE(text.find("  - include: seen.plan.part2.yaml\n"), std::string::npos) << text;
  // A part is a plan of its own too.
  const plan::TReadResult part = plan::ReadPlanFile((folder_ / "seen.plan.part2.yaml").string());
  EXPECT_TRUE(part.problems.empty());
  EXPECT_FALSE(part.plan.steps.empty());
  EXPECT_EQ(part.plan.terminalPath, QUORVEL_DEMO_FILE);
}

TEST_F(MonitorRecordingTest, APlanThatCannotBeWrittenSaysWhy) {
  std::string why;
  std::vector<plan::TProblem> problems;
  // The parent folder "missing" does not exist, so the write fails; `why` holds the system's error
  // text.
  EXPECT_FALSE(
      session_.Recording()->Write((folder_ / "missing" / "seen.plan.yaml").string(), "demo.qvl", why, problems));
  EXPECT_EQ(why, "No such file or directory");
}

}  // namespace
}  // namespace quorvel::monitor
