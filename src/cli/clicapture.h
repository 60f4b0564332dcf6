// SPDX-License-Identifier: MIT
#pragma once
// --pcap FILE of send, host, dgi, run and monitor: the capture file they write as the
// bytes cross the lines (platform/pcapng.h), "-" for standard output.
#include <cstdio>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/clisupport.h"
#include "platform/pcapng.h"

namespace quorvel::cli {

class TCaptureFile {
 public:
  // Opens `path` for writing, emptied ("-": standard output, and from now on what the
  // program prints there goes to standard error; a reader that leaves the pipe makes
  // the capture fail, not the program). Nullptr, with `why` in plain words, when the
  // file cannot be made.
  static std::unique_ptr<TCaptureFile> Open(const std::string& path, std::string& why);
  ~TCaptureFile();
  TCaptureFile(const TCaptureFile&) = delete;
  TCaptureFile& operator=(const TCaptureFile&) = delete;

  // A new line of the capture named `name` (a port's name), with its address as
  // description; the listener lives as long as the capture.
  platform::TLineListener& Line(std::string_view name, platform::TCapturedLine protocol,
                                std::string_view description = {});

  // Closes the file. False, with the reason on standard error, when a write failed.
  bool Finish();
  // Closes the file and returns the exit status: `status`, or kExitErrorEvent when
  // the capture failed where the rest went well.
  int Finish(int status);

 private:
  TCaptureFile(std::FILE* out, std::string path);

  std::FILE* out_;
  std::string path_;
  platform::TPcapngWriter writer_;
  std::list<platform::TCaptureLine> lines_;  // stable addresses for the controls
};

}  // namespace quorvel::cli
