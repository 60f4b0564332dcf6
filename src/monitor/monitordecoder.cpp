// SPDX-License-Identifier: MIT
#include "monitor/monitordecoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/hostframe.h"
#include "host/notifications.h"
#include "model/commandform.h"

namespace quorvel::monitor {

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
  TSide& side = Side(direction);
  using TStep = platform::TFrameScanner::TStep;
  for (const char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    switch (side.scanner.Feed(b)) {
      case TStep::Outside:
        ControlByte(direction, time, b, events);
        break;
      case TStep::Start:
        FlushStray(direction, time, events);
        side.frame.assign(1, c);
        break;
      case TStep::Inside:
        side.frame.push_back(c);
        break;
      case TStep::End:
        side.frame.push_back(c);
        Frame(direction, time, events);
        break;
    }
  }
  FlushStray(direction, time, events);
}

void TMonitorDecoder::ResetDirection(TDirection direction) {
  TSide& side = Side(direction);
  side.scanner.Reset();
  side.frame.clear();
  side.stray.clear();
}

void TMonitorDecoder::Finish() { CloseExchange(); }

void TMonitorDecoder::FlushStray(TDirection direction, TTimePoint time, std::vector<TMonitorEvent>& events) {
  TSide& side = Side(direction);
  if (side.stray.empty()) return;
  TMonitorEvent event;
  event.kind = TEventKind::Stray;
  event.direction = direction;
  event.time = time;
  event.bytes = std::move(side.stray);
  side.stray.clear();
  events.push_back(std::move(event));
}

void TMonitorDecoder::ControlByte(TDirection direction, TTimePoint time, std::uint8_t b,
                                  std::vector<TMonitorEvent>& events) {
  const bool fromPrinter = direction == TDirection::PrinterToHost;
  TEventKind kind;
  if (b == host::ACK) kind = TEventKind::Ack;
  else if (b == host::NAK) kind = TEventKind::Nak;
  else if (b == host::DC2 && fromPrinter) kind = TEventKind::Busy;
  else {
    Side(direction).stray.push_back(static_cast<char>(b));
    return;
  }
  FlushStray(direction, time, events);
  // The printer refused the command, or the application refused the answer.
  if (kind == TEventKind::Nak && exchange_) exchange_->failed = true;
  TMonitorEvent event;
  event.kind = kind;
  event.direction = direction;
  event.time = time;
  event.bytes.assign(1, static_cast<char>(b));
  events.push_back(std::move(event));
}

void TMonitorDecoder::Frame(TDirection direction, TTimePoint time, std::vector<TMonitorEvent>& events) {
  TSide& side = Side(direction);
  TMonitorEvent event;
  event.direction = direction;
  event.time = time;
  event.bytes = std::move(side.frame);
  side.frame.clear();
  host::THostFrameContent content = host::ReadHostFrame(event.bytes);
  event.seq = content.seq;
  if (!content.checksumOk) {
    event.kind = TEventKind::BadChecksum;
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
  exchange.statistics = StatisticsOf(known ? known->path : "field 1=" + model::Printable(fields.front()));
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

std::size_t TMonitorDecoder::StatisticsOf(const std::string& command) {
  const auto [at, added] = statisticsIndex_.emplace(command, statistics_.size());
  if (added) statistics_.push_back({command, 0, 0, {}});
  return at->second;
}

}  // namespace quorvel::monitor
