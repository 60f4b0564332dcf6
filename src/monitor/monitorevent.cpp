// SPDX-License-Identifier: MIT
#include "monitor/monitorevent.h"

#include <cstdio>
#include <ctime>

#include <nlohmann/json.hpp>

#include "model/decodedanswer.h"
#include "model/textnumbers.h"

namespace quorvel::monitor {
namespace {

// Only the low byte is printed, as two upper-case hex digits: 0x81 gives "81", and 0x12C gives
// "2C".
std::string Hex2(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(value) & 0xFFu);
  return text;
}

// Empty when the event has no latency; otherwise a leading space and one decimal, so 46.24 gives "
// (46.2 ms)" and can be appended straight to a line.
std::string LatencyText(const TMonitorEvent& event) {
  if (!event.latencyMs) return "";
  char latency[32];
  std::snprintf(latency, sizeof latency, " (%.1f ms)", *event.latencyMs);
  return latency;
}

bool OnFiscalLine(TDirection direction) {
  return direction == TDirection::HostToFiscal || direction == TDirection::FiscalToHost;
}

// The fiscal line's frames carry no sequence number; its answers a status code.
std::string FiscalFirstLineTail(const TMonitorEvent& event) {
  // A fiscal command reads just "frame" when unnamed, while answers carry their status and any
  // latency; stray and bad-checksum events show their raw bytes.
  switch (event.kind) {
    case TEventKind::Command:
      return event.command.empty() ? "frame" : "frame " + event.command;
    case TEventKind::Intermediate:
    case TEventKind::Final:
      return std::string("frame ") + EventKindName(event.kind) + " status=" + event.status +
             LatencyText(event);
    case TEventKind::Ack:
    case TEventKind::Nak:
      return EventKindName(event.kind) + LatencyText(event);
    case TEventKind::Stray:
    case TEventKind::BadChecksum:
      return model::WithHex(EventKindName(event.kind), event.bytes);
    default:
      return EventKindName(event.kind);
  }
}

// On the host line the line starts as the kind's name, but intermediate and final frames replace
// it wholly with "frame seq=..". For example, a named command with seq 0x81 gives "frame seq=81
// Sales/Open receipt".
std::string FirstLineTail(const TMonitorEvent& event) {
  if (OnFiscalLine(event.direction)) return FiscalFirstLineTail(event);
  std::string line = EventKindName(event.kind);
  switch (event.kind) {
    case TEventKind::Command:
      line += " seq=" + Hex2(event.seq);
      if (!event.command.empty()) line += " " + event.command;
      break;
    case TEventKind::Intermediate:
      line = "frame seq=" + Hex2(event.seq) + " intermediate";
      break;
    case TEventKind::Final: {
      line = "frame seq=" + Hex2(event.seq) + " " + model::FinalLine(event.printer, event.fiscal, event.returnCode) +
             LatencyText(event);
      break;
    }
    case TEventKind::Stray:
    case TEventKind::BadChecksum:
      line = model::WithHex(line, event.bytes);
      break;
    default:
      break;
  }
  return line;
}

}  // namespace

const char* DirectionName(TDirection direction) {
  switch (direction) {
    case TDirection::HostToPrinter: return "host>printer";
    case TDirection::PrinterToHost: return "printer>host";
    case TDirection::HostToFiscal: return "host>fiscal";
    case TDirection::FiscalToHost: return "fiscal>host";
  }
  // Reached only by a value outside the enumerators; it yields an empty name rather than a null
  // pointer.
  return "";
}

const char* EventKindName(TEventKind kind) {
  switch (kind) {
    case TEventKind::Command: return "frame";
    case TEventKind::Ack: return "ack";
    case TEventKind::Nak: return "nak";
    case TEventKind::Busy: return "busy";
    case TEventKind::Intermediate: return "intermediate";
    case TEventKind::Final: return "final";
    case TEventKind::Stray: return "stray";
    case TEventKind::BadChecksum: return "bad-checksum";
    case TEventKind::Enq: return "enq";
  }
  // Like DirectionName, this gives an empty name for a value outside the enumerators, so callers
  // can always append the result.
  return "";
}

// Sets only kind, direction, time and bytes; every other field keeps its default, so seq stays
// below zero and the command stays empty until a decoder fills them.
TMonitorEvent LineEvent(TEventKind kind, TDirection direction, TTimePoint time, std::string bytes) {
  TMonitorEvent event;
  event.kind = kind;
  event.direction = direction;
  event.time = time;
  event.bytes = std::move(bytes);
  return event;
}

// The time is split into whole seconds, converted to local time, and the microsecond remainder.
// For example, 1234567 µs since the epoch gives seconds 1 and the fraction ".234567".
std::string TimeOfDay(TTimePoint time) {
  const auto sinceEpoch = std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(sinceEpoch / 1000000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%06lld", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<long long>(sinceEpoch % 1000000));
  return text;
}

// The first line holds the time, the direction and the kind-specific tail. After it come the
// fields, then the decoded answer lines, then the data, each indented by two spaces; hex fields
// and hex data are written through WithHex instead of "=value".
std::vector<std::string> EventLines(const TMonitorEvent& event) {
  std::vector<std::string> lines{TimeOfDay(event.time) + " " + DirectionName(event.direction) + " " +
                                 FirstLineTail(event)};
  for (const TShownField& field : event.fields)
    lines.push_back(field.hex ? model::WithHex("  field " + field.label, field.value)
                              : "  field " + field.label + "=" + field.value);
  for (const std::string& answer : event.answerLines) lines.push_back("  " + answer);
  if (!event.data.empty())
    lines.push_back(event.dataHex ? model::WithHex("  data", event.data) : "  data " + event.data);
  return lines;
}

namespace {

// Every line starts with its time, as text and as microseconds since the epoch.
nlohmann::ordered_json Timed(TTimePoint time) {
  return {{"time", TimeOfDay(time)},
          {"epochUs", std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count()}};
}

// Texts of the terminal file need not be UTF-8: replace what is not.
std::string Dumped(const nlohmann::ordered_json& json) {
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

std::string EventJson(const TMonitorEvent& event) {
  // Keys keep their insertion order, so every line begins with time and epochUs, then direction
  // and event.
  nlohmann::ordered_json json = Timed(event.time);
  json["direction"] = DirectionName(event.direction);
  json["event"] = EventKindName(event.kind);
  json["bytes"] = model::HexBytes(event.bytes);
  // Seq is absent below zero, which is the case for events that carry no sequence number.
  if (event.seq >= 0) json["seq"] = Hex2(event.seq);
  if (!event.command.empty()) json["command"] = event.command;
  if (!event.fields.empty()) {
    auto& fields = json["fields"] = nlohmann::ordered_json::array();
    for (const TShownField& field : event.fields)
      fields.push_back({{"field", field.label}, {field.hex ? "hex" : "value", field.hex ? model::HexBytes(field.value) : field.value}});
  }
  if (!event.status.empty()) json["status"] = event.status;
  if (!event.data.empty()) json[event.dataHex ? "dataHex" : "data"] = event.dataHex ? model::HexBytes(event.data) : event.data;
  // On the fiscal line a latency is written for any kind that has one. On the host line only a
  // final answer gets the printer and fiscal words, the return code, the latency and the decoded
  // lines.
  if (OnFiscalLine(event.direction)) {
    if (event.latencyMs) json["latencyMs"] = *event.latencyMs;
  } else if (event.kind == TEventKind::Final) {
    json["printerWord"] = model::Hex4(event.printer);
    json["fiscalWord"] = model::Hex4(event.fiscal);
    json["returnCode"] = event.returnCode;
    if (event.latencyMs) json["latencyMs"] = *event.latencyMs;
    if (!event.answerLines.empty()) json["answer"] = event.answerLines;
  }
  return Dumped(json);
}

std::string NoteJson(TTimePoint time, TDirection direction, const char* what, std::optional<int> bitsPerSecond) {
  nlohmann::ordered_json json = Timed(time);
  json["direction"] = DirectionName(direction);
  json["event"] = what;
  if (bitsPerSecond) json["bitsPerSecond"] = *bitsPerSecond;
  return Dumped(json);
}

std::string SummaryJson(TTimePoint time, const std::string& command, int count, int errors, double p50Ms,
                        double p95Ms, double maxMs) {
  nlohmann::ordered_json json = Timed(time);
  json["event"] = "summary";
  json["command"] = command;
  json["count"] = count;
  json["errors"] = errors;
  json["p50Ms"] = p50Ms;
  json["p95Ms"] = p95Ms;
  json["maxMs"] = maxMs;
  return Dumped(json);
}

std::string NotShownJson(TTimePoint time, std::size_t count) {
  nlohmann::ordered_json json = Timed(time);
  json["event"] = "not shown";
  json["count"] = count;
  json["reason"] = "output too slow";
  // Its only texts are the time and fixed words, so it is dumped without Dumped's replacement of
  // invalid UTF-8.
  return json.dump();
}

}  // namespace quorvel::monitor
