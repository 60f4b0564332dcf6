// SPDX-License-Identifier: MIT
#include "monitor/dgidecoder.h"

#include "dgi/fpauxcontrol.h"
#include "model/decodedanswer.h"

namespace quorvel::monitor {

TDgiMonitorDecoder::TDgiMonitorDecoder(const TMonitorOptions& options)
    : TLineDecoder(options, std::make_unique<dgi::TDgiFrameScanner>(), std::make_unique<dgi::TDgiFrameScanner>()) {}

bool TDgiMonitorDecoder::IsControl(bool fromHost, std::uint8_t b) const {
  // An ENQ from the printer is not a control byte, so it ends up in a stray run.
  return b == dgi::kAck || b == dgi::kNak || (b == dgi::kEnq && fromHost);
}

TDirection TDgiMonitorDecoder::Shown(bool fromHost) const {
  return fromHost ? TDirection::HostToFiscal : TDirection::FiscalToHost;
}

// Only the control bytes IsControl took for this direction come here.
void TDgiMonitorDecoder::ControlByte(TMonitorEvent& event, bool fromHost) {
  // A control piece is exactly one byte, so front() is that byte.
  const auto b = static_cast<std::uint8_t>(event.bytes.front());
  event.kind = b == dgi::kAck ? TEventKind::Ack : b == dgi::kNak ? TEventKind::Nak : TEventKind::Enq;
  TObservedExchange* open = Open();
  if (event.kind == TEventKind::Enq) {
    // A lone ENQ opens an exchange like a command, with the ENQ byte itself as its data.
    Command(event, event.bytes);
  } else if (event.kind == TEventKind::Nak && open) {
    // The printer refused the command, or the application an answer frame.
    Failed();
    // Only a printer NAK before any answer sets nak. A host NAK refuses an answer frame and just
    // marks the exchange failed.
    if (!fromHost && !open->answered) open->nak = true;
  } else if (event.kind == TEventKind::Ack && !fromHost && open && !open->answered) {
    // A host ACK only acknowledges an answer frame and changes nothing.
    Accepted(event);  // without answer data
  }
}

void TDgiMonitorDecoder::Frame(TMonitorEvent& event, bool fromHost) {
  // The event keeps the BadChecksum kind that Feed gave it.
  if (!dgi::FrameChecksumOk(event.bytes)) Failed();
  else if (fromHost) Command(event, dgi::AnswerData(event.bytes));
  else Answer(event, dgi::AnswerData(event.bytes));
}

void TDgiMonitorDecoder::Command(TMonitorEvent& event, std::string data) {
  const bool enq = event.kind == TEventKind::Enq;
  event.kind = enq ? TEventKind::Enq : TEventKind::Command;
  // Without a file the book is empty, so nothing is looked up.
  const TKnownCommand* known = Options().file ? Book().FindDgi(data) : nullptr;
  if (known) event.command = known->path;
  if (!enq) {
    event.data = DataText(data);
    // Without a file DataText returns the raw bytes, and this flag tells the display to show them
    // in hexadecimal.
    event.dataHex = Options().file == nullptr;
  }
  // The same command again (after a NAK, or a retry) continues its exchange.
  const TObservedExchange* open = Open();
  // Continue moves the exchange time to this sending, so latency is measured from the last retry.
  // Repeated lone ENQs match each other here too.
  if (open && !open->answered && open->data == data) return Continue(event);
  TObservedExchange& exchange =
      Begin(event, known, known ? known->path : enq ? "enq" : "data=" + model::Printable(data));
  exchange.dgi = true;
  exchange.data = std::move(data);
}

void TDgiMonitorDecoder::Answer(TMonitorEvent& event, const std::string& data) {
  const bool final = dgi::CheckFinalFrame(event.bytes);
  event.kind = final ? TEventKind::Final : TEventKind::Intermediate;
  // substr of data shorter than 4 bytes gives what there is.
  event.status = model::Printable(data.substr(0, 4));
  event.data = DataText(data);
  event.dataHex = Options().file == nullptr;
  TObservedExchange* open = Open();
  if (!open || open->answered) return;  // an answer to nothing seen: shown, not counted
  event.command = open->command ? open->command->path : "";
  // Intermediate and final frames are both kept, in order.
  open->frames.push_back(data);
  if (final) Accepted(event);
}

void TDgiMonitorDecoder::Accepted(TMonitorEvent& event) {
  Answered(event);
  // Answered leaves the exchange open, so Open() is still this one. Clearing nak does not clear
  // the failure mark, so an earlier NAK is still counted as an error when the exchange closes.
  Open()->nak = false;
}

std::string TDgiMonitorDecoder::DataText(const std::string& bytes) const {
  return Options().file ? model::Printable(bytes) : bytes;
}

}  // namespace quorvel::monitor
