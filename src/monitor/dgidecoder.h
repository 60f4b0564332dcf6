// SPDX-License-Identifier: MIT
#pragma once
// TDgiMonitorDecoder: decodes what travels both ways on the fiscal (DGI) line between
// an application and its printer, as TMonitorDecoder does for the host line: one event
// per command frame, lone ENQ, ACK, NAK, answer frame (intermediate or final by its
// status code), run of stray bytes or bad frame. It names commands by the terminal
// file's fiscal-line commands, pairs each command with the ACK or final answer frame
// that ends it (latency since the command's last byte), and keeps per-command
// statistics. It never writes to the line. Qt-free.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/commandbook.h"
#include "monitor/framecutter.h"
#include "monitor/monitordecoder.h"
#include "monitor/monitorevent.h"

namespace quorvel::monitor {

class TDgiMonitorDecoder : public TLineDecoder {
 public:
  // Uses options.file, options.general and options.keepExchanges; the protocol choice
  // is the host line's.
  explicit TDgiMonitorDecoder(const TMonitorOptions& options);

  // `direction` is the side the bytes came from as a forwarder tells it: HostToPrinter
  // (or HostToFiscal) for the application's, PrinterToHost (or FiscalToHost) for the
  // printer's. The events carry host>fiscal and fiscal>host.
  void Feed(TDirection direction, TTimePoint time, std::string_view bytes,
            std::vector<TMonitorEvent>& events) override;
  void ResetDirection(TDirection direction) override;
  // Ends the session: a command still waiting for its ACK or final answer counts as an error.
  void Finish();

  // In the order each command was first seen.
  const std::vector<TCommandStatistics>& Statistics() const { return statistics_.All(); }
  // Every named command, with what ended it.
  const std::vector<TObservedExchange>& Exchanges() const { return exchanges_; }

 private:
  struct TExchange {
    std::string data;
    std::size_t statistics = 0;  // index in statistics_
    const TKnownCommand* command = nullptr;
    TTimePoint lastByte;
    bool answered = false;
    bool failed = false;
    bool nak = false;
    std::vector<std::string> frames;
  };

  static bool FromHost(TDirection direction);
  TFrameCutter& Side(bool fromHost) { return fromHost ? host_ : printer_; }
  static TMonitorEvent NewEvent(bool fromHost, TTimePoint time, TEventKind kind, std::string bytes);
  void ControlByte(bool fromHost, TTimePoint time, std::uint8_t b, std::vector<TMonitorEvent>& events);
  void Frame(bool fromHost, TTimePoint time, std::string bytes, std::vector<TMonitorEvent>& events);
  void Command(TMonitorEvent& event, std::string data);
  void Answer(TMonitorEvent& event, const std::string& data);
  // Ends the exchange in progress with `event` (an ACK or a final answer): its latency.
  void Answered(TMonitorEvent& event);
  void CloseExchange();
  std::string Shown(const std::string& bytes) const;

  const model::TIniMemory* file_ = nullptr;
  bool keepExchanges_ = false;
  TCommandBook book_;
  TFrameCutter host_{platform::TFrameKind::Dgi};
  TFrameCutter printer_{platform::TFrameKind::Dgi};
  std::vector<TLinePiece> pieces_;
  std::optional<TExchange> exchange_;
  TStatisticsTable statistics_;
  std::vector<TObservedExchange> exchanges_;
};

}  // namespace quorvel::monitor
