// SPDX-License-Identifier: MIT
// quorvel-cli: a headless companion of the desktop program for shells and scripts.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "platform/resources.h"
#include "quorvel_version.h"

namespace quorvel::cli {
namespace {

struct TCommand {
  const char* usage;
  const char* help;
  // The command's entry point: main hands it the arguments after the command name and returns its
  // status as the exit status.
  TCommandMain run;
  // True when the command reads --help itself; main then passes it through instead of printing the
  // command's help.
  bool answersHelp;
};

std::map<std::string, TCommand>& Commands() {
  // A function-local static is built on first use, so registrars running in other files' static
  // initializers can add commands whatever the order of initialization.
  static std::map<std::string, TCommand> commands;
  return commands;
}

constexpr const char* kSynopsis =
    "Usage: quorvel-cli COMMAND [OPTION]... [ARGUMENT]...\n"
    "  or:  quorvel-cli COMMAND --help\n"
    "  or:  quorvel-cli --help | --version\n";

// The first line of a help text.
std::string_view Summary(std::string_view help) { return help.substr(0, help.find('\n')); }

void PrintHelp() {
  std::fputs(kSynopsis, stdout);
  std::fputs(
      "Does the work of the Quorvel desktop program from a shell: sends commands to a\n"
      "fiscal printer on its host or DGI port and reads and writes terminal files (.qvl).\n"
      "\nCommands:\n",
      stdout);
  // The map keeps commands sorted by name, so the list comes out in alphabetical order.
  for (const auto& [name, command] : Commands()) {
    std::printf("  quorvel-cli %s\n", command.usage);
    const std::string_view summary = Summary(command.help);
    // Only the first line of the help is shown; the precision bounds the print because a
    // string_view need not end in a NUL.
    if (!summary.empty()) std::printf("      %.*s\n", static_cast<int>(summary.size()), summary.data());
  }
  std::fputs(
      "\nOptions:\n"
      "  --help     show this help, or with a COMMAND the help of that command, and exit\n"
      "  --version  show the program's name and version and exit\n"
      "\nExit status:\n",
      stdout);
  for (const auto& [status, meaning] : kExitStatusMeanings) std::printf("  %d  %s\n", status, meaning);
}

void PrintCommandHelp(const TCommand& command) {
  std::printf("Usage: quorvel-cli %s\n", command.usage);
  if (*command.help != '\0') std::printf("%s\n", command.help);
}

int CommandLineError(const std::string& why) {
  std::fprintf(stderr, "quorvel-cli: %s\n%sTry 'quorvel-cli --help' for more information.\n", why.c_str(), kSynopsis);
  return kExitRefused;
}

// Standard output fully written (not a full disk or a closed pipe): kExitOk.
int Finish() {
  // ferror also catches a write that failed earlier in the run, which the final flush alone would
  // not report.
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return kExitOk;
  std::fprintf(stderr, "quorvel-cli: cannot write the output: %s\n", std::strerror(errno));
  return kExitFileFailed;
}

// "--help" among the arguments before a "--" (after which everything is an argument).
bool AsksForHelp(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    // After "--" a "--help" is an argument for the command, not a request for help.
    if (arg == "--") return false;
    if (arg == "--help") return true;
  }
  return false;
}

}  // namespace

TCommandRegistrar::TCommandRegistrar(const char* name, const char* usage, TCommandMain run, const char* help,
                                     bool answersHelp) {
  // A command without help text answers --help itself; a second registration of a name replaces
  // the first.
  Commands()[name] = TCommand{usage, help, run, answersHelp || *help == '\0'};
}

}  // namespace quorvel::cli

int main(int argc, char** argv) {
  using namespace quorvel::cli;
  // A run over many printers holds several descriptors for each.
  quorvel::platform::RaiseOpenFileLimit();
  if (argc < 2) return CommandLineError("a COMMAND is required");
  const std::string first = argv[1];
  // "-h" counts only as the first argument; inside a command only "--help" is recognized.
  if (first == "--help" || first == "-h") {
    PrintHelp();
    return Finish();
  }
  if (first == "--version") {
    std::printf("quorvel-cli %s\n", quorvel::kVersion);
    return Finish();
  }
  const auto found = Commands().find(first);
  if (found == Commands().end()) return CommandLineError("unknown command '" + first + "'");
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (!found->second.answersHelp && AsksForHelp(args)) {
    PrintCommandHelp(found->second);
    return Finish();
  }
  // The command's status is the program's exit status; output still buffered is flushed by the
  // normal exit.
  return found->second.run(args);
}
