// SPDX-License-Identifier: MIT
#pragma once
// The host side of an answer exchange: the receive buffer and the byte parser that
// recognises ACK, NAK, DC2 and answer frames, verifies their checksums and answers
// them with ACK or NAK. It knows nothing of ports or threads, so it can be driven
// over any byte stream.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/hostframe.h"
#include "platform/trace.h"

namespace quorvel::host {

// What the parser needs from the worker: posting notifications and writing ACK/NAK.
class TAnswerLink {
 public:
  virtual ~TAnswerLink() = default;
  virtual void Notify(std::uint32_t code) = 0;
  // Writes one control byte (ACK or NAK) to the printer; true when it was written.
  virtual bool WriteControlByte(std::uint8_t byte) = 0;
};

class THostAnswerReceiver {
 public:
  static constexpr std::size_t kBufferSize = 8192;

  explicit THostAnswerReceiver(TAnswerLink& link, platform::TTraceSink* trace = nullptr);

  // A new exchange for the command frame whose sequence byte was `sentSequence`.
  void BeginCommand(std::uint8_t sentSequence);
  // Buffer positions, parser state and running checksum back to the start.
  void ResetInternalState();

  // Where the next read goes and how much room is left (0: the frame being parsed
  // has filled the buffer; the exchange cannot go on).
  std::uint8_t* WritePosition() { return buffer_.data() + writePos_; }
  // The buffer and how many bytes it holds of the frame being received (those before
  // WritePosition()).
  std::uint8_t* Buffer() { return buffer_.data(); }
  std::size_t Held() const { return writePos_; }
  std::size_t Room() const { return kBufferSize - writePos_; }

  // Parses the `count` bytes just read at WritePosition(). True: go on reading;
  // false: the final answer is complete.
  bool Received(std::size_t count);

  // After the final answer: the bytes from its STX to the end of what arrived with it,
  // its fields, and whether the ACK for it was written.
  std::string ReadFrame() const;
  const std::vector<std::string>& Fields() const { return reader_.Content().fields; }
  bool AckWritten() const { return ackWritten_; }
  // 0: an ACK or NAK may come; 1: outside a frame after it (or after a frame that
  // was not the answer); 2: inside a frame.
  int ParserState() const { return reader_.InFrame() ? 2 : awaitingAck_ ? 0 : 1; }

 private:
  enum TParseStep { kGoOn, kStopGoOn, kFinal };
  bool ParseInputFrame(std::size_t count);
  TParseStep ParseByte(std::uint8_t b);
  void ControlByte(std::uint8_t b);
  TParseStep VerifyFrame();
  void Notify(std::uint32_t code, const char* trace);

  TAnswerLink& link_;
  platform::TTraceSink* trace_;
  std::vector<std::uint8_t> buffer_;
  std::size_t writePos_ = 0;
  std::size_t parsePos_ = 0;
  std::size_t frameStart_ = 0;
  THostFrameReader reader_;
  bool awaitingAck_ = true;  // outside a frame, ACK and NAK are still taken
  std::uint8_t sentSequence_ = 0;
  bool ackWritten_ = false;
};

}  // namespace quorvel::host
