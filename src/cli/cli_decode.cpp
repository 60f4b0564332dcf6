// SPDX-License-Identifier: MIT
// quorvel-cli decode --file FILE --fiscal HHHH --printer HHHH: the fixed-answer
// tester's work from a shell. The two status words are decoded by the file's
// fixed-answer records as the terminal window decodes a final answer.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/clisupport.h"
#include "model/inimemory.h"
#include "model/terminalfile.h"
#include "model/textnumbers.h"

namespace quorvel::cli {
namespace {

constexpr const char* kUsage = "decode --file FILE --fiscal HHHH --printer HHHH";
constexpr const char* kHelp =
    "Decodes two status words by the fixed-answer records of a terminal file.\n"
    "Prints a \"status\" line, then one \"panel\" line per matching record, as the\n"
    "fixed-answer tester shows them.\n"
    "  --file FILE     the terminal file (.qvl)\n"
    "  --fiscal HHHH   the fiscal status word, 1 to 4 hexadecimal digits\n"
    "  --printer HHHH  the printer status word, 1 to 4 hexadecimal digits";

// A status word as the tester takes it: 1 to 4 hexadecimal digits, either case.
TTakeOption StoreWord(const char* name, std::optional<std::uint16_t>& target) {
  return [name, &target](const std::string& value) -> std::optional<std::string> {
    const auto word = value.size() <= 4 ? model::ParseHexDigits(value, 0xFFFF) : std::nullopt;
    if (!word) return "--" + std::string(name) + " takes 1 to 4 hexadecimal digits, not '" + value + "'";
    target = static_cast<std::uint16_t>(*word);
    return std::nullopt;
  };
}

struct TDecodeArgs {
  std::string file;
  std::optional<std::uint16_t> fiscal;
  std::optional<std::uint16_t> printer;
};

TOptions Options(TDecodeArgs& out) {
  return {{{"--file", StoreText(out.file)},
           {"--fiscal", StoreWord("fiscal", out.fiscal)},
           {"--printer", StoreWord("printer", out.printer)}},
          {}};
}

std::optional<std::string> CheckArgs(TDecodeArgs& args, std::vector<std::string>& positional) {
  if (auto refused = NoPositional(positional)) return refused;
  if (args.file.empty() || !args.fiscal || !args.printer) return std::string("--file, --fiscal and --printer are required");
  return std::nullopt;
}

int RunDecode(TDecodeArgs& args) {
  if (const auto missing = RequireTerminalFile(args.file)) return *missing;
  try {
    // Only the two fixed-answer tables: a terminal file of thousands of commands
    // need not be held to decode two words.
    const model::TIniMemory tables(args.file, {std::string(model::kSectionFiscalAnswer),
                                               std::string(model::kSectionPrinterAnswer)});
    PrintDecodedStatus(tables, *args.fiscal, *args.printer);
  } catch (const std::exception& error) {  // unreadable, or a record the window could not read either
    std::fprintf(stderr, "%s\n", error.what());
    return kExitFileFailed;
  }
  return kExitOk;
}

constexpr TCommandShape<TDecodeArgs> kShape{kUsage, Options, CheckArgs, RunDecode};

}  // namespace

QUORVEL_CLI_SHAPED(decode, kShape, kHelp);

}  // namespace quorvel::cli
