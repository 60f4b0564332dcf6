// SPDX-License-Identifier: MIT
// The per-user settings store as the desktop program and quorvel-cli read it:
// the values, their range rules, the stored text forms and the lines it keeps.
#include "model/settingsstore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "common/tempfolder.h"

namespace quorvel::model {
namespace {

using testing::ReadBytes;
using testing::WriteBytes;

// Writes the bytes to the path, then reads them into a default record, so fields the text does not
// set keep their first-run values.
TSettingsRecord ReadStore(const std::string& path, const std::string& bytes) {
  WriteBytes(path, bytes);
  TSettingsRecord record;
  TUserSettingsStore(path).Read(record);
  return record;
}

// A value outside its field's range, or not a number, gives the first-run value; one in range is
// kept. HComm=300 falls back to 0, while 16 stays. -16777201 wraps to 32 bits: 4294967296 -
// 16777201 = 0xFF00000F. The File cases show quotes removed, a doubled backslash read as one, and
// a hex escape read as UTF-8.
TEST(UserSettingsStoreTest, ValuesOutOfTheirFieldsRangeTakeTheirFirstRunValue) {
  const ::quorvel::testing::TTempFolder folder("quorvel-settings");
  const std::string path = folder.File("quorvel.conf");
  struct Case {
    const char* line;
    std::function<bool(const TSettingsRecord&)> holds;
  };
  const Case cases[] = {
      {"HComm=300", [](const TSettingsRecord& r) { return r.HComm == 0; }},
      {"HComm=16", [](const TSettingsRecord& r) { return r.HComm == 16; }},
      {"HBaud=fast", [](const TSettingsRecord& r) { return r.HBaud == 3; }},
      {"DComm=-1", [](const TSettingsRecord& r) { return r.DComm == 1; }},
      {"DTimeOut=", [](const TSettingsRecord& r) { return r.DTimeOut == 1000; }},
      {"DTimeOut=99999999999", [](const TSettingsRecord& r) { return r.DTimeOut == 1000; }},
      {"HostColor=-16777201", [](const TSettingsRecord& r) { return r.HostColor == 0xFF00000Fu; }},
      {"DGIEnabled= 5 ", [](const TSettingsRecord& r) { return r.DGIEnabled; }},
      {"File=\"/tmp/a, b\\\\c.qvl\"", [](const TSettingsRecord& r) { return r.File == "/tmp/a, b\\c.qvl"; }},
      {"File=/tmp/\\xe4.qvl", [](const TSettingsRecord& r) { return r.File == "/tmp/\xC3\xA4.qvl"; }},
  };
  // The same path is rewritten for every case.
  for (const Case& c : cases) {
    EXPECT_TRUE(c.holds(ReadStore(path, std::string("[General]\n") + c.line + "\n"))) << c.line;
  }
  // No store at all: the first-run values, and nothing is created by reading.
  TSettingsRecord record;
  TUserSettingsStore(folder.File("missing.conf")).Read(record);
  EXPECT_EQ(record.HBaud, 3);
  EXPECT_EQ(record.ports.com[2], "/dev/ttyS2");
  EXPECT_FALSE(std::filesystem::exists(folder.File("missing.conf")));
}

// Load on a missing path creates the subfolder and the store with first-run values. A later Save
// rewrites only its own keys, so a foreign comment and a [Window] section survive. A file name
// with a leading blank, a semicolon and a quote must read back unchanged.
TEST(UserSettingsStoreTest, SaveKeepsTheOtherLinesAndReadsBackWhatItWrote) {
  const ::quorvel::testing::TTempFolder folder("quorvel-settings");
  const std::string path = folder.File("sub/quorvel.conf");
  TSettingsRecord record;
  TUserSettingsStore(path).Load(record);  // the first run creates folder and store
  const std::string firstRun = ReadBytes(path);
  EXPECT_NE(firstRun.find("HTimeOut=1000"), std::string::npos);
  WriteBytes(path, "; mine\n" + firstRun + "[Window]\nGeometry=1\n");
  record.File = " /odd;name\".qvl";
  record.HComm = 7;
  record.ports.usb = "/dev/usb/lp3";
  ASSERT_TRUE(TUserSettingsStore(path).Save(record));
  const std::string saved = ReadBytes(path);
  EXPECT_TRUE(saved.starts_with("; mine\n")) << saved;
  EXPECT_NE(saved.find("[Window]\nGeometry=1\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("HTimeOut=1000"), std::string::npos);
  TSettingsRecord again;
  TUserSettingsStore(path).Read(again);
  EXPECT_EQ(again.File, record.File);
  EXPECT_EQ(again.HComm, 7);
  EXPECT_EQ(again.ports.usb, "/dev/usb/lp3");
}

// A non-empty XDG_CONFIG_HOME decides the folder. When it is set but empty, HOME plus "/.config"
// is used. The argument names the file, with ".conf" appended.
TEST(UserSettingsStoreTest, TheStoreLivesInTheUsersConfigurationFolder) {
  ASSERT_EQ(setenv("XDG_CONFIG_HOME", "/cfg", 1), 0);
  EXPECT_EQ(UserSettingsPath(), "/cfg/quorvel.conf");
  ASSERT_EQ(setenv("XDG_CONFIG_HOME", "", 1), 0);
  ASSERT_EQ(setenv("HOME", "/home/u", 1), 0);
  EXPECT_EQ(UserSettingsPath("quorvel-demo"), "/home/u/.config/quorvel-demo.conf");
}

}  // namespace
}  // namespace quorvel::model

// A control character is stored as an escape that a hex digit after it cannot extend.
TEST(UserSettingsStoreTest, EscapedTextReadsBackWhateverFollowsIt) {
  // Explicit lengths keep the embedded NUL. Each control character is followed by a hex-digit
  // character, e, 0 or F, which a longer escape could otherwise swallow.
  for (const std::string& text : {std::string("/a\x0e" "e.qvl", 7), std::string("\0" "0ff", 4), std::string("x\x1f" "F", 3)}) {
    EXPECT_EQ(quorvel::model::DecodeSettingsValue(quorvel::model::EncodeSettingsValue(text)), text);
  }
}
