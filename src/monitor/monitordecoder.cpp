// SPDX-License-Identifier: MIT
#include "monitor/monitordecoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/hostframe.h"
#include "host/notifications.h"
#include "model/commandform.h"

namespace quorvel::monitor {

std::size_t TStatisticsTable::Of(const std::string& command) {
  const auto [at, added] = index_.emplace(command, all_.size());
  if (added) all_.push_back({command, 0, 0, {}});
  return at->second;
}

double Percentile(std::vector<double> values, double percent) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const double rank = std::ceil(percent / 100.0 * static_cast<double>(values.size()));
  const std::size_t index = rank < 1 ? 0 : static_cast<std::size_t>(rank) - 1;
  return values[std::min(index, values.size() - 1)];
}

std::string SummaryLine(const TCommandStatistics& statistics) {
  const auto& latencies = statistics.latenciesMs;
  const double max = latencies.empty() ? 0 : *std::max_element(latencies.begin(), latencies.end());
  char figures[160];
  std::snprintf(figures, sizeof figures, " count=%d errors=%d p50=%.1fms p95=%.1fms max=%.1fms", statistics.count,
                statistics.errors, Percentile(latencies, 50), Percentile(latencies, 95), max);
  return "summary " + statistics.command + figures;
}

TMonitorDecoder::TMonitorDecoder(TMonitorOptions options) : options_(std::move(options)) {
  if (options_.file) book_ = TCommandBook(*options_.file, options_.general);
}

void TMonitorDecoder::Feed(TDirection direction, TTimePoint time, std::string_view bytes,
                           std::vector<TMonitorEvent>& events) {
  const bool fromPrinter = direction == TDirection::PrinterToHost;
  pieces_.clear();
  Side(direction).Cut(
      bytes, [fromPrinter](std::uint8_t b) { return b == host::ACK || b == host::NAK || (b == host::DC2 && fromPrinter); },
      pieces_);
  for (TLinePiece& piece : pieces_) {
    switch (piece.kind) {
      case TLinePiece::TKind::Control:
        ControlByte(direction, time, static_cast<std::uint8_t>(piece.bytes.front()), events);
        break;
      case TLinePiece::TKind::Frame:
        Frame(direction, time, std::move(piece.bytes), events);
        break;
      case TLinePiece::TKind::Stray:
        events.push_back(LineEvent(TEventKind::Stray, direction, time, std::move(piece.bytes)));
        break;
    }
  }
}

void TMonitorDecoder::ResetDirection(TDirection direction) { Side(direction).Reset(); }

void TMonitorDecoder::Finish() { CloseExchange(); }

// Only the control bytes the cutter took for this direction come here.
void TMonitorDecoder::ControlByte(TDirection direction, TTimePoint time, std::uint8_t b,
                                  std::vector<TMonitorEvent>& events) {
  const TEventKind kind = b == host::ACK ? TEventKind::Ack : b == host::NAK ? TEventKind::Nak : TEventKind::Busy;
  // The printer refused the command, or the application refused the answer.
  if (kind == TEventKind::Nak && exchange_) exchange_->failed = true;
  events.push_back(LineEvent(kind, direction, time, std::string(1, static_cast<char>(b))));
}

void TMonitorDecoder::Frame(TDirection direction, TTimePoint time, std::string bytes,
                            std::vector<TMonitorEvent>& events) {
  TMonitorEvent event = LineEvent(TEventKind::BadChecksum, direction, time, std::move(bytes));
  host::THostFrameContent content = host::ReadHostFrame(event.bytes);
  event.seq = content.seq;
  if (!content.checksumOk) {
    if (exchange_ && direction == TDirection::PrinterToHost) exchange_->failed = true;
  } else if (direction == TDirection::HostToPrinter) {
    CommandFrame(event, std::move(content.fields));
  } else if (content.seq == host::kIntermediateSequence) {
    event.kind = TEventKind::Intermediate;
  } else {
    AnswerFrame(event, content.fields);
  }
  events.push_back(std::move(event));
}

void TMonitorDecoder::CommandFrame(TMonitorEvent& event, std::vector<std::string> fields) {
  event.kind = TEventKind::Command;
  const TKnownCommand* known = options_.file ? book_.Find(fields.front()) : nullptr;
  if (known) event.command = known->path;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    TShownField shown;
    shown.label = std::to_string(i + 1);
    if (known && i < known->definition.Fields.size())
      shown.label = model::CaptionText(known->definition.Fields[i].Caption);
    shown.hex = options_.file == nullptr;
    shown.value = shown.hex ? fields[i] : model::Printable(fields[i]);
    // As the command's form shows it, by the field's type.
    if (known && i < known->definition.Fields.size()) {
      if (auto text = model::FormTextOf(*options_.file, known->section, known->definition.Fields[i], i, fields[i],
                                        options_.general))
        shown.value = model::Printable(*text);
    }
    event.fields.push_back(std::move(shown));
  }
  // The same frame again (after a NAK, or a retry) continues its exchange.
  const auto seq = static_cast<std::uint8_t>(event.seq);
  if (exchange_ && !exchange_->answered && exchange_->seq == seq && exchange_->fields == fields) {
    exchange_->lastByte = event.time;
    return;
  }
  CloseExchange();
  TExchange exchange;
  exchange.seq = seq;
  exchange.command = known;
  exchange.statistics = statistics_.Of(known ? known->path : "field 1=" + model::Printable(fields.front()));
  exchange.fields = std::move(fields);
  exchange.lastByte = event.time;
  ++statistics_[exchange.statistics].count;
  exchange_ = std::move(exchange);
}

void TMonitorDecoder::AnswerFrame(TMonitorEvent& event, const std::vector<std::string>& fields) {
  event.kind = TEventKind::Final;
  const auto seq = static_cast<std::uint8_t>(event.seq);
  const host::TAnswerWords words = host::DecodeAnswerWords(Extended(seq), fields);
  event.printer = words.printer;
  event.fiscal = words.fiscal;
  event.returnCode = words.returnCode;
  // Only the first answer to the command in progress is its answer; a repetition, or
  // an answer to an earlier command, is shown without a latency.
  const bool answers = exchange_ && exchange_->seq == seq && !exchange_->answered;
  const TKnownCommand* known = answers ? exchange_->command : nullptr;
  std::optional<model::THostAnswer> decoded;
  if (known) {
    try {
      decoded = model::DecodeHostAnswer(*options_.file, known->section, options_.general, words.fiscal,
                                        words.printer, words.returnCode, words.extra);
      event.command = known->path;
      event.answerLines = decoded->lines;
    } catch (const std::exception&) {
      // A record the window could not read: the fields are shown as they came.
    }
  }
  if (!decoded) {
    for (std::size_t i = 0; i < words.extra.size(); ++i)
      event.fields.push_back({std::to_string(i + 1),
                              options_.file ? model::Printable(words.extra[i]) : words.extra[i], !options_.file});
  }
  if (!answers) return;
  exchange_->answered = true;
  const double latency = std::chrono::duration<double, std::milli>(event.time - exchange_->lastByte).count();
  event.latencyMs = latency;
  statistics_[exchange_->statistics].latenciesMs.push_back(latency);
  if (options_.keepExchanges && known && decoded) {
    TObservedExchange observed;
    observed.command = known;
    observed.fields = exchange_->fields;
    observed.answered = true;
    observed.answer = std::move(*decoded);
    observed.time = exchange_->lastByte;
    exchanges_.push_back(std::move(observed));
  }
}

void TMonitorDecoder::CloseExchange() {
  if (!exchange_) return;
  if (exchange_->failed || !exchange_->answered) ++statistics_[exchange_->statistics].errors;
  exchange_.reset();
}

bool TMonitorDecoder::Extended(std::uint8_t seq) const {
  if (options_.extended) return *options_.extended;
  if (options_.file) return model::IsExtendedProtocol(options_.general.Protocol);
  return seq >= 0x81;
}

}  // namespace quorvel::monitor
