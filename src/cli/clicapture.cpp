// SPDX-License-Identifier: MIT
#include "cli/clicapture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace quorvel::cli {
namespace {

constexpr const char* kStandardOutput = "-";
// How long the end of a lossy capture waits for its reader.
constexpr auto kLossyFinishLimit = std::chrono::seconds(2);

std::string Shown(const std::string& path) { return path == kStandardOutput ? "standard output" : path; }

}  // namespace

std::unique_ptr<TCaptureFile> TCaptureFile::Open(const std::string& path, std::string& why, bool lossy) {
  auto out = std::make_unique<platform::TAppendFile>();
  int error = out->Open(path);
  // The capture takes standard output; what the program says goes to standard error.
  if (error == 0 && path == kStandardOutput && ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) error = errno;
  if (error != 0) {
    why = "cannot write the capture " + Shown(path) + ": " + std::strerror(error);
    return nullptr;
  }
  return std::unique_ptr<TCaptureFile>(new TCaptureFile(std::move(out), path, lossy));
}

TCaptureFile::TCaptureFile(std::unique_ptr<platform::TAppendFile> out, std::string path, bool lossy)
    : out_(std::move(out)), path_(std::move(path)) {
  if (lossy) {
    lossy_ = std::make_unique<platform::TLossyWriter>(out_->Fd(), [](std::size_t) { return std::string(); });
    writer_ = std::make_unique<platform::TPcapngWriter>(*lossy_);
  } else {
    writer_ = std::make_unique<platform::TPcapngWriter>(*out_);
  }
}

TCaptureFile::~TCaptureFile() {
  writer_.reset();
  lossy_.reset();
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
  if (!lossy_)
    if (const int closed = out_->Close(); error == 0) error = closed;
  if (dropped > 0)
    std::fprintf(stderr, "quorvel-cli: %zu records not in the capture %s: its reader was too slow\n", dropped,
                 Shown(path_).c_str());
  if (error == 0) return true;
  std::fprintf(stderr, "quorvel-cli: cannot write the capture %s: %s\n", Shown(path_).c_str(),
               platform::OutputFailureText(error).c_str());
  return false;
}

int TCaptureFile::Finish(int status) { return Finish() || status != kExitOk ? status : kExitErrorEvent; }

}  // namespace quorvel::cli
