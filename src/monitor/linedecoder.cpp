// SPDX-License-Identifier: MIT
#include "monitor/linedecoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quorvel::monitor {

std::size_t TStatisticsTable::Of(const std::string& command) {
  // Positions are returned instead of pointers, because push_back may move the entries of all_.
  const auto [at, added] = index_.emplace(command, all_.size());
  if (added) all_.push_back({command, 0, 0, {}});
  return at->second;
}

double Percentile(std::vector<double> values, double percent) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // Nearest rank: with 20 values, p95 has rank ceil(19) = 19 and takes the 19th smallest; with 3
  // values, p50 has rank ceil(1.5) = 2, the middle one.
  const double rank = std::ceil(percent / 100.0 * static_cast<double>(values.size()));
  const std::size_t index = rank < 1 ? 0 : static_cast<std::size_t>(rank) - 1;
  // min keeps a percent above 100 inside the vector.
  return values[std::min(index, values.size() - 1)];
}

std::string SummaryLine(const TCommandStatistics& statistics) {
  const auto& latencies = statistics.latenciesMs;
  const double max = latencies.empty() ? 0 : *std::max_element(latencies.begin(), latencies.end());
  char figures[160];
  // snprintf cuts the figures short if they would not fit the buffer.
  std::snprintf(figures, sizeof figures, " count=%d errors=%d p50=%.1fms p95=%.1fms max=%.1fms", statistics.count,
                statistics.errors, Percentile(latencies, 50), Percentile(latencies, 95), max);
  return "summary " + statistics.command + figures;
}

TLineDecoder::TLineDecoder(const TMonitorOptions& options, std::unique_ptr<platform::TFrameScanner> hostSide,
                           std::unique_ptr<platform::TFrameScanner> printerSide)
    : options_(options), host_(std::move(hostSide)), printer_(std::move(printerSide)) {
  // Without a file the book stays empty, and no command is named.
  if (options_.file) book_ = TCommandBook(*options_.file, options_.general);
}

void TLineDecoder::Feed(TDirection direction, TTimePoint time, std::string_view bytes,
                        std::vector<TMonitorEvent>& events) {
  // The host's side is the same on either line, whether it is the host line or the fiscal line.
  const bool fromHost = direction == TDirection::HostToPrinter || direction == TDirection::HostToFiscal;
  // pieces_ is a member reused for every chunk, so its storage is not reallocated each time.
  pieces_.clear();
  Side(fromHost).Cut(bytes, [this, fromHost](std::uint8_t b) { return IsControl(fromHost, b); }, pieces_);
  for (TLinePiece& piece : pieces_) {
    // Every piece becomes exactly one event; a stray run goes out with the Stray kind it starts
    // with.
    TMonitorEvent event = LineEvent(TEventKind::Stray, Shown(fromHost), time, std::move(piece.bytes));
    switch (piece.kind) {
      case TLinePiece::TKind::Control:
        ControlByte(event, fromHost);
        break;
      case TLinePiece::TKind::Frame:
        // A Frame override that leaves the kind alone reports the frame as a bad checksum.
        event.kind = TEventKind::BadChecksum;
        Frame(event, fromHost);
        break;
      case TLinePiece::TKind::Stray:
        break;
    }
    events.push_back(std::move(event));
  }
}

void TLineDecoder::ResetDirection(TDirection direction) {
  Side(direction == TDirection::HostToPrinter || direction == TDirection::HostToFiscal).Reset();
}

TObservedExchange& TLineDecoder::Begin(TMonitorEvent& event, const TKnownCommand* command, const std::string& name) {
  // Only one exchange is open at a time. Beginning a new one closes the old one, counting it as an
  // error if it failed or went unanswered.
  CloseExchange();
  TOpen& open = open_.emplace();
  open.exchange.id = ++lastId_;
  open.exchange.command = command;
  open.exchange.time = event.time;
  open.statistics = statistics_.Of(name);
  // The count rises only here, so a retry that calls Continue is not counted again.
  ++statistics_[open.statistics].count;
  event.exchange = open.exchange.id;
  return open.exchange;
}

void TLineDecoder::Continue(TMonitorEvent& event) {
  // Needs an open exchange. The later time makes latency start from the last sending.
  open_->exchange.time = event.time;
  event.exchange = open_->exchange.id;
}

void TLineDecoder::Failed() {
  if (open_) open_->failed = true;
}

void TLineDecoder::Answered(TMonitorEvent& event) {
  open_->exchange.answered = true;
  // Latency in milliseconds from the command's time to this event: an answer 12.5 ms after the
  // command gives 12.5.
  const double latency = std::chrono::duration<double, std::milli>(event.time - open_->exchange.time).count();
  event.latencyMs = latency;
  event.exchange = open_->exchange.id;
  statistics_[open_->statistics].latenciesMs.push_back(latency);
}

void TLineDecoder::CloseExchange() {
  if (!open_) return;
  // An exchange is an error if it was marked failed or was never answered, even when it is closed
  // only because the next one began.
  if (open_->failed || !open_->exchange.answered) ++statistics_[open_->statistics].errors;
  // Only exchanges of named commands are logged.
  if (options_.exchangeLog && open_->exchange.command) options_.exchangeLog->Ended(open_->exchange);
  open_.reset();
}

}  // namespace quorvel::monitor
