// SPDX-License-Identifier: MIT
#pragma once
// quorvel-cli: each sub-command lives in a file of its own and registers itself here,
// with its usage line and, optionally, a help text; "quorvel-cli --help" lists every
// registered sub-command and "quorvel-cli NAME --help" shows one.
#include <string>
#include <vector>

namespace quorvel::cli {

// The exit statuses of every sub-command, one per kind of ending ("quorvel-cli --help"
// lists them): usage mistakes and refusals before anything is sent are 2, failures
// while working (an error event, a file that cannot be read or written) are 1.
constexpr int kExitOk = 0;
constexpr int kExitErrorEvent = 1;  // the exchange ended with an error event
constexpr int kExitFileFailed = 1;  // a file could not be read or written
constexpr int kExitChanged = 1;     // compare: a change that --fail-on names
constexpr int kExitRefused = 2;     // nothing was sent: bad arguments, or the port or the command was refused
constexpr int kExitPortLost = 3;    // run: a port could not be opened or was lost
constexpr int kExitInterrupted = 130;  // run: SIGINT, SIGTERM or SIGHUP

struct TExitStatusMeaning {
  int status;
  const char* meaning;
};
// What each status means, as --help tells it.
inline constexpr TExitStatusMeaning kExitStatusMeanings[] = {
    {kExitOk, "the command was carried out (the printer answered)"},
    {kExitErrorEvent, "the exchange ended with an error event, or a file could not be read or written"},
    {kExitRefused, "nothing was sent: bad arguments, or the port or the command was refused"},
    {kExitPortLost, "run and explore: a port could not be opened or was lost"},
    {kExitInterrupted, "run: interrupted by SIGINT, SIGTERM or SIGHUP"},
};

// A sub-command gets its arguments without the program and sub-command names and
// returns the exit status.
using TCommandMain = int (*)(const std::vector<std::string>& args);

struct TCommandRegistrar {
  // usage: the synopsis after "quorvel-cli " ("host --device PATH ... FIELD...").
  // help: what the sub-command does (its first line is the summary in the list of
  // sub-commands), then its options and arguments, one per line, indented.
  // answersHelp: the sub-command shows its own help for "--help" (quorvel-cli edit,
  // whose verbs each have theirs); otherwise "NAME --help" shows usage and help.
  TCommandRegistrar(const char* name, const char* usage, TCommandMain run, const char* help = "",
                    bool answersHelp = false);
};

}  // namespace quorvel::cli

// QUORVEL_CLI_COMMAND(host, "host --device PATH ... FIELD...", RunHost [, kHostHelp]);
#define QUORVEL_CLI_COMMAND(name, usage, fn, ...) \
  static const ::quorvel::cli::TCommandRegistrar quorvel_cli_registrar_##name(#name, usage, fn __VA_OPT__(, ) __VA_ARGS__)
