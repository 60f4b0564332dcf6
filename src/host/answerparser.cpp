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
  reader_.Reset();
  awaitingAck_ = true;
}

bool THostAnswerReceiver::Received(std::size_t count) {
  if (count > Room()) count = Room();
  writePos_ += count;
  if (!ParseInputFrame(count)) return false;
  // An intermediate frame accepted in this read leaves the parser outside a frame
  // unless the next frame began in the same read; that one is kept.
  if (!reader_.InFrame()) {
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

void THostAnswerReceiver::Notify(std::uint32_t code, const char* trace) {
  link_.Notify(code);
  QUORVEL_TRACE(trace_, trace);
}

THostAnswerReceiver::TParseStep THostAnswerReceiver::ParseByte(std::uint8_t b) {
  switch (reader_.Feed(b)) {
    case platform::TFrameScanner::TStep::Outside:
      ControlByte(b);
      return kGoOn;
    case platform::TFrameScanner::TStep::Start:
      frameStart_ = parsePos_ - 1;
      return kGoOn;
    case platform::TFrameScanner::TStep::Inside:
      return kGoOn;
    case platform::TFrameScanner::TStep::End:
      break;
  }
  return VerifyFrame();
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

THostAnswerReceiver::TParseStep THostAnswerReceiver::VerifyFrame() {
  const THostFrameContent& frame = reader_.Content();
  if (!frame.checksumOk) {
    if (link_.WriteControlByte(NAK)) Notify(WM_COMM_WRITE_NACK, "ParseInputFrame: WM_COMM_WRITE_NACK");
    awaitingAck_ = false;
    return kStopGoOn;
  }
  if (frame.seq == kIntermediateSequence) {
    awaitingAck_ = false;
    Notify(WM_COMM_INT_ANSWER, "ParseInputFrame: WM_COMM_INT_ANSWER");
    return kGoOn;
  }
  if (frame.seq == sentSequence_) {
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
