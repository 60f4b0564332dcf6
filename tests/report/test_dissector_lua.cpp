// SPDX-License-Identifier: MIT
// The dissector's Lua with Lua's own tools: luacheck over it and its tests, and its
// decoding run under Debian's lua5.2 (tests/report/lua/test_decode.lua) against the
// case tables the C++ rules are checked against. Each is skipped, saying so, when its
// program is not installed (Debian packages lua-check and lua5.2).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "common/tempfolder.h"
#include "model/inimemory.h"
#include "model/terminalfile.h"
#include "report/dissector.h"

namespace {

const std::string kSource = QUORVEL_SOURCE_DIR;

bool Installed(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs the shell command `command` in the checkout: its exit status and its output.
std::pair<int, std::string> RunInCheckout(const std::string& command, const quorvel::testing::TTempFolder& folder) {
  const std::string out = folder.File("out.txt");
  const int status = std::system(("cd '" + kSource + "' && " + command + " >'" + out + "' 2>&1").c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, quorvel::testing::ReadBytes(out)};
}

TEST(DissectorLua, LuacheckFindsNothing) {
  if (!Installed("luacheck")) GTEST_SKIP() << "luacheck is not installed (Debian package lua-check)";
  const quorvel::testing::TTempFolder folder("quorvel-luacheck");
  const auto [status, out] = RunInCheckout("luacheck --no-color --codes src/report/lua tests/report/lua", folder);
  EXPECT_EQ(status, 0) << out;
}

TEST(DissectorLua, DecodingPassesItsTestsUnderLua52) {
  if (!Installed("lua5.2")) GTEST_SKIP() << "lua5.2 is not installed (Debian package lua5.2)";
  const quorvel::testing::TTempFolder folder("quorvel-lua");
  const std::string form = kSource + "/tests/report/data/form.qvl";
  const quorvel::model::TIniMemory file(form);
  quorvel::testing::WriteBytes(
      folder.File("form_terminal.lua"),
      "return " + quorvel::report::DissectorTerminal(file, quorvel::model::ReadGeneral(file), "form.qvl") + "\n");
  const auto [status, out] = RunInCheckout(
      "lua5.2 tests/report/lua/test_decode.lua src/report/lua/decode.lua '" + folder.File("form_terminal.lua") +
          "' tests/report/data/form_values.tsv tests/report/data/answer_values.tsv",
      folder);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find(" 0 failed"), std::string::npos) << out;
}

}  // namespace
