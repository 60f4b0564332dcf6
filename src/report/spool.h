// SPDX-License-Identifier: MIT
#pragma once
// Text put aside while a run goes on, to be copied into a report at its end: in a file
// of its own beside the report (removed from the folder at once, so that nothing is
// left behind whatever ends the program), or in memory. Qt-free.
#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>

namespace quorvel::report {

class TSpool {
 public:
  // In memory when `folder` is empty; else in a nameless file in `folder`.
  explicit TSpool(const std::string& folder = {});
  ~TSpool();
  TSpool(const TSpool&) = delete;
  TSpool& operator=(const TSpool&) = delete;

  void Append(std::string_view text);
  // Copies everything appended so far to `out` (the spool stays as it is); a spool
  // that could not keep its text fails `out` (badbit), with errno set to why (a full
  // disk, a file-size limit), so that the report's writer tells the same reason.
  void CopyTo(std::ostream& out);
  bool Empty() const { return size_ == 0; }

 private:
  // Marks the spool failed; the first failure's errno is kept.
  void Fail();

  std::string memory_;
  std::FILE* file_ = nullptr;
  bool failed_ = false;
  int error_ = 0;
  std::size_t size_ = 0;
};

}  // namespace quorvel::report
