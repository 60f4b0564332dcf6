// SPDX-License-Identifier: MIT
#pragma once
// A printer with a receipt: the state behind the demo terminal file's sales commands,
// so that a sequence of commands (open, sell, sell, close) gets the answers a real
// printer would give. Its value formats are its own reading of the wire, not the
// model's, so that a fault in one cannot hide in the other.
#include <cstdint>
#include <string>
#include <vector>

#include "emulator/emulator.h"

namespace quorvel::emulator {

// Field 1 of the commands the shop knows (the command code byte).
inline constexpr char kShopOpenReceipt = 0x40;
inline constexpr char kShopSellItem = 0x42;
inline constexpr char kShopCloseReceipt = 0x45;
inline constexpr char kShopPrinterStatus = 0x2A;

// The fiscal word's bit for "Receipt open".
inline constexpr std::uint16_t kShopReceiptOpenBit = 0x1000;

// Return codes, as the demo file describes them.
inline constexpr std::uint16_t kShopAccepted = 0;
inline constexpr std::uint16_t kShopNotValidInThisState = 1;
inline constexpr std::uint16_t kShopFieldOutOfRange = 2;

class TShopPrinter {
 public:
  // The reply to one command, given the fields it arrived with (escapes removed) and the
  // reply the rules chose for it.
  //  - Open receipt: sets the receipt-open bit, answers the next receipt number ("0001",
  //    "0002", ... after "9999" "0001" again). With a receipt open: return code 1.
  //  - Sell item (description, quantity as a 1 to 4 byte big-endian signed number, unit
  //    price as digits in cents, tax rate): adds quantity x price to the receipt and
  //    answers the item total and the receipt total. No receipt open: return code 1; a
  //    quantity below 1 or a price that is not digits: return code 2.
  //  - Close receipt (payment as digits in cents; empty or zero: paid exactly): answers
  //    the total, the change and the receipt number and clears the bit. No receipt open:
  //    return code 1; a payment below the total or not digits: return code 2, and the
  //    receipt stays open.
  //  - Printer status: answers the document status (one byte, 01 with a receipt open)
  //    and the code of the command before it (one byte, 00 at first).
  //  - Any other command: the rule's reply.
  // Amounts travel as digits in cents, at least three of them ("005" is 0.05).
  // Every reply carries the current status words. The rules stay on top: their status
  // words are added (OR) to the shop's, their fields replace the shop's, and a command
  // that the rules NAK, leave unanswered or refuse (a nonzero return code) changes nothing.
  THostReply Answer(const std::vector<std::string>& command, THostReply rule);

  std::uint16_t PrinterWord() const { return printerWord_; }
  std::uint16_t FiscalWord() const { return fiscalWord_; }
  bool ReceiptOpen() const { return (fiscalWord_ & kShopReceiptOpenBit) != 0; }

 private:
  struct TOutcome {
    std::uint16_t returnCode = kShopAccepted;
    std::vector<std::string> fields;
  };
  TOutcome Execute(const std::vector<std::string>& command);
  TOutcome OpenReceipt();
  TOutcome SellItem(const std::vector<std::string>& command);
  TOutcome CloseReceipt(const std::vector<std::string>& command);
  TOutcome PrinterStatus() const;

  std::uint16_t printerWord_ = 0;
  std::uint16_t fiscalWord_ = 0;
  int lastReceipt_ = 0;
  std::int64_t receiptTotalCents_ = 0;
  char lastCommand_ = 0;
};

}  // namespace quorvel::emulator
