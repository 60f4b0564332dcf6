// SPDX-License-Identifier: MIT
#include "cli/clicapture.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace quorvel::cli {
namespace {

constexpr const char* kStandardOutput = "-";

std::string Shown(const std::string& path) { return path == kStandardOutput ? "standard output" : path; }

}  // namespace

std::unique_ptr<TCaptureFile> TCaptureFile::Open(const std::string& path, std::string& why) {
  std::FILE* out = nullptr;
  if (path == kStandardOutput) {
    std::fflush(stdout);
    const int capture = ::dup(STDOUT_FILENO);
    if (capture >= 0 && ::dup2(STDERR_FILENO, STDOUT_FILENO) >= 0) out = ::fdopen(capture, "wb");
    // A capture reader that goes away (tshark stopped) ends the capture, not the program.
    std::signal(SIGPIPE, SIG_IGN);
  } else if (!path.empty()) {
    out = std::fopen(path.c_str(), "wb");
  } else {
    errno = ENOENT;
  }
  if (!out) {
    why = "cannot write the capture " + Shown(path) + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<TCaptureFile>(new TCaptureFile(out, path));
}

TCaptureFile::TCaptureFile(std::FILE* out, std::string path) : out_(out), path_(std::move(path)), writer_(out) {}

TCaptureFile::~TCaptureFile() {
  if (out_) std::fclose(out_);
}

platform::TLineListener& TCaptureFile::Line(std::string_view name, platform::TCapturedLine protocol,
                                            std::string_view description) {
  return lines_.emplace_back(writer_, name, protocol, description);
}

bool TCaptureFile::Finish() {
  int error = writer_.Error();
  if (out_ && std::fclose(out_) != 0 && error == 0) error = errno;
  out_ = nullptr;
  if (error == 0) return true;
  std::fprintf(stderr, "quorvel-cli: cannot write the capture %s: %s\n", Shown(path_).c_str(), std::strerror(error));
  return false;
}

int TCaptureFile::Finish(int status) { return Finish() || status != kExitOk ? status : kExitErrorEvent; }

}  // namespace quorvel::cli
