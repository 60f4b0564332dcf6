// SPDX-License-Identifier: MIT
#include "cli/reportfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/clisupport.h"
#include "platform/besidename.h"

namespace quorvel::cli {

namespace fs = std::filesystem;

std::optional<std::string> ReportTargetProblem(const std::string& kind, const std::string& path) {
  if (path == "-") return std::nullopt;
  std::error_code error;
  const std::string head = "cannot write the " + kind + " report to " + path + ": ";
  if (fs::is_directory(path, error)) return head + "it is a folder";
  if (fs::exists(path, error) && !fs::is_regular_file(path, error)) return head + "it is not a regular file";
  // Renaming over a file would replace it even where the user marked it read-only.
  if (fs::exists(path, error) && (fs::status(path, error).permissions() & fs::perms::owner_write) == fs::perms::none)
    return head + "it is read-only";
  const fs::path folder = fs::path(path).parent_path();
  if (!folder.empty() && !fs::is_directory(folder, error)) return head + "there is no folder " + folder.string();
  // The report goes to a temporary file beside it first.
  if (::access(folder.empty() ? "." : folder.c_str(), W_OK) != 0)
    return head + "the folder " + (folder.empty() ? std::string(".") : folder.string()) + " is read-only";
  return std::nullopt;
}

bool WriteReportFile(const std::string& kind, const std::string& path,
                     const std::function<void(std::ostream&)>& write) {
  if (path == "-") {
    // Standard output's reader may have gone (EPIPE): nothing to be done, and no fault
    // of the run.
    std::fflush(stdout);
    std::ostringstream text;
    write(text);
    const std::string bytes = text.str();
    errno = 0;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
    if ((std::fflush(stdout) == 0 && written) || errno == EPIPE) return true;
    std::fprintf(stderr, "quorvel-cli: cannot write the %s report to standard output: %s\n", kind.c_str(),
                 DiskRefusal(errno != 0 ? errno : EIO).c_str());
    return false;
  }
  const fs::path target(path);
  std::string temporary = (target.parent_path().empty() ? fs::path(".") : target.parent_path()).string() + "/" +
                          platform::BesideNamePrefix(target.filename().string(), ".", 6) + "XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  const auto fail = [&](const std::string& why) {
    if (fd >= 0) ::unlink(temporary.c_str());
    std::fprintf(stderr, "quorvel-cli: cannot write the %s report to %s: %s\n", kind.c_str(), path.c_str(), why.c_str());
    return false;
  };
  if (fd < 0) return fail(std::strerror(errno));
  ::close(fd);
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    write(out);
    out.flush();
    if (!out) return fail("the disk refused it");
  }
  ::chmod(temporary.c_str(), 0644);
  if (std::rename(temporary.c_str(), path.c_str()) != 0) return fail(std::strerror(errno));
  return true;
}

}  // namespace quorvel::cli
