// SPDX-License-Identifier: MIT
#include "host/hostframe.h"

#include "host/fiscalcontrol.h"
#include "host/notifications.h"

namespace quorvel::host {

using TStep = platform::TFrameScanner::TStep;

// Each byte moves a small state machine. Outside a frame every byte but STX is skipped. The byte
// after STX is the SEQ whatever it is. Inside, ESC makes the next byte plain data even when it is
// ETX. ETX starts a count of four checksum bytes. For STX 20 'A' ETX '0' '0' '6' '6' the steps are
// Start, then Inside six times, then End on the last '6'.
TStep THostFrameScanner::Feed(std::uint8_t b) {
  switch (state_) {
    case TState::Outside:
      if (b != STX) return TStep::Outside;
      state_ = TState::Seq;
      return TStep::Start;
    case TState::Seq:
      part_ = TPart::Seq;
      state_ = TState::Inside;
      return TStep::Inside;
    case TState::Inside:
      // part_ is set before state_ changes, so Part() tells the caller what the byte just fed was,
      // not what the next one will be.
      part_ = b == ESC ? TPart::Escape : b == ETX ? TPart::Etx : TPart::Data;
      if (b == ESC) {
        state_ = TState::Escaped;
      } else if (b == ETX) {
        state_ = TState::Checksum;
        checksumLeft_ = kChecksumCharacters;
      }
      return TStep::Inside;
    case TState::Escaped:
      part_ = TPart::Escaped;
      state_ = TState::Inside;
      return TStep::Inside;
    case TState::Checksum:
      part_ = TPart::Checksum;
      // The count starts at 4, so only the fourth checksum byte brings it to 0 and returns End.
      if (--checksumLeft_ > 0) return TStep::Inside;
      state_ = TState::Outside;
      return TStep::End;
  }
  return TStep::Outside;
}

// Reads any number of hexadecimal digits in either case: "00B0" gives 176. An empty text gives 0.
// A longer text keeps only the low 16 bits after the cast.
std::uint16_t ParseChecksumText(std::string_view text) {
  unsigned value = 0;
  for (const char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    else return 0;
    value = value * 16 + digit;
  }
  return static_cast<std::uint16_t>(value);
}

// Uses the scanner for framing and builds the content of the frame byte by byte from Part().
TStep THostFrameReader::Feed(std::uint8_t b) {
  using TPart = THostFrameScanner::TPart;
  const TStep step = scanner_.Feed(b);
  if (step == TStep::Outside) return step;
  if (step == TStep::Start) {
    content_.fields.clear();  // keeps its room for the next frame
    content_.checksumOk = false;
    field_.clear();
    checksumText_.clear();
    // The STX byte counts in the sum, but its Feed returns before the addition at the bottom, so
    // the sum starts from it here.
    sum_ = STX;
    return step;
  }
  switch (scanner_.Part()) {
    case TPart::Checksum:  // not summed; the last one ends the frame
      checksumText_.push_back(static_cast<char>(b));
      // The comparison waits for End, when all four characters are collected.
      if (step == TStep::End) content_.checksumOk = ParseChecksumText(checksumText_) == sum_;
      return step;
    case TPart::Seq:
      content_.seq = b;
      break;
    case TPart::Data:
    case TPart::Escaped:
      // Only a plain FS splits fields. An FS that follows ESC reaches here as Escaped and is
      // stored in the field.
      if (b == FS && scanner_.Part() == TPart::Data) {
        content_.fields.push_back(std::move(field_));
        field_.clear();
      } else {
        field_.push_back(static_cast<char>(b));
      }
      break;
    case TPart::Etx:
      // ETX closes the last field, which is how a frame with no data still yields one empty field.
      content_.fields.push_back(std::move(field_));
      field_.clear();
      break;
    // The ESC byte itself is not stored, but it still falls through to the sum below.
    case TPart::Escape:
      break;
  }
  // The sum covers SEQ, data, ESC and ETX and wraps at 65536. For STX, 0x20, 'A' (0x41), ETX
  // (0x03) it is 0x66, so the frame must end in "0066".
  sum_ = static_cast<std::uint16_t>(sum_ + b);
  return step;
}

THostFrameContent ReadHostFrame(std::string_view frame) {
  if (frame.empty() || static_cast<std::uint8_t>(frame[0]) != STX) return {};
  THostFrameReader reader;
  std::size_t read = 0;
  // Stops at End or when the bytes run out. `read` counts the bytes consumed.
  while (read < frame.size() && reader.Feed(static_cast<std::uint8_t>(frame[read++])) != TStep::End) {
  }
  THostFrameContent content = reader.Content();
  // The checksum counts as right only if the frame closed and did so on its last byte. A cut-off
  // frame or trailing bytes make it false.
  content.checksumOk = content.checksumOk && !reader.InFrame() && read == frame.size();
  return content;
}

// Extended answers take words from fields 0, 1 and 3 and pass over 2 and 4. Compatible answers
// take fields 1 and 2 and pass over 0. A missing field leaves its word 0. Example: a compatible
// answer of 5 fields gives extra = fields 3 and 4.
TAnswerWords DecodeAnswerWords(bool extended, const std::vector<std::string>& fields) {
  const std::size_t n = fields.size();
  TAnswerWords words;
  std::size_t fixed;
  if (extended) {
    if (n >= 1) words.printer = TFPHostControl::FormatExtenFixedField(fields[0]);
    if (n >= 2) words.fiscal = TFPHostControl::FormatExtenFixedField(fields[1]);
    if (n >= 4) words.returnCode = TFPHostControl::FormatExtenFixedField(fields[3]);
    fixed = 5;
  } else {
    if (n >= 2) words.printer = TFPHostControl::FormatCompatibleStatusField(fields[1]);
    if (n >= 3) words.fiscal = TFPHostControl::FormatCompatibleStatusField(fields[2]);
    fixed = 3;
  }
  if (n > fixed) words.extra.assign(fields.begin() + static_cast<std::ptrdiff_t>(fixed), fields.end());
  return words;
}

}  // namespace quorvel::host
