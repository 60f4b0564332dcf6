// SPDX-License-Identifier: MIT
#include "cli/reportfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <streambuf>
#include <sstream>

#include "cli/clisupport.h"
#include "platform/outputfile.h"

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

namespace {

// An output stream whose bytes go to a replacement, in blocks, so that a long report
// copied from its spool is never held whole in memory.
class TReplacementBuffer final : public std::streambuf {
 public:
  explicit TReplacementBuffer(platform::TReplacement& out) : out_(out) { setp(block_, block_ + sizeof block_); }
  ~TReplacementBuffer() override { sync(); }

 protected:
  int_type overflow(int_type c) override {
    if (sync() != 0) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) sputc(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }
  int sync() override {
    const std::size_t size = static_cast<std::size_t>(pptr() - pbase());
    setp(block_, block_ + sizeof block_);
    return size == 0 || out_.Write(std::string_view(block_, size)) == 0 ? 0 : -1;
  }

 private:
  platform::TReplacement& out_;
  char block_[1 << 16];
};

}  // namespace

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
                 platform::OutputFailureText(errno != 0 ? errno : EIO).c_str());
    return false;
  }
  // The file is replaced, a link to it too: the report is the run's, not the link's target's.
  platform::TReplacement replacement;
  int error = replacement.Open(path, platform::TLinks::Replace);
  if (error == 0) {
    {
      TReplacementBuffer buffer(replacement);
      std::ostream out(&buffer);
      errno = 0;
      write(out);
      out.flush();
      // A stream the writer marked bad (its spool failed, errno says why) is no report.
      if (!out && replacement.Error() == 0) error = errno != 0 ? errno : EIO;
    }
    if (error == 0) error = replacement.Commit();
  }
  if (error == 0) return true;
  std::fprintf(stderr, "quorvel-cli: cannot write the %s report to %s: %s\n", kind.c_str(), path.c_str(),
               platform::OutputFailureText(error).c_str());
  return false;
}

}  // namespace quorvel::cli
