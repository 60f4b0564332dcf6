// SPDX-License-Identifier: MIT
#include "report/spool.h"

#include <unistd.h>

#include <cstdlib>

namespace quorvel::report {

TSpool::TSpool(const std::string& folder) {
  if (folder.empty()) return;
  std::string path = folder + "/.quorvel-spool.XXXXXX";
  const int fd = ::mkstemp(path.data());
  if (fd < 0) {
    failed_ = true;
    return;
  }
  ::unlink(path.c_str());
  file_ = ::fdopen(fd, "w+b");
  if (!file_) {
    ::close(fd);
    failed_ = true;
  }
}

TSpool::~TSpool() {
  if (file_) std::fclose(file_);
}

void TSpool::Append(std::string_view text) {
  if (text.empty() || failed_) return;
  size_ += text.size();
  if (!file_) {
    memory_.append(text);
    return;
  }
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) failed_ = true;
}

void TSpool::CopyTo(std::ostream& out) {
  if (failed_) {
    out.setstate(std::ios::badbit);
    return;
  }
  if (!file_) {
    out << memory_;
    return;
  }
  if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) {
    out.setstate(std::ios::badbit);
    return;
  }
  char buffer[1 << 16];
  std::size_t copied = 0;
  while (copied < size_) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file_);
    if (got == 0) break;
    out.write(buffer, static_cast<std::streamsize>(got));
    copied += got;
  }
  if (copied != size_) out.setstate(std::ios::badbit);
  std::fseek(file_, 0, SEEK_END);
}

}  // namespace quorvel::report
