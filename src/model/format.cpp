// SPDX-License-Identifier: MIT
#include "model/format.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace quorvel::model {
namespace {

// Negative widths become 0, so PadLeft adds nothing; widths above MaxPaddedWidth are capped, which
// bounds the padding's memory.
int ClampWidth(int width) { return std::clamp(width, 0, MaxPaddedWidth); }

// Pads on the left only and never cuts: "A3" at width 4 with '0' gives "00A3", while "12345" at
// width 4 stays "12345".
std::string PadLeft(std::string text, int width, char fill) {
  const auto wanted = static_cast<std::size_t>(ClampWidth(width));
  if (text.size() < wanted) text.insert(0, wanted - text.size(), fill);
  return text;
}

// Nine bytes hold the eight hex digits of any 32-bit value plus the terminator; there are no
// leading zeros, and 0 gives "0".
std::string UpperHex(std::uint32_t value) {
  char buffer[9];
  std::snprintf(buffer, sizeof buffer, "%X", static_cast<unsigned>(value));
  return buffer;
}

// At least two digits: 7 gives "07", and 123 keeps all three digits. The 16-byte buffer fits any
// int with its sign.
std::string TwoDigits(int value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d", value);
  return buffer;
}

std::string FourDigits(int value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d", value);
  return buffer;
}

// 255 with 4 digits gives "x'00FF'". A value with more hex digits than `digits` is written whole.
std::string EncloseHexValue(std::uint32_t value, int digits) {
  return "x'" + PadLeft(UpperHex(value), digits, '0') + "'";
}

// The parts of a date format code, in the order of its wire and display forms.
enum class TDatePart { Day, Month, Year };

struct TDateLayout {
  TDatePart Parts[3];
  bool FourDigitYear;
};

// Codes 1, 3, 5 and 7 use four-digit years. Code 0 and every code outside 1..7 give day, month,
// two-digit year. The order matches DateDisplayForm's table.
TDateLayout LayoutOf(int code) {
  using P = TDatePart;
  switch (code) {
    case 1: return {{P::Day, P::Month, P::Year}, true};
    case 2: return {{P::Month, P::Day, P::Year}, false};
    case 3: return {{P::Month, P::Day, P::Year}, true};
    case 4: return {{P::Year, P::Day, P::Month}, false};
    case 5: return {{P::Year, P::Day, P::Month}, true};
    case 6: return {{P::Year, P::Month, P::Day}, false};
    case 7: return {{P::Year, P::Month, P::Day}, true};
    default: return {{P::Day, P::Month, P::Year}, false};
  }
}

// The order in which ShowDate reads the three numbers of an input code:
// codes outside 0..7 read as year, month, day.
TDateLayout ReadingLayoutOf(int code) {
  // Reading an unknown code uses code 7's order. Only the part order is used here, because
  // ReadDate decides year windowing by each part's length.
  if (code < 0 || code > 7) return LayoutOf(7);
  return LayoutOf(code);
}

std::string DatePartText(const TDate& date, TDatePart part, bool fourDigitYear) {
  switch (part) {
    case TDatePart::Day: return TwoDigits(date.Day);
    case TDatePart::Month: return TwoDigits(date.Month);
    case TDatePart::Year: break;
  }
  // The double modulo keeps a two-digit year in 0..99 even for a negative year: 2024 gives "24",
  // and -1 gives "99".
  return fourDigitYear ? FourDigits(date.Year) : TwoDigits(((date.Year % 100) + 100) % 100);
}

// Date 2024-03-07 with code 6 and "/" gives "24/03/07"; FormatDate passes "" to get "240307".
std::string JoinDate(const TDate& date, int code, const char* separator) {
  const TDateLayout layout = LayoutOf(code);
  std::string out;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) out += separator;
    out += DatePartText(date, layout.Parts[i], layout.FourDigitYear);
  }
  return out;
}

// Gregorian rule: 1900 is not a leap year, 2000 is.
bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }


// A year of one or two digits, placed in the 100 years from currentYear - 50.
int WindowedYear(int twoDigitYear, int currentYear) {
  // With currentYear 2024 the window starts at 1974. Its century start 1900 plus 30 gives 1930,
  // which is below 1974 and becomes 2030; 80 gives 1980. The window covers 1974..2073.
  const int windowStart = currentYear - 50;
  int year = windowStart - ((windowStart % 100) + 100) % 100 + twoDigitYear;
  if (year < windowStart) year += 100;
  return year;
}

std::vector<std::string> SplitOnSlash(const std::string& text) {
  // Starts with one empty part, so "" yields one part and "a//b" three parts with an empty middle
  // one, which DateNumber refuses.
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == '/') parts.emplace_back();
    else parts.back() += c;
  }
  return parts;
}

// A date part: 1 to 4 decimal digits.
std::optional<int> DateNumber(const std::string& part) {
  // At most four digits, so the value stays within 9999 and cannot overflow.
  if (part.empty() || part.size() > 4) return std::nullopt;
  int value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string WithDateSeparators(const std::string& text, int inputCode) {
  // Codes 5 and 7 begin with a four-digit year, so the first cut is at 4; for the others it is at
  // 2. The last part takes the rest: "07032024" with code 1 gives "07/03/2024", and "20240307"
  // with code 7 gives "2024/03/07". Text that is too short leaves empty parts, which DateNumber
  // refuses.
  const std::size_t first = (inputCode == 5 || inputCode == 7) ? 4 : 2;
  const std::size_t second = first + 2;
  std::string out = text.substr(0, std::min(first, text.size()));
  out += '/';
  if (text.size() > first) out += text.substr(first, second - first);
  out += '/';
  if (text.size() > second) out += text.substr(second);
  return out;
}

std::optional<TDate> ReadDate(const std::string& separated, int inputCode, int currentYear) {
  const std::vector<std::string> parts = SplitOnSlash(separated);
  if (parts.size() != 3) return std::nullopt;
  const TDateLayout layout = ReadingLayoutOf(inputCode);
  TDate date;
  for (int i = 0; i < 3; ++i) {
    const std::optional<int> number = DateNumber(parts[i]);
    if (!number) return std::nullopt;
    switch (layout.Parts[i]) {
      case TDatePart::Day: date.Day = *number; break;
      case TDatePart::Month: date.Month = *number; break;
      case TDatePart::Year:
        // Only a one- or two-digit year is windowed; "024" reads as year 24 exactly.
        date.Year = parts[i].size() <= 2 ? WindowedYear(*number, currentYear) : *number;
        break;
    }
  }
  // Refuses combinations such as 31/04, or 29/02 in a year that is not a leap year.
  if (!IsValidDate(date)) return std::nullopt;
  return date;
}

}  // namespace

bool IsValidDate(const TDate& date) {
  static constexpr int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked before it indexes the table.
  if (date.Year < 1 || date.Year > 9999 || date.Month < 1 || date.Month > 12) return false;
  int days = kDaysInMonth[date.Month - 1];
  if (date.Month == 2 && IsLeapYear(date.Year)) days = 29;
  return date.Day >= 1 && date.Day <= days;
}

// The first ',' is the separator, else the first '.'. Trace "12.5" at width 8 with 2 decimals:
// digits "125", integer part "12", fraction "5" padded to "50", and the integer padded to 6 places
// gives "00001250".
std::string FormatCurrency(const std::string& text, int width, int decimals) {
  std::size_t separator = text.find(',');
  if (separator == std::string::npos) separator = text.find('.');
  const bool hasSeparator = separator != std::string::npos;
  std::string digits = text;
  if (hasSeparator) digits.erase(separator, 1);
  if (width == 0) return digits;

  width = ClampWidth(width);
  decimals = std::min(decimals, MaxPaddedWidth);
  std::string integerPart = hasSeparator ? digits.substr(0, separator) : digits;
  std::string fraction;
  // At most 100 characters after the separator are taken before the fraction is cut or padded to
  // `decimals`. With no decimals the fraction stays empty.
  if (hasSeparator && decimals > 0) fraction = digits.substr(separator, 100);
  const auto fractionWidth = static_cast<std::size_t>(std::max(decimals, 0));
  fraction.resize(fractionWidth, '0');

  const std::optional<std::int32_t> integerValue = ParseDecimalInt32(integerPart);
  // A zero integer part, or one ParseDecimalInt32 gives no value for, is dropped so only padding
  // zeros remain: "0,5" at width 4 with 2 decimals gives "00" + "50".
  if (!integerValue || *integerValue == 0) integerPart.clear();

  // When the decimals fill the whole width only fraction digits are sent: "1.234" at width 2 with
  // 3 decimals gives "23".
  if (decimals >= width) return fraction.substr(0, static_cast<std::size_t>(width));
  const auto integerWidth = static_cast<std::size_t>(width - std::max(decimals, 0));
  // An integer part that is too long loses its leading digits: "12345.6" at width 5 with 1 decimal
  // gives "2345" + "6".
  if (integerPart.size() > integerWidth) integerPart.erase(0, integerPart.size() - integerWidth);
  return PadLeft(integerPart, static_cast<int>(integerWidth), '0') + fraction;
}

std::string FormatDecimal(const std::string& text, int digits) {
  // The signed value is cast to 32-bit unsigned, so "-1" gives "x'FFFFFFFF'", and text without a
  // value gives 0.
  const auto value = static_cast<std::uint32_t>(ParseDecimalInt32(text).value_or(0));
  return EncloseHexValue(value, digits);
}

std::string FormatHexadecimal(const std::string& text) { return "x'" + text + "'"; }

std::string FormatBinary(const std::string& text, int digits) {
  std::uint32_t value = 0;
  for (char c : text) {
    // Any character other than a decimal digit adds 0. Unsigned arithmetic wraps modulo 2^32:
    // "101" gives 5, and with 2 digits "x'05'".
    const std::uint32_t digit = (c >= '0' && c <= '9') ? static_cast<std::uint32_t>(c - '0') : 0;
    value = value * 2 + digit;
  }
  return EncloseHexValue(value, digits);
}

std::string FormatDate(const TDate& date, int dateFormatCode) { return JoinDate(date, dateFormatCode, ""); }

std::string FormatTime(const TTimeOfDay& time) {
  return TwoDigits(time.Hour) + TwoDigits(time.Minute) + TwoDigits(time.Second);
}

// "A" with 7 gives "A007"; 1234 gives "A1234" unpadded.
std::string AppendRepeatNumber(const std::string& text, int n) {
  const std::string number = std::to_string(n);
  return text + (number.size() < 3 ? std::string(3 - number.size(), '0') : std::string()) + number;
}

// A state machine. Plain copies characters and holds an x or X. Held either starts an escape on an
// apostrophe or emits the letter and the character. Escape collects until the closing apostrophe.
// "x'414'" gets a leading 0 and yields bytes 04 41. "x''" yields nothing. "xx'41'" is copied as
// typed, because the second x is emitted in the Held state.
std::optional<std::string> ExpandHexEscapes(const std::string& text) {
  enum class TState { Plain, Held, Escape };
  TState state = TState::Plain;
  std::string out;
  out.reserve(text.size());
  char heldLetter = 0;
  std::string digits;
  for (char c : text) {
    switch (state) {
      case TState::Plain:
        if (c == 'x' || c == 'X') {
          heldLetter = c;
          state = TState::Held;
        } else {
          out += c;
        }
        break;
      case TState::Held:
        if (c == '\'') {
          digits.clear();
          state = TState::Escape;
        } else {
          out += heldLetter;
          out += c;
          state = TState::Plain;
        }
        break;
      case TState::Escape:
        if (c != '\'') {
          digits += c;
          break;
        }
        if (digits.size() % 2 != 0) digits.insert(0, 1, '0');
        for (std::size_t i = 0; i < digits.size(); i += 2) {
          const int high = HexDigitValue(digits[i]);
          const int low = HexDigitValue(digits[i + 1]);
          if (high < 0 || low < 0) return std::nullopt;
          out += static_cast<char>(high * 16 + low);
        }
        state = TState::Plain;
        break;
    }
  }
  // An escape still open at the end is restored as typed: the held letter, and if the escape had
  // begun, the apostrophe and its collected characters.
  if (state == TState::Held) out += heldLetter;
  if (state == TState::Escape) out += std::string(1, heldLetter) + "'" + digits;
  return out;
}

// Big-endian: bytes 01 02 give 258. The unsigned char cast keeps bytes of 0x80 and above from
// sign-extending into the high bits.
std::optional<std::uint32_t> IntegerOfBytes(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > MaxIntegerBytes) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : bytes) value = (value << 8) | static_cast<unsigned char>(c);
  return value;
}

std::uint32_t BytesToInteger(std::string_view bytes) { return IntegerOfBytes(bytes).value_or(0); }

std::string ShowCurrency(const std::string& text, int decimals) {
  // The size test uses the untrimmed text. After trimming spaces, "  1250" with 2 decimals gives
  // "12.50". The min stops underflow: "   5" with 2 decimals trims to "5" and gives ".5".
  if (decimals <= 0 || static_cast<std::size_t>(decimals) >= text.size()) return text;
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return text;
  std::string trimmed = text.substr(first, text.find_last_not_of(' ') - first + 1);
  const std::size_t point = trimmed.size() - std::min(trimmed.size(), static_cast<std::size_t>(decimals));
  trimmed.insert(point, 1, '.');
  return trimmed;
}

std::string ShowDecimal(const std::string& bytes) {
  // Four bytes FF give -1, while two bytes FF FF give 65535, because the upper bytes are zero.
  return std::to_string(static_cast<std::int32_t>(BytesToInteger(bytes)));
}

std::string ShowHexadecimal(const std::string& bytes) {
  // The width is one digit per byte, not two: bytes 00 0A give "0A", and 12 34 give "1234".
  return PadLeft(UpperHex(BytesToInteger(bytes)), static_cast<int>(std::min<std::size_t>(bytes.size(), MaxPaddedWidth)), '0');
}

std::string ShowBinary(const std::string& bytes) {
  const std::uint32_t value = BytesToInteger(bytes);
  const std::size_t bits = bytes.size() * 8;
  std::string out(bits, '0');
  // The bit < 32 test keeps the shift below the value's width. Past four bytes BytesToInteger
  // gives 0, so the text is all zeros at 8 digits per byte.
  for (std::size_t bit = 0; bit < bits && bit < 32; ++bit) {
    if ((value >> bit) & 1U) out[bits - 1 - bit] = '1';
  }
  return out;
}

std::optional<std::string> ShowValidDate(const std::string& text, int inputCode, int outputCode, int currentYear) {
  // Separators are inserted only when the text has no '/'; text that has one is split as it
  // stands.
  const std::string separated = text.find('/') == std::string::npos ? WithDateSeparators(text, inputCode) : text;
  const std::optional<TDate> date = ReadDate(separated, inputCode, currentYear);
  if (!date) return std::nullopt;
  return JoinDate(*date, outputCode, "/");
}

std::string ShowDate(const std::string& text, int inputCode, int outputCode, int currentYear) {
  return ShowValidDate(text, inputCode, outputCode, currentYear).value_or(text);
}

int CurrentYear() {
  // system_clock's day count is taken as a calendar date in UTC, not local time.
  const auto today = std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
  return static_cast<int>(today.year());
}

std::string ShowDate(const std::string& text, int inputCode, int outputCode) {
  return ShowDate(text, inputCode, outputCode, CurrentYear());
}

std::string ShowTime(const std::string& text) {
  // "0930" gives "09:30", "093015" gives "09:30:15", "9" gives "9:", and "12345" gives "12:34:5".
  if (text.empty() || text.find(':') != std::string::npos) return text;
  std::string out = text;
  if (out.size() < 5) {
    out.insert(std::min<std::size_t>(2, out.size()), 1, ':');
  } else {
    out.insert(4, 1, ':');
    out.insert(2, 1, ':');
  }
  return out;
}

std::optional<std::string> ShowValidTime(const std::string& text) {
  std::string shown = ShowTime(text);
  // Only lengths 5 and 8 can hold hh:mm or hh:mm:ss. The loop checks a ':' before each part after
  // the first, then the part's two digits against 23, 59, 59; "24:00" is refused.
  if (shown.size() != 5 && shown.size() != 8) return std::nullopt;
  const int limits[] = {23, 59, 59};
  for (std::size_t part = 0; part * 3 < shown.size(); ++part) {
    const std::size_t at = part * 3;
    if (part > 0 && shown[at - 1] != ':') return std::nullopt;
    const char high = shown[at], low = shown[at + 1];
    if (high < '0' || high > '9' || low < '0' || low > '9') return std::nullopt;
    if ((high - '0') * 10 + (low - '0') > limits[part]) return std::nullopt;
  }
  return shown;
}

std::string DateDisplayForm(int dateFormatCode) {
  static const char* const kForms[] = {"dd/mm/yy",   "dd/mm/yyyy", "mm/dd/yy",   "mm/dd/yyyy",
                                       "yy/dd/mm",   "yyyy/dd/mm", "yy/mm/dd",   "yyyy/mm/dd"};
  // Index 0..7 matches LayoutOf's codes; any other code shows code 0's form.
  if (dateFormatCode < 0 || dateFormatCode > 7) dateFormatCode = 0;
  return kForms[dateFormatCode];
}

}  // namespace quorvel::model
