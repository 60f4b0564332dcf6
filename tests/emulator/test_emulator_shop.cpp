// SPDX-License-Identifier: MIT
// The printer with a receipt (quorvel-emulator --shop), driven through its
// pseudo-terminal: sequences of the demo file's commands and the answers and status
// words each one gets, and the rules on top of it.
#include <gtest/gtest.h>

#include <memory>

#include "emulator/emulator.h"
#include "emulator/lineend.h"
#include "emulator/rules.h"
#include "emulator/shop.h"

namespace quorvel::emulator {
namespace {

using testing::TLineEnd;

// Field texts of commands, as the demo file's forms put them on the wire.
const std::string kOpen = "\x40";
// The first field of each command, used below both to build commands and as the keys of
// per-command rules.
const std::string kSell = "\x42";
const std::string kClose = "\x45";
const std::string kStatus = "\x2A";

// The four fields of a receipt opening, with the command first; the other three texts are fixed
// for every test.
std::vector<std::string> OpenReceipt() { return {kOpen, "1", "Walk in", "Ticket"}; }
// Quantity as a two-byte number (a Decimal field of four digits), price in cents.
std::vector<std::string> SellItem(int quantity, const std::string& priceCents) {
  // The quantity is sent big-endian in two bytes. A quantity of 2 gives the bytes 0x00 and 0x02,
  // and 0xFFFF gives two 0xFF bytes.
  const std::string quantityBytes{static_cast<char>((quantity >> 8) & 0xFF), static_cast<char>(quantity & 0xFF)};
  return {kSell, "Item", quantityBytes, priceCents, "21"};
}
// An empty payment text is allowed; the sequences below expect it to give the change "000".
std::vector<std::string> CloseReceipt(const std::string& paymentCents) { return {kClose, paymentCents}; }
std::vector<std::string> PrinterStatus() { return {kStatus, "N"}; }

// The answer as the extended protocol carries it: the two words, the return code and
// the values after the five fixed fields.
struct TShopAnswer {
  std::uint16_t printerWord = 0;
  std::uint16_t fiscalWord = 0;
  std::uint16_t returnCode = 0;
  std::vector<std::string> values;
  bool nak = false;
};

// The two bytes are read big-endian, so 0x12 followed by 0x34 gives 0x1234. Any other length
// yields 0xFFFF, so a missing or malformed word cannot pass for 0.
std::uint16_t WordOf(const std::string& bytes) {
  if (bytes.size() != 2) return 0xFFFF;
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[0]) << 8 | static_cast<unsigned char>(bytes[1]));
}

class TShopLine {
 public:
  // The answerer is installed in the constructor body, after every member has been initialized.
  // The lambda holds its own copy of the shared_ptr, so the shop lives as long as the emulator
  // keeps the answerer. The host end is opened last, after the answerer is in place.
  explicit TShopLine(THostProtocol protocol = THostProtocol::Extended) : protocol_(protocol) {
    emulator_.SetHostProtocol(protocol);
    emulator_.SetHostAnswerer([shop = shop_](const std::vector<std::string>& fields, const THostReply& chosen) {
      return shop->Answer(fields, chosen);
    });
    host_ = std::make_unique<TLineEnd>(emulator_.DevicePath());
  }

  TEmulator& Emulator() { return emulator_; }

  // Sends one command and reads the printer's whole reply (ACK, then one answer frame).
  std::vector<std::string> ExchangeFields(const std::vector<std::string>& command, bool* nak = nullptr) {
    // The answer must carry the same sequence byte as the command; the check below relies on it.
    const bool extended = protocol_ == THostProtocol::Extended;
    const std::uint8_t seq = extended ? 0x81 : 0x20;
    host_->Write(wire::HostFrame(seq, command, extended));
    // The printer's first byte decides the case. A NAK is reported through *nak when asked for,
    // and anything other than an ACK ends the exchange with no fields.
    const std::string first = host_->Read(1);
    if (nak) *nak = first == std::string(1, wire::kNak);
    if (first != std::string(1, wire::kAck)) return {};
    // The printer's framing read back with its own reader: an answer frame has the
    // same layout as a command frame.
    wire::THostCommandReader reader;
    // Bytes are fed one at a time until the reader completes a frame. An empty read means the line
    // gave nothing more, and the exchange then yields no fields.
    while (true) {
      const std::string byte = host_->Read(1);
      if (byte.empty()) return {};
      if (auto frame = reader.Feed(byte[0])) {
        EXPECT_TRUE(frame->checksumOk);
        EXPECT_EQ(frame->seq, seq);
        return frame->fields;
      }
    }
  }

  // With fewer than five fields, which covers a NAK and a missing answer, the answer keeps its
  // defaults: both words and the return code 0, and no values. Fields 2 and 4 are not read. Values
  // are everything after the fifth field.
  TShopAnswer Exchange(const std::vector<std::string>& command) {
    TShopAnswer answer;
    const std::vector<std::string> fields = ExchangeFields(command, &answer.nak);
    if (fields.size() < 5) return answer;
    answer.printerWord = WordOf(fields[0]);
    answer.fiscalWord = WordOf(fields[1]);
    answer.returnCode = WordOf(fields[3]);
    answer.values.assign(fields.begin() + 5, fields.end());
    return answer;
  }

 private:
  THostProtocol protocol_;
  // TEmulator gets only the host line, while the protocol is set in the constructor body.
  TEmulator emulator_{TLine::Host};
  std::shared_ptr<TShopPrinter> shop_ = std::make_shared<TShopPrinter>();
  std::unique_ptr<TLineEnd> host_;
};

// One command with the return code, fiscal word and values expected for it. The printer word is
// expected to be 0 in every step.
struct TStep {
  std::vector<std::string> command;
  std::uint16_t returnCode;
  std::uint16_t fiscalWord;
  std::vector<std::string> values;
};

struct TSequenceCase {
  const char* name;
  std::vector<TStep> steps;
};

class ShopSequences : public ::testing::TestWithParam<TSequenceCase> {};

// One line serves all steps, so the shop's receipt, totals and receipt number carry over from step
// to step.
TEST_P(ShopSequences, EachCommandGetsItsAnswerAndWords) {
  TShopLine line;
  int number = 0;
  for (const TStep& step : GetParam().steps) {
    SCOPED_TRACE("step " + std::to_string(++number));
    const TShopAnswer answer = line.Exchange(step.command);
    EXPECT_FALSE(answer.nak);
    EXPECT_EQ(answer.returnCode, step.returnCode);
    EXPECT_EQ(answer.fiscalWord, step.fiscalWord);
    EXPECT_EQ(answer.printerWord, 0);
    EXPECT_EQ(answer.values, step.values);
  }
}

// The fiscal word expected while a receipt is open, and 0 otherwise.
constexpr std::uint16_t kOpenWord = kShopReceiptOpenBit;

// Worked totals: two items at 350 cents make 700, shown as the line total and the running total,
// and one item at 5 adds "005" for a total of 705. A payment of 1000 leaves 295 in change. Amounts
// have at least three digits ("005", "000"). The status command returns a byte value and the last
// receipt command. Quantities 0 and 0xFFFF, non-digit or empty prices, and payments below the
// total (499 against 500) are out of range and change nothing. Any other command echoes itself as
// the value. The case names become test names.
INSTANTIATE_TEST_SUITE_P(
    Emulator, ShopSequences,
    ::testing::Values(
        TSequenceCase{"OpenSellSellClose",
                      {{OpenReceipt(), 0, kOpenWord, {"0001"}},
                       {SellItem(2, "0000000350"), 0, kOpenWord, {"700", "700"}},
                       {SellItem(1, "0000000005"), 0, kOpenWord, {"005", "705"}},
                       {PrinterStatus(), 0, kOpenWord, {"\x01", kSell}},
                       {CloseReceipt("0000001000"), 0, 0, {"705", "295", "0001"}},
                       {PrinterStatus(), 0, 0, {std::string(1, '\0'), kClose}}}},
        TSequenceCase{"ReceiptNumbersCountUpAndTotalsStartAfresh",
                      {{OpenReceipt(), 0, kOpenWord, {"0001"}},
                       {SellItem(3, "0000000100"), 0, kOpenWord, {"300", "300"}},
                       {CloseReceipt("0000000000"), 0, 0, {"300", "000", "0001"}},
                       {OpenReceipt(), 0, kOpenWord, {"0002"}},
                       {SellItem(1, "0000000250"), 0, kOpenWord, {"250", "250"}},
                       {CloseReceipt(""), 0, 0, {"250", "000", "0002"}}}},
        TSequenceCase{"SellOrCloseWithoutAReceiptIsNotValid",
                      {{SellItem(1, "0000000100"), kShopNotValidInThisState, 0, {}},
                       {CloseReceipt("0000000100"), kShopNotValidInThisState, 0, {}},
                       {OpenReceipt(), 0, kOpenWord, {"0001"}}}},
        TSequenceCase{"OpeningTwiceIsNotValidAndKeepsTheReceipt",
                      {{OpenReceipt(), 0, kOpenWord, {"0001"}},
                       {SellItem(1, "0000000100"), 0, kOpenWord, {"100", "100"}},
                       {OpenReceipt(), kShopNotValidInThisState, kOpenWord, {}},
                       {SellItem(1, "0000000100"), 0, kOpenWord, {"100", "200"}}}},
        TSequenceCase{"BadValuesAreOutOfRangeAndChangeNothing",
                      {{OpenReceipt(), 0, kOpenWord, {"0001"}},
                       {SellItem(0, "0000000100"), kShopFieldOutOfRange, kOpenWord, {}},
                       {SellItem(0xFFFF, "0000000100"), kShopFieldOutOfRange, kOpenWord, {}},  // -1
                       {SellItem(1, "00000001a0"), kShopFieldOutOfRange, kOpenWord, {}},
                       {SellItem(1, ""), kShopFieldOutOfRange, kOpenWord, {}},
                       {SellItem(1, "0000000500"), 0, kOpenWord, {"500", "500"}},
                       {CloseReceipt("0000000499"), kShopFieldOutOfRange, kOpenWord, {}},
                       {CloseReceipt("abc"), kShopFieldOutOfRange, kOpenWord, {}},
                       {CloseReceipt("0000000500"), 0, 0, {"500", "000", "0001"}}}},
        TSequenceCase{"OtherCommandsCarryTheWords",
                      {{OpenReceipt(), 0, kOpenWord, {"0001"}}, {{"\x3E"}, 0, kOpenWord, {"\x3E"}}}}),
    [](const ::testing::TestParamInfo<TSequenceCase>& caseInfo) { return std::string(caseInfo.param.name); });

// A rule's status word is reported together with the shop's own fiscal word, and the shop still
// carries out the sale, so its values appear. A rule that sets fields replaces the shop's values
// entirely.
TEST(EmulatorShop, RuleStatusWordsAddToTheShopsAndRuleFieldsReplaceItsValues) {
  TShopLine line;
  THostReply paperOut;
  paperOut.printerStatus = 0x0004;
  line.Emulator().SetHostReplyFor(kSell, paperOut);
  THostReply fixedStatus;
  fixedStatus.fields = std::vector<std::string>{"\x07", "\x2A"};
  line.Emulator().SetHostReplyFor(kStatus, fixedStatus);

  EXPECT_EQ(line.Exchange(OpenReceipt()).values, std::vector<std::string>{"0001"});
  const TShopAnswer sold = line.Exchange(SellItem(1, "0000000100"));
  EXPECT_EQ(sold.printerWord, 0x0004);
  EXPECT_EQ(sold.fiscalWord, kOpenWord);
  EXPECT_EQ(sold.values, (std::vector<std::string>{"100", "100"}));
  EXPECT_EQ(line.Exchange(PrinterStatus()).values, (std::vector<std::string>{"\x07", "\x2A"}));
}

// Queued replies are taken one per command, in order: the open, the first sale and then the
// refused sale. The close finds the queue empty and falls back to its per-command NAK rule. A
// nonzero return code or a NAK from a rule keeps the shop from applying the command.
TEST(EmulatorShop, CommandsTheRulesRefuseChangeNothing) {
  TShopLine line;
  THostReply nak;
  nak.nak = true;
  line.Emulator().SetHostReplyFor(kClose, nak);
  THostReply paperOut;
  paperOut.returnCode = 0x21;
  paperOut.printerStatus = 0x0004;
  // An empty THostReply adds nothing, so the shop answers as it would without a rule.
  line.Emulator().QueueHostReply({});  // the open receipt goes through
  line.Emulator().QueueHostReply({});  // so does the first sale
  line.Emulator().QueueHostReply(paperOut);

  line.Exchange(OpenReceipt());
  EXPECT_EQ(line.Exchange(SellItem(1, "0000000100")).values, (std::vector<std::string>{"100", "100"}));
  const TShopAnswer refused = line.Exchange(SellItem(1, "0000000100"));
  EXPECT_EQ(refused.returnCode, 0x21);
  EXPECT_EQ(refused.printerWord, 0x0004);
  EXPECT_TRUE(refused.values.empty());
  EXPECT_TRUE(line.Exchange(CloseReceipt("")).nak);
  // Neither the refused sale nor the NAKed close happened.
  const TShopAnswer sold = line.Exchange(SellItem(1, "0000000100"));
  // Two accepted sales of 100 make 200; a total of 300 would mean the refused sale counted. The
  // open fiscal word shows the NAKed close did not end the receipt.
  EXPECT_EQ(sold.values, (std::vector<std::string>{"100", "200"}));
  EXPECT_EQ(sold.fiscalWord, kOpenWord);
}

// In the compatible protocol the answer starts with the echoed command, then both status words as
// four hexadecimal digits each. The fiscal word goes back to "0000" once the close ends the
// receipt.
TEST(EmulatorShop, CompatibleProtocolCarriesTheWordsAsHexadecimalText) {
  TShopLine line(THostProtocol::Compatible);
  EXPECT_EQ(line.ExchangeFields(OpenReceipt()), (std::vector<std::string>{kOpen, "0000", "1000", "0001"}));
  EXPECT_EQ(line.ExchangeFields(SellItem(1, "0000000100")),
            (std::vector<std::string>{kSell, "0000", "1000", "100", "100"}));
  EXPECT_EQ(line.ExchangeFields(CloseReceipt("")), (std::vector<std::string>{kClose, "0000", "0000", "100", "000", "0001"}));
}

// The shop is called directly, without the emulator or a line. Receipt numbers run from 0001 to
// 9999, so the 10000th opening wraps back to 0001. fields is optional, hence ->at.
TEST(EmulatorShop, ReceiptNumbersWrapAfter9999) {
  TShopPrinter shop;
  std::string last;
  for (int i = 0; i < 10000; ++i) {
    last = shop.Answer(OpenReceipt(), {}).fields->at(0);
    shop.Answer(CloseReceipt(""), {});
  }
  EXPECT_EQ(last, "0001");
}

TEST(EmulatorShop, ShopIsAnOptionOfItsOwn) {
  // --shop is off unless given, and it can be combined with other rules.
  EXPECT_FALSE(ParseOptions({"--link", "/tmp/host"}).shop);
  EXPECT_TRUE(ParseOptions({"--link", "/tmp/host", "--shop", "--on", "B=busy:1:10"}).shop);
}

}  // namespace
}  // namespace quorvel::emulator
