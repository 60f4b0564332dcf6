// SPDX-License-Identifier: MIT
// The exploration's search without a port: the values made from field records, the
// order and repeatability of the cases, the oracles, and shrinking against scripted
// printers (each a rule over the command and the one before it).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/tempfolder.h"
#include "model/inimemory.h"
#include "plan/explore.h"

namespace {

using namespace quorvel::plan;
using quorvel::exchange::TExchangeEnd;
using quorvel::exchange::TExchangeResult;

// Three host commands: Open (a number of at most 2 digits), Sell (a text and a price)
// and Close (a date); each answer has one field. And Drawer, a command of the DGI port.
const char kTerminal[] =
    "[General]\r\nProtocol=1\r\nInputDateFormat=6\r\nOutputDateFormat=1\r\n"
    "[Groups]\r\nShop=\r\n"
    "[Shop]\r\nOpen=\r\nSell=\r\nClose=\r\nDrawer=\r\n"
    "[ShopOpen]\r\n"
    "Commands=0,\"Code\",\"\",5,\"40\",0,2,1,1,0,0,0,0,\"Cashier\",\"\",3,\"1\",0,2,1,0,0,0,0\r\n"
    "Answers=\"Number\",3,0\r\n"
    "[ShopSell]\r\n"
    "Commands=0,\"Code\",\"\",5,\"42\",0,2,1,1,0,0,0,0,\"Text\",\"\",0,\"Item\",1,20,1,0,0,0,0,0,\"Price\",\"\",2,"
    "\"1.00\",0,12,1,0,0,2,0\r\n"
    "Answers=\"Echo\",0,0\r\n"
    "CL2=\"Item,Bread\"\r\n"
    "[ShopClose]\r\n"
    "Commands=0,\"Code\",\"\",5,\"45\",0,2,1,1,0,0,0,0,\"Day\",\"\",8,\"\",3,0,1,0,0,0,0\r\n"
    "Answers=\"Echo\",0,0\r\n"
    "[ShopDrawer]\r\n"
    "Commands=1,\"Code\",\"\",0,\"0001\",0,4,1,1,0,0,0,1,\"Which\",\"\",3,\"1\",0,1,0,0,0,0,0\r\n";

// These are indices in the [Shop] order. The fixture leaves Drawer out, since it needs a DGI port,
// so kDrawer is only valid in a command list explored with one.
constexpr std::size_t kOpen = 0, kSell = 1, kClose = 2, kDrawer = 3;

class Explore : public ::testing::Test {
 protected:
  // The terminal is written to a temporary folder and explored in full without a DGI port. This
  // checks that nothing is refused and that only Shop/Drawer is left out, so commands_ holds Open,
  // Sell and Close.
  Explore() {
    quorvel::testing::WriteBytes(folder_.File("shop.qvl"), kTerminal);
    file_ = std::make_unique<quorvel::model::TIniMemory>(folder_.File("shop.qvl"));
    const TExploreCommands explored = ExploreCommands(*file_, "shop.qvl", {}, false);
    EXPECT_EQ(explored.refused, "");
    EXPECT_EQ(explored.dgiLeftOut, std::vector<std::string>{"Shop/Drawer"});
    commands_ = explored.commands;
  }

  // One exchange is judged with the file's [General] settings, for the command at that index in
  // commands_.
  TVerdict Judged(std::size_t command, const TExchangeResult& result, const std::string& printerBytes = {}) const {
    return Judge(*file_, quorvel::model::ReadGeneral(*file_), commands_[command], result, printerBytes);
  }

  quorvel::testing::TTempFolder folder_;
  std::unique_ptr<quorvel::model::TIniMemory> file_;
  std::vector<TExploreCommand> commands_;
};

TVerdict Answered() { return {}; }
// "seen" is the fault's text and reappears in the flaky report "nak: seen, not seen again when
// replayed".
TVerdict Fault(TFaultKind kind) { return {TVerdict::TKind::Fault, kind, "seen", 0, {}}; }

// A printer whose answer is a rule over the step and the command before it.
class TScriptedPrinter final : public TExploreLine {
 public:
  using TRule = std::function<TVerdict(const TExploreStep& step, std::optional<std::size_t> before, int sent)>;
  explicit TScriptedPrinter(TRule rule) : rule_(std::move(rule)) {}

  // The rule sees the command sent before this one on the open line, and the number of earlier
  // sends; post-increment makes the first send 0.
  TVerdict Send(const TExploreStep& step) override {
    const TVerdict verdict = rule_(step, before_, sent_++);
    before_ = step.command;
    return verdict;
  }
  // Reopening always succeeds and clears the previous command, so after a reopen the rule sees the
  // line as fresh. DGI reopens are counted apart from the total.
  bool Reopen(bool dgi) override {
    dgiReopens_ += dgi ? 1 : 0;
    ++reopens_;
    before_.reset();
    return true;
  }
  int Sent() const { return sent_; }
  int Reopens() const { return reopens_; }
  int DgiReopens() const { return dgiReopens_; }

 private:
  TRule rule_;
  std::optional<std::size_t> before_;
  int sent_ = 0;
  int reopens_ = 0;
  int dgiReopens_ = 0;
};

// The seed is fixed and the clock is the send count, so a run is repeatable. The search stops
// after `exchanges` sends.
TExploreResult RunAgainst(const quorvel::model::TIniMemory& file, const std::vector<TExploreCommand>& commands,
                          TScriptedPrinter& printer, int exchanges = 1500) {
  TExploreOptions options;
  options.seed = 11;
  options.goOn = [&] { return printer.Sent() < exchanges; };
  options.nowMs = [&] { return static_cast<double>(printer.Sent()); };
  return quorvel::plan::Explore(file, commands, printer, options);
}

std::vector<std::size_t> Commands(const TExploreCase& steps) {
  std::vector<std::size_t> commands;
  for (const auto& step : steps) commands.push_back(step.command);
  return commands;
}

TEST_F(Explore, FieldValuesCoverValidBoundaryAndRefusedValues) {
  const auto kinds = [&](std::size_t command, std::size_t field) {
    std::vector<std::string> texts;
    for (const TFieldValue& value : FieldValues(*file_, commands_[command], field, 0x7F))
      texts.push_back(value.kind + "=" + value.entry.text);
    return texts;
  };
  // Open's Cashier field is Numeric with at most 2 characters. It yields 99 as the largest, 11 as
  // the longest and 111 as one character over. It also gives values of the wrong type or refused
  // bytes, including the 0x7F passed as the last argument.
  const auto cashier = kinds(kOpen, 1);  // Numeric, at most 2 characters
  for (const char* wanted : {"zero=0", "largest=99", "longest=11", "one character=1", "empty=", "over-long=111",
                             "wrong type=A", "negative=-1", "control byte=\x01", "Latin-1=\xE9", "byte=\x7F"})
    EXPECT_NE(std::find(cashier.begin(), cashier.end(), wanted), cashier.end()) << wanted;
  // The read-only command code gets no values, so its text is kept.
  EXPECT_TRUE(kinds(kOpen, 0).empty());  // read-only: the command code keeps its text
  const auto text = kinds(kSell, 1);  // a drop-down with a list
  EXPECT_NE(std::find(text.begin(), text.end(), "list item=Bread"), text.end());
  // Sell's text field allows 20 characters, so its over-long value has 21.
  EXPECT_NE(std::find(text.begin(), text.end(), "over-long=" + std::string(21, 'Z')), text.end());
  const auto price = kinds(kSell, 2);  // Currency
  EXPECT_NE(std::find(price.begin(), price.end(), "smallest=0.01"), price.end());

  bool leapDay = false, yearEnd = false;
  // Every value of Close's date field is of kind "date", and the set includes the leap day
  // 2024-02-29 and the year end 1999-12-31.
  for (const TFieldValue& value : FieldValues(*file_, commands_[kClose], 1, 0)) {
    EXPECT_EQ(value.kind, "date");
    leapDay = leapDay || value.entry.date == quorvel::model::TDate{2024, 2, 29};
    yearEnd = yearEnd || value.entry.date == quorvel::model::TDate{1999, 12, 31};
  }
  EXPECT_TRUE(leapDay && yearEnd);
}

TEST_F(Explore, EveryCommandFirstThenPairsAndTheSameSeedGivesTheSameCases) {
  TCaseGenerator first(*file_, commands_, 42), second(*file_, commands_, 42), other(*file_, commands_, 43);
  // The first cases are single steps, one per command in order, using each command's starting
  // values.
  for (std::size_t c = 0; c < commands_.size(); ++c) {
    const TExploreCase next = first.Next();
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].command, c);
    EXPECT_EQ(next[0].entries[0].text, commands_[c].starting[0].text);
    // The other generators are advanced too so all three stay at the same point when the random
    // cases begin.
    second.Next();
    other.Next();
  }
  bool pair = false, differs = false;
  // Generators with the same seed give the same commands and kinds, and seed 43 differs somewhere.
  // Within 400 cases a two-step Close-then-Open case appears.
  for (int i = 0; i < 400; ++i) {
    const TExploreCase a = first.Next(), b = second.Next(), c = other.Next();
    ASSERT_EQ(Commands(a), Commands(b));
    for (std::size_t s = 0; s < a.size(); ++s) EXPECT_EQ(a[s].kinds, b[s].kinds);
    pair = pair || (a.size() == 2 && a[0].command == kClose && a[1].command == kOpen);
    differs = differs || Commands(a) != Commands(c);
  }
  EXPECT_TRUE(pair);
  EXPECT_TRUE(differs);  // the random cases follow the seed
}

TEST_F(Explore, OraclesJudgeHowAnExchangeEnded) {
  const auto judged = [&](void (*adjust)(TExchangeResult&)) {
    TExchangeResult result;
    result.end = TExchangeEnd::Answered;
    // One field matches Open's single answer field, so the unadjusted result is answered with no
    // fault.
    result.fields = {"0001"};
    adjust(result);
    return Judged(kOpen, result);
  };
  struct Case {
    const char* what;
    void (*adjust)(TExchangeResult&);
    TVerdict::TKind kind;
    TFaultKind fault;
  };
  // A return code is still an answer, and a deadline counts as no answer. A NAK is a fault even
  // when the exchange was cancelled at it, and a field count other than one is a fault.
  const Case cases[] = {
      {"answered", [](TExchangeResult&) {}, TVerdict::TKind::Answered, {}},
      {"a return code", [](TExchangeResult& r) { r.returnCode = 2; }, TVerdict::TKind::Answered, {}},
      {"refused by the control", [](TExchangeResult& r) { r.end = TExchangeEnd::Refused; }, TVerdict::TKind::Refused, {}},
      {"NAK",
       [](TExchangeResult& r) {
         r.end = TExchangeEnd::Failed;
         r.nak = true;
       },
       TVerdict::TKind::Fault, TFaultKind::Nak},
      {"silence",
       [](TExchangeResult& r) {
         r.end = TExchangeEnd::Failed;
         r.silent = true;
       },
       TVerdict::TKind::Fault, TFaultKind::NoAnswer},
      {"closed line",
       [](TExchangeResult& r) {
         r.end = TExchangeEnd::Failed;
         r.lineClosed = true;
       },
       TVerdict::TKind::Fault, TFaultKind::Closed},
      {"deadline", [](TExchangeResult& r) { r.end = TExchangeEnd::Deadline; }, TVerdict::TKind::Fault,
       TFaultKind::NoAnswer},
      {"given up at a NAK",
       [](TExchangeResult& r) {
         r.end = TExchangeEnd::Cancelled;
         r.nak = true;
       },
       TVerdict::TKind::Fault, TFaultKind::Nak},
      {"no field", [](TExchangeResult& r) { r.fields.clear(); }, TVerdict::TKind::Fault, TFaultKind::FieldCount},
      {"two fields", [](TExchangeResult& r) { r.fields.push_back("x"); }, TVerdict::TKind::Fault,
       TFaultKind::FieldCount},
  };
  for (const Case& c : cases) {
    const TVerdict verdict = judged(c.adjust);
    EXPECT_EQ(verdict.kind, c.kind) << c.what;
    if (c.kind == TVerdict::TKind::Fault) {
      EXPECT_EQ(verdict.fault, c.fault) << c.what;
    }
  }
  // The verdict carries the return code along.
  EXPECT_EQ(judged([](TExchangeResult& r) { r.returnCode = 2; }).returnCode, 2);
}

TEST_F(Explore, EachFaultIsShrunkToTheStepsAndValuesThatShowIt) {
  struct Case {
    const char* what;
    TScriptedPrinter::TRule rule;
    TFaultKind kind;
    std::vector<std::size_t> steps;
    std::vector<std::string> lastKinds;  // the values left in the last step
  };
  // Each rule fires on many cases, yet one fault is expected per rule. It is shrunk to the
  // shortest command run that still shows it: Close alone, or Open then Close when the previous
  // command matters. In the last step only the value needed keeps a kind, such as the price's
  // over-long one.
  const Case cases[] = {
      {"Close always refused", [](const TExploreStep& s, auto, int) { return s.command == kClose ? Fault(TFaultKind::Nak) : Answered(); },
       TFaultKind::Nak, {kClose}, {"", ""}},
      {"Close refused right after Open",
       [](const TExploreStep& s, std::optional<std::size_t> before, int) {
         return s.command == kClose && before == kOpen ? Fault(TFaultKind::Nak) : Answered();
       },
       TFaultKind::Nak, {kOpen, kClose}, {"", ""}},
      {"a price too long for the field",
       [](const TExploreStep& s, auto, int) {
         return s.command == kSell && s.entries[2].text.size() > 12 ? Fault(TFaultKind::FieldCount) : Answered();
       },
       TFaultKind::FieldCount, {kSell}, {"", "", "over-long"}},
      {"Sell hangs",
       [](const TExploreStep& s, auto, int) { return s.command == kSell ? Fault(TFaultKind::NoAnswer) : Answered(); },
       TFaultKind::NoAnswer, {kSell}, {"", "", ""}},
  };
  for (const Case& c : cases) {
    TScriptedPrinter printer(c.rule);
    const TExploreResult result = RunAgainst(*file_, commands_, printer);
    ASSERT_EQ(result.faults.size(), 1u) << c.what;
    const TExploreFault& fault = result.faults[0];
    EXPECT_EQ(fault.kind, c.kind) << c.what;
    EXPECT_EQ(Commands(fault.steps), c.steps) << c.what;
    EXPECT_EQ(fault.steps.back().kinds, c.lastKinds) << c.what;
    EXPECT_FALSE(result.printerLost) << c.what;
    // More than 100 cases show the search continued after finding and shrinking the fault.
    EXPECT_GT(result.cases, 100u) << c.what;  // the search went on after the fault
  }
}

TEST_F(Explore, AFaultNotSeenAgainIsFlakyAndAPrinterThatStaysDownEndsTheSearch) {
  // The NAK comes only on send 1, which is Sell in the opening single-step order. Replaying it
  // never fails again, so it is kept as Flaky.
  TScriptedPrinter once([](const TExploreStep& s, auto, int sent) {
    return s.command == kSell && sent == 1 ? Fault(TFaultKind::Nak) : Answered();
  });
  const TExploreResult flaky = RunAgainst(*file_, commands_, once);
  ASSERT_EQ(flaky.faults.size(), 1u);
  EXPECT_EQ(flaky.faults[0].kind, TFaultKind::Flaky);
  EXPECT_EQ(flaky.faults[0].what, "nak: seen, not seen again when replayed");

  // After the first Close nothing answers any more.
  bool down = false;
  // Once any Close is sent the printer never answers again. After three reopens the printer counts
  // as lost, and the search stops at the third single-step case, Close.
  TScriptedPrinter broken([&down](const TExploreStep& s, auto, int) {
    down = down || s.command == kClose;
    return down ? Fault(TFaultKind::NoAnswer) : Answered();
  });
  const TExploreResult lost = RunAgainst(*file_, commands_, broken);
  EXPECT_TRUE(lost.printerLost);
  EXPECT_EQ(broken.Reopens(), 3);
  ASSERT_EQ(lost.faults.size(), 2u);
  EXPECT_EQ(lost.faults[0].kind, TFaultKind::Broken);
  // What led there, then the command it answered before.
  EXPECT_EQ(Commands(lost.faults[0].steps), (std::vector<std::size_t>{kOpen, kSell, kClose, kOpen}));
  EXPECT_EQ(lost.faults[1].kind, TFaultKind::NoAnswer);
  EXPECT_EQ(lost.cases, commands_.size());
}

TEST_F(Explore, NamedCommandsAreCheckedAndOnlyTheyAreExplored) {
  // Names match case-insensitively, and the commands come back in the order given.
  const auto two = ExploreCommands(*file_, "shop.qvl", {"Shop/Close", "shop/open"}, false).commands;
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].loaded.path, "Shop/Close");
  EXPECT_TRUE(two[0].answerDefined);
  EXPECT_EQ(two[0].answerFields, 1u);
  const TExploreCommands unknown = ExploreCommands(*file_, "shop.qvl", {"Shop/Refund"}, false);
  EXPECT_TRUE(unknown.commands.empty());
  EXPECT_EQ(unknown.refused, "unknown command \"Shop/Refund\" in shop.qvl");

  // A DGI command named without a DGI port is refused; with one it is explored, with
  // no answer fields to count.
  const TExploreCommands noPort = ExploreCommands(*file_, "shop.qvl", {"Shop/Drawer"}, false);
  EXPECT_TRUE(noPort.commands.empty());
  EXPECT_EQ(noPort.refused, "command Shop/Drawer goes to the DGI port: give the port with --dgi-port");
  // With a DGI port all four commands are explored. Drawer has no Answers entry, so no answer is
  // defined for it.
  const TExploreCommands all = ExploreCommands(*file_, "shop.qvl", {}, true);
  ASSERT_EQ(all.commands.size(), 4u);
  EXPECT_TRUE(all.dgiLeftOut.empty());
  EXPECT_TRUE(all.commands[kDrawer].Dgi());
  EXPECT_FALSE(all.commands[kDrawer].answerDefined);
}

TEST_F(Explore, AValueThePageCannotShowAsItsTypeIsAWarningNotAFault) {
  // Open's answer field "Number" is Numeric.
  struct Case {
    const char* value;
    int returnCode;
    const char* why;  // "" for no warning
  };
  // Open's "Number" field warns "not digits" for "12AB" with return code 0, but not with return
  // code 3 or for an empty value. Each warning still leaves the verdict Answered.
  const Case cases[] = {{"0001", 0, ""}, {"12AB", 0, "not digits"}, {"12AB", 3, ""}, {"", 0, ""}};
  for (const Case& c : cases) {
    TExchangeResult result;
    result.end = TExchangeEnd::Answered;
    result.returnCode = static_cast<std::uint16_t>(c.returnCode);
    result.fields = {c.value};
    const TVerdict verdict = Judged(kOpen, result);
    EXPECT_EQ(verdict.kind, TVerdict::TKind::Answered) << c.value;
    if (*c.why == 0) {
      EXPECT_TRUE(verdict.warnings.empty()) << c.value << " " << c.returnCode;
      continue;
    }
    ASSERT_EQ(verdict.warnings.size(), 1u) << c.value;
    EXPECT_EQ(verdict.warnings[0].field, 0u);
    EXPECT_EQ(verdict.warnings[0].caption, "Number");
    EXPECT_EQ(verdict.warnings[0].why, c.why);
    EXPECT_EQ(verdict.warnings[0].value, c.value);
  }

  // Counted per command and field, never shrunk or kept as a fault.
  TScriptedPrinter printer([](const TExploreStep& s, auto, int) {
    TVerdict verdict = Answered();
    if (s.command == kOpen) verdict.warnings.push_back({0, "Number", 3, "not digits", "12AB"});
    return verdict;
  });
  // Every answered Open carries the same warning, so it is tallied once with a count equal to
  // Open's answered exchanges. The first occurrence is kept, and it never becomes a fault.
  const TExploreResult result = RunAgainst(*file_, commands_, printer, 300);
  EXPECT_TRUE(result.faults.empty());
  ASSERT_EQ(result.tally[kOpen].warnings.size(), 1u);
  const auto& open = result.tally[kOpen].warnings.at(0);
  EXPECT_EQ(open.count, result.tally[kOpen].answered);
  EXPECT_EQ(open.first.value, "12AB");
  EXPECT_TRUE(result.tally[kSell].warnings.empty());
}

TEST_F(Explore, DgiExchangesAreJudgedByTheirOwnProtocolAndRecoveredOnTheirOwnPort) {
  const TExploreCommands all = ExploreCommands(*file_, "shop.qvl", {}, true);
  const auto judged = [&](const TExchangeResult& result, const std::string& bytes) {
    return Judge(*file_, quorvel::model::ReadGeneral(*file_), all.commands[kDrawer], result, bytes);
  };
  TExchangeResult answered;
  answered.end = TExchangeEnd::Answered;
  // A lone ACK answers a DGI command, while a stray byte before it is a Protocol fault named in
  // hex.
  EXPECT_EQ(judged(answered, "\x06").kind, TVerdict::TKind::Answered);
  const TVerdict stray = judged(answered, "Z\x06");
  EXPECT_EQ(stray.kind, TVerdict::TKind::Fault);
  EXPECT_EQ(stray.fault, TFaultKind::Protocol);
  EXPECT_EQ(stray.what, "a byte outside any frame: 5A");
  TExchangeResult nak;
  nak.end = TExchangeEnd::Cancelled;
  nak.nak = true;
  nak.frames = {{quorvel::exchange::TFrameRecord::TDirection::Written, 0, "\x02" "D1\x03\x2C"}};
  // A NAK to a well-formed written frame is a Nak fault.
  EXPECT_EQ(judged(nak, "\x15").fault, TFaultKind::Nak);
  // Data holding ETX end the frame early: the printer is right to NAK what it got.
  nak.frames = {{quorvel::exchange::TFrameRecord::TDirection::Written, 0, "\x02" "D\x03\x03\x3C"}};
  EXPECT_EQ(judged(nak, "\x15").kind, TVerdict::TKind::Refused);

  // Drawer hangs: the DGI port is opened again and a DGI command it answered before is
  // sent; the host port is left alone.
  TScriptedPrinter printer([](const TExploreStep& s, auto, int) {
    return s.command == kDrawer && !s.kinds[1].empty() && s.entries[1].text.empty() ? Fault(TFaultKind::NoAnswer)
                                                                                      : Answered();
  });
  const TExploreResult result = RunAgainst(*file_, all.commands, printer);
  ASSERT_EQ(result.faults.size(), 1u);
  EXPECT_EQ(result.faults[0].kind, TFaultKind::NoAnswer);
  EXPECT_EQ(Commands(result.faults[0].steps), std::vector<std::size_t>{kDrawer});
  EXPECT_EQ(result.faults[0].steps[0].kinds[1], "empty");
  EXPECT_GT(printer.Reopens(), 0);
  EXPECT_EQ(printer.DgiReopens(), printer.Reopens());
}

}  // namespace
