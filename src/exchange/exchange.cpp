// SPDX-License-Identifier: MIT
#include "exchange/exchange.h"

#include <utility>

#include "dgi/fpauxcontrol.h"
#include "host/fiscalcontrol.h"

namespace quorvel::exchange {
namespace {

// ACK, NAK and the busy byte are recorded as one-byte frames for events the controls report
// without bytes.
constexpr char kAckByte = 0x06;
constexpr char kNakByte = 0x15;
constexpr char kBusyByte = 0x12;

// Fractional milliseconds, so sub-millisecond gaps between frames are kept.
double MsBetween(TExchangeClock::time_point from, TExchangeClock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

TExchange::TExchange(platform::TEventLoop& loop, host::TFPHostControl& host, std::vector<std::string> fields,
                     TExchangeOptions options)
    : loop_(loop), host_(&host), fields_(std::move(fields)), options_(options) {}

TExchange::TExchange(platform::TEventLoop& loop, dgi::TFPAuxControl& dgi, std::string data, TExchangeOptions options)
    : loop_(loop), dgi_(&dgi), data_(std::move(data)), options_(options) {}

TExchange::~TExchange() = default;

// Now() is this thread's clock, used for sentMs and for ends the exchange decides itself; frame
// times come from At().
double TExchange::Now() const { return MsBetween(options_.origin, TExchangeClock::now()); }

double TExchange::At() const {
  // Exactly one of host_ and dgi_ is non-null, set by whichever constructor was used.
  const platform::TEventStamp& stamp = host_ ? host_->EventStamp() : dgi_->EventStamp();
  return MsBetween(options_.origin, stamp.at);
}

// Events are taken until the exchange has ended: after a purge, what the worker still
// reports of it is not this exchange's any more.
bool TExchange::Mine() const {
  // Once ended, even events carrying this command's number are ignored, so nothing changes the
  // result after End.
  if (result_.end != TExchangeEnd::UnderWay) return false;
  return (host_ ? host_->EventStamp().command : dgi_->EventStamp().command) == command_;
}

void TExchange::Start(TEndHandler ended) {
  ended_ = std::move(ended);
  result_.timing.sentMs = Now();
  if (host_) {
    // Stops at the first refused field, whose index refusedField keeps: 2 when the third field is
    // refused.
    for (std::size_t i = 0; i < fields_.size() && !result_.refusedField; ++i)
      if (!host_->AddDataField(fields_[i])) result_.refusedField = i;  // a control byte under the compatible protocol
    if (result_.refusedField || !host_->SendCommand()) {
      result_.errorName = host::ErrorName(host_->LastError());
      host_->Purge();
      // A refusal sets the end directly without End(), so no wake is posted and ended_ is stored
      // but never called.
      result_.end = TExchangeEnd::Refused;
      result_.timing.endMs = Now();
      return;
    }
    // The command number read right after sending is what Mine() matches each event's stamp
    // against.
    command_ = host_->LastCommand();
  } else {
    if (!dgi_->SendData(data_)) {
      result_.errorName = dgi::ErrorName(dgi_->LastError());
      result_.end = TExchangeEnd::Refused;
      result_.timing.endMs = Now();
      return;
    }
    command_ = dgi_->LastCommand();
  }
  // The sink exists only after a successful send; End() posts to it so the end handler runs from
  // the loop, outside the control's event.
  wake_ = loop_.CreateSink([this](const platform::TNotification&) {
    if (!endPending_) return;
    endPending_ = false;
    subscriptions_.Clear();
    deadline_.reset();
    // Moving ended_ out first means a later post finds no handler; calling it last leaves nothing
    // of this object touched afterwards.
    if (auto handler = std::move(ended_)) handler(*this);  // may destroy the exchange: the last thing
  });
  if (options_.deadlineMs > 0) {
    deadline_ = loop_.CreateTimer([this] { GiveUp(TExchangeEnd::Deadline); });
    // deadlineMs becomes whole microseconds: 2500.5 ms gives 2500500 µs.
    deadline_->Start(TExchangeClock::now() +
                     std::chrono::microseconds(static_cast<long long>(options_.deadlineMs * 1000)));
  }
  Listen();
}

void TExchange::Cancel() { GiveUp(TExchangeEnd::Cancelled); }

void TExchange::GiveUp(TExchangeEnd end) {
  if (result_.end != TExchangeEnd::UnderWay) return;
  // The control is purged before End, so the command is stopped before its end is posted.
  if (host_) host_->Purge(); else dgi_->Purge();
  // An answer whose ACK was still to be written stays an answer.
  End(ackToWrite_ ? TExchangeEnd::Answered : end, Now());
}

void TExchange::End(TExchangeEnd end, double atMs) {
  // The first end wins; a later one, such as an error after the deadline, is ignored.
  if (result_.end != TExchangeEnd::UnderWay) return;
  ackToWrite_ = false;
  result_.end = end;
  result_.timing.endMs = atMs;
  endPending_ = true;
  // The sink ignores the message's contents; only its arrival matters.
  wake_->Post({0x400, 0, 0, 0});
}

void TExchange::Relay(TExchangeEvent::TKind kind, std::string bytes, bool final, std::size_t count) {
  // No event is built when no one is connected to OnEvent.
  if (!OnEvent.Empty()) OnEvent(TExchangeEvent{kind, std::move(bytes), final, count});
}

// The first kBusyTimesKept reports are kept with their times and frames, each told
// alone; past them, the reports are counted and told together.
void TExchange::Busy(std::size_t count) {
  TExchangeTiming& timing = result_.timing;
  // Example: with 998 times kept and count 5, two more are kept and told alone, then 3 are added
  // to busyCount and told in one event with count 3.
  while (count > 0 && timing.busyMs.size() < kBusyTimesKept) {
    ++timing.busyCount;
    timing.busyMs.push_back(At());
    Record(TFrameRecord::TDirection::Read, std::string(1, kBusyByte));
    Relay(TExchangeEvent::TKind::Busy);
    --count;
  }
  if (count == 0) return;
  timing.busyCount += count;
  Relay(TExchangeEvent::TKind::Busy, {}, false, count);
}

void TExchange::Record(TFrameRecord::TDirection direction, std::string bytes) {
  result_.frames.push_back({direction, At(), std::move(bytes)});
}

// A NAK for a bad answer is written as the command was: the last frame written counts.
void TExchange::Written(const std::string& bytes) {
  // An ACK we write is not the command, so writtenMs keeps the last non-ACK frame written.
  if (bytes != std::string(1, kAckByte)) result_.timing.writtenMs = At();
  Record(TFrameRecord::TDirection::Written, bytes);
  Relay(TExchangeEvent::TKind::Write, bytes);
}

void TExchange::Failed(TExchangeResult failure) {
  // end, timing and frames stay as they are; only the failure's details are copied in.
  result_.nak = failure.nak;
  result_.silent = failure.silent;
  result_.notWritten = failure.notWritten;
  result_.lineClosed = failure.lineClosed;
  result_.errorName = std::move(failure.errorName);
  result_.overlongBytes = failure.overlongBytes;
  result_.overlongGoesOn = failure.overlongGoesOn;
}

TExchangeResult FailureOf(const host::TFPHostControl& host) {
  TExchangeResult failure;
  failure.end = TExchangeEnd::Failed;
  const host::TErrorType error = host.LastError();
  // Each flag matches only its own error code, so a single error sets at most one of nak, silent
  // and notWritten.
  failure.nak = error == host::EFP_E_NackReceived;
  failure.silent = error == host::EFP_E_ReadTimeOut;
  failure.notWritten = error == host::EFP_E_WriteError;
  failure.lineClosed = host.LineClosed();
  failure.errorName = host::ErrorName(error);
  failure.overlongBytes = host.OverlongAnswerBytes();
  failure.overlongGoesOn = host.OverlongAnswerGoesOn();
  return failure;
}

TExchangeResult FailureOf(const dgi::TFPAuxControl& dgi) {
  TExchangeResult failure;
  failure.end = TExchangeEnd::Failed;
  const dgi::TFErrorType error = dgi.LastError();
  failure.nak = error == dgi::FEFP_E_NackReceived;
  failure.silent = error == dgi::FEFP_E_ReadTimeOut;
  failure.notWritten = error == dgi::FEFP_E_WriteError;
  // The overlong fields stay at their defaults (0 and false) for the DGI port.
  failure.lineClosed = dgi.LineClosed();
  failure.errorName = dgi::ErrorName(error);
  return failure;
}

TEndReason WhyEnded(const TExchangeResult& result) {
  switch (result.end) {
    case TExchangeEnd::UnderWay: return TEndReason::UnderWay;
    case TExchangeEnd::Answered: return TEndReason::Answered;
    case TExchangeEnd::Refused: return TEndReason::Refused;
    case TExchangeEnd::Deadline: return TEndReason::Deadline;
    case TExchangeEnd::Cancelled: return TEndReason::Cancelled;
    case TExchangeEnd::Failed: break;
  }
  // Only Failed falls through, to the failure's own reason.
  return WhyFailed(result);
}

TEndReason WhyFailed(const TExchangeResult& result) {
  // Order matters when several hold: a closed line wins over a NAK or silence reported with it.
  if (result.lineClosed) return TEndReason::LineClosed;
  if (result.nak) return TEndReason::Nak;
  if (result.overlongBytes > 0) return TEndReason::Overlong;
  if (result.silent) return TEndReason::Silent;
  if (result.notWritten) return TEndReason::NotWritten;
  return TEndReason::OtherError;
}

std::string EndReasonText(const TExchangeResult& result) { return ReasonText(WhyEnded(result), result); }

std::string ReasonText(TEndReason reason, const TExchangeResult& result) {
  switch (reason) {
    case TEndReason::UnderWay: return "the exchange is under way";
    case TEndReason::Answered: return "the printer answered";
    case TEndReason::LineClosed: return "the line was closed";
    case TEndReason::Nak: return "the printer refused the frame with NAK";
    // Only this case reads the overlong fields; OtherError and Refused read errorName.
    case TEndReason::Overlong: return host::OverlongAnswerText(result.overlongBytes, result.overlongGoesOn);
    case TEndReason::Silent: return "no answer from the printer";
    case TEndReason::NotWritten: return "the command could not be written in time";
    case TEndReason::OtherError: return "the exchange failed (" + result.errorName + ")";
    case TEndReason::Refused: return "the command was refused (" + result.errorName + ")";
    case TEndReason::Deadline: return "the deadline passed";
    case TEndReason::Cancelled: break;
  }
  // Cancelled returns after the switch, so every path returns a string.
  return "the exchange was cancelled";
}

void TExchange::HostAnswer() {
  const host::TFPHostControl& host = *host_;
  // The status words and the return code are narrowed to 16 bits.
  result_.printerWord = static_cast<std::uint16_t>(host.PrinterStatus());
  result_.fiscalWord = static_cast<std::uint16_t>(host.FiscalStatus());
  result_.returnCode = static_cast<std::uint16_t>(host.ReturnCode());
  // Extra fields are numbered from 1 up to ExtraFieldsCount and kept in that order.
  for (int n = 1; n <= host.ExtraFieldsCount(); ++n) result_.fields.push_back(host_->GetExtraField(n));
  result_.timing.answerMs = At();
  Relay(TExchangeEvent::TKind::Answer, {}, true);
  // A host final answer ends the exchange at once; its Answer event is relayed before End marks it
  // over.
  End(TExchangeEnd::Answered, At());
}

void TExchange::DgiAnswer(bool final) {
  result_.dgiAnswers.push_back({dgi_->Answer(), final});
  Relay(TExchangeEvent::TKind::Answer, dgi_->Answer(), final);
  // An intermediate DGI frame is only kept and relayed; it sets no answer time.
  if (!final) return;
  result_.timing.answerMs = At();
  ackToWrite_ = true;  // the end comes with our ACK for it
}

void TExchange::Listen() {
  using TDirection = TFrameRecord::TDirection;
  using TKind = TExchangeEvent::TKind;
  // Shared by both ports: ackMs keeps the first ACK only, while every ACK is recorded as a
  // one-byte frame.
  const auto ack = [this] {
    if (!result_.timing.ackMs) result_.timing.ackMs = At();
    Record(TDirection::Read, std::string(1, kAckByte));
    Relay(TKind::Ack);
  };
  const auto nack = [this] {
    Record(TDirection::Read, std::string(1, kNakByte));
    Relay(TKind::Nack);
  };
  const auto read = [this](const std::string& bytes) {
    Record(TDirection::Read, bytes);
    Relay(TKind::Read, bytes);
  };
  // Each handler checks Mine() first, so events of another command or after the end are dropped.
  if (host_) {
    host::TFPHostControl& host = *host_;
    subscriptions_ += host.OnWrite.Connect([this](host::TFPHostControl&, const std::string& bytes) {
      if (Mine()) Written(bytes);
    });
    subscriptions_ += host.OnRead.Connect([this, read](host::TFPHostControl&, const std::string& bytes) {
      if (Mine()) read(bytes);
    });
    subscriptions_ += host.OnAck.Connect([this, ack](host::TFPHostControl&) {
      if (Mine()) ack();
    });
    subscriptions_ += host.OnNack.Connect([this, nack](host::TFPHostControl&) {
      if (Mine()) nack();
    });
    subscriptions_ += host.OnIntermediateAnswer.Connect([this](host::TFPHostControl& sender) {
      // IntermediateAnswers() is taken as the number of busy reports this event tells.
      if (Mine()) Busy(sender.IntermediateAnswers());
    });
    subscriptions_ += host.OnFinalAnswer.Connect([this](host::TFPHostControl&) {
      if (Mine()) HostAnswer();
    });
    subscriptions_ += host.OnError.Connect([this](host::TFPHostControl& sender) {
      if (!Mine()) return;
      Failed(FailureOf(sender));
      Relay(TKind::Error);
      // The details are already in result_ when the Error event is relayed, while end is still
      // UnderWay.
      End(TExchangeEnd::Failed, At());
    });
    // A port closed under the exchange reports nothing more of it: it ends there.
    subscriptions_ += host.OnClose.Connect([this](host::TFPHostControl&) {
      // Unlike the other handlers, no command number is compared: any close while under way ends
      // this exchange.
      if (result_.end != TExchangeEnd::UnderWay) return;
      TExchangeResult closed;
      closed.lineClosed = true;
      closed.errorName = host::ErrorName(host::EFP_E_ComClose);
      Failed(std::move(closed));
      End(TExchangeEnd::Failed, At());
    });
    return;
  }
  dgi::TFPAuxControl& dgi = *dgi_;
  subscriptions_ += dgi.OnWrite.Connect([this](dgi::TFPAuxControl&, const std::string& bytes) {
    if (!Mine()) return;
    // ackOfAnswer is taken before Written, so the ACK is recorded and relayed before the exchange
    // ends as Answered.
    const bool ackOfAnswer = ackToWrite_ && bytes == std::string(1, kAckByte);
    Written(bytes);
    if (ackOfAnswer) End(TExchangeEnd::Answered, At());
  });
  subscriptions_ += dgi.OnRead.Connect([this, read](dgi::TFPAuxControl&, const std::string& bytes) {
    if (Mine()) read(bytes);
  });
  subscriptions_ += dgi.OnAck.Connect([this, ack](dgi::TFPAuxControl&) {
    if (!Mine()) return;
    ack();
    // A plain ACK from the DGI port is itself a complete answer, leaving dgiAnswers empty.
    End(TExchangeEnd::Answered, At());
  });
  subscriptions_ += dgi.OnNack.Connect([this, nack](dgi::TFPAuxControl&) {
    if (Mine()) nack();
  });
  subscriptions_ += dgi.OnAnswer.Connect([this](dgi::TFPAuxControl&, bool final) {
    if (Mine()) DgiAnswer(final);
  });
  subscriptions_ += dgi.OnError.Connect([this](dgi::TFPAuxControl& sender) {
    if (!Mine()) return;
    Failed(FailureOf(sender));
    Relay(TKind::Error);
    // After the final answer only our ACK for it failed: the answer stands.
    End(ackToWrite_ ? TExchangeEnd::Answered : TExchangeEnd::Failed, At());
  });
  subscriptions_ += dgi.OnClose.Connect([this](dgi::TFPAuxControl&) {
    if (result_.end != TExchangeEnd::UnderWay) return;
    TExchangeResult closed;
    closed.lineClosed = true;
    closed.errorName = dgi::ErrorName(dgi::FEFP_E_ComClose);
    Failed(std::move(closed));
    // A close after the final answer but before our ACK still counts as answered.
    End(ackToWrite_ ? TExchangeEnd::Answered : TExchangeEnd::Failed, At());
  });
}

}  // namespace quorvel::exchange
