// SPDX-License-Identifier: MIT
#include "monitor/monitordecoder.h"

#include "host/hostframe.h"
#include "host/notifications.h"
#include "model/commandform.h"

namespace quorvel::monitor {

TMonitorDecoder::TMonitorDecoder(const TMonitorOptions& options)
    : TLineDecoder(options, std::make_unique<host::THostFrameScanner>(), std::make_unique<host::THostFrameScanner>()) {}

bool TMonitorDecoder::IsControl(bool fromHost, std::uint8_t b) const {
  return b == host::ACK || b == host::NAK || (b == host::DC2 && !fromHost);
}

TDirection TMonitorDecoder::Shown(bool fromHost) const {
  return fromHost ? TDirection::HostToPrinter : TDirection::PrinterToHost;
}

// Only the control bytes IsControl took for this direction come here.
void TMonitorDecoder::ControlByte(TMonitorEvent& event, bool) {
  const auto b = static_cast<std::uint8_t>(event.bytes.front());
  event.kind = b == host::ACK ? TEventKind::Ack : b == host::NAK ? TEventKind::Nak : TEventKind::Busy;
  // The printer refused the command, or the application refused the answer.
  if (event.kind == TEventKind::Nak) Failed();
}

void TMonitorDecoder::Frame(TMonitorEvent& event, bool fromHost) {
  host::THostFrameContent content = host::ReadHostFrame(event.bytes);
  event.seq = content.seq;
  if (!content.checksumOk) {
    if (!fromHost) Failed();
  } else if (fromHost) {
    CommandFrame(event, std::move(content.fields));
  } else if (content.seq == host::kIntermediateSequence) {
    event.kind = TEventKind::Intermediate;
  } else {
    AnswerFrame(event, content.fields);
  }
}

void TMonitorDecoder::CommandFrame(TMonitorEvent& event, std::vector<std::string> fields) {
  event.kind = TEventKind::Command;
  const model::TIniMemory* file = Options().file;
  const TKnownCommand* known = file ? Book().Find(fields.front()) : nullptr;
  if (known) event.command = known->path;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    TShownField shown;
    shown.label = std::to_string(i + 1);
    if (known && i < known->definition.Fields.size())
      shown.label = model::CaptionText(known->definition.Fields[i].Caption);
    shown.hex = file == nullptr;
    shown.value = shown.hex ? fields[i] : model::Printable(fields[i]);
    // As the command's form shows it, by the field's type.
    if (known && i < known->definition.Fields.size()) {
      if (auto text = model::FormTextOf(*file, known->section, known->definition.Fields[i], i, fields[i],
                                        Options().general))
        shown.value = model::Printable(*text);
    }
    event.fields.push_back(std::move(shown));
  }
  // The same frame again (after a NAK, or a retry) continues its exchange.
  const TObservedExchange* open = Open();
  if (open && !open->answered && open->seq == event.seq && open->fields == fields) return Continue(event);
  TObservedExchange& exchange = Begin(event, known, known ? known->path : "field 1=" + model::Printable(fields.front()));
  exchange.seq = event.seq;
  exchange.fields = std::move(fields);
}

void TMonitorDecoder::AnswerFrame(TMonitorEvent& event, const std::vector<std::string>& fields) {
  event.kind = TEventKind::Final;
  const host::TAnswerWords words = host::DecodeAnswerWords(Extended(static_cast<std::uint8_t>(event.seq)), fields);
  event.printer = words.printer;
  event.fiscal = words.fiscal;
  event.returnCode = words.returnCode;
  // Only the first answer to the command in progress is its answer; a repetition, or
  // an answer to an earlier command, is shown without a latency.
  TObservedExchange* open = Open();
  const bool answers = open && open->seq == event.seq && !open->answered;
  const TKnownCommand* known = answers ? open->command : nullptr;
  std::optional<model::THostAnswer> decoded;
  if (known) {
    try {
      decoded = model::DecodeHostAnswer(*Options().file, known->section, Options().general, words.fiscal,
                                        words.printer, words.returnCode, words.extra);
      event.command = known->path;
      event.answerLines = decoded->lines;
    } catch (const std::exception&) {
      // A record the window could not read: the fields are shown as they came.
    }
  }
  if (!decoded) {
    const bool hex = Options().file == nullptr;
    for (std::size_t i = 0; i < words.extra.size(); ++i)
      event.fields.push_back({std::to_string(i + 1), hex ? words.extra[i] : model::Printable(words.extra[i]), hex});
  }
  if (!answers) return;
  Answered(event);
  if (decoded && Options().exchangeLog) {
    open->decoded = true;
    open->answer = std::move(*decoded);
  }
}

bool TMonitorDecoder::Extended(std::uint8_t seq) const {
  if (Options().extended) return *Options().extended;
  if (Options().file) return model::IsExtendedProtocol(Options().general.Protocol);
  return seq >= 0x81;
}

}  // namespace quorvel::monitor
