// SPDX-License-Identifier: MIT
#pragma once
// What the monitor sees on a host line between an application and its printer: one
// event per frame, control byte, run of stray bytes or bad frame, in the order the
// bytes arrived, each with its direction and wall-clock time; and the text and JSON
// lines the command line prints for them. Qt-free.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::monitor {

using TWallClock = std::chrono::system_clock;
using TTimePoint = TWallClock::time_point;

// The host line's two directions, and those of the fiscal (DGI) line beside it.
enum class TDirection { HostToPrinter, PrinterToHost, HostToFiscal, FiscalToHost };
// "host>printer", "printer>host", "host>fiscal", "fiscal>host".
const char* DirectionName(TDirection direction);

enum class TEventKind {
  Command,       // a command frame (host>printer)
  Ack,           // ACK (either direction)
  Nak,           // NAK (either direction)
  Busy,          // DC2 from the printer
  Intermediate,  // an intermediate answer frame (SEQ 0x80) from the printer
  Final,         // an answer frame from the printer
  Stray,         // bytes outside any frame that are no control byte of their direction
  BadChecksum,   // a closed frame whose checksum is wrong (either direction)
  Enq            // the lone ENQ command of the fiscal line
};
// "frame", "ack", "nak", "busy", "intermediate", "final", "stray", "bad-checksum", "enq".
const char* EventKindName(TEventKind kind);

// One command field as shown: by caption when the command is known, else by number.
struct TShownField {
  std::string label;  // caption, or the number from 1
  std::string value;  // printable text, or hexadecimal bytes without a terminal file
  bool hex = false;
};

struct TMonitorEvent {
  TEventKind kind = TEventKind::Stray;
  TDirection direction = TDirection::HostToPrinter;
  TTimePoint time;
  std::string bytes;     // as they travelled
  int seq = -1;          // host frames: the sequence byte
  std::string command;   // "GROUP/COMMAND" when the terminal file names it
  // The exchange a command frame opens or continues, or an answer ends, as its
  // decoder paired them (numbered from 1 per line); 0: none.
  std::uint64_t exchange = 0;
  std::vector<TShownField> fields;  // command frames; final answers without a known command
  // Final answers:
  std::uint16_t printer = 0;
  std::uint16_t fiscal = 0;
  std::uint16_t returnCode = 0;
  std::optional<double> latencyMs;  // since the last byte of the command it answers
  std::vector<std::string> answerLines;  // as quorvel-cli send prints them
  // Fiscal line: an answer frame's status code (its first four data bytes), and the
  // data of a command or answer frame (printable text, or hexadecimal without a file).
  std::string status;
  std::string data;
  bool dataHex = false;
};

// An event of `kind` with its direction, time and bytes; the rest left empty.
TMonitorEvent LineEvent(TEventKind kind, TDirection direction, TTimePoint time, std::string bytes);

// "12:00:01.123456": the local time of day with microseconds.
std::string TimeOfDay(TTimePoint time);

// The event as text: its first line ("12:00:01.123456 host>printer frame seq=81
// Sales/Open receipt", "... printer>host frame seq=81 final printer=0000 fiscal=1000
// return=0000 (46.2 ms)", "... ack", "... stray 0A 0D", "... bad-checksum 02 81 ...")
// and the indented lines that follow it ("  field Cashier=7", "  answer ..."). On the
// fiscal line: "... host>fiscal frame Fiscal port/Fiscal status", "... fiscal>host frame
// final status=0001 (12.3 ms)", "... fiscal>host ack (2.0 ms)", each frame followed by
// "  data TEXT".
std::vector<std::string> EventLines(const TMonitorEvent& event);

// The event as one JSON object on one line (JSON Lines), in the style of the run report:
// camelCase keys, numbers as numbers (returnCode, latencyMs), status words as four
// hexadecimal digits, and every line with "time" and "epochUs" (microseconds since the
// epoch). The schema is docs/schema/quorvel-monitor-line.schema.json.
std::string EventJson(const TMonitorEvent& event);

// A note on the line as one JSON line: "opened", "closed", or "speed" with bitsPerSecond.
std::string NoteJson(TTimePoint time, TDirection direction, const char* what, std::optional<int> bitsPerSecond);

// The closing figures of one command as one JSON line: {"time", "epochUs", "event":
// "summary", "command", "count", "errors", "p50Ms", "p95Ms", "maxMs"}.
std::string SummaryJson(TTimePoint time, const std::string& command, int count, int errors, double p50Ms,
                        double p95Ms, double maxMs);

// Events left out because standard output was not read fast enough, as one JSON line:
// {"time", "epochUs", "event": "not shown", "count", "reason": "output too slow"}.
std::string NotShownJson(TTimePoint time, std::size_t count);

}  // namespace quorvel::monitor
