// SPDX-License-Identifier: MIT
#include "model/answerdecode.h"

#include <algorithm>
#include <cstdio>

#include "model/format.h"
#include "model/inputfilter.h"
#include "model/sendtext.h"

namespace quorvel::model {
namespace {

// Under the extended protocol the answer starts with: reserved, return code, reserved.
constexpr int kExtendedPrefixRows = 3;

}  // namespace

// Gives the largest panel number, capped at kMaxAnswerPanels. Panels 3, 7 and 2 give 7. An empty
// table, or one with only panels below 1, gives 0.
int PanelCountOf(const TFixedAnswerTable& table) {
  int largest = 0;
  for (const TFixedAnswer& record : table.Records) largest = std::max(largest, record.Panel);
  return std::min(largest, kMaxAnswerPanels);
}

std::vector<TPanelText> DecodeStatusWord(const TFixedAnswerTable& table, std::uint16_t word) {
  std::vector<TPanelText> panels(static_cast<std::size_t>(PanelCountOf(table)));
  for (const TFixedAnswer& record : table.Records) {
    // Skips panel 0, negative panels and panels above the cap, which would fall outside the
    // vector.
    if (record.Panel < 1 || record.Panel > static_cast<int>(panels.size())) continue;
    // A record matches when the masked bits equal Result. Mask 0600 with Result 0200 matches word
    // 0A00, since 0A00 & 0600 = 0200.
    if ((word & record.Mask) != record.Result) continue;
    // A later matching record overwrites an earlier one for the same panel.
    panels[static_cast<std::size_t>(record.Panel - 1)] = {true, record.Text, record.Color};
  }
  return panels;
}

std::string StatusCaption(const std::string& caption, std::uint16_t word) { return caption + Hex4(word); }

namespace {

// Whether a text holds only characters of the type, blanks at both ends left aside,
// and, for a number, one minus sign before its digits.
bool HoldsOnly(TFldType type, const std::string& value, bool signed_) {
  // A text that is empty or holds only blanks counts as fitting.
  const std::size_t first = value.find_first_not_of(' ');
  if (first == std::string::npos) return true;
  std::string_view text(value);
  // Cuts off the blanks at both ends.
  text = text.substr(first, value.find_last_not_of(' ') - first + 1);
  // The size test keeps a lone "-" as it is, so TextFits judges it as text.
  if (signed_ && text.size() > 1 && text.front() == '-') text.remove_prefix(1);
  return TextFits(type, text);
}

// The reason shown for a number that cannot be read from its bytes, such as "6 bytes, a number is
// read from 1 to 4".
std::string NumberBytes(const std::string& value) {
  return std::to_string(value.size()) + " bytes, a number is read from 1 to " + std::to_string(MaxIntegerBytes);
}

}  // namespace

TShownValue ShowAnswerValueAs(const TAnswerField& field, const std::string& value, const TAnswerContext& context) {
  const auto as = [&value](std::string text, bool fits, const char* why) {
    // An empty value never carries a reason, whatever the check said.
    return TShownValue{std::move(text), fits || value.empty() ? std::string() : std::string(why)};
  };
  switch (field.Type) {
    case kTextAlpha: {
      std::string letters = value;
      // Blanks are dropped only for the check. The shown text keeps them.
      std::erase(letters, ' ');  // words between blanks are letters still
      return as(value, TextFits(ftdAlpha, letters), "not letters");
    }
    case kTextCurrency:
      return as(ShowCurrency(value, field.Decimals), HoldsOnly(ftdCurrency, value, true), "not an amount");
    case kTextNumeric: return as(value, HoldsOnly(ftdNumerical, value, true), "not digits");
    case kTextDecimal:
      // Decimal, hexadecimal and binary values are read from their bytes. The reason names the
      // byte count rather than the type.
      return {ShowDecimal(value), IntegerOfBytes(value) || value.empty() ? std::string() : NumberBytes(value)};
    case kTextHexa:
      return {ShowHexadecimal(value), IntegerOfBytes(value) || value.empty() ? std::string() : NumberBytes(value)};
    case kTextBinary:
      return {ShowBinary(value), IntegerOfBytes(value) || value.empty() ? std::string() : NumberBytes(value)};
    case kTextBoolean:
      // A boolean must be exactly one character that TextFits accepts.
      return as(value, value.size() == 1 && TextFits(ftdBool, value), "not one of S, N, Y");
    case kTextDate: {
      // A year of 0 in the context means the clock's year, used for two-digit years.
      const int year = context.currentYear != 0 ? context.currentYear : CurrentYear();
      const auto date = ShowValidDate(value, context.inputDateFormat, context.outputDateFormat, year);
      // A value that is not a date is shown as it came.
      return as(date.value_or(value), date.has_value(), "not a date");
    }
    case kTextTime: {
      const auto time = ShowValidTime(value);
      // A value that is not a valid time is still passed through ShowTime for display.
      return as(time.value_or(ShowTime(value)), time.has_value(), "not a time of day");
    }
    // Any other type is shown unchanged and never carries a reason.
    default: return {value, ""};
  }
}

std::string ShowAnswerValue(const TAnswerField& field, const std::string& value, const TAnswerContext& context) {
  return ShowAnswerValueAs(field, value, context).text;
}

std::string ReturnCodeText(std::uint16_t code, const std::string& description) {
  std::string text = std::to_string(code) + " (" + Hex4(code) + ")";
  if (!description.empty()) text += " " + description;
  return text;
}

std::vector<TAnswerRow> BuildAnswerRows(const std::vector<std::string>& values,
                                        const std::vector<TAnswerField>& fields,
                                        const TAnswerContext& context) {
  using TKind = TAnswerRow::TKind;
  std::vector<TAnswerRow> rows;
  // The three extended prefix rows count against kMaxAnswerRows, which leaves room for 67 values
  // instead of 70.
  const int prefix = context.extended ? kExtendedPrefixRows : 0;
  if (context.extended) {
    // One reserved row is pushed twice, before and after the return code. Its visibility follows
    // showReserved.
    const TAnswerRow reserved{TKind::Reserved, context.showReserved, "Reserved", "", "", false, ""};
    rows.push_back(reserved);
    rows.push_back({TKind::ReturnCode, true, "Return code", std::to_string(context.returnCode),
                    "(" + Hex4(context.returnCode) + ") " + context.returnCodeDescription, false, ""});
    rows.push_back(reserved);
  }
  const std::size_t room = static_cast<std::size_t>(kMaxAnswerRows - prefix);
  const std::size_t shown = std::min(values.size(), room);
  for (std::size_t j = 0; j < shown; ++j) {
    const std::string& value = values[j];
    // A value beyond the answer field records still gets a row, shown raw with a maroon caption.
    if (j < fields.size()) {
      TShownValue asShown = ShowAnswerValueAs(fields[j], value, context);
      rows.push_back({TKind::Defined, true, fields[j].Caption, std::move(asShown.text), "", false, std::move(asShown.notAsType)});
    } else {
      // Raw captions number the grid row, prefix included. In extended mode with 2 records, the
      // value at j = 2 is captioned "Field5".
      const std::size_t rowIndex = j + static_cast<std::size_t>(prefix);
      rows.push_back({TKind::Raw, true, "Field" + std::to_string(rowIndex), value, "", true, ""});
    }
  }
  return rows;
}

}  // namespace quorvel::model
