// SPDX-License-Identifier: MIT
#include "host/hostframe.h"

#include "host/fiscalcontrol.h"
#include "host/notifications.h"

namespace quorvel::host {

platform::TFrameScanner::TStep THostFrameScanner::Feed(std::uint8_t b) {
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
      if (--checksumLeft_ > 0) return TStep::Inside;
      state_ = TState::Outside;
      return TStep::End;
  }
  return TStep::Outside;
}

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

THostFrameContent ReadHostFrame(std::string_view frame) {
  THostFrameContent content;
  if (frame.size() < 7 || static_cast<std::uint8_t>(frame[0]) != STX) return content;
  const std::size_t etx = frame.size() - 5;
  content.seq = static_cast<std::uint8_t>(frame[1]);
  std::uint16_t sum = static_cast<std::uint16_t>(STX + content.seq);
  std::string field;
  bool escaped = false;
  bool ended = false;
  for (std::size_t i = 2; i <= etx && !ended; ++i) {
    const auto b = static_cast<std::uint8_t>(frame[i]);
    sum = static_cast<std::uint16_t>(sum + b);
    if (escaped) {
      field.push_back(static_cast<char>(b));
      escaped = false;
    } else if (b == ESC) {
      escaped = true;
    } else if (b == FS) {
      content.fields.push_back(std::move(field));
      field.clear();
    } else if (b == ETX) {
      ended = true;
    } else {
      field.push_back(static_cast<char>(b));
    }
  }
  content.fields.push_back(std::move(field));
  // The ETX must be the byte before the four checksum characters, not one inside.
  content.checksumOk =
      ended && static_cast<std::uint8_t>(frame[etx]) == ETX && ParseChecksumText(frame.substr(etx + 1)) == sum;
  return content;
}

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
