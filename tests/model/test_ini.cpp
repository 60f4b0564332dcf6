// SPDX-License-Identifier: MIT
// The INI layer on real files: names, reading rules, and changes through the one
// change path (ChangeDocument): write placement, exact bytes, atomic replacement
// and refused writes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>

#include "common/tempfolder.h"
#include "model/extinifile.h"
#include "model/inidocument.h"
#include "model/inimemory.h"
#include "model/terminalfile.h"

namespace quorvel::model {
namespace {

using quorvel::testing::ReadBytes;
using quorvel::testing::TTempFolder;
using quorvel::testing::WriteBytes;

// One change of the file at `path`.
void Change(const std::string& path, const std::function<void(TIniDocument&)>& change) {
  // ChangeDocument loads the file through the device, runs the callback on the document and stores
  // the result at most once. The TContentChange it returns is not needed here.
  TFileDevice device(path);
  ChangeDocument(device, change);
}

// Each call is a whole change of its own: load, write one key, store.
void WriteKeyTo(const std::string& path, std::string_view section, std::string_view key, std::string_view value) {
  Change(path, [&](TIniDocument& document) { document.WriteKey(section, key, value); });
}

void EraseSectionOf(const std::string& path, std::string_view section) {
  Change(path, [&](TIniDocument& document) { document.EraseSection(section); });
}

// Each test gets a fresh temporary folder. Path is set from Folder, which works only because
// Folder is declared, and so built, first.
class IniFileTest : public ::testing::Test {
 protected:
  TTempFolder Folder;
  std::string Path = Folder.File("test.qvl");

  // Writes content, runs one change and returns the bytes on disk afterwards.
  std::string After(const std::string& content, const std::function<void(TIniDocument&)>& change) {
    WriteBytes(Path, content);
    Change(Path, change);
    return ReadBytes(Path);
  }
};

// Section and key names match without regard to case, both in reads and in ValueExists.
TEST_F(IniFileTest, NamesCompareWithoutRegardToCase) {
  WriteBytes(Path, "[salesopen]\r\ncommands=0,\"A\"\r\n");
  TIniFile file(Path);
  EXPECT_EQ(file.ReadValue("SalesOpen", "Commands", "none"), "0,\"A\"");
  EXPECT_TRUE(file.ValueExists("SALESOPEN", "COMMANDS"));
  EXPECT_FALSE(file.ValueExists("SalesOpen", "Answers"));
  // "Sales" does not match "salesopen", so a section name is never matched by its prefix.
  EXPECT_FALSE(file.ValueExists("Sales", "Commands"));
  // Latin-1 letters too.
  WriteBytes(Path, "[\xC9t\xE9]\r\nK=1\r\n");
  EXPECT_EQ(file.ReadValue("\xE9T\xC9", "k", ""), "1");
}

TEST_F(IniFileTest, ReadValueTrimsAndRemovesOneEnclosingQuotePair) {
  struct Case {
    const char* line;
    const char* expected;
  };
  const Case cases[] = {
      {"K=plain", "plain"},
      {"  K  =  blanks around  ", "blanks around"},
      {"K=\t tabbed\t", "tabbed"},
      {"K=\"quoted\"", "quoted"},
      {"K='single'", "single"},
      {"K=\"\"a\"\"", "\"a\""},        // only one pair goes
      {"K=\"mixed'", "\"mixed'"},      // not the same quote character
      {"K=\"", "\""},                  // a lone quote stays
      {"K=  \"blank inside \"  ", "blank inside "},
      {"K=", ""},
      {"K=a=b", "a=b"},                // the first "=" splits
  };
  // Each case writes a fresh file and reads it through a new TIniFile.
  for (const Case& c : cases) {
    WriteBytes(Path, std::string("[S]\r\n") + c.line + "\r\n");
    EXPECT_EQ(TIniFile(Path).ReadValue("S", "K", "default"), c.expected) << c.line;
  }
}

// A key before any section, comment lines and a line with no = sign belong to no section's keys.
TEST_F(IniFileTest, AbsentSectionOrKeyGivesTheDefault) {
  WriteBytes(Path, "K=before any section\r\n;K=comment\r\n[S]\r\n;K=comment\r\nno equals sign\r\n[T]\r\nK=t\r\n");
  TIniFile file(Path);
  EXPECT_EQ(file.ReadValue("S", "K", "default"), "default");
  EXPECT_EQ(file.ReadValue("X", "K", "default"), "default");
  EXPECT_EQ(file.ReadValue("T", "K", "default"), "t");
  EXPECT_TRUE(file.ReadSectionKeys("S").empty());
}

// 9000 letters exceed both limits. TExtIniFile keeps 8191 bytes of the value and TIniFile keeps
// 2047.
TEST_F(IniFileTest, ValuesAreCutAtTheReaderLimit) {
  std::string value;
  for (int i = 0; i < 9000; ++i) value += static_cast<char>('a' + i % 26);
  WriteBytes(Path, "[S]\r\nK=" + value + "\r\n");
  EXPECT_EQ(TExtIniFile(Path).ReadValue("S", "K", ""), value.substr(0, 8191));
  EXPECT_EQ(TIniFile(Path).ReadValue("S", "K", ""), value.substr(0, 2047));
  // A value of exactly 2047 bytes comes back whole, so the limit includes its end.
  const std::string fits(2047, 'x');
  WriteBytes(Path, "[S]\r\nK=" + fits + "\r\n");
  EXPECT_EQ(TIniFile(Path).ReadValue("S", "K", ""), fits);
}

// Decimal with a sign and 0x hex in either case are accepted, with blanks around them trimmed. Hex
// is read as a 32-bit pattern, so 0xFFFFFFFF gives -1, yet decimal 2147483648 is refused. Refused
// text gives the caller's default.
TEST_F(IniFileTest, ReadIntegerTakesDecimalAndHexadecimal) {
  struct Case {
    const char* text;
    int expected;
  };
  const Case cases[] = {
      {"12", 12},        {"-5", -5},           {"+7", 7},       {"0x1F", 31},       {"0X1f", 31},
      {" 42 ", 42},      {"0xFFFFFFFF", -1},   {"2147483647", 2147483647},      {"-2147483648", -2147483647 - 1},
      {"abc", -99},      {"", -99},            {"0x", -99},     {"12abc", -99},     {"0x1G", -99},
      {"2147483648", -99}, {"0x100000000", -99}, {"1 2", -99},  {"-", -99},
  };
  for (const Case& c : cases) {
    WriteBytes(Path, std::string("[S]\r\nN=") + c.text + "\r\n");
    EXPECT_EQ(ReadIniInteger(TIniFile(Path), "S", "N", -99), c.expected) << c.text;
    // TIniMemory must read every case exactly as TIniFile does.
    EXPECT_EQ(ReadIniInteger(TIniMemory(Path), "S", "N", -99), c.expected) << c.text;
  }
  EXPECT_EQ(ReadIniInteger(TIniFile(Path), "S", "Missing", 3), 3);
}

// Keys come in file order, not sorted. The comment and the blank line are skipped, and the later
// [groups] header adds nothing, so Late is absent. Section lines are trimmed around the key and
// the value, while quotes stay.
TEST_F(IniFileTest, SectionKeysAndLinesComeInFileOrder) {
  WriteBytes(Path, "[Groups]\r\nZeta=\r\n; note\r\n  Alpha = x \r\n\r\nMid=\"q\"\r\n[Other]\r\nB=\r\n[groups]\r\nLate=\r\n");
  TIniFile file(Path);
  EXPECT_EQ(file.ReadSectionKeys("groups"), (std::vector<std::string>{"Zeta", "Alpha", "Mid"}));
  EXPECT_EQ(file.ReadSectionLines("GROUPS"), (std::vector<std::string>{"Zeta=", "Alpha=x", "Mid=\"q\""}));
  EXPECT_TRUE(file.ReadSectionKeys("Missing").empty());
  EXPECT_TRUE(file.ReadSectionLines("Missing").empty());
}

// The key line is rewritten with the case used in the call (k=new) and keeps its own CR ending.
// Every other byte is unchanged.
TEST_F(IniFileTest, WriteReplacesAnExistingKeyInPlace) {
  // Everything but the rewritten line keeps its bytes: comments, blanks, LF and CR endings.
  const std::string before = ";head\n[A]\r\nX=1\nK=old\rY=2\r\n\r\n; tail\n[B]\r\nK=b\r\n";
  EXPECT_EQ(After(before, [](TIniDocument& f) { f.WriteKey("a", "k", "new"); }),
            ";head\n[A]\r\nX=1\nk=new\rY=2\r\n\r\n; tail\n[B]\r\nK=b\r\n");
}

// A new key goes after the section's last key line, before the blank lines and comments ahead of
// the next header, and ends with CRLF.
TEST_F(IniFileTest, WriteAppendsANewKeyAfterTheLastKeyOfItsSection) {
  const std::string before = "[A]\r\nX=1\r\nY=2\r\n\r\n; about B\r\n[B]\r\nZ=3\r\n";
  EXPECT_EQ(After(before, [](TIniDocument& f) { f.WriteKey("A", "New", "v"); }),
            "[A]\r\nX=1\r\nY=2\r\nNew=v\r\n\r\n; about B\r\n[B]\r\nZ=3\r\n");
  // A section without keys gets its first key right after the header.
  EXPECT_EQ(After("[Groups]\r\n\r\n\r\n[C]\n", [](TIniDocument& f) { f.WriteKey("Groups", "Sales", ""); }),
            "[Groups]\r\nSales=\r\n\r\n\r\n[C]\n");
  // The last line of the file without a line ending.
  EXPECT_EQ(After("[A]\r\nX=1", [](TIniDocument& f) { f.WriteKey("A", "Y", "2"); }), "[A]\r\nX=1\r\nY=2\r\n");
  // A header with no line ending gets a CRLF before the new key.
  EXPECT_EQ(After("[A]", [](TIniDocument& f) { f.WriteKey("A", "Y", "2"); }), "[A]\r\nY=2\r\n");
}

// A new section goes at the very end, after any trailing comments. A last line without an ending
// first gets a CRLF.
TEST_F(IniFileTest, WriteAppendsANewSectionAtTheEndOfTheFile) {
  EXPECT_EQ(After("[A]\r\nX=1\r\n\r\n; end\r\n", [](TIniDocument& f) { f.WriteKey("B", "K", "v"); }),
            "[A]\r\nX=1\r\n\r\n; end\r\n[B]\r\nK=v\r\n");
  EXPECT_EQ(After("; no newline", [](TIniDocument& f) { f.WriteKey("B", "K", "v"); }), "; no newline\r\n[B]\r\nK=v\r\n");
}

// A missing file reads as empty without error. The first change creates it, with both keys stored
// in one write and CRLF line endings.
TEST_F(IniFileTest, FirstWriteCreatesAMissingFile) {
  TIniFile file(Path);
  EXPECT_EQ(file.ReadValue("S", "K", "default"), "default");
  EXPECT_TRUE(file.ReadSectionKeys("S").empty());
  EXPECT_FALSE(file.ValueExists("S", "K"));
  Change(Path, [](TIniDocument& document) {
    document.WriteKey("General", "Protocol", "1");
    document.WriteKey("General", "InputDateFormat", "3");
  });
  EXPECT_EQ(ReadBytes(Path), "[General]\r\nProtocol=1\r\nInputDateFormat=3\r\n");
  // A TIniFile built before the file existed reads the new content.
  EXPECT_EQ(ReadIniInteger(file, "general", "protocol", 0), 1);
}

// The file is rewritten from outside between the two changes. Both the read and the next write see
// that content, so no earlier copy is kept anywhere.
TEST_F(IniFileTest, NothingIsCachedBetweenOperations) {
  TIniFile file(Path);
  WriteKeyTo(Path, "S", "K", "one");
  WriteBytes(Path, "[S]\r\nK=changed elsewhere\r\nL=2\r\n");
  EXPECT_EQ(file.ReadValue("S", "K", ""), "changed elsewhere");
  WriteKeyTo(Path, "S", "M", "3");
  EXPECT_EQ(ReadBytes(Path), "[S]\r\nK=changed elsewhere\r\nL=2\r\nM=3\r\n");
}

TEST_F(IniFileTest, DeleteKeyRemovesOnlyThatLine) {
  const std::string before = "[A]\r\nX=1\nK=2\r\n;c\r\n[B]\r\nK=3\r\n";
  // The deleted line goes together with its own CRLF, and the LF ending of X=1 stays.
  EXPECT_EQ(After(before, [](TIniDocument& f) { f.DeleteKey("a", "K"); }), "[A]\r\nX=1\n;c\r\n[B]\r\nK=3\r\n");
  // A missing key or section leaves the bytes exactly as they were.
  EXPECT_EQ(After(before, [](TIniDocument& f) { f.DeleteKey("A", "Missing"); }), before);
  EXPECT_EQ(After(before, [](TIniDocument& f) { f.DeleteKey("Missing", "K"); }), before);
}

// Erasing a section removes its header, keys, comments and blank lines up to the next header. The
// blank line before [B] belongs to A and stays.
TEST_F(IniFileTest, EraseSectionRemovesHeaderAndAllItsLines) {
  const std::string before = ";top\r\n[A]\r\nX=1\r\n\r\n[B]\r\nK=3\r\n; b comment\r\n\r\n[C]\r\nY=4\r\n";
  EXPECT_EQ(After(before, [](TIniDocument& f) { f.EraseSection("b"); }), ";top\r\n[A]\r\nX=1\r\n\r\n[C]\r\nY=4\r\n");
  // Erasing the last section removes everything up to the end of the file.
  EXPECT_EQ(After(before, [](TIniDocument& f) { f.EraseSection("C"); }),
            ";top\r\n[A]\r\nX=1\r\n\r\n[B]\r\nK=3\r\n; b comment\r\n\r\n");
  EXPECT_EQ(After(before, [](TIniDocument& f) { f.EraseSection("Missing"); }), before);
  // A section that appears twice is gone completely.
  EXPECT_EQ(After("[A]\r\nX=1\r\n[B]\r\n[a]\r\nY=2\r\n", [](TIniDocument& f) { f.EraseSection("A"); }), "[B]\r\n");
}

TEST_F(IniFileTest, RefusedWriteRaisesTheMessageAndKeepsTheFile) {
  // The file's folder does not exist.
  const std::string unreachable = Folder.File("missing-folder/test.qvl");
  try {
    WriteKeyTo(unreachable, "S", "K", "v");
    FAIL() << "no error";
  } catch (const TIniError& error) {
    // The message is "Unable to write to", then the path, a colon and the system's error text.
    EXPECT_STREQ(error.what(), ("Unable to write to " + unreachable + ": No such file or directory").c_str());
  }

  // A folder in place of the file.
  std::filesystem::create_directory(Path);
  EXPECT_THROW(WriteKeyTo(Path, "S", "K", "v"), TIniError);
  EXPECT_THROW(EraseSectionOf(Path, "S"), TIniError);
}

TEST(IniDeviceTest, RefusedStoreLeavesTheOldContent) {
  const std::string content = "[S]\r\nK=1\r\n";
  // TMemoryDevice holds the bytes in memory. With RefuseStore set, every store throws and Bytes
  // keep their old content.
  TMemoryDevice device(content, "dev.qvl");
  device.RefuseStore = true;
  EXPECT_THROW(ChangeDocument(device, [](TIniDocument& d) { d.WriteKey("S", "K", "2"); }), TIniError);
  EXPECT_THROW(ChangeDocument(device, [](TIniDocument& d) { d.EraseSection("S"); }), TIniError);
  EXPECT_THROW(ChangeDocument(device, [](TIniDocument& d) { d.DeleteKey("S", "K"); }), TIniError);
  EXPECT_EQ(device.Bytes, content);
  // A change that changes nothing stores nothing, and so cannot be refused.
  EXPECT_NO_THROW(ChangeDocument(device, [](TIniDocument& d) { d.DeleteKey("S", "Missing"); }));
}

// Four edits in one callback end in exactly one store, as StoreCount shows.
TEST(IniDeviceTest, AChangeIsOneReplacementOrNone) {
  TMemoryDevice device("[S]\r\nK=1\r\n[T]\r\nA=x\r\n", "dev.qvl");
  const TContentChange done = ChangeDocument(device, [](TIniDocument& d) {
    d.WriteKey("S", "K", "2");
    d.WriteKey("S", "L", "3");
    // The same key in another case replaces the line again, and the last write's case and value
    // win: k=4.
    d.WriteKey("S", "k", "4");
    // ReplaceSection drops the section's old keys, here A, and puts in the given ones.
    d.ReplaceSection("T", {{"B", "y"}});
  });
  EXPECT_EQ(device.StoreCount, 1);
  EXPECT_EQ(done.Before, "[S]\r\nK=1\r\n[T]\r\nA=x\r\n");
  EXPECT_EQ(done.After, device.Bytes);
  EXPECT_EQ(device.Bytes, "[S]\r\nk=4\r\nL=3\r\n[T]\r\nB=y\r\n");

  // One key an INI line cannot hold, a refusal of the change itself, or a refused
  // store: none of the keys is written.
  const std::string before = device.Bytes;
  // One key holding = fails the whole replacement, even though K is valid.
  EXPECT_THROW(ChangeDocument(device, [](TIniDocument& d) { d.ReplaceSection("S", {{"K", "5"}, {"bad=key", "6"}}); }),
               TIniError);
  EXPECT_THROW(ChangeDocument(device, [](TIniDocument& d) {
                 d.WriteKey("S", "K", "5");
                 // A throw from the callback itself also stops the store, even after an earlier
                 // edit.
                 throw TIniError("refused by the change");
               }),
               TIniError);
  device.RefuseStore = true;
  EXPECT_THROW(ChangeDocument(device, [](TIniDocument& d) { d.WriteKey("S", "K", "5"); }), TIniError);
  EXPECT_EQ(device.Bytes, before);
  // StoreCount is still 1: none of the three failing changes reached a store.
  EXPECT_EQ(device.StoreCount, 1);
}

TEST(IniDeviceTest, UnreadableFileIsNeitherReadAsEmptyNorOverwritten) {
  // Writing would otherwise replace a whole file we could not read with one line.
  auto device = std::make_shared<TMemoryDevice>("[S]\r\nK=1\r\n", "dev.qvl");
  // With loading refused, a read throws instead of giving the default, and a change throws before
  // any store.
  device->RefuseLoad = true;
  try {
    TIniFile(device).ReadValue("S", "K", "default");
    ADD_FAILURE() << "read as empty";
  } catch (const TIniError& error) {
    EXPECT_STREQ(error.what(), "Unable to read dev.qvl");
  }
  try {
    ChangeDocument(*device, [](TIniDocument& d) { d.WriteKey("S", "K", "2"); });
    FAIL() << "no error";
  } catch (const TIniError& error) {
    EXPECT_STREQ(error.what(), "Unable to write to dev.qvl");
  }
  EXPECT_THROW(ChangeDocument(*device, [](TIniDocument& d) { d.EraseSection("S"); }), TIniError);
  // No store was tried, so the old content is never replaced by a one-line file.
  EXPECT_EQ(device->StoreCount, 0);
}

TEST_F(IniFileTest, AMissingFileThatMustExistIsRefusedWithOneText) {
  const std::string missing = Folder.File("missing.qvl");
  const std::string expected = "Unable to read " + missing + ": No such file or directory";
  // With TMissingFile::IsAnError, LoadWhole, TIniMemory and TIniFile all give the same text for a
  // missing file.
  const std::vector<std::pair<const char*, std::function<void()>>> readers = {
      {"the whole file", [&] { LoadWhole(TFileDevice(missing, TMissingFile::IsAnError)); }},
      {"the in-memory copy", [&] { const TIniMemory copy(missing, TMissingFile::IsAnError); }},
      {"the INI layer", [&] { TIniFile(std::make_shared<TFileDevice>(missing, TMissingFile::IsAnError)).ReadValue("S", "K", ""); }},
  };
  for (const auto& [what, read] : readers) {
    try {
      read();
      ADD_FAILURE() << what << " read a missing file";
    } catch (const TIniError& error) {
      EXPECT_EQ(std::string(error.what()), expected) << what;
    }
  }
  // The program's own reading: missing reads as empty.
  EXPECT_TRUE(TIniMemory(missing).ReadSectionKeys("Groups").empty());
  // The default reading treats a missing file as empty and does not create it.
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(IniFileTest, ReplacementKeepsPermissionsAndLeavesNoTemporaryFiles) {
  WriteBytes(Path, "[S]\r\nK=1\r\n");
  // After three replacements, mode 0640 must still be in place.
  ASSERT_EQ(chmod(Path.c_str(), 0640), 0);
  WriteKeyTo(Path, "S", "K", "2");
  EraseSectionOf(Path, "S");
  WriteKeyTo(Path, "T", "K", "3");
  struct stat info {};
  ASSERT_EQ(stat(Path.c_str(), &info), 0);
  // The 07777 mask keeps the permission and special bits and drops the file type.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadBytes(Path), "[T]\r\nK=3\r\n");
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(Folder.Path())) ++entries;
  // Only test.qvl is left in the folder, so every replacement removed its temporary file.
  EXPECT_EQ(entries, 1);
}

TEST_F(IniFileTest, FailedWriteOfTheNewContentKeepsTheOldFileWhole) {
  // A file size limit makes the write fail part-way, as a full disk would.
  const std::string content = "[S]\r\nK=1\r\n; keep me\r\n";
  WriteBytes(Path, content);
  // SIGXFSZ is ignored, so crossing the size limit makes the write fail instead of killing the
  // test process.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limited = saved;
  // A 4096-byte limit cannot hold the 100000-byte value, so writing the new content fails
  // part-way.
  limited.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  EXPECT_THROW(WriteKeyTo(Path, "S", "Big", std::string(100000, 'x')), TIniError);
  // The limit is restored before the checks, so reading back and later tests are not limited.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  EXPECT_EQ(ReadBytes(Path), content);
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(Folder.Path())) ++entries;
  // The failed write leaves no temporary file behind.
  EXPECT_EQ(entries, 1);
}

TEST_F(IniFileTest, ReadOnlyFileIsNotReplaced) {
  if (geteuid() == 0) GTEST_SKIP() << "the superuser may write read-only files";
  const std::string content = "[S]\r\nK=1\r\n";
  WriteBytes(Path, content);
  // With the file itself made read-only in a writable folder, both a write and an erase must
  // throw.
  ASSERT_EQ(chmod(Path.c_str(), 0444), 0);
  EXPECT_THROW(WriteKeyTo(Path, "S", "K", "2"), TIniError);
  EXPECT_THROW(EraseSectionOf(Path, "S"), TIniError);
  EXPECT_EQ(ReadBytes(Path), content);
}

TEST_F(IniFileTest, WriteThroughASymbolicLinkReplacesItsTarget) {
  const std::string target = Folder.File("real.qvl");
  WriteBytes(target, "[S]\r\nK=1\r\n");
  std::filesystem::create_symlink(target, Path);
  WriteKeyTo(Path, "S", "K", "2");
  // The link stays a link, and its target gets the new content.
  EXPECT_TRUE(std::filesystem::is_symlink(Path));
  EXPECT_EQ(ReadBytes(target), "[S]\r\nK=2\r\n");
}

TEST_F(IniFileTest, NamesAndValuesThatALineCannotHoldAreRefused) {
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  };
  // Each case would break the line format: a line break in any part, = in the key, an empty name,
  // or a name starting with ;, [ or a blank.
  const Case cases[] = {
      {"S", "K", "two\r\nlines"}, {"S", "K", "lf\nonly"}, {"S", "K=", "v"},  {"S", "", "v"},
      {"S", ";K", "v"},           {"S", "[K]", "v"},      {"S", " K", "v"}, {"S", "K\n", "v"},
      {"", "K", "v"},             {"S\r\n[T]", "K", "v"}, {" S", "K", "v"},
  };
  const std::string content = "[S]\r\nK=1\r\n";
  for (const Case& c : cases) {
    WriteBytes(Path, content);
    EXPECT_THROW(WriteKeyTo(Path, c.section, c.key, c.value), TIniError) << c.section << "/" << c.key;
    // ReplaceSection refuses the same names as WriteKey, and the file keeps its bytes.
    EXPECT_THROW(Change(Path, [&c](TIniDocument& d) { d.ReplaceSection(c.section, {{c.key, c.value}}); }), TIniError)
        << c.section << "/" << c.key;
    EXPECT_EQ(ReadBytes(Path), content);
  }
}

TEST_F(IniFileTest, ByteOrderMarkIsSkippedWhenReadingAndKeptWhenWriting) {
  const std::string mark = "\xEF\xBB\xBF";
  WriteBytes(Path, mark + "[General]\r\nProtocol=1\r\nInputDateFormat=3\r\n");
  // The mark is skipped before the first header, so [General] is found. Protocol reads as 1 and
  // InputDateFormat as 3.
  EXPECT_EQ(ReadGeneral(TIniFile(Path)), (TGeneralSettings{1, 3, 0}));
  EXPECT_EQ(TIniMemory(Path).ReadValue("general", "Protocol", ""), "1");
  EXPECT_EQ(TIniFile(Path).ReadSectionKeys("General"), (std::vector<std::string>{"Protocol", "InputDateFormat"}));

  const auto write = [](TIniDocument& f) { f.WriteKey("General", "Protocol", "0"); };
  EXPECT_EQ(After(mark + "[General]\r\nProtocol=1\r\n", write), mark + "[General]\r\nProtocol=0\r\n");
  // A file holding only the mark gets the new section after the mark.
  EXPECT_EQ(After(mark, write), mark + "[General]\r\nProtocol=0\r\n");
  EXPECT_EQ(After(mark + "[General]\r\nProtocol=1\r\n[B]\r\n", [](TIniDocument& f) { f.EraseSection("General"); }),
            mark + "[B]\r\n");
  // Only a mark at the very start is one.
  EXPECT_EQ(After("[A]\r\n" + mark + "X=1\r\n", [](TIniDocument& f) { f.WriteKey("A", "X", "2"); }),
            "[A]\r\n" + mark + "X=1\r\nX=2\r\n");
}

// Paths that must never be read as a terminal file: reading them could block (a FIFO),
// never end (/dev/zero) or exhaust the memory. They are refused before anything is read,
// with the reason, and never replaced.
TEST_F(IniFileTest, PathsThatAreNotRegularFilesOrTooLargeAreRefusedBeforeReading) {
  const std::string folder = Folder.File("folder.qvl");
  std::filesystem::create_directory(folder);
  const std::string fifo = Folder.File("fifo.qvl");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string large = Folder.File("large.qvl");
  WriteBytes(large, "[General]\r\nProtocol=1\r\n");
  // One byte past kMaxIniFileBytes. The check uses the file size, and the test expects the reason
  // "larger than 64 MiB".
  ASSERT_EQ(truncate(large.c_str(), static_cast<off_t>(kMaxIniFileBytes) + 1), 0);  // sparse: costs no disk
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {folder, "it is a folder"},
      {fifo, "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {large, "larger than 64 MiB"},
  };
  for (const auto& c : cases) {
    TFileDevice device(c.path);
    // Load clears the output even when it fails, so "stale" must come back empty.
    std::string bytes = "stale";
    EXPECT_FALSE(device.Load(bytes)) << c.path;
    EXPECT_TRUE(bytes.empty());
    // FailureReason is the text that follows the colon in both the read and the write messages.
    EXPECT_EQ(device.FailureReason(), c.reason);
    try {
      TIniMemory memory(c.path);
      ADD_FAILURE() << "no error for " << c.path;
    } catch (const TIniError& error) {
      EXPECT_EQ(std::string(error.what()), "Unable to read " + c.path + ": " + c.reason);
    }
    EXPECT_THROW(TIniFile(c.path).ReadValue("General", "Protocol", "none"), TIniError) << c.path;
    try {
      WriteKeyTo(c.path, "General", "Protocol", "0");
      ADD_FAILURE() << "no error for " << c.path;
    } catch (const TIniError& error) {
      EXPECT_EQ(std::string(error.what()), "Unable to write to " + c.path + ": " + c.reason);
    }
  }
  // The FIFO is still a FIFO and the large file keeps its size, so neither was replaced.
  struct stat info {};
  ASSERT_EQ(stat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_EQ(std::filesystem::file_size(large), kMaxIniFileBytes + 1);

  // A file of exactly the limit is read.
  ASSERT_EQ(truncate(large.c_str(), static_cast<off_t>(kMaxIniFileBytes)), 0);
  EXPECT_EQ(TIniMemory(large).ReadValue("General", "Protocol", ""), "1");
}

// A small tmpfs remounted read-only: the file system refuses the write, whoever we are.
TEST_F(IniFileTest, RefusedWriteSaysWhyAndKeepsTheFile) {
  // Mounting needs privileges. Without them the test is skipped.
  const std::string mountPoint = Folder.File("ro");
  std::filesystem::create_directory(mountPoint);
  if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  const std::string path = mountPoint + "/shop.qvl";
  const std::string content = "[S]\r\nK=1\r\n";
  WriteBytes(path, content);
  // If the remount fails, the write check is not run. The test unmounts first and then skips.
  const bool readOnly = mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  if (readOnly) {
    try {
      WriteKeyTo(path, "S", "K", "2");
      ADD_FAILURE() << "no error";
    } catch (const TIniError& error) {
      EXPECT_EQ(std::string(error.what()), "Unable to write to " + path + ": Read-only file system");
    }
    EXPECT_EQ(ReadBytes(path), content);
  }
  // Unmounting comes before the skip, so the temporary folder can be removed afterwards.
  umount(mountPoint.c_str());
  if (!readOnly) GTEST_SKIP() << "cannot remount the tmpfs read-only";
}

// The names in folder that start with prefix.
std::vector<std::string> NamesStartingWith(const std::filesystem::path& folder, const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix)) names.push_back(name);
  }
  return names;
}

// A writer killed with SIGKILL in the middle of a replacement leaves its temporary file;
// the next write of the same file removes it, and leaves those of living writers alone.
TEST_F(IniFileTest, TemporaryFilesOfAKilledWriterGoAtTheNextWrite) {
  WriteBytes(Path, "[S]\r\nK=1\r\n");
  // 8 MiB makes each write long enough to be caught while its temporary file exists.
  const std::string big(8 << 20, 'x');  // a write long enough to be caught in the middle
  // inotify reports each file created in the folder, so the test knows the moment the writer has
  // made its temporary file.
  const int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, Folder.Path().c_str(), IN_CREATE), 0);

  std::vector<std::string> debris;
  // Up to 20 tries, since a kill can come after the replacement has finished and leave nothing
  // behind.
  for (int attempt = 0; attempt < 20 && debris.empty(); ++attempt) {
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    // The child writes in an endless loop, ignoring errors, until it is killed, and never returns
    // into the test.
    if (writer == 0) {
      for (;;) {
        try {
          WriteKeyTo(Path, "S", "Big", big);
        } catch (...) {
        }
      }
    }
    // Wait until the writer has created its temporary file, then kill it at once.
    const std::string prefix = ".test.qvl.tmp" + std::to_string(writer) + "-";
    alignas(inotify_event) char events[4096];
    for (bool created = false; !created;) {
      // The read blocks until at least one creation event arrives.
      const ssize_t got = read(watch, events, sizeof events);
      ASSERT_GT(got, 0);
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        if (event->len > 0 && std::string(event->name).starts_with(prefix)) created = true;
        // Each event is a fixed header followed by len bytes of name, so the next event starts
        // that far on.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    // SIGKILL gives the writer no chance to remove its temporary file. waitpid reaps the child.
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    debris = NamesStartingWith(Folder.Path(), prefix);
  }
  close(watch);
  ASSERT_FALSE(debris.empty()) << "the writer was never caught in the middle of a write";

  // A temporary file of a process that still runs, even a hand-made one, stays.
  int hold[2];
  // The pipe keeps the second child alive until the test closes its write end.
  ASSERT_EQ(pipe(hold), 0);
  const pid_t living = fork();
  ASSERT_GE(living, 0);
  if (living == 0) {
    close(hold[1]);
    char byte;
    (void)!read(hold[0], &byte, 1);  // until the test closes its end
    _exit(0);
  }
  close(hold[0]);
  const std::string livingTemporary = ".test.qvl.tmp" + std::to_string(living) + "-7";
  WriteBytes(Folder.File(livingTemporary), "in progress");

  // This write must remove the files left by the killed writers and leave the living process's
  // file alone.
  WriteKeyTo(Path, "S", "K", "2");
  EXPECT_EQ(TIniFile(Path).ReadValue("S", "K", ""), "2");
  for (const std::string& name : debris) EXPECT_FALSE(std::filesystem::exists(Folder.File(name))) << name;
  EXPECT_TRUE(std::filesystem::exists(Folder.File(livingTemporary)));
  // Closing the write end ends the child's blocking read, so it exits and can be reaped.
  close(hold[1]);
  waitpid(living, nullptr, 0);
}

TEST(IniLinesTest, SplitsEveryKindOfLineEnding) {
  // The text has lines ending in CRLF, CR alone and LF alone, and a last line with no ending.
  const std::string text = "pre=1\r\n[A]\rK=v\n\r\nlast";
  const auto lines = SplitIniLines(text);
  ASSERT_EQ(lines.size(), 5u);
  // "pre=1" comes before any header, so it is Other, not Key.
  EXPECT_EQ(lines[0].Kind, TIniLineKind::Other);  // before the first section
  EXPECT_EQ(lines[1].Kind, TIniLineKind::Section);
  EXPECT_EQ(lines[1].Name, "A");
  EXPECT_EQ(lines[2].Kind, TIniLineKind::Key);
  EXPECT_EQ(lines[2].Value, "v");
  // The empty line between LF and CRLF has Begin equal to End.
  EXPECT_EQ(lines[3].Begin, lines[3].End);
  EXPECT_EQ(lines[4].End, text.size());
  EXPECT_EQ(lines[4].Next, text.size());
  // Next is where the following line starts, so Next minus End is the length of the line ending: 1
  // for LF and 2 for CRLF.
  EXPECT_EQ(lines[2].Next - lines[2].End, 1u);
  EXPECT_EQ(lines[0].Next - lines[0].End, 2u);
}

}  // namespace
}  // namespace quorvel::model
