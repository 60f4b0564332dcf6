// SPDX-License-Identifier: MIT
#include "host/answerparser.h"

#include <cstring>

#include "host/hostframe.h"
#include "host/notifications.h"

namespace quorvel::host {

THostAnswerReceiver::THostAnswerReceiver(TAnswerLink& link, platform::TTraceSink* trace)
    : link_(link), trace_(trace), buffer_(kBufferSize) {}

void THostAnswerReceiver::BeginCommand(std::uint8_t sentSequence) {
  ResetInternalState();
  sentSequence_ = sentSequence;
  ackWritten_ = false;
}

void THostAnswerReceiver::ResetInternalState() {
  writePos_ = parsePos_ = frameStart_ = 0;
  checksum_ = 0;
  answerSequence_ = 0;
  scanner_.Reset();
  awaitingAck_ = true;
  field_.clear();
  checksumText_.clear();
}

bool THostAnswerReceiver::Received(std::size_t count) {
  if (count > Room()) count = Room();
  writePos_ += count;
  if (!ParseInputFrame(count)) return false;
  // An intermediate frame accepted in this read leaves the parser outside a frame
  // unless the next frame began in the same read; that one is kept.
  if (!scanner_.InFrame()) {
    // Outside a frame: what was parsed is of no further use.
    writePos_ = parsePos_ = frameStart_ = 0;
  } else if (frameStart_ > 0) {
    // Inside a frame: keep only the frame, so that the whole buffer is there for it.
    std::memmove(buffer_.data(), buffer_.data() + frameStart_, writePos_ - frameStart_);
    writePos_ -= frameStart_;
    parsePos_ -= frameStart_;
    frameStart_ = 0;
  }
  return true;
}

std::string THostAnswerReceiver::ReadFrame() const {
  if (frameStart_ > writePos_) return {};
  return std::string(reinterpret_cast<const char*>(buffer_.data()) + frameStart_, writePos_ - frameStart_);
}

bool THostAnswerReceiver::ParseInputFrame(std::size_t count) {
  const std::size_t end = parsePos_ + count;
  while (parsePos_ < end) {
    const TParseStep step = ParseByte(buffer_[parsePos_++]);
    if (step == kStopGoOn) {
      parsePos_ = end;  // the rest of this read is not parsed
      return true;
    }
    if (step == kFinal) {
      parsePos_ = end;
      return false;
    }
  }
  return true;
}

void THostAnswerReceiver::FrameStart() {
  checksum_ = STX;
  fields_.clear();
  field_.clear();
  checksumText_.clear();
  frameStart_ = parsePos_ - 1;
}

void THostAnswerReceiver::Notify(std::uint32_t code, const char* trace) {
  link_.Notify(code);
  QUORVEL_TRACE(trace_, trace);
}

THostAnswerReceiver::TParseStep THostAnswerReceiver::ParseByte(std::uint8_t b) {
  using TStep = platform::TFrameScanner::TStep;
  using TPart = THostFrameScanner::TPart;
  switch (scanner_.Feed(b)) {
    case TStep::Outside:
      ControlByte(b);
      return kGoOn;
    case TStep::Start:
      FrameStart();
      return kGoOn;
    case TStep::Inside:
    case TStep::End:
      break;
  }
  switch (scanner_.Part()) {
    case TPart::Checksum:  // the last one ends the frame
      checksumText_.push_back(static_cast<char>(b));
      return scanner_.InFrame() ? kGoOn : VerifyFrame();
    case TPart::Seq:
      answerSequence_ = b;
      break;
    case TPart::Data:
      if (b == FS) EndField();
      else field_.push_back(static_cast<char>(b));
      break;
    case TPart::Escaped:
      field_.push_back(static_cast<char>(b));
      break;
    case TPart::Etx:
      EndField();
      break;
    default:  // the ESC itself
      break;
  }
  checksum_ = static_cast<std::uint16_t>(checksum_ + b);
  return kGoOn;
}

void THostAnswerReceiver::ControlByte(std::uint8_t b) {
  if (b == DC2) {
    Notify(WM_COMM_INT_ANSWER, "ParseInputFrame: WM_COMM_INT_ANSWER");
  } else if (awaitingAck_ && b == ACK) {
    Notify(WM_COMM_ACK, "ParseInputFrame: WM_COMM_ACK");
    awaitingAck_ = false;
  } else if (awaitingAck_ && b == NAK) {
    Notify(WM_COMM_NACK, "ParseInputFrame: WM_COMM_NACK");
  }
}

void THostAnswerReceiver::EndField() {
  fields_.push_back(std::move(field_));
  field_.clear();
}

THostAnswerReceiver::TParseStep THostAnswerReceiver::VerifyFrame() {
  if (ParseChecksumText(checksumText_) != checksum_) {
    if (link_.WriteControlByte(NAK)) Notify(WM_COMM_WRITE_NACK, "ParseInputFrame: WM_COMM_WRITE_NACK");
    awaitingAck_ = false;
    return kStopGoOn;
  }
  if (answerSequence_ == kIntermediateSequence) {
    awaitingAck_ = false;
    Notify(WM_COMM_INT_ANSWER, "ParseInputFrame: WM_COMM_INT_ANSWER");
    return kGoOn;
  }
  if (answerSequence_ == sentSequence_) {
    ackWritten_ = link_.WriteControlByte(ACK);
    awaitingAck_ = true;
    return kFinal;
  }
  // An answer to an earlier command: acknowledged and dropped.
  link_.WriteControlByte(ACK);
  awaitingAck_ = true;
  return kGoOn;
}

}  // namespace quorvel::host
