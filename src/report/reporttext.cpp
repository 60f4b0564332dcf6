// SPDX-License-Identifier: MIT
#include "report/reporttext.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <set>

#include "model/textnumbers.h"

namespace quorvel::report {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// Decodes one UTF-8 sequence at `pos`; nullopt when it is not a valid, shortest one.
std::optional<char32_t> DecodeUtf8(std::string_view bytes, std::size_t& pos) {
  // The cast to unsigned char keeps bytes of 0x80 and above from turning negative where `char` is
  // signed, so the mask tests below see 0x80..0xFF.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return static_cast<char32_t>(bytes[pos++]);
  std::size_t length = 0;
  char32_t value = 0;
  char32_t least = 0;
  // The lead byte's high bits give the length, and `least` is the smallest code point that length
  // may carry; e.g. C0 80 decodes to 0, which is below 0x80 and so is rejected as overlong.
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1FU, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0FU, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07U, least = 0x10000;
  } else {
    return std::nullopt;
  }
  // A sequence cut off by the end of the buffer is invalid rather than read past the end.
  if (pos + length > bytes.size()) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    // Each byte after the lead must be a continuation byte (10xxxxxx); its six low bits are
    // shifted in.
    if ((byte(pos + i) & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (byte(pos + i) & 0x3FU);
  }
  // Rejects overlong forms, values above U+10FFFF, and the UTF-16 surrogate range, none of which
  // are valid UTF-8.
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  // `pos` moves only on success, so a caller that stops at nullopt still points at the bad lead
  // byte.
  pos += length;
  return value;
}

// True for the empty string; one bad sequence anywhere makes the whole buffer fail.
bool IsValidUtf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (!DecodeUtf8(bytes, pos)) return false;
  }
  return true;
}

// Tab is the one C0 control left as it is; e.g. a line feed (0x0A) becomes x'0A', which also keeps
// the text on one line.
bool NeedsEscape(char32_t c) {
  return (c < 0x20 && c != '\t') || (c >= 0x7F && c <= 0x9F) || c == 0xFFFE || c == 0xFFFF;
}

void AppendEscaped(std::string& out, char32_t c) {
  // For example ESC (0x1B) gives x'1B', and a Latin-1 C1 byte 0x85 gives x'85'.
  if (c <= 0xFF) {  // as the console lines and `send` spell a control byte
    out += "x'";
    out += kDigits[(c >> 4) & 0xF];
    out += kDigits[c & 0xF];
    out += '\'';
    return;
  }
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "\\u{%04X}", static_cast<unsigned>(c));
  out += buffer;
}

// Encodes by code point range; values come either from DecodeUtf8 or from a single byte, so none
// is a surrogate or above U+10FFFF; e.g. Latin-1 0xE9 gives C3 A9.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void AppendCharacter(std::string& out, char32_t c) {
  if (NeedsEscape(c)) {
    AppendEscaped(out, c);
  } else {
    AppendUtf8(out, c);
  }
}

}  // namespace

// Picks one reading for the whole buffer: if a single byte breaks UTF-8, every byte is taken as
// Latin-1, so valid multibyte sequences elsewhere in it are spelled byte by byte too.
std::string ReadableText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  if (IsValidUtf8(bytes)) {
    std::size_t pos = 0;
    while (pos < bytes.size()) AppendCharacter(out, *DecodeUtf8(bytes, pos));
  } else {
    // The unsigned char cast makes byte 0xE9 the code point U+00E9 instead of a negative value.
    for (const char byte : bytes) AppendCharacter(out, static_cast<unsigned char>(byte));
  }
  return out;
}

std::string HexText(std::string_view bytes) { return model::HexBytes(bytes); }

std::string SecondsText(double ms) {
  char buffer[32];
  // Anything not above zero, NaN included, is printed as "0.000"; e.g. 12 ms gives "0.012".
  std::snprintf(buffer, sizeof buffer, "%.3f", ms > 0 ? ms / 1000.0 : 0.0);
  return buffer;
}

std::string InlineSvg(std::string svg) {
  constexpr std::string_view kNamespace = " xmlns=\"http://www.w3.org/2000/svg\"";
  // Only the first occurrence is removed, together with its leading blank, so the tag keeps one
  // space before its next attribute.
  const std::size_t at = svg.find(kNamespace);
  if (at != std::string::npos) svg.erase(at, kNamespace.size());
  return svg;
}

std::string DurationText(double ms, char decimalPoint) {
  if (!(ms > 0)) ms = 0;  // NaN too
  // E.g. 850 ms gives "850.0 ms" and 12500 ms gives "12.50 s"; seconds get two decimals,
  // milliseconds one.
  const bool seconds = ms >= 10000;
  char buffer[512];  // the longest double in fixed notation fits
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, seconds ? ms / 1000.0 : ms,
                                     std::chars_format::fixed, seconds ? 2 : 1);
  // If to_chars fails, the number part is empty and only the unit is returned.
  std::string text(buffer, written.ec == std::errc() ? written.ptr : buffer);
  // to_chars always writes '.', which is swapped here for the caller's separator.
  std::replace(text.begin(), text.end(), '.', decimalPoint);
  return text + (seconds ? " s" : " ms");
}

std::string Filled(std::string_view text, const std::vector<std::string>& values) {
  std::string filled;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A single digit after '%' picks the value; e.g. "%10" inserts values[0] followed by a literal
    // "0".
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
      const auto index = static_cast<std::size_t>(text[i + 1] - '1');
      if (index < values.size()) {
        filled += values[index];
        // Skips the digit; values go into `filled`, not back into `text`, so they are never
        // scanned again.
        ++i;
        continue;
      }
    }
    filled += text[i];
  }
  return filled;
}

std::string WordText(std::uint16_t word) { return model::Hex4(word); }

std::string CssColor(std::uint32_t tcolor) {
  // Red sits in the lowest byte and the top byte is ignored; e.g. 0x00FF8000 gives "#0080FF".
  const unsigned red = tcolor & 0xFF;
  const unsigned green = (tcolor >> 8) & 0xFF;
  const unsigned blue = (tcolor >> 16) & 0xFF;
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", red, green, blue);
  return buffer;
}

std::string SuiteName(const plan::TSuiteResult& suite) {
  return suite.port.empty() ? suite.planName : suite.planName + " [" + suite.port + "]";
}

std::vector<std::string> UniqueStepNames(const plan::TSuiteResult& suite) {
  std::vector<std::string> names;
  names.reserve(suite.steps.size());
  std::set<std::string> seen;
  for (const plan::TStepResult& step : suite.steps) {
    std::string base = ReadableText(step.name);
    // An empty name becomes "step N", where N is the step's 1-based position in the suite.
    if (base.empty()) base = "step " + std::to_string(names.size() + 1);
    std::string name = base;
    // insert fails on a name already taken, so suffixes are tried in turn; e.g. "a", "a", "a"
    // become "a", "a (2)", "a (3)".
    for (int copy = 2; !seen.insert(name).second; ++copy) name = base + " (" + std::to_string(copy) + ")";
    names.push_back(std::move(name));
  }
  return names;
}

std::optional<double> AnswerTimeMs(const plan::TExchangeTiming& exchange) {
  if (!exchange.answerMs) return std::nullopt;
  const double ms = *exchange.answerMs - exchange.writtenMs;
  // A negative difference is reported as 0 ms.
  return ms > 0 ? ms : 0.0;
}

std::vector<std::string> FrameLines(const plan::TStepResult& step) {
  std::vector<std::string> lines;
  lines.reserve(step.frames.size());
  for (const plan::TFrameRecord& frame : step.frames) {
    char at[32];
    std::snprintf(at, sizeof at, "%.3f ms ", frame.atMs);
    const char* direction = frame.direction == plan::TFrameRecord::TDirection::Written ? "write " : "read ";
    lines.push_back(at + std::string(direction) + HexText(frame.bytes));
  }
  return lines;
}

std::string FlakyNote(const plan::TStepResult& step) {
  return "passed after " + std::to_string(step.attempts) + (step.attempts == 1 ? " attempt" : " attempts");
}

// Escaping runs after ReadableText, so the apostrophes of an x'HH' escape become &#39; as well.
std::string MarkupText(std::string_view bytes) {
  std::string out;
  const std::string readable = ReadableText(bytes);
  out.reserve(readable.size());
  for (const char c : readable) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace quorvel::report
