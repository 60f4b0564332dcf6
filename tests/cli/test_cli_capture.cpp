// SPDX-License-Identifier: MIT
// Captures of --pcap read by the real tshark with the Lua dissector that quorvel-cli
// dissector makes: what send, host, dgi, run and monitor exchanged with the printer
// emulator, and hand-made records of every kind of piece a line carries.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "cli/clirun.h"
#include "common/casetable.h"
#include "emulator/emulator.h"
#include "emulator/shop.h"
#include "model/commandform.h"
#include "model/decodedanswer.h"
#include "model/extinifile.h"
#include "platform/pcapng.h"

namespace {

using quorvel::clitest::PointersTo;
using quorvel::clitest::ReadFile;
using quorvel::clitest::TCliRun;
using quorvel::emulator::TLine;
using quorvel::platform::TCapturedLine;
using quorvel::platform::TCrossing;
namespace fs = std::filesystem;

// Starts `args` (looked up in PATH) with standard input from `in` (empty: none) and
// standard output and error into files; returns its process id (-1 when it did not start).
pid_t Spawn(std::vector<std::string> args, const fs::path& out, const fs::path& err, int in = -1) {
  // Builds the child's descriptor setup before spawning: standard input is duplicated from `in`
  // only when the caller passed one, otherwise the child inherits this process's standard input;
  // output and error go to the given files, truncated each time.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 gives the child a descriptor 0 without close-on-exec, so a pipe end opened with O_CLOEXEC
  // still reaches the child as its standard input.
  if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv = PointersTo(args);
  pid_t pid = -1;
  // The child gets this process's environment as it is, unlike RunProgram, which can change
  // entries. The pid is reset to -1 on failure so that Wait can tell a process that never started.
  if (::posix_spawnp(&pid, args.front().c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits for the process and returns its exit status; -1 covers three cases: Spawn failed (pid -1),
// waitpid failed, or the process was ended by a signal instead of exiting.
int Wait(pid_t pid) {
  int status = 0;
  if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Splits text at '\n' as RunProgram does for TCliRun::lines; a final line without a newline is
// kept, and no empty line is added after a trailing newline.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Each test gets demo.qvl and the dissector made from it (demo.lua) before its body runs, so
// Tshark and Fields can use their default script without further setup.
class CliCapture : public quorvel::clitest::TCliTest {
 protected:
  void SetUp() override {
    fs::copy_file(QUORVEL_DEMO_FILE, InFolder("demo.qvl"));
    MakeDissector("demo.qvl", "demo.lua");
  }

  void MakeDissector(const std::string& terminal, const std::string& script) {
    // The dissector is made by the real program, so these tests check the Lua it writes, not a
    // hand-written script.
    const TCliRun made = RunCli({"dissector", InFolder(terminal), "-o", InFolder(script)});
    ASSERT_EQ(made.status, 0) << made.err;
  }

  // tshark on `capture` with the dissector `script`: its standard output.
  TCliRun Tshark(const std::string& capture, std::vector<std::string> options, const std::string& script = "demo.lua") {
    // tshark loads the generated script through -X lua_script; the caller's options come after
    // these, so a filter (-Y) or an output mode (-V, -T) applies to this file.
    std::vector<std::string> args{"tshark", "-r", InFolder(capture), "-X", "lua_script:" + InFolder(script)};
    args.insert(args.end(), options.begin(), options.end());
    TCliRun run;
    // tshark's output goes through files in the test's folder; the status is -1 when tshark could
    // not be started, for example when it is not installed, so the callers' status checks fail
    // with the error text.
    run.status = Wait(Spawn(args, folder / "tshark.out", folder / "tshark.err"));
    run.out = ReadFile(folder / "tshark.out");
    run.err = ReadFile(folder / "tshark.err");
    run.lines = Lines(run.out);
    return run;
  }

  // One line per record: the fields named, separated by "|" (several values by ",").
  std::vector<std::string> Fields(const std::string& capture, const std::vector<std::string>& fields,
                                  const std::string& script = "demo.lua") {
    // With -T fields, tshark prints one line per record, with the -e fields in order separated by
    // "|". A field that occurs several times in a record has its values joined by ",", for example
    // "0|command" or "1|control,final".
    std::vector<std::string> options{"-T", "fields", "-E", "separator=|", "-E", "aggregator=,"};
    for (const std::string& field : fields) options.insert(options.end(), {"-e", field});
    const TCliRun run = Tshark(capture, options, script);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.lines;
  }

  // Defaults to "printer", the name most cases pass as --device.
  quorvel::emulator::TEmulator& StartShop(const std::string& name = "printer") { return StartShopPrinter(name); }
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// What each sub-command wrote is decoded: command names, fields by caption with their
// values, status texts, the return code's description, and the direction of each piece.
TEST_F(CliCapture, ExchangesOfEachSubCommandAreDecodedByCaptionWithDirections) {
  StartShop();
  StartEmulator(TLine::Dgi, "fiscal");
  const std::string demo = InFolder("demo.qvl");
  struct TCase {
    std::vector<std::string> args;
    std::vector<std::string> shown;       // lines of tshark -V
    std::set<std::string> directedPieces;  // "0 command": sent towards the printer, "1 ...": from it
  };
  // Each case is one sub-command that writes --pcap, the -V lines its capture must show, and the
  // exact set of direction and piece pairs found in all its records.
  const TCase cases[] = {
      {{"send", "--file", demo, "--command", "Sales/Open receipt", "--field", "2=7", "--field", "4=Ticket", "--device",
        InFolder("printer")},
       {"    Command: Sales/Open receipt", "    Cashier = 7", "    Receipt type = Ticket", "    Status text: Receipt open",
        "    Return code: 0", "    Return code description: Command accepted", "    Receipt number = 0001",
        "    Protocol variant: extended", "    Checksum right: True"},
       {"0 command", "1 control", "1 final", "0 control"}},
      {{"host", "--device", InFolder("printer"), "--protocol", "extended", "*", "N"},
       {"    Command: Information/Printer status", "    Print report = N", "    Status text: Receipt open",
        "    Status text: Paper ok"},
       {"0 command", "1 control", "1 final", "0 control"}},
      {{"dgi", "--device", InFolder("fiscal"), "S"},
       {"    Command: Fiscal port/Fiscal status", "    Data: S"},
       {"0 command", "1 control"}},
      {{"send", "--file", demo, "--command", "Fiscal port/Fiscal display", "--device", InFolder("fiscal")},
       {"    Command: Fiscal port/Fiscal display"},
       {"0 command", "1 control"}},
  };
  for (const TCase& c : cases) {
    // Labels failures with the sub-command and its last argument, for example "dgi S", so the case
    // that failed can be told apart.
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    std::vector<std::string> args = c.args;
    // Every case writes the same "cap" and decodes it right after its run, before the next case
    // writes it.
    args.insert(args.end(), {"--pcap", InFolder("cap")});
    const TCliRun run = RunCli(args);
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    // A Lua error from the dissector does not always make tshark fail, so the decoded text is also
    // searched for "Lua Error".
    const TCliRun decoded = Tshark("cap", {"-V"});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_FALSE(Contains(decoded.out, "Lua Error")) << decoded.out;
    for (const std::string& line : c.shown) EXPECT_TRUE(decoded.Has(line)) << line << "\n" << decoded.out;
    std::set<std::string> pieces;
    // Each line is "direction|piece,piece,…"; for example "1|control,final" adds "1 control" and
    // "1 final". The sets are compared as a whole, so an extra piece kind fails the case just as a
    // missing one does.
    for (const std::string& line : Fields("cap", {"frame.p2p_dir", "quorvel.piece"})) {
      const std::string direction = line.substr(0, line.find('|'));
      std::istringstream kinds(line.substr(line.find('|') + 1));
      for (std::string kind; std::getline(kinds, kind, ',');) pieces.insert(direction + " " + kind);
    }
    EXPECT_EQ(pieces, c.directedPieces);
  }
}

// A plan run names each line of the capture by its port; every answer is paired with
// its command and timed.
TEST_F(CliCapture, RunNamesTheInterfaceByItsPortAndTimesEveryAnswer) {
  StartShop();
  CopyExample("shop.plan.yaml");
  // Only the host port is given, so every record should be on the interface named after the
  // printer's path.
  const TCliRun run = RunCli({"run", InFolder("shop.plan.yaml"), "--port", InFolder("printer"), "--pcap", InFolder("cap")});
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  const auto answers = Fields("cap", {"frame.interface_name", "quorvel.command", "quorvel.return_code",
                                      "quorvel.latency_ms", "quorvel.command_in"});
  int timed = 0;
  for (const std::string& line : answers) {
    EXPECT_TRUE(line.starts_with(InFolder("printer") + "|")) << line;
    // Only an answer carries a return code, so this matches the one Close receipt answer. The "|"
    // after the 0 means the latency and command_in fields follow it.
    if (Contains(line, "|Sales/Close receipt|0|")) ++timed;
  }
  EXPECT_EQ(timed, 1) << run.out;
  const auto commands = Fields("cap", {"quorvel.command"});
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "Sales/Sell item"), 2 * 4);  // 3 sold, 1 refused; each both ways
}

// Two printers sharing one DGI port: each printer's lines are named by the printer and
// described by the port's address, the fiscal line saying whose it is, as Wireshark's
// own readers show them (capinfos lists every interface, tshark the records').
TEST_F(CliCapture, RunNamesEachPrintersLinesAndSaysWhoseFiscalLineItIs) {
  StartShop("a-printer");
  StartShop("b-printer");
  StartEmulator(TLine::Dgi, "fiscal");
  CopyExample("shop.plan.yaml");
  // Both printers share one fiscal path, so the capture is expected to hold two fiscal interfaces,
  // one for each printer's name.
  const TCliRun run = RunCli({"run", InFolder("shop.plan.yaml"), "--port", "a=" + InFolder("a-printer"), "--port",
                              "b=" + InFolder("b-printer"), "--dgi-port", InFolder("fiscal"), "--pcap", InFolder("cap")});
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  TCliRun info;
  // capinfos lists every interface of the file, including those without records, which tshark's
  // per-record fields cannot show.
  info.status = Wait(Spawn({"capinfos", InFolder("cap")}, folder / "capinfos.out", folder / "capinfos.err"));
  ASSERT_EQ(info.status, 0) << ReadFile(folder / "capinfos.err");
  std::vector<std::string> interfaces;
  std::string name;
  // Each interface block is read as a "Name = " line followed by a "Description = " line. The last
  // name seen is paired with the next description; 7 and 14 are the lengths of those prefixes.
  for (std::string line : Lines(ReadFile(folder / "capinfos.out"))) {
    line.erase(0, line.find_first_not_of(' '));
    if (line.starts_with("Name = ")) name = line.substr(7);
    if (line.starts_with("Description = ")) interfaces.push_back(name + "|" + line.substr(14));
  }
  EXPECT_EQ(interfaces, (std::vector<std::string>{"a|host port of a at " + InFolder("a-printer"),
                                                  "a fiscal|fiscal (DGI) port of a at " + InFolder("fiscal"),
                                                  "b|host port of b at " + InFolder("b-printer"),
                                                  "b fiscal|fiscal (DGI) port of b at " + InFolder("fiscal")}));
  // Only the two host interfaces are expected to carry records in this run; the fiscal interfaces
  // appear in the capinfos list but not here.
  std::set<std::string> recorded;
  for (const std::string& line : Fields("cap", {"frame.interface_name", "frame.interface_description"}))
    recorded.insert(line);
  EXPECT_EQ(recorded, (std::set<std::string>{"a|host port of a at " + InFolder("a-printer"),
                                             "b|host port of b at " + InFolder("b-printer")}));
}

// A terminal file whose names hold quotes, backslashes and Latin-1 letters.
constexpr const char kOddFile[] =
    "[General]\r\nProtocol=1\r\n"
    "[Return codes]\r\nRC0=Done \"quoted\" \\ here\r\nRC7=Caf\xE9 ferm\xE9\r\n"
    "[FiscalAnswer]\r\nRecord1=1,1,0001,0001,\"Paper \"\"low\"\" \\ near end\",clRed\r\n"
    "[PrinterAnswer]\r\n"
    "[Groups]\r\nQuote\"Back\\slash=\r\nFiscal=\r\n"
    "[Quote\"Back\\slash]\r\nCaf\xE9 x=\r\n"
    "[Fiscal]\r\nStatus=\r\n"
    "[Quote\"Back\\slashCaf\xE9 x]\r\n"
    "Commands=0,\"&Command\",\"c\",0,\"Q\",0,2,1,1,0,0,0,0,\"Na\xEFve \\ name\",\"h\",0,\"\",0,20,0,0,0,0,0\r\n"
    "Answers=\"R\xE9sult \\ x\",0,0,\"Amount\",2,2\r\n"
    "[FiscalStatus]\r\nCommands=1,\"&Command\",\"c\",0,\"S\",0,1,1,1,0,0,0\r\nAnswers=\r\n";

// Builds a host-line frame: 0x02, the sequence byte, fields separated by 0x1C, 0x1B before any
// byte of a field that is 0x02, 0x03 or 0x1A–0x1F, then 0x03 and four uppercase hex digits. The
// digits are the low 16 bits of the sum of every byte from 0x02 to 0x03, escape bytes included.
// Worked example: HostFrame(0x82, {"Q"}) sums 0x02+0x82+0x51+0x03 = 216 and ends in "00D8".
std::string HostFrame(unsigned char seq, const std::vector<std::string>& fields) {
  std::string frame{'\x02', static_cast<char>(seq)};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) frame += '\x1C';
    for (const char c : fields[i]) {
      const auto b = static_cast<unsigned char>(c);
      if (b == 0x02 || b == 0x03 || (b >= 0x1A && b <= 0x1F)) frame += '\x1B';
      frame += c;
    }
  }
  frame += '\x03';
  unsigned sum = 0;
  // Bytes are summed as unsigned so that bytes above 0x7F, such as the sequence byte 0x81, count
  // as positive.
  for (const char c : frame) sum += static_cast<unsigned char>(c);
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04X", sum & 0xFFFF);
  return frame + digits;
}

// Builds a fiscal-line frame: 0x02, the data, 0x03 and one byte that makes the sum of all bytes a
// multiple of 256. For "S1": 2+83+49+3 = 137, so the byte is 119 and the total is 256. A sum
// already divisible by 256 gets the byte 0.
std::string FiscalFrame(const std::string& data) {
  std::string frame = "\x02" + data + "\x03";
  unsigned sum = 0;
  for (const char c : frame) sum += static_cast<unsigned char>(c);
  return frame + static_cast<char>((256 - sum % 256) % 256);
}

// One captured record: the line it was seen on, its direction, and its raw bytes.
struct TRecord {
  TCapturedLine line;
  TCrossing crossing;
  std::string bytes;
};

// Writes the records 10 ms apart into folder/name, the host line first.
void WriteCapture(const fs::path& path, const std::vector<TRecord>& records) {
  // ASSERT_NE in a void function ends only this function on failure; the caller goes on without a
  // capture file.
  std::FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  {
    quorvel::platform::TPcapngWriter writer(out);
    // The host line is added first, so that interface is listed first; each record is then written
    // with the interface number of its own line.
    const std::uint32_t host = writer.AddLine("host", TCapturedLine::Host, "/dev/ttyUSB0");
    const std::uint32_t fiscal = writer.AddLine("fiscal", TCapturedLine::Fiscal);
    // A fixed start with 10 ms steps makes every expected latency exact. For example, a command
    // ending at record 2 (10 ms) and its answer at record 5 (40 ms) show "(30.0 ms)".
    auto time = quorvel::platform::TCaptureClock::time_point(std::chrono::seconds(1'800'000'000));
    for (const TRecord& record : records) {
      writer.Record(record.line == TCapturedLine::Host ? host : fiscal, record.crossing, time, record.bytes);
      time += std::chrono::milliseconds(10);
    }
    EXPECT_EQ(writer.Error(), 0);
  }
  std::fclose(out);
}

// Every kind of piece, one record each, with the Info column tshark shows for it.
TEST_F(CliCapture, EveryPieceOfBothLinesIsNamedInTheInfoColumn) {
  // The terminal file is written byte for byte with Latin-1 letters. The expected texts hold the
  // same letters in UTF-8 (\xC3\xA9 for \xE9), so the dissector must convert them.
  std::ofstream(InFolder("odd.qvl"), std::ios::binary) << kOddFile;
  MakeDissector("odd.qvl", "odd.lua");
  // The second field holds a 0x1C byte, so HostFrame escapes it; the first five bytes (0x02,
  // sequence, 'Q', 0x1C, '7') end in the middle of the frame, which makes the split below fall
  // inside a field.
  const std::string command = HostFrame(0x81, {"Q", "7\x1C"});
  std::string badChecksum = HostFrame(0x82, {"Q"});
  // Replaces the last checksum digit with a different one: '0' becomes '1', any other digit
  // becomes '0'. For the "00D8" example above, the frame ends in "00D0".
  badChecksum.back() = badChecksum.back() == '0' ? '1' : '0';
  const auto H = TCapturedLine::Host;
  const auto F = TCapturedLine::Fiscal;
  const auto out = TCrossing::ToPrinter;
  const auto in = TCrossing::FromPrinter;
  const struct {
    TRecord record;
    std::string info;
  } cases[] = {
      {{H, out, command.substr(0, 5)}, "frame continues"},  // the frame is split over two records
      {{H, out, command.substr(5)}, "Quote\"Back\\slash/Caf\xC3\xA9 x"},
      {{H, in, "\x06"}, "ACK"},
      {{H, in, "\x12"}, "DC2 (busy)"},
      {{H, in, HostFrame(0x81, {std::string(2, '\0'), std::string("\x00\x01", 2), "", std::string("\x00\x07", 2), "",
                                "", "12345"})},
       "Quote\"Back\\slash/Caf\xC3\xA9 x answered: 7 Caf\xC3\xA9 ferm\xC3\xA9; Paper \"low\" \\ near end (30.0 ms)"},
      {{H, out, "\x06"}, "ACK"},
      {{H, out, badChecksum}, "bad checksum"},
      {{H, in, "\x15"}, "NAK"},
      {{H, in, "\n\r"}, "stray 0A 0D"},
      {{H, out, HostFrame(0x83, {"ZZ"})}, "field 1=ZZ"},
      {{F, out, FiscalFrame("S1")}, "Fiscal/Status"},
      {{F, in, FiscalFrame("0002x")}, "Fiscal/Status final answer status 0002 (10.0 ms)"},
      {{F, out, "\x05"}, "ENQ"},
      {{F, in, "\x06"}, "ACK (10.0 ms)"},
  };
  std::vector<TRecord> records;
  for (const auto& c : cases) records.push_back(c.record);
  WriteCapture(folder / "cap", records);

  // One Info line per record, in record order, so each index lines up with its case.
  const auto infos = Fields("cap", {"_ws.col.Info"}, "odd.lua");
  ASSERT_EQ(infos.size(), std::size(cases));
  for (std::size_t i = 0; i < infos.size(); ++i) EXPECT_EQ(infos[i], cases[i].info) << "record " << i + 1;

  // The split frame is decoded once, its fields by caption; the bad checksum is an error.
  const auto commands = Fields("cap", {"frame.number", "quorvel.field"}, "odd.lua");
  // Index 1 is record 2, where the split frame is complete; the escaped 0x1C in the second field
  // is shown as x'1C' after the 7.
  EXPECT_EQ(commands[1], "2|Command = Q,Na\xC3\xAFve \\ name = 7x'1C'");
  // With -Y and no -T, tshark prints one summary line for each record that matches, so one line
  // means that only the bad-checksum record is flagged.
  const TCliRun flagged = Tshark("cap", {"-Y", "quorvel.checksum_bad"}, "odd.lua");
  EXPECT_EQ(flagged.lines.size(), 1u) << flagged.out;
  const auto answer = Fields("cap", {"quorvel.answer", "quorvel.return_code_text", "quorvel.status_text"}, "odd.lua");
  // Index 4 is the answer record; its last field "12345" is expected to show as 123.45, and return
  // code 7 to show its Latin-1 text converted to UTF-8.
  EXPECT_EQ(answer[4], "R\xC3\xA9sult \\ x = ,Amount = 123.45|Caf\xC3\xA9 ferm\xC3\xA9|Paper \"low\" \\ near end");
  // Only the answer has both a status text containing "low" and a non-zero return code, so the
  // combined filter must match exactly one record.
  const TCliRun filtered =
      Tshark("cap", {"-Y", "quorvel.status_text contains \"low\" && quorvel.return_code != 0"}, "odd.lua");
  EXPECT_EQ(filtered.lines.size(), 1u) << filtered.out;
}

// Each command field's value as the command's form shows it, the same text the monitor
// and the plan writer show: typed numbers read back, dates and times in the file's
// formats, list values by their item, and bytes no text of the form sends as they are.
// The cases are a table the dissector's Lua is checked against alone too
// (tests/report/lua/test_decode.lua).
TEST_F(CliCapture, CommandFieldValuesAreShownAsTheFormShowsThem) {
  // QUORVEL_SOURCE_DIR is a string literal, so the path is joined at compile time.
  const std::string data = QUORVEL_SOURCE_DIR "/tests/report/data/";
  fs::copy_file(data + "form.qvl", InFolder("form.qvl"));
  MakeDissector("form.qvl", "form.lua");
  // The same file is read by the model code, so each value the dissector shows can be compared
  // with what the form itself shows.
  const quorvel::model::TIniMemory file(InFolder("form.qvl"));
  const auto general = quorvel::model::ReadGeneral(quorvel::model::TIniFile(InFolder("form.qvl")));
  const auto form = quorvel::model::LoadCommandForm(file, "G", "F");
  struct TCase {
    std::size_t field;  // 0-based
    std::string bytes;
    std::string shown;
  };
  std::vector<TCase> cases;
  // Each row gives a 1-based field number, the field's bytes in escaped form, and the text
  // expected; the number is turned into a 0-based index.
  for (const auto& row : quorvel::testing::ReadCaseTable(data + "form_values.tsv")) {
    ASSERT_GE(row.size(), 3u);
    cases.push_back({std::stoul(row[0]) - 1, quorvel::testing::UnescapeBytes(row[1]), row[2]});
  }
  // At least ten cases, so an empty or cut-short table cannot pass without checking anything.
  ASSERT_GE(cases.size(), 10u);
  std::vector<TRecord> records;
  for (const auto& c : cases) {
    // One frame per case: every field empty except the first, which names the command, and the
    // field under test.
    std::vector<std::string> fields(form.definition.Fields.size());
    fields[0] = "F";
    fields[c.field] = c.bytes;
    records.push_back({TCapturedLine::Host, TCrossing::ToPrinter, HostFrame(0x81, fields)});
  }
  WriteCapture(folder / "cap", records);
  const auto shown = Fields("cap", {"quorvel.field"}, "form.lua");
  ASSERT_EQ(shown.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    const std::string caption = form.definition.Fields[c.field].Caption;
    SCOPED_TRACE(caption + " " + c.shown);
    // Commas are added around both sides so that only a whole "caption = value" entry of the
    // aggregated list matches, never part of a neighbouring entry.
    EXPECT_TRUE(Contains("," + shown[i] + ",", "," + caption + " = " + c.shown + ",")) << shown[i];
    // The same bytes go through the monitor's path: the form's text when there is one, otherwise
    // the raw bytes, made printable. This must match the dissector's text.
    const auto formText = quorvel::model::FormTextOf(file, form.section, form.definition.Fields[c.field], c.field,
                                                     c.bytes, general);
    EXPECT_EQ(quorvel::model::Printable(formText.value_or(c.bytes)), c.shown) << "the monitor's rule";
  }
}

// A capture turned into classic pcap (editcap -F pcap) has lost the direction of its
// records: an answer is not decoded as a command, nor a command as an answer.
TEST_F(CliCapture, RecordsWithoutADirectionAreNotDecodedAsEitherWay) {
  const auto H = TCapturedLine::Host;
  // A well-formed answer whose last field is "0001"; the second record below carries an ACK and
  // this answer in one piece.
  const std::string answer =
      HostFrame(0x81, {std::string(2, '\0'), std::string(2, '\0'), "", std::string(2, '\0'), "", "0001"});
  const std::vector<TRecord> records{{H, TCrossing::ToPrinter, HostFrame(0x81, {"@"})},
                                     {H, TCrossing::FromPrinter, "\x06" + answer},
                                     {TCapturedLine::Fiscal, TCrossing::ToPrinter, FiscalFrame("S1")}};
  WriteCapture(folder / "cap.pcapng", records);
  // editcap -F pcap writes a classic pcap file, which keeps no record directions.
  const TCliRun converted = [&] {
    TCliRun run;
    run.status = Wait(Spawn({"editcap", "-F", "pcap", InFolder("cap.pcapng"), InFolder("cap.pcap")},
                            folder / "editcap.out", folder / "editcap.err"));
    run.err = ReadFile(folder / "editcap.err");
    return run;
  }();
  ASSERT_EQ(converted.status, 0) << converted.err;
  // Record order survives the conversion, so each line is compared with the record it came from.
  const auto shown = Fields("cap.pcap", {"_ws.col.Protocol", "_ws.col.Info", "quorvel.command", "quorvel.bytes"});
  ASSERT_EQ(shown.size(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    // Lowercase two-digit hex for each byte, as quorvel.bytes prints it; the buffer holds two
    // digits and the terminating NUL.
    std::string hex;
    char digits[4];
    for (const char c : records[i].bytes) {
      std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(c));
      hex += digits;
    }
    const char* protocol = records[i].line == TCapturedLine::Host ? "Quorvel" : "Quorvel fiscal";
    // Each record must be marked direction unknown with an empty command field, and its bytes kept
    // as they are.
    EXPECT_EQ(shown[i], std::string(protocol) + "|direction unknown||" + hex) << "record " << i + 1;
  }
  const TCliRun flagged = Tshark("cap.pcap", {"-Y", "quorvel.direction_unknown"});
  EXPECT_EQ(flagged.lines.size(), 3u) << flagged.out;
  // The same records with their direction are decoded.
  EXPECT_EQ(Fields("cap.pcapng", {"quorvel.command"}),
            (std::vector<std::string>{"Sales/Open receipt", "Sales/Open receipt", "Fiscal port/Fiscal status"}));
}

// Garbage on both lines, in every direction, cut anywhere: no Lua error.
TEST_F(CliCapture, RandomBytesDecodeWithoutLuaErrors) {
  // A fixed seed makes the same 400 records on every run, so a failure can be reproduced.
  std::mt19937 random(30);
  std::vector<TRecord> records;
  const char interesting[] = {'\x02', '\x03', '\x05', '\x06', '\x12', '\x15', '\x1B', '\x1C', '0', 'F', '\x81', '\xFF'};
  // Each record has 1–40 bytes; about half are taken from the framing and control bytes the
  // decoder reacts to, so that partial frames, escapes and checksums are reached often.
  for (int i = 0; i < 400; ++i) {
    std::string bytes(1 + random() % 40, '\0');
    for (char& c : bytes) c = random() % 2 ? interesting[random() % sizeof interesting] : static_cast<char>(random());
    records.push_back({random() % 2 ? TCapturedLine::Host : TCapturedLine::Fiscal,
                       random() % 2 ? TCrossing::ToPrinter : TCrossing::FromPrinter, bytes});
  }
  records.push_back({TCapturedLine::Host, TCrossing::ToPrinter, "\x02\x81Q\x1C"});  // truncated at the end
  WriteCapture(folder / "cap", records);
  // Decoded in one pass and again with -2 (two passes), since the second pass takes its own code
  // path.
  for (const std::vector<std::string>& options : {std::vector<std::string>{"-V"}, {"-2", "-V"}}) {
    const TCliRun decoded = Tshark("cap", options);
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_FALSE(Contains(decoded.out + decoded.err, "Lua Error")) << decoded.out.substr(0, 4000) << decoded.err;
    // -V prints an empty line after each record's tree, so 400 random records plus the truncated
    // frame give 401.
    EXPECT_EQ(std::count(decoded.lines.begin(), decoded.lines.end(), ""), 401) << "one tree per record";
  }
}

// What a record shows is kept for the passes after the first (tshark -2, Wireshark when
// a record is selected), also in a capture longer than the dissector keeps unpacked.
TEST_F(CliCapture, ASecondPassShowsWhatTheFirstShowed) {
  std::vector<TRecord> records;
  const auto H = TCapturedLine::Host;
  // 1500 exchanges give 4800 records: a command, every fifth one sent again, an ACK with the
  // answer, and the host's ACK. Sequence bytes cycle through 0x81–0xE4.
  for (int i = 0; i < 1500; ++i) {
    const auto seq = static_cast<unsigned char>(0x81 + i % 100);
    const std::string command = HostFrame(seq, {"@", std::to_string(i % 7)});
    records.push_back({H, TCrossing::ToPrinter, command});
    if (i % 5 == 0) records.push_back({H, TCrossing::ToPrinter, command});  // sent again
    records.push_back({H, TCrossing::FromPrinter,
                       "\x06" + HostFrame(seq, {std::string(2, '\0'), std::string(2, '\0'), "", std::string(2, '\0'),
                                                "", std::to_string(i)})});
    records.push_back({H, TCrossing::ToPrinter, "\x06"});
  }
  WriteCapture(folder / "cap", records);
  const std::vector<std::string> fields{"_ws.col.Info", "quorvel.latency_ms", "quorvel.command_in", "quorvel.answer"};
  const auto once = Fields("cap", fields);
  ASSERT_EQ(once.size(), records.size());
  // Record 2 is the first command sent again, shown as such with no latency, command link or
  // answer.
  EXPECT_EQ(once[1], "Sales/Open receipt (again)|||");
  // Record 3 is the answer, 20 ms after frame 1 and 10 ms after the resent frame 2. It shows a
  // latency of 10 and a command_in of 1.
  EXPECT_EQ(once[2], "ACK; Sales/Open receipt answered: 0 Command accepted; Fiscal memory ok, No receipt open, "
                     "Fiscalized, Paper ok, Cover closed (10.0 ms)|10|1|Receipt number = 0");
  // The same field options as Fields, with -2 added, so the two outputs can be compared line for
  // line.
  std::vector<std::string> options{"-2", "-T", "fields", "-E", "separator=|", "-E", "aggregator=,"};
  for (const std::string& field : fields) options.insert(options.end(), {"-e", field});
  const TCliRun twice = Tshark("cap", options);
  ASSERT_EQ(twice.status, 0) << twice.err;
  EXPECT_EQ(twice.lines, once);
  // The trees too: built from what the first pass kept, the second pass shows the same.
  const TCliRun treeOnce = Tshark("cap", {"-V"});
  const TCliRun treeTwice = Tshark("cap", {"-2", "-V"});
  ASSERT_EQ(treeOnce.status, 0) << treeOnce.err;
  ASSERT_EQ(treeTwice.status, 0) << treeTwice.err;
  EXPECT_TRUE(Contains(treeOnce.out, "Latency (ms): 10"));
  // Compared with == instead of EXPECT_EQ so that a mismatch does not print two very long trees;
  // only the message is shown.
  EXPECT_TRUE(treeOnce.out == treeTwice.out) << "tshark -2 -V shows other trees than tshark -V";
}

// monitor --pcap - into tshark -i -: tshark decodes the exchange while it happens, and
// the event lines go to standard error.
TEST_F(CliCapture, MonitorStreamsALiveCaptureIntoTshark) {
  StartShop();
  int pipe[2];
  // O_CLOEXEC keeps the pipe ends out of the spawned programs except where they are dup2'd.
  // Otherwise tshark would hold its own write end and never see end of file.
  ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
  // tshark reads the live capture from its standard input (-i -), and -l flushes each record's
  // output so the file can be polled while it runs.
  const pid_t tshark = Spawn({"tshark", "-l", "-i", "-", "-X", "lua_script:" + InFolder("demo.lua")},
                             folder / "tshark.out", folder / "tshark.err", pipe[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The monitor's standard output is the pipe's write end, which is what --pcap - writes to; its
  // event lines go to monitor.err.
  posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, (folder / "monitor.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> args{QUORVEL_CLI_PATH, "monitor", "--printer", InFolder("printer"), "--link",
                                InFolder("app"),  "--file",  InFolder("demo.qvl"), "--pcap", "-"};
  std::vector<char*> argv = PointersTo(args);
  pid_t monitor = -1;
  // posix_spawn, not posix_spawnp: QUORVEL_CLI_PATH is used as a path, without a PATH lookup.
  ASSERT_EQ(::posix_spawn(&monitor, QUORVEL_CLI_PATH, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe[0]);
  ::close(pipe[1]);

  // Polls the file every 20 ms for up to 20 seconds and checks once more at the end, so text
  // written just before the deadline still counts.
  const auto waitFor = [&](const fs::path& file, const std::string& text) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Contains(ReadFile(file), text) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return Contains(ReadFile(file), text);
  };
  // Nothing is sent until the monitor reports that it is monitoring, so the send cannot reach the
  // app link before the link exists.
  ASSERT_TRUE(waitFor(folder / "monitor.err", "monitoring")) << ReadFile(folder / "monitor.err");
  const TCliRun sent = RunCli({"send", "--file", InFolder("demo.qvl"), "--command", "Sales/Open receipt", "--device",
                               InFolder("app"), "--deadline", "5000"});
  ASSERT_EQ(sent.status, 0) << sent.err;
  // Seen live: tshark is still reading the pipe.
  EXPECT_TRUE(waitFor(folder / "tshark.out", "Sales/Open receipt answered: 0 Command accepted"))
      << ReadFile(folder / "tshark.out") << ReadFile(folder / "tshark.err");
  // The arrow is U+2192 in UTF-8, as tshark prints the direction between host and printer.
  EXPECT_TRUE(waitFor(folder / "tshark.out", "host \xE2\x86\x92 printer")) << ReadFile(folder / "tshark.out");
  ::kill(monitor, SIGINT);
  // SIGINT is expected to end the monitor with status 0; its exit closes the last write end, so
  // tshark reaches end of file and exits too.
  EXPECT_EQ(Wait(monitor), 0) << ReadFile(folder / "monitor.err");
  EXPECT_EQ(Wait(tshark), 0) << ReadFile(folder / "tshark.err");
  EXPECT_TRUE(Contains(ReadFile(folder / "monitor.err"), "host>printer frame seq=")) << ReadFile(folder / "monitor.err");
}

// A capture that cannot be made is refused before anything is sent.
TEST_F(CliCapture, CaptureThatCannotBeWrittenIsRefusedBeforeSending) {
  quorvel::emulator::TEmulator& printer = StartShop();
  // The folders on this path do not exist, so opening the capture fails with ENOENT.
  const std::string nowhere = InFolder("no/such/folder/cap.pcapng");
  const std::vector<std::vector<std::string>> commands = {
      {"host", "--device", InFolder("printer"), "--pcap", nowhere, "*"},
      {"send", "--file", InFolder("demo.qvl"), "--command", "Sales/Open receipt", "--device", InFolder("printer"),
       "--pcap", nowhere},
      {"dgi", "--device", InFolder("printer"), "--pcap", nowhere, "S"},
      {"monitor", "--printer", InFolder("printer"), "--link", InFolder("app"), "--pcap", nowhere},
  };
  // Each sub-command must exit with status 2 and name the path and the system's error text.
  for (const auto& args : commands) {
    const TCliRun run = RunCli(args);
    EXPECT_EQ(run.status, 2) << args.front();
    EXPECT_TRUE(Contains(run.err, "cannot write the capture " + nowhere + ": No such file or directory")) << run.err;
  }
  // The printer received nothing, and the monitor created no app link: the capture is checked
  // before any port is used.
  EXPECT_TRUE(printer.ReceivedBytes().empty());
  EXPECT_FALSE(fs::exists(InFolder("app")));
}

}  // namespace
