// SPDX-License-Identifier: MIT
// quorvel-cli new [--force] FILE: writes the new-file template into FILE, as New does;
// an existing FILE is replaced only with --force.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/clisupport.h"
#include "model/extinifile.h"
#include "model/terminalfile.h"

namespace quorvel::cli {
namespace {

constexpr const char* kNewUsage = "new [--force] FILE";
constexpr const char* kNewHelp =
    "Writes a new terminal file: the template that the desktop program's New writes.\n"
    "  --force  replace FILE when it exists (without it an existing FILE is left alone)\n"
    "  FILE     the terminal file to write";

struct TNewArgs {
  bool force = false;
  std::string file;
};

TOptions Options(TNewArgs& out) { return {{}, {{"--force", &out.force}}}; }

std::optional<std::string> TakeFile(TNewArgs& args, std::vector<std::string>& positional) {
  if (positional.size() != 1 || positional.front().empty()) return std::string("one FILE is required");
  // A mistyped option is not made a file ("./-f" names one that starts with "-").
  if (positional.front().front() == '-') return "unknown option " + positional.front();
  args.file = positional.front();
  return std::nullopt;
}

int RunNew(TNewArgs& args) {
  const std::string& file = args.file;
  const bool force = args.force;
  // Without --force the name is claimed first with an exclusive create, so a file that
  // appears meanwhile is not replaced either; the template then replaces the empty
  // placeholder. A link, even one that points nowhere, counts as an existing file.
  bool placeholder = false;
  if (!force) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) {
      // A link to nothing, or round a loop of links, is refused with --force too: say why.
      if (const auto broken = model::BrokenLinkReason(file)) return Refuse("quorvel-cli new: " + file + ": " + *broken);
      return Refuse("quorvel-cli new: " + file + " already exists (--force replaces it)");
    }
    if (fd >= 0) {
      ::close(fd);
      placeholder = true;
    }
    // Any other refusal is met again, and reported, by the write below.
  }
  try {
    model::WriteTemplate(file);
  } catch (const std::exception& failure) {
    if (placeholder) ::unlink(file.c_str());
    std::fprintf(stderr, "%s\n", failure.what());
    return kExitFileFailed;
  }
  return kExitOk;
}

constexpr TCommandShape<TNewArgs> kShape{kNewUsage, Options, TakeFile, RunNew};

}  // namespace

QUORVEL_CLI_SHAPED(new, kShape, kNewHelp);

}  // namespace quorvel::cli
