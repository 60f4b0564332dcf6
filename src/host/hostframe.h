// SPDX-License-Identifier: MIT
#pragma once
// Host frames: where they begin and end, and what they hold, byte by byte (the answer
// parser) or a whole frame at once (the monitor): the sequence byte, the fields with
// the escapes removed, and whether the checksum is right. Also the fixed fields of a
// final answer by protocol.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/framescanner.h"

namespace quorvel::host {

// STX SEQ data ETX and four checksum characters; inside the data ESC + byte stands for
// the byte. Inside a frame every byte is data until its ETX, STX included; the SEQ byte
// is taken whatever it is. THostFrameReader reads frames through it, and a read ends
// outside frames (platform::EndsOutsideFrame): after a whole frame, its checksum
// right or not (its receiver answers a wrong one with NAK at once), or after ACK, NAK
// or DC2.
class THostFrameScanner final : public platform::TFrameScanner {
 public:
  // What the byte fed last is in its frame, after an Inside or End step.
  enum class TPart { Seq, Data, Escape, Escaped, Etx, Checksum };

  TStep Feed(std::uint8_t b) override;
  bool InFrame() const override { return state_ != TState::Outside; }
  void Reset() override { state_ = TState::Outside; }
  TPart Part() const { return part_; }

 private:
  enum class TState { Outside, Seq, Inside, Escaped, Checksum };
  static constexpr int kChecksumCharacters = 4;
  TState state_ = TState::Outside;
  TPart part_ = TPart::Seq;
  int checksumLeft_ = 0;
};

// Four checksum characters as a hexadecimal number; a text that is not hexadecimal
// counts as 0 (and then cannot match a frame, which sums to at least 5).
std::uint16_t ParseChecksumText(std::string_view text);

struct THostFrameContent {
  std::uint8_t seq = 0;
  std::vector<std::string> fields;  // escapes removed; a frame without data has one empty field
  bool checksumOk = false;
};

// Gathers the content of each frame the scanner finds in a byte stream: SEQ, fields
// separated by FS (ESC + byte stands for the byte) up to ETX, and the four checksum
// characters. A frame's content starts over at its STX; checksumOk is set at its end.
class THostFrameReader {
 public:
  platform::TFrameScanner::TStep Feed(std::uint8_t b);
  bool InFrame() const { return scanner_.InFrame(); }
  // Forgets an open frame; the content of the last one stays.
  void Reset() { scanner_.Reset(); }
  const THostFrameContent& Content() const { return content_; }

 private:
  THostFrameScanner scanner_;
  THostFrameContent content_;
  std::string field_;
  std::string checksumText_;
  std::uint16_t sum_ = 0;
};

// Reads `frame`: STX, SEQ, fields separated by FS (ESC + byte stands for the byte),
// ETX and four checksum characters, as the worker's parser reads an answer. A frame
// that is not of that shape (no STX first, its end not the last byte) gives
// checksumOk false and the fields read up to its ETX.
THostFrameContent ReadHostFrame(std::string_view frame);

// The fixed fields of a final answer, decoded by protocol, and the extra fields that
// follow them (see TFPHostControl's answer decoding).
struct TAnswerWords {
  std::uint16_t printer = 0;
  std::uint16_t fiscal = 0;
  std::uint16_t returnCode = 0;
  std::vector<std::string> extra;
};
TAnswerWords DecodeAnswerWords(bool extended, const std::vector<std::string>& fields);

}  // namespace quorvel::host
