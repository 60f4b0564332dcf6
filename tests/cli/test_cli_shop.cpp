// SPDX-License-Identifier: MIT
// quorvel-cli send with the demo terminal file against the printer with a receipt: the
// values the shop puts on the wire read back on the answer page as a cashier expects
// them (the model's decoding and the emulator's own encoding agree).
#include <filesystem>
#include <memory>

#include "clirun.h"
#include "emulator/shop.h"

namespace {

using quorvel::clitest::TCliRun;
using quorvel::emulator::THostReply;
using quorvel::emulator::TShopPrinter;

class CliShop : public quorvel::clitest::TCliTest {
 protected:
  void SetUp() override {
    CopyExample("demo.qvl");
    quorvel::emulator::TEmulator& printer = StartExtendedPrinter("host");
    // The shop is made once and held by the lambda, so its receipt state (open or closed, running
    // total, receipt number) carries over from one Send to the next across the whole test.
    printer.SetHostAnswerer([shop = std::make_shared<TShopPrinter>()](const std::vector<std::string>& fields,
                                                                      const THostReply& chosen) {
      return shop->Answer(fields, chosen);
    });
  }

  // Each field becomes its own "--field" argument pair, in the given order; an empty list sends
  // the command with no fields.
  TCliRun Send(const std::string& command, const std::vector<std::string>& fields) {
    std::vector<std::string> args{"send", "--file", InFolder("demo.qvl"), "--command", command, "--device",
                                  InFolder("host")};
    for (const std::string& field : fields) {
      args.push_back("--field");
      args.push_back(field);
    }
    return RunCli(args);
  }
};

TEST_F(CliShop, AReceiptReadsBackAsTheAnswerPageShowsIt) {
  const TCliRun opened = Send("Sales/Open receipt", {"4=Ticket"});
  ASSERT_EQ(opened.status, 0) << opened.err;
  EXPECT_TRUE(opened.Has("answer Receipt number=0001")) << opened.out;
  EXPECT_TRUE(opened.Has("panel fiscal 2 color=00800000 Receipt open")) << opened.out;

  // Quantity 2 at price 3.50 gives the item total 2 × 3.50 = 7.00, and as the first sale it is
  // also the receipt total.
  const TCliRun sold = Send("Sales/Sell item", {"3=2", "4=3.50", "5=21"});
  EXPECT_TRUE(sold.Has("answer Item total=7.00")) << sold.out;
  EXPECT_TRUE(sold.Has("answer Receipt total=7.00")) << sold.out;
  // The receipt total adds up across sales: 7.00 + 0.05 = 7.05.
  const TCliRun cents = Send("Sales/Sell item", {"4=0.05", "5=21"});
  EXPECT_TRUE(cents.Has("answer Item total=0.05")) << cents.out;
  EXPECT_TRUE(cents.Has("answer Receipt total=7.05")) << cents.out;

  const TCliRun status = Send("Information/Printer status", {});
  EXPECT_TRUE(status.Has("answer Document status=1")) << status.out;
  EXPECT_TRUE(status.Has("answer Last command=42")) << status.out;

  // Paying 10 against the total of 7.05 leaves 10 − 7.05 = 2.95 change, and the receipt keeps
  // number 0001.
  const TCliRun closed = Send("Sales/Close receipt", {"2=10"});
  EXPECT_TRUE(closed.Has("answer Total=7.05")) << closed.out;
  EXPECT_TRUE(closed.Has("answer Change=2.95")) << closed.out;
  EXPECT_TRUE(closed.Has("answer Receipt number=0001")) << closed.out;
  EXPECT_TRUE(closed.Has("panel fiscal 2 color=00808080 No receipt open")) << closed.out;

  // With the receipt closed, a sale is answered with return code 1 and not just ignored.
  const TCliRun refused = Send("Sales/Sell item", {"5=21"});
  EXPECT_TRUE(refused.Has("returncode 1 Command not valid in this state")) << refused.out;
  // The next receipt gets 0002, so closing does not reset the shop's receipt counter.
  EXPECT_TRUE(Send("Sales/Open receipt", {"4=Ticket"}).Has("answer Receipt number=0002"));
}

}  // namespace
