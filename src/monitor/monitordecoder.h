// SPDX-License-Identifier: MIT
#pragma once
// TMonitorDecoder: decodes what travels both ways on a host line between an
// application and its printer, as it is seen: chunks of bytes per direction, each
// with the time it arrived, in arrival order. Frames may be split across chunks and
// several may share one. It yields one event per frame, control byte, run of stray
// bytes or bad frame, names commands by the terminal file, pairs each final answer
// with its command (latency since the command's last byte), decodes it as the answer
// page does, and keeps per-command statistics. It never writes to the line. Qt-free.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/decodedanswer.h"
#include "model/inimemory.h"
#include "model/terminalfile.h"
#include "monitor/commandbook.h"
#include "monitor/framecutter.h"
#include "monitor/monitorevent.h"

namespace quorvel::monitor {

struct TMonitorOptions {
  const model::TIniMemory* file = nullptr;  // nullptr: frames shown by their fields in hex
  model::TGeneralSettings general;          // the file's [General] values
  // The protocol the answers are decoded by; nullopt: the file's, and without a file
  // the sequence number's range (0x81 and above: extended).
  std::optional<bool> extended;
  bool keepExchanges = false;  // keep every named exchange (for a plan)
};

// Per command: how often it was sent, how many of those exchanges had an error (a NAK
// or a bad checksum either way, or no final answer), and its latencies.
struct TCommandStatistics {
  std::string command;  // "GROUP/COMMAND", or "field 1=TEXT" for an unnamed one
  int count = 0;
  int errors = 0;
  std::vector<double> latenciesMs;
};

// The statistics of a session: one entry per command, in the order each was first seen.
class TStatisticsTable {
 public:
  // The index of `command`'s entry, added (all zero) when it is new.
  std::size_t Of(const std::string& command);
  TCommandStatistics& operator[](std::size_t index) { return all_[index]; }
  const std::vector<TCommandStatistics>& All() const { return all_; }

 private:
  std::vector<TCommandStatistics> all_;
  std::map<std::string, std::size_t> index_;
};

// The nearest-rank percentile (0 ... 100) of the values; 0 for none.
double Percentile(std::vector<double> values, double percent);
// "summary Sales/Open receipt count=3 errors=0 p50=46.2ms p95=50.1ms max=51.0ms".
std::string SummaryLine(const TCommandStatistics& statistics);

// One named command with its final answer, as a plan step wants it.
struct TObservedExchange {
  const TKnownCommand* command = nullptr;
  std::vector<std::string> fields;  // the frame's fields as sent (escapes removed)
  bool answered = false;
  model::THostAnswer answer;
  TTimePoint time;  // of the command's last byte
  // A fiscal-line command: its data as sent, whether the printer refused it, and the
  // data of its answer frames in order (none when an ACK was its answer).
  bool dgi = false;
  std::string data;
  bool nak = false;
  std::vector<std::string> frames;
};

// What a forwarder's chunks go to: a decoder of one line's protocol.
class TLineDecoder {
 public:
  virtual ~TLineDecoder() = default;
  // Decodes one chunk that arrived at `time` in `direction`; appends its events to
  // `events` in byte order. A frame left open at the end of the chunk is completed
  // by later chunks of the same direction.
  virtual void Feed(TDirection direction, TTimePoint time, std::string_view bytes,
                    std::vector<TMonitorEvent>& events) = 0;
  // The side that sends in `direction` was closed: a frame it left open is dropped.
  virtual void ResetDirection(TDirection direction) = 0;
};

class TMonitorDecoder : public TLineDecoder {
 public:
  explicit TMonitorDecoder(TMonitorOptions options);

  void Feed(TDirection direction, TTimePoint time, std::string_view bytes,
            std::vector<TMonitorEvent>& events) override;
  void ResetDirection(TDirection direction) override;
  // Ends the session: an exchange still waiting for its answer counts as an error.
  void Finish();

  // In the order each command was first seen.
  const std::vector<TCommandStatistics>& Statistics() const { return statistics_.All(); }
  const std::vector<TObservedExchange>& Exchanges() const { return exchanges_; }

 private:
  struct TExchange {
    std::uint8_t seq = 0;
    std::size_t statistics = 0;  // index in statistics_
    const TKnownCommand* command = nullptr;
    std::vector<std::string> fields;
    TTimePoint lastByte;
    bool answered = false;
    bool failed = false;
  };

  void ControlByte(TDirection direction, TTimePoint time, std::uint8_t b, std::vector<TMonitorEvent>& events);
  void Frame(TDirection direction, TTimePoint time, std::string bytes, std::vector<TMonitorEvent>& events);
  void CommandFrame(TMonitorEvent& event, std::vector<std::string> fields);
  void AnswerFrame(TMonitorEvent& event, const std::vector<std::string>& fields);
  void CloseExchange();
  bool Extended(std::uint8_t seq) const;
  TFrameCutter& Side(TDirection direction) { return direction == TDirection::HostToPrinter ? host_ : printer_; }

  TMonitorOptions options_;
  TCommandBook book_;
  TFrameCutter host_{platform::TFrameKind::Host};
  TFrameCutter printer_{platform::TFrameKind::Host};
  std::vector<TLinePiece> pieces_;
  std::optional<TExchange> exchange_;
  TStatisticsTable statistics_;
  std::vector<TObservedExchange> exchanges_;
};

}  // namespace quorvel::monitor
