// SPDX-License-Identifier: MIT
// quorvel-cli dissector FILE.qvl [-o FILE.lua]: the Lua dissector of a terminal file,
// which lets Wireshark and tshark decode the captures of --pcap.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/clisupport.h"
#include "model/errors.h"
#include "model/inimemory.h"
#include "model/terminalfile.h"
#include "platform/outputfile.h"
#include "report/dissector.h"

namespace quorvel::cli {
namespace {

// Exactly one terminal file is taken. -o is optional.
constexpr const char* kUsage = "dissector FILE.qvl [-o FILE.lua]";
constexpr const char* kHelp =
    "Writes a Lua dissector for Wireshark 4.0 and later, made from a terminal file.\n"
    "With it, Wireshark and tshark decode the captures of --pcap (send, host, dgi, run,\n"
    "monitor) as the monitor does: commands by name, fields by caption, status texts, the\n"
    "return code with its description, the latency of each answer.\n"
    "  FILE.qvl          the terminal file\n"
    "  -o, --output FILE where to write the script (default: standard output)\n"
    "Load it with tshark -X lua_script:FILE.lua, or put it in ~/.local/lib/wireshark/plugins/.";

// Writes the script to `path`; false with the reason on standard error.
bool WriteScript(const std::string& path, const std::string& script) {
  // standardOutput is opened only when no output path was given. "-" names standard output.
  platform::TAppendFile standardOutput;
  // The comma operator discards what Open returns, so error is Write's result. With a path, the
  // file is replaced as a whole. 0 means success.
  const int error = path.empty() ? (standardOutput.Open("-"), standardOutput.Write(script))
                                 : platform::ReplaceFile(path, script);
  if (error == 0) return true;
  // When no path was given the message names "standard output", because the empty path would print
  // nothing.
  std::fprintf(stderr, "quorvel-cli: cannot write %s: %s\n", path.empty() ? "standard output" : path.c_str(),
               platform::OutputFailureText(error).c_str());
  return false;
}

// An empty output means standard output.
struct TDissectorArgs {
  std::string file;
  std::string output;  // empty: standard output
};

// -o and --output are two names for the same value.
TOptions Options(TDissectorArgs& out) { return {{{"-o", StoreText(out.output)}, {"--output", StoreText(out.output)}}, {}}; }

// The positional word is the terminal file, and exactly one is required.
std::optional<std::string> TakeFile(TDissectorArgs& args, std::vector<std::string>& positional) {
  if (positional.size() != 1) return std::string("one terminal file is required");
  args.file = positional.front();
  return std::nullopt;
}

int RunDissector(TDissectorArgs& args) {
  const std::string& file = args.file;
  // RequireTerminalFile returns an exit status when the file is missing. The file is never created
  // here.
  if (const auto missing = RequireTerminalFile(file)) return *missing;
  std::string script;
  try {
    // The whole terminal file is loaded here, without a section list, and handed to
    // DissectorScript.
    const model::TIniMemory terminal(file);
    const model::TGeneralSettings general = model::ReadGeneral(terminal);
    // Only the file name, without its directory, goes into the script.
    script = report::DissectorScript(terminal, general, std::filesystem::path(file).filename().string());
  } catch (const std::exception& error) {  // unreadable, or a record the window could not read either
    std::fprintf(stderr, "%s\n", error.what());
    return kExitFileFailed;
  }
  // The script is built completely before anything is written, so a file that fails to read leaves
  // the output untouched.
  return WriteScript(args.output, script) ? kExitOk : kExitFileFailed;
}

// The usage text, the option table, the positional check and the run, as every sub-command has
// them.
constexpr TCommandShape<TDissectorArgs> kShape{kUsage, Options, TakeFile, RunDissector};

}  // namespace

// Registers the sub-command under the name dissector.
QUORVEL_CLI_SHAPED(dissector, kShape, kHelp);

}  // namespace quorvel::cli
