// SPDX-License-Identifier: MIT
#include "monitor/session.h"

namespace quorvel::monitor {
namespace {

// The options are taken by value, so each decoder gets its own copy pointing at the recording, or
// a null log when there is none.
TMonitorOptions Recorded(TMonitorOptions options, TExchangeLog* log) {
  options.exchangeLog = log;
  return options;
}

std::unique_ptr<TSessionRecording> RecordingFor(const TMonitorOptions& options, bool record) {
  // Recording needs a terminal file to name commands, so without one, or when not asked for, there
  // is no recording.
  if (!record || !options.file) return nullptr;
  return std::make_unique<TSessionRecording>(*options.file, options.general);
}

}  // namespace

void TMonitorLine::Chunk(TDirection direction, TTimePoint time, std::string_view bytes,
                         std::vector<TMonitorEvent>& events) {
  if (capture_) {
    // Both host-side directions count as going to the printer for the capture, and the two
    // answering directions as coming from it.
    const bool toPrinter = direction == TDirection::HostToPrinter || direction == TDirection::HostToFiscal;
    capture_->Crossed(toPrinter ? platform::TCrossing::ToPrinter : platform::TCrossing::FromPrinter, time, bytes);
  }
  // Cleared first, so the caller sees only the events of this chunk.
  events.clear();
  decoder_->Feed(direction, time, bytes, events);
}

void TMonitorLine::Lost() {
  // Only the host line's two directions are reset.
  decoder_->ResetDirection(TDirection::HostToPrinter);
  decoder_->ResetDirection(TDirection::PrinterToHost);
}

TMonitorSession::TMonitorSession(const TMonitorOptions& options, bool record)
    : recording_(RecordingFor(options, record)),
      host_(std::make_unique<TMonitorDecoder>(Recorded(options, recording_.get())), TDirection::HostToPrinter),
      fiscal_(std::make_unique<TDgiMonitorDecoder>(Recorded(options, recording_.get())), TDirection::HostToFiscal) {}

void TMonitorSession::Finish() {
  host_.Finish();
  fiscal_.Finish();
}

std::vector<TCommandStatistics> TMonitorSession::Statistics() const {
  // Host-line figures come first, followed by the fiscal line's.
  std::vector<TCommandStatistics> all = host_.Decoder().Statistics();
  const auto& fiscal = fiscal_.Decoder().Statistics();
  all.insert(all.end(), fiscal.begin(), fiscal.end());
  return all;
}

}  // namespace quorvel::monitor
