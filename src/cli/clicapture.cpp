// SPDX-License-Identifier: MIT
#include "cli/clicapture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

namespace quorvel::cli {
namespace {

constexpr const char* kStandardOutput = "-";
// How long the end of a lossy capture waits for its reader.
constexpr auto kLossyFinishLimit = std::chrono::seconds(2);

std::string Shown(const std::string& path) { return path == kStandardOutput ? "standard output" : path; }

}  // namespace

std::unique_ptr<TCaptureFile> TCaptureFile::Open(const std::string& path, std::string& why, bool lossy) {
  if (lossy) {
    int fd = -1;
    if (path == kStandardOutput) {
      std::fflush(stdout);
      fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
      if (fd >= 0 && ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        ::close(fd);
        fd = -1;
      }
      std::signal(SIGPIPE, SIG_IGN);
    } else if (!path.empty()) {
      fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } else {
      errno = ENOENT;
    }
    if (fd < 0) {
      why = "cannot write the capture " + Shown(path) + ": " + std::strerror(errno);
      return nullptr;
    }
    return std::unique_ptr<TCaptureFile>(new TCaptureFile(fd, path));
  }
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

TCaptureFile::TCaptureFile(std::FILE* out, std::string path)
    : out_(out), path_(std::move(path)), writer_(std::make_unique<platform::TPcapngWriter>(out)) {}

TCaptureFile::TCaptureFile(int fd, std::string path)
    : fd_(fd),
      path_(std::move(path)),
      lossy_(std::make_unique<platform::TLossyWriter>(fd, [](std::size_t) { return std::string(); })),
      writer_(std::make_unique<platform::TPcapngWriter>(*lossy_)) {}

TCaptureFile::~TCaptureFile() {
  writer_.reset();
  lossy_.reset();
  if (out_) std::fclose(out_);
  if (fd_ >= 0) ::close(fd_);
}

platform::TLineListener& TCaptureFile::Line(std::string_view name, platform::TCapturedLine protocol,
                                            std::string_view description) {
  return lines_.emplace_back(*writer_, name, protocol, description);
}

bool TCaptureFile::Finish() {
  std::size_t dropped = 0;
  if (lossy_) {
    lossy_->FlushUntil(platform::TLossyWriter::TClock::now() + kLossyFinishLimit);
    dropped = lossy_->DroppedInAll();
  }
  // A lossy capture's descriptor stays open until the end: what its reader does not
  // take by then is dropped.
  int error = writer_->Error();
  if (out_ && std::fclose(out_) != 0 && error == 0) error = errno;
  out_ = nullptr;
  if (dropped > 0)
    std::fprintf(stderr, "quorvel-cli: %zu records not in the capture %s: its reader was too slow\n", dropped,
                 Shown(path_).c_str());
  if (error == 0) return true;
  std::fprintf(stderr, "quorvel-cli: cannot write the capture %s: %s\n", Shown(path_).c_str(),
               DiskRefusal(error).c_str());
  return false;
}

int TCaptureFile::Finish(int status) { return Finish() || status != kExitOk ? status : kExitErrorEvent; }

}  // namespace quorvel::cli
