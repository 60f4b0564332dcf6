// SPDX-License-Identifier: MIT
// quorvel-cli edit: finds the family and verb, runs it, and turns what it throws
// into the exit status.
#include "cli/cli_edit.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/clisupport.h"

namespace quorvel::cli::edit {
namespace {

std::map<std::string, std::vector<TVerb>>& Families() {
  static std::map<std::string, std::vector<TVerb>> families;
  return families;
}

void PrintUsage(std::FILE* to) {
  std::fprintf(to, "usage: quorvel-cli edit FILE FAMILY VERB ...\n");
  std::fprintf(to, "Changes the terminal file FILE in one atomic replacement; silent on success.\n");
  std::fprintf(to, "Exit status: 0 done, 1 a name or value refused (the file unchanged), 2 a malformed command line.\n");
  for (const auto& [family, verbs] : Families()) {
    for (const TVerb& verb : verbs) std::fprintf(to, "  quorvel-cli edit FILE %s\n", verb.usage);
  }
}

// A malformed command line is refused as every sub-command refuses one: why, then the
// usage (the verb's when one was named, else every verb's), exit 2.
int Malformed(const std::string& why, const char* usage) {
  if (usage != nullptr) return UsageError(why, ("edit FILE " + std::string(usage)).c_str());
  if (!why.empty()) Refuse(why);
  PrintUsage(stderr);
  return kExitRefused;
}

// The verb that FILE FAMILY VERB at the start of args name; nullptr when they name none.
const TVerb* FindVerb(const std::vector<std::string>& args) {
  if (args.size() < 3) return nullptr;
  const auto family = Families().find(args[1]);
  if (family == Families().end()) return nullptr;
  const std::vector<TVerb>& verbs = family->second;
  const auto verb = std::find_if(verbs.begin(), verbs.end(), [&](const TVerb& v) { return args[2] == v.name; });
  return verb == verbs.end() ? nullptr : &*verb;
}

// "--help" wherever it stands before a "--" (or a lone "-h"): the usage, and the file
// is not touched.
bool AsksForHelp(const std::vector<std::string>& args) {
  if (args.size() == 1 && args[0] == "-h") return true;
  const auto end = std::find(args.begin(), args.end(), std::string("--"));
  return std::find(args.begin(), end, std::string("--help")) != end;
}

int RunEdit(const std::vector<std::string>& args) {
  if (AsksForHelp(args)) {
    // The verb's own usage when FILE FAMILY VERB name one, else every verb's.
    const TVerb* verb = args[0] == "--help" ? nullptr : FindVerb(args);
    if (verb != nullptr) {
      std::printf("usage: quorvel-cli edit FILE %s\n", verb->usage);
    } else {
      PrintUsage(stdout);
    }
    return kExitOk;
  }
  if (args.size() < 3) return Malformed(args.empty() ? "" : "missing family or verb", nullptr);
  const std::string& file = args[0];
  if (Families().find(args[1]) == Families().end()) return Malformed("unknown family: " + args[1], nullptr);
  const TVerb* verb = FindVerb(args);
  if (verb == nullptr) return Malformed("unknown verb: " + args[1] + " " + args[2], nullptr);
  const std::vector<std::string> rest(args.begin() + 3, args.end());
  // Every verb changes a file that exists: a mistyped path is not made a new file.
  if (const auto missing = RequireTerminalFile(file)) return *missing;
  try {
    return verb->run(file, rest);
  } catch (const TUsageError& error) {
    return Malformed(error.what(), verb->usage);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return kExitFileFailed;
  }
}

}  // namespace

TFamilyRegistrar::TFamilyRegistrar(const char* family, std::vector<TVerb> verbs) {
  auto& known = Families()[family];
  known.insert(known.end(), verbs.begin(), verbs.end());
}

const std::string* TEditArgs::Value(const std::string& option) const {
  const auto found = Values.find(option);
  return found == Values.end() || found->second.empty() ? nullptr : &found->second.back();
}

TEditArgs ReadEditArgs(const std::vector<std::string>& args, const std::set<std::string>& valueOptions,
                       const std::set<std::string>& repeatableOptions, const std::set<std::string>& flags) {
  // The words after FAMILY VERB are the verb's, but they are read by the rule every
  // sub-command reads its options by: the last value of a single option wins.
  TEditArgs result;
  TOptionTable options;
  for (const std::string& name : valueOptions) {
    options[name] = [&result, name](const std::string& value) -> std::optional<std::string> {
      result.Values[name] = {value};
      return std::nullopt;
    };
  }
  for (const std::string& name : repeatableOptions) {
    options[name] = [&result, name](const std::string& value) -> std::optional<std::string> {
      result.Values[name].push_back(value);
      return std::nullopt;
    };
  }
  std::map<std::string, bool> given;
  TFlagTable flagTable;
  for (const std::string& name : flags) flagTable[name] = &given[name];
  if (const auto refused = ReadOptions(args, options, result.Positional, flagTable)) throw TUsageError(*refused);
  for (const auto& [name, set] : given) {
    if (set) result.Flags.insert(name);
  }
  return result;
}

void RequirePositional(const TEditArgs& args, std::size_t count) {
  if (args.Positional.size() < count) throw TUsageError("missing argument");
  if (args.Positional.size() > count) throw TUsageError("unexpected argument: " + args.Positional[count]);
}

}  // namespace quorvel::cli::edit

QUORVEL_CLI_COMMAND(edit, "edit FILE FAMILY VERB ... (see quorvel-cli edit --help)", quorvel::cli::edit::RunEdit,
                    "Changes the command tree, the fields or the tables of a terminal file.", true);
