// SPDX-License-Identifier: MIT
#pragma once
// TMonitorSession: the way from the bytes a forwarder or a tap hands over to the
// events the monitor shows, assembled once for the command line and the monitor
// window. Per line (the host line, and the fiscal line beside it): what crossed goes
// first to a capture, when one listens, then to the line's decoder. The session keeps
// the statistics of both lines and, when asked, the recording of their named exchanges
// for a plan. Qt-free.
#include <memory>
#include <string_view>
#include <vector>

#include "monitor/dgidecoder.h"
#include "monitor/monitordecoder.h"
#include "monitor/recording.h"
#include "platform/linelistener.h"

namespace quorvel::monitor {

// One line of a session.
class TMonitorLine {
 public:
  TMonitorLine(std::unique_ptr<TLineDecoder> decoder, TDirection applicationSide)
      : decoder_(std::move(decoder)), applicationSide_(applicationSide) {}

  // Where what crossed the line is told first (nullptr: nowhere); must outlive the line.
  void CaptureTo(platform::TLineListener* capture) { capture_ = capture; }
  // Tells the capture, then decodes: the chunk's events replace what `events` held.
  void Chunk(TDirection direction, TTimePoint time, std::string_view bytes, std::vector<TMonitorEvent>& events);
  // The application closed its side: a frame it left open is dropped.
  void ApplicationClosed() { decoder_->ResetDirection(applicationSide_); }
  // The bytes of both sides were lost before they were decoded (a flood the reader
  // could not keep up with): open frames are dropped.
  void Lost();
  // The direction the line's notes (speed, opened, closed) carry.
  TDirection ApplicationSide() const { return applicationSide_; }
  const TLineDecoder& Decoder() const { return *decoder_; }
  void Finish() { decoder_->Finish(); }

 private:
  std::unique_ptr<TLineDecoder> decoder_;
  TDirection applicationSide_;
  platform::TLineListener* capture_ = nullptr;
};

class TMonitorSession {
 public:
  // `options.file` must outlive the session. `record`: keep the named exchanges of
  // both lines for a plan (needs options.file; ignored without one).
  TMonitorSession(const TMonitorOptions& options, bool record);

  TMonitorLine& Host() { return host_; }
  TMonitorLine& Fiscal() { return fiscal_; }
  // Ends both lines: exchanges still waiting count as errors.
  void Finish();
  // The host line's commands, then the fiscal line's, each in the order first seen.
  std::vector<TCommandStatistics> Statistics() const;
  // nullptr unless recording.
  TSessionRecording* Recording() { return recording_.get(); }

 private:
  std::unique_ptr<TSessionRecording> recording_;
  TMonitorLine host_;
  TMonitorLine fiscal_;
};

}  // namespace quorvel::monitor
