// SPDX-License-Identifier: MIT
#include "monitor/dgidecoder.h"

#include "dgi/fpauxcontrol.h"
#include "model/decodedanswer.h"

namespace quorvel::monitor {

TDgiMonitorDecoder::TDgiMonitorDecoder(const TMonitorOptions& options)
    : file_(options.file), keepExchanges_(options.keepExchanges) {
  if (file_) book_ = TCommandBook(*file_, options.general);
}

bool TDgiMonitorDecoder::FromHost(TDirection direction) {
  return direction == TDirection::HostToPrinter || direction == TDirection::HostToFiscal;
}

void TDgiMonitorDecoder::Feed(TDirection direction, TTimePoint time, std::string_view bytes,
                              std::vector<TMonitorEvent>& events) {
  const bool fromHost = FromHost(direction);
  pieces_.clear();
  Side(fromHost).Cut(
      bytes, [fromHost](std::uint8_t b) { return b == dgi::kAck || b == dgi::kNak || (b == dgi::kEnq && fromHost); },
      pieces_);
  for (TLinePiece& piece : pieces_) {
    switch (piece.kind) {
      case TLinePiece::TKind::Control:
        ControlByte(fromHost, time, static_cast<std::uint8_t>(piece.bytes.front()), events);
        break;
      case TLinePiece::TKind::Frame:
        Frame(fromHost, time, std::move(piece.bytes), events);
        break;
      case TLinePiece::TKind::Stray:
        events.push_back(NewEvent(fromHost, time, TEventKind::Stray, std::move(piece.bytes)));
        break;
    }
  }
}

void TDgiMonitorDecoder::ResetDirection(TDirection direction) { Side(FromHost(direction)).Reset(); }

void TDgiMonitorDecoder::Finish() { CloseExchange(); }

TMonitorEvent TDgiMonitorDecoder::NewEvent(bool fromHost, TTimePoint time, TEventKind kind, std::string bytes) {
  return LineEvent(kind, fromHost ? TDirection::HostToFiscal : TDirection::FiscalToHost, time, std::move(bytes));
}

// Only the control bytes the cutter took for this direction come here.
void TDgiMonitorDecoder::ControlByte(bool fromHost, TTimePoint time, std::uint8_t b,
                                     std::vector<TMonitorEvent>& events) {
  const TEventKind kind = b == dgi::kAck ? TEventKind::Ack : b == dgi::kNak ? TEventKind::Nak : TEventKind::Enq;
  TMonitorEvent event = NewEvent(fromHost, time, kind, std::string(1, static_cast<char>(b)));
  if (kind == TEventKind::Enq) {
    Command(event, event.bytes);
  } else if (kind == TEventKind::Nak && exchange_) {
    // The printer refused the command, or the application an answer frame.
    exchange_->failed = true;
    if (!fromHost) exchange_->nak = true;
  } else if (kind == TEventKind::Ack && !fromHost && exchange_ && !exchange_->answered) {
    Answered(event);  // accepted without answer data
  }
  events.push_back(std::move(event));
}

void TDgiMonitorDecoder::Frame(bool fromHost, TTimePoint time, std::string bytes, std::vector<TMonitorEvent>& events) {
  TMonitorEvent event = NewEvent(fromHost, time, TEventKind::BadChecksum, std::move(bytes));
  if (!dgi::FrameChecksumOk(event.bytes)) {
    if (exchange_) exchange_->failed = true;
  } else if (fromHost) {
    Command(event, dgi::AnswerData(event.bytes));
  } else {
    Answer(event, dgi::AnswerData(event.bytes));
  }
  events.push_back(std::move(event));
}

void TDgiMonitorDecoder::Command(TMonitorEvent& event, std::string data) {
  const bool enq = event.kind == TEventKind::Enq;
  event.kind = enq ? TEventKind::Enq : TEventKind::Command;
  const TKnownCommand* known = file_ ? book_.FindDgi(data) : nullptr;
  if (known) event.command = known->path;
  if (!enq) {
    event.data = Shown(data);
    event.dataHex = file_ == nullptr;
  }
  // The same command again (after a NAK, or a retry) continues its exchange.
  if (exchange_ && !exchange_->answered && exchange_->data == data) {
    exchange_->lastByte = event.time;
    return;
  }
  CloseExchange();
  TExchange exchange;
  exchange.command = known;
  exchange.statistics = statistics_.Of(known ? known->path : enq ? "enq" : "data=" + model::Printable(data));
  exchange.data = std::move(data);
  exchange.lastByte = event.time;
  ++statistics_[exchange.statistics].count;
  exchange_ = std::move(exchange);
}

void TDgiMonitorDecoder::Answer(TMonitorEvent& event, const std::string& data) {
  const bool final = dgi::CheckFinalFrame(event.bytes);
  event.kind = final ? TEventKind::Final : TEventKind::Intermediate;
  event.status = model::Printable(data.substr(0, 4));
  event.data = Shown(data);
  event.dataHex = file_ == nullptr;
  if (!exchange_ || exchange_->answered) return;  // an answer to nothing seen: shown, not counted
  event.command = exchange_->command ? exchange_->command->path : "";
  exchange_->frames.push_back(data);
  if (final) Answered(event);
}

void TDgiMonitorDecoder::Answered(TMonitorEvent& event) {
  exchange_->answered = true;
  const double latency = std::chrono::duration<double, std::milli>(event.time - exchange_->lastByte).count();
  event.latencyMs = latency;
  statistics_[exchange_->statistics].latenciesMs.push_back(latency);
}

void TDgiMonitorDecoder::CloseExchange() {
  if (!exchange_) return;
  if (exchange_->failed || !exchange_->answered) ++statistics_[exchange_->statistics].errors;
  if (keepExchanges_ && exchange_->command) {
    TObservedExchange observed;
    observed.command = exchange_->command;
    observed.answered = exchange_->answered;
    observed.time = exchange_->lastByte;
    observed.dgi = true;
    observed.data = exchange_->data;
    observed.nak = exchange_->nak && !exchange_->answered;
    observed.frames = exchange_->frames;
    exchanges_.push_back(std::move(observed));
  }
  exchange_.reset();
}

std::string TDgiMonitorDecoder::Shown(const std::string& bytes) const {
  return file_ ? model::Printable(bytes) : bytes;
}

}  // namespace quorvel::monitor
