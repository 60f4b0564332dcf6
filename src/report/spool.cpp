// SPDX-License-Identifier: MIT
#include "report/spool.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace quorvel::report {

TSpool::TSpool(const std::string& folder) {
  // With an empty folder, `file_` stays null and Append keeps the text in `memory_`.
  if (folder.empty()) return;
  std::string path = folder + "/.quorvel-spool.XXXXXX";
  const int fd = ::mkstemp(path.data());
  if (fd < 0) {
    Fail();
    return;
  }
  ::unlink(path.c_str());
  file_ = ::fdopen(fd, "w+b");
  if (!file_) {
    Fail();
    ::close(fd);
  }
}

void TSpool::Fail() {
  failed_ = true;
  // Keeps the first failure's reason; a zero errno is replaced by EIO so that CopyTo always
  // reports a cause.
  if (error_ == 0) error_ = errno != 0 ? errno : EIO;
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
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) Fail();
}

void TSpool::CopyTo(std::ostream& out) {
  if (failed_) {
    errno = error_;
    out.setstate(std::ios::badbit);
    return;
  }
  if (!file_) {
    out << memory_;
    return;
  }
  // The flush pushes buffered writes into the file before rewinding, or the read would miss them.
  if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) {
    Fail();
    errno = error_;
    out.setstate(std::ios::badbit);
    return;
  }
  char buffer[1 << 16];
  std::size_t copied = 0;
  // Reads stop at `size_`, so a short read leaves `copied` below it and fails `out`.
  while (copied < size_) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file_);
    if (got == 0) break;
    out.write(buffer, static_cast<std::streamsize>(got));
    copied += got;
  }
  if (copied != size_) out.setstate(std::ios::badbit);
  // Returns to the end so that a later Append adds after the text already kept.
  std::fseek(file_, 0, SEEK_END);
}

}  // namespace quorvel::report
