// SPDX-License-Identifier: MIT
#include "cli/runreports.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "cli/reportfile.h"
#include "platform/linefilewriter.h"
#include "platform/outputfile.h"

namespace quorvel::cli {
namespace {

// Where a report put aside in a spool waits: beside its file, in the temporary folder
// for standard output.
std::string SpoolFolder(const std::string& path) {
  if (path == "-") {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
  }
  const std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
}

}  // namespace

// A report written as it goes: to its file through a line writer (flushed at every
// step, so that what the file holds is every step so far, in whole lines), or to
// standard output.
struct TRunReports::TStreamed {
  std::string kind;
  std::string path;
  std::unique_ptr<platform::TLineFileWriter> file;
  std::atomic<int> failure{0};  // errno of a failed write
  bool stdoutGone = false;
  std::unique_ptr<report::TReportStream> stream;

  bool Open() {
    if (path == "-") return true;
    platform::TAppendFile opened;
    if (const int error = opened.Open(path)) {
      failure = error;
      return false;
    }
    const int fd = opened.Release();
    try {
      file = std::make_unique<platform::TLineFileWriter>(fd, [this](int error) { failure = error; });
    } catch (const std::system_error& error) {
      // No thread for its writer: this report fails with the reason, the run goes on.
      ::close(fd);
      failure = error.code().value();
      return false;
    }
    return true;
  }

  void Write(std::string_view text) {
    if (text.empty()) return;
    if (file) {
      file->Append(text);
      file->Flush();
      return;
    }
    if (path != "-" || stdoutGone) return;
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    if (std::fflush(stdout) == 0 && written) return;
    stdoutGone = true;  // a reader that went away is no fault of the run
    if (errno != EPIPE) failure = errno != 0 ? errno : EIO;
  }
};

TRunReports::TRunReports(const std::map<std::string, std::string>& reports, bool prefixed, bool exchanges)
    : reports_(reports) {
  for (const auto& [kind, path] : reports) {
    if (kind == "TAP" || kind == "events") {
      auto streamed = std::make_unique<TStreamed>();
      streamed->kind = kind;
      streamed->path = path;
      TStreamed* raw = streamed.get();
      const report::TTextOut out = [raw](std::string_view text) { raw->Write(text); };
      if (raw->Open()) {
        if (kind == "TAP")
          streamed->stream = std::make_unique<report::TTapStream>(out, prefixed);
        else
          streamed->stream = std::make_unique<report::TEventStream>(out, exchanges);
        listeners_.push_back(streamed->stream.get());
      }
      streamed_.push_back(std::move(streamed));
    } else if (kind == "JUnit") {
      junit_ = std::make_unique<report::TJUnitStream>(SpoolFolder(path));
      listeners_.push_back(junit_.get());
    } else if (kind == "JSON") {
      json_ = std::make_unique<report::TJsonStream>(SpoolFolder(path));
      listeners_.push_back(json_.get());
    } else if (kind == "HTML") {
      html_ = std::make_unique<report::THtmlStream>(SpoolFolder(path));
      listeners_.push_back(html_.get());
    }
  }
}

TRunReports::~TRunReports() = default;

void TRunReports::OnRunEvent(const plan::TRunEvent& event) {
  const std::lock_guard lock(mutex_);
  for (plan::TRunListener* listener : listeners_) listener->OnRunEvent(event);
}

bool TRunReports::Finish() {
  const std::lock_guard lock(mutex_);
  bool written = true;
  for (const auto& streamed : streamed_) {
    if (streamed->file) streamed->file->Flush();
    if (streamed->failure == 0) continue;
    written = false;
    const std::string name = streamed->kind == "events" ? "event stream" : streamed->kind + " report";
    std::fprintf(stderr, "quorvel-cli: cannot write the %s to %s: %s\n", name.c_str(),
                 streamed->path == "-" ? "standard output" : streamed->path.c_str(),
                 platform::OutputFailureText(streamed->failure).c_str());
  }
  const auto put = [&](const char* kind, auto& stream) {
    if (!stream) return;
    written = WriteReportFile(kind, reports_.at(kind), [&](std::ostream& out) { stream->Finish(out); }) && written;
  };
  put("JUnit", junit_);
  put("JSON", json_);
  put("HTML", html_);
  return written;
}

}  // namespace quorvel::cli
