// SPDX-License-Identifier: MIT
#pragma once
// TPcapngWriter: a capture in the pcapng format that Wireshark and tshark read, written
// as the bytes cross the lines: one section, one interface per line, one record per
// batch of bytes as the port or the forwarder moved it, with its time in microseconds
// and its direction (outbound: towards the printer). Frames split across reads stay
// split; the dissector joins them.
//
// The link type is Wireshark's "upper PDU" (252): each record starts with tags that
// name the dissector for its line and carry the line's number (as source and
// destination port), so tshark decodes the capture with nothing but the generated Lua
// script loaded, no preference to set. Qt-free.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linelistener.h"
#include "platform/lossywriter.h"
#include "platform/outputfile.h"

namespace quorvel::platform {

// Which protocol a captured line speaks.
enum class TCapturedLine { Host, Fiscal };
// The name the dissector of a line registers with Wireshark: "quorvel" for the host
// line, "quorvel_fiscal" for the fiscal (DGI) line.
const char* DissectorName(TCapturedLine line);

class TPcapngWriter {
 public:
  // Writes the section header to `out` at once. The caller keeps `out` open while the
  // writer lives and closes it afterwards. `live`: every block is flushed as it is
  // written (a reader at the other end of a pipe sees each at once).
  explicit TPcapngWriter(std::FILE* out, bool live = true);
  // The same through `out`, which never makes a line wait for the capture's reader: a
  // block that does not fit its queue is dropped whole (and counted there), so the
  // capture stays readable with records missing. `out` must outlive the writer.
  explicit TPcapngWriter(TLossyWriter& out);
  // The same to a live output file (every block written whole at once) or to a
  // document that replaces its file when the caller commits it. `out` must outlive
  // the writer; its first failure is the writer's too.
  explicit TPcapngWriter(TAppendFile& out);
  explicit TPcapngWriter(TReplacement& out);
  TPcapngWriter(const TPcapngWriter&) = delete;
  TPcapngWriter& operator=(const TPcapngWriter&) = delete;

  // Declares a line (an interface) named `name` ("host", a port's name), with a
  // longer `description` (its address; may be empty); returns its number for Record.
  // Lines may be added at any time, also after records of others. Any thread.
  std::uint32_t AddLine(std::string_view name, TCapturedLine protocol, std::string_view description = {});

  // One record of `bytes` on `line`. A line number that was not given out is ignored.
  // Any thread.
  void Record(std::uint32_t line, TCrossing crossing, TCaptureClock::time_point time, std::string_view bytes);

  // The errno of the first write that failed (a full disk, a pipe whose reader left);
  // 0 while every write went through. After a failure nothing more is written. Through
  // a TLossyWriter: its failure, known once it has written.
  int Error() const;

 private:
  void Emit(const std::string& block);

  mutable std::mutex mutex_;
  std::FILE* out_ = nullptr;
  TLossyWriter* lossy_ = nullptr;
  std::function<int(std::string_view)> sink_;  // a file of outputfile.h: 0 or the errno
  bool live_ = true;
  std::vector<std::string> prefixes_;  // per line: the tags in front of each record's bytes
  std::string block_;                  // the record being built, kept to spare an allocation
  int error_ = 0;
};

// What crossed some lines, kept in memory until it is saved as a capture (the windows'
// "Save capture…"): the lines and every record, in order. Memory per record is its
// bytes plus about 40; once kMaxBytes are held, further records are counted, not kept.
// Any thread.
class TCaptureRecording {
 public:
  static constexpr std::size_t kMaxBytes = std::size_t{256} << 20;

  // Declares a line; its number for Record. Lines stay when the records are cleared.
  std::uint32_t AddLine(std::string_view name, TCapturedLine protocol, std::string_view description = {});
  void Record(std::uint32_t line, TCrossing crossing, TCaptureClock::time_point time, std::string_view bytes);
  // Forgets the records (not the lines).
  void Clear();
  std::size_t Count() const;
  // Records not kept because kMaxBytes were reached (since the last Clear).
  std::size_t Dropped() const;

  // Writes the lines and the records, in order, as one capture to `path` (replaced).
  // The errno of the failure (0 when the whole capture was written).
  int Save(const std::string& path) const;

 private:
  struct TLine {
    std::string name;
    TCapturedLine protocol;
    std::string description;
  };
  struct TRecord {
    std::uint32_t line;
    TCrossing crossing;
    TCaptureClock::time_point time;
    std::string bytes;
  };
  mutable std::mutex mutex_;
  std::vector<TLine> lines_;
  std::vector<TRecord> records_;
  std::size_t bytes_ = 0;
  std::size_t dropped_ = 0;
};

// A line listener that writes what it hears as records of one line of a capture.
class TCaptureLine final : public TLineListener {
 public:
  TCaptureLine(TPcapngWriter& writer, std::string_view name, TCapturedLine protocol,
               std::string_view description = {})
      : writer_(writer), line_(writer.AddLine(name, protocol, description)) {}
  void Crossed(TCrossing crossing, TCaptureClock::time_point time, std::string_view bytes) override {
    writer_.Record(line_, crossing, time, bytes);
  }

 private:
  TPcapngWriter& writer_;
  std::uint32_t line_;
};

// A line listener that keeps what it hears as records of one line of a recording.
class TRecordedLine final : public TLineListener {
 public:
  TRecordedLine(TCaptureRecording& recording, std::string_view name, TCapturedLine protocol,
                std::string_view description = {})
      : recording_(recording), line_(recording.AddLine(name, protocol, description)) {}
  void Crossed(TCrossing crossing, TCaptureClock::time_point time, std::string_view bytes) override {
    recording_.Record(line_, crossing, time, bytes);
  }
  std::uint32_t Line() const { return line_; }

 private:
  TCaptureRecording& recording_;
  std::uint32_t line_;
};

}  // namespace quorvel::platform
