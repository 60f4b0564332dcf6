// SPDX-License-Identifier: MIT
#pragma once
// TLineDecoder: what every monitor decoder shares, whatever the line's protocol. It
// cuts each direction into frames, control bytes and stray runs, pairs each command
// with what ends it (latency since the command's last byte), keeps per-command
// statistics and tells each named exchange, when it ends, to an exchange log. A
// protocol's decoder supplies only which bytes are control bytes and what a control
// byte or a frame means; the host line's is TMonitorDecoder, the fiscal line's
// TDgiMonitorDecoder. It never writes to the line. Qt-free.
#include <cstdint>
#include <map>
#include <memory>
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

// One named command with what ended it, as a plan step wants it.
struct TObservedExchange {
  std::uint64_t id = 0;  // as the exchange's events carry it
  const TKnownCommand* command = nullptr;
  TTimePoint time;        // of the command's last byte
  bool answered = false;  // its final answer (or, on the fiscal line, an ACK) came
  // A host-line command: its sequence number, the frame's fields as sent (escapes
  // removed), and its final answer as the answer page decodes it (decoded false when
  // the terminal file could not read it).
  int seq = -1;
  std::vector<std::string> fields;
  bool decoded = false;
  model::THostAnswer answer;
  // A fiscal-line command: its data as sent, whether the printer refused it and
  // nothing accepted it since, and the data of its answer frames in order (none when
  // an ACK was its answer).
  bool dgi = false;
  std::string data;
  bool nak = false;
  std::vector<std::string> frames;
};

// Hears each named exchange of a session as it ends (the next command, or Finish).
// The decoders of both lines may tell one log, each from its own thread.
class TExchangeLog {
 public:
  virtual ~TExchangeLog() = default;
  virtual void Ended(const TObservedExchange& exchange) = 0;
};

struct TMonitorOptions {
  const model::TIniMemory* file = nullptr;  // nullptr: frames shown by their fields in hex
  model::TGeneralSettings general;          // the file's [General] values
  // The protocol the host line's answers are decoded by; nullopt: the file's, and
  // without a file the sequence number's range (0x81 and above: extended).
  std::optional<bool> extended;
  TExchangeLog* exchangeLog = nullptr;  // hears every named exchange (for a plan); must outlive the decoder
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

class TLineDecoder {
 public:
  virtual ~TLineDecoder() = default;
  TLineDecoder(const TLineDecoder&) = delete;
  TLineDecoder& operator=(const TLineDecoder&) = delete;

  // Decodes one chunk that arrived at `time` in `direction` (HostToPrinter or
  // HostToFiscal for the application's side, the others for the printer's); appends
  // its events to `events` in byte order. A frame left open at the end of the chunk
  // is completed by later chunks of the same direction.
  void Feed(TDirection direction, TTimePoint time, std::string_view bytes, std::vector<TMonitorEvent>& events);
  // The side that sends in `direction` was closed: a frame it left open is dropped.
  void ResetDirection(TDirection direction);
  // Ends the session: an exchange still waiting for its answer counts as an error,
  // and a named one is told to the log.
  void Finish() { CloseExchange(); }

  // In the order each command was first seen.
  const std::vector<TCommandStatistics>& Statistics() const { return statistics_.All(); }

 protected:
  // `hostSide` and `printerSide`: the protocol's frame scanners, one for each direction.
  TLineDecoder(const TMonitorOptions& options, std::unique_ptr<platform::TFrameScanner> hostSide,
               std::unique_ptr<platform::TFrameScanner> printerSide);

  const TMonitorOptions& Options() const { return options_; }
  const TCommandBook& Book() const { return book_; }

  // Whether `b`, outside a frame, is a control byte of the side that sent it.
  virtual bool IsControl(bool fromHost, std::uint8_t b) const = 0;
  // The direction the events of a side carry.
  virtual TDirection Shown(bool fromHost) const = 0;
  // Fill in `event` (its direction, time and bytes set): a control byte, and a whole
  // frame whose kind is BadChecksum until the protocol says otherwise.
  virtual void ControlByte(TMonitorEvent& event, bool fromHost) = 0;
  virtual void Frame(TMonitorEvent& event, bool fromHost) = 0;

  // The exchange in progress; nullptr when none.
  TObservedExchange* Open() { return open_ ? &open_->exchange : nullptr; }
  // `event` sends a new command: ends the exchange in progress and opens one for
  // `command` (nullptr: unnamed), counted in the statistics under `name`.
  TObservedExchange& Begin(TMonitorEvent& event, const TKnownCommand* command, const std::string& name);
  // `event` sends the open exchange's command again (after a NAK, a retry).
  void Continue(TMonitorEvent& event);
  // The open exchange had an error (a NAK, a bad checksum); nothing when none is open.
  void Failed();
  // `event` ends the open exchange: its latency, counted in the statistics.
  void Answered(TMonitorEvent& event);

 private:
  struct TOpen {
    TObservedExchange exchange;
    std::size_t statistics = 0;  // index in statistics_
    bool failed = false;
  };

  TFrameCutter& Side(bool fromHost) { return fromHost ? host_ : printer_; }
  void CloseExchange();

  TMonitorOptions options_;
  TCommandBook book_;
  TFrameCutter host_;
  TFrameCutter printer_;
  std::vector<TLinePiece> pieces_;
  std::optional<TOpen> open_;
  std::uint64_t lastId_ = 0;
  TStatisticsTable statistics_;
};

}  // namespace quorvel::monitor
