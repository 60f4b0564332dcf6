// SPDX-License-Identifier: MIT
#include "emulator/shop.h"

#include <optional>

namespace quorvel::emulator {
namespace {

// Receipt numbers wrap from 9999 back to 1, so they always fit the four digits FourDigits pads to.
constexpr int kLastReceiptNumber = 9999;
constexpr std::size_t kMaxAmountDigits = 15;  // cents that fit an int64 with room for products

// Digits in cents; empty text is zero. nullopt for anything but digits.
std::optional<std::int64_t> Cents(const std::string& text) {
  // Longer texts are rejected before the loop, so the accumulated value stays within int64.
  if (text.size() > kMaxAmountDigits) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// At least three digits, so that two decimals always have a digit before them.
std::string AmountText(std::int64_t cents) {
  // Example: 5 cents gives "005" and 1234 gives "1234".
  std::string digits = std::to_string(cents);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return digits;
}

// A 1 to 4 byte big-endian signed number; nullopt for any other length.
std::optional<std::int32_t> SignedBytes(const std::string& bytes) {
  if (bytes.empty() || bytes.size() > 4) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : bytes) value = (value << 8) | static_cast<unsigned char>(c);
  const unsigned bits = static_cast<unsigned>(bytes.size()) * 8;
  // The bits < 32 guard avoids a 32-bit shift; four-byte values need no extension because the cast
  // carries the sign. Example: the single byte FF gives -1, while the bytes 00 05 give 5.
  if (bits < 32 && (value >> (bits - 1)) != 0) value |= ~((1U << bits) - 1);  // sign-extend
  return static_cast<std::int32_t>(value);
}

std::string FourDigits(int number) {
  std::string digits = std::to_string(number);
  // Example: 7 gives "0007"; numbers with more than four digits are returned unpadded.
  return std::string(4 - std::min<std::size_t>(4, digits.size()), '0') + digits;
}

const std::string& FieldOrEmpty(const std::vector<std::string>& fields, std::size_t index) {
  // A static empty string, so the reference returned for a missing field stays valid after the
  // call.
  static const std::string kEmpty;
  return index < fields.size() ? fields[index] : kEmpty;
}

char CommandCode(const std::vector<std::string>& command) {
  const std::string& first = FieldOrEmpty(command, 0);
  // A field 1 of any length other than one byte yields '\0'.
  return first.size() == 1 ? first[0] : '\0';
}

bool IsShopCommand(char code) {
  return code == kShopOpenReceipt || code == kShopSellItem || code == kShopCloseReceipt ||
         code == kShopPrinterStatus;
}

}  // namespace

// When the rule NAKs, stays silent or sets a return code other than kShopAccepted, the receipt
// state is left untouched. Otherwise the shop runs and its fields are used only if the rule gave
// none. lastCommand_ is updated after Execute, so a status command reports the command before it.
// The shop's status words are ORed into the rule's.
THostReply TShopPrinter::Answer(const std::vector<std::string>& command, THostReply rule) {
  const bool refusedByRule = rule.nak || rule.silent || rule.returnCode != kShopAccepted;
  if (!refusedByRule) {
    const char code = CommandCode(command);
    if (IsShopCommand(code)) {
      TOutcome outcome = Execute(command);
      rule.returnCode = outcome.returnCode;
      if (!rule.fields) rule.fields = std::move(outcome.fields);
    }
    lastCommand_ = code;
  } else if (!rule.fields && IsShopCommand(CommandCode(command))) {
    // A refused shop command gets an empty extra-field list instead of the default echo of field
    // 1.
    rule.fields = std::vector<std::string>{};  // a refused command answers no values
  }
  rule.printerStatus |= printerWord_;
  rule.fiscalStatus |= fiscalWord_;
  return rule;
}

TShopPrinter::TOutcome TShopPrinter::Execute(const std::vector<std::string>& command) {
  switch (CommandCode(command)) {
    case kShopOpenReceipt: return OpenReceipt();
    case kShopSellItem: return SellItem(command);
    case kShopCloseReceipt: return CloseReceipt(command);
    // Execute is reached only for shop codes, so the default case handles only the printer status
    // command.
    default: return PrinterStatus();
  }
}

TShopPrinter::TOutcome TShopPrinter::OpenReceipt() {
  // Opening while a receipt is open is refused without using up a receipt number.
  if (ReceiptOpen()) return {kShopNotValidInThisState, {}};
  lastReceipt_ = lastReceipt_ >= kLastReceiptNumber ? 1 : lastReceipt_ + 1;
  receiptTotalCents_ = 0;
  fiscalWord_ |= kShopReceiptOpenBit;
  return {kShopAccepted, {FourDigits(lastReceipt_)}};
}

TShopPrinter::TOutcome TShopPrinter::SellItem(const std::vector<std::string>& command) {
  if (!ReceiptOpen()) return {kShopNotValidInThisState, {}};
  const std::optional<std::int32_t> quantity = SignedBytes(FieldOrEmpty(command, 2));
  const std::optional<std::int64_t> price = Cents(FieldOrEmpty(command, 3));
  // Quantity is field 3, as signed bytes, and price is field 4, in cents. An empty price is
  // rejected here even though Cents reads it as zero. Example: quantity bytes 00 02 and price
  // "150" give "300" and the new running total.
  if (!quantity || *quantity < 1 || !price || FieldOrEmpty(command, 3).empty()) return {kShopFieldOutOfRange, {}};
  const std::int64_t itemTotal = *quantity * *price;
  receiptTotalCents_ += itemTotal;
  return {kShopAccepted, {AmountText(itemTotal), AmountText(receiptTotalCents_)}};
}

TShopPrinter::TOutcome TShopPrinter::CloseReceipt(const std::vector<std::string>& command) {
  if (!ReceiptOpen()) return {kShopNotValidInThisState, {}};
  const std::optional<std::int64_t> given = Cents(FieldOrEmpty(command, 1));
  if (!given) return {kShopFieldOutOfRange, {}};
  // A payment field that is empty or zero counts as paying the exact total. Example: total 450
  // with "500" answers "450", "050" and the receipt number; a short payment leaves the receipt
  // open.
  const std::int64_t payment = *given == 0 ? receiptTotalCents_ : *given;
  if (payment < receiptTotalCents_) return {kShopFieldOutOfRange, {}};
  const std::int64_t total = receiptTotalCents_;
  fiscalWord_ = static_cast<std::uint16_t>(fiscalWord_ & ~kShopReceiptOpenBit);
  receiptTotalCents_ = 0;
  return {kShopAccepted, {AmountText(total), AmountText(payment - total), FourDigits(lastReceipt_)}};
}

TShopPrinter::TOutcome TShopPrinter::PrinterStatus() const {
  // The document status byte is 01 while a receipt is open and 00 otherwise, followed by the code
  // of the previously answered command.
  return {kShopAccepted, {std::string(1, ReceiptOpen() ? '\x01' : '\x00'), std::string(1, lastCommand_)}};
}

}  // namespace quorvel::emulator
