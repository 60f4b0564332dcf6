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
#include "platform/lossywriter.h"
#include "platform/outputfile.h"
#include "platform/pcapng.h"

namespace quorvel::cli {

class TCaptureFile {
 public:
  // Opens `path` for writing, emptied ("-": standard output, and from now on what the
  // program prints there goes to standard error; a reader that leaves the pipe makes
  // the capture fail, not the program). Nullptr, with `why` in plain words, when the
  // file cannot be made.
  // `lossy`: the capture never makes a line wait for its reader (the monitor's lines
  // are an application's printer): blocks that do not fit a bounded queue are dropped
  // whole and counted, and Finish waits for the reader a little while only.
  static std::unique_ptr<TCaptureFile> Open(const std::string& path, std::string& why, bool lossy = false);
  ~TCaptureFile();
  TCaptureFile(const TCaptureFile&) = delete;
  TCaptureFile& operator=(const TCaptureFile&) = delete;

  // A new line of the capture named `name` (a port's name), with its address as
  // description; the listener lives as long as the capture.
  platform::TLineListener& Line(std::string_view name, platform::TCapturedLine protocol,
                                std::string_view description = {});

  // Closes the file. False, with the reason on standard error, when a write failed;
  // records a lossy capture dropped are counted there too.
  bool Finish();
  // Closes the file and returns the exit status: `status`, or kExitErrorEvent when
  // the capture failed where the rest went well.
  int Finish(int status);

 private:
  TCaptureFile(std::unique_ptr<platform::TAppendFile> out, std::string path, bool lossy);

  std::unique_ptr<platform::TAppendFile> out_;
  std::string path_;
  std::unique_ptr<platform::TLossyWriter> lossy_;
  std::unique_ptr<platform::TPcapngWriter> writer_;
  std::list<platform::TCaptureLine> lines_;  // stable addresses for the controls
};

}  // namespace quorvel::cli
