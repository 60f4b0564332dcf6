// SPDX-License-Identifier: MIT
#include "platform/pcapng.h"

#include <cerrno>
#include <cstring>

namespace quorvel::platform {
namespace {

// Block type codes of pcapng. The section header's code has the same four bytes in either byte
// order, so a reader can find it before it knows the order. Interface description blocks are 1 and
// enhanced packet blocks are 6.
constexpr std::uint32_t kSectionHeaderBlock = 0x0A0D0D0A;
constexpr std::uint32_t kInterfaceBlock = 1;
constexpr std::uint32_t kEnhancedPacketBlock = 6;
// Put writes this in this machine's order. A reader that sees it reversed swaps every number of
// the section, which is why all other Put calls may use host order.
constexpr std::uint32_t kByteOrderMagic = 0x1A2B3C4D;
// The link type of every interface, so each record's data begins with the upper-PDU tags that
// AddLine builds.
constexpr std::uint16_t kLinkTypeUpperPdu = 252;

// Option codes only mean something inside their block. Code 2 is the name in an interface block
// and the flags in a packet block, so keep each code paired with the block it goes into.
constexpr std::uint16_t kOptionEnd = 0;
constexpr std::uint16_t kOptionApplication = 4;  // in the section header
constexpr std::uint16_t kOptionName = 2;         // in an interface block
constexpr std::uint16_t kOptionDescription = 3;
constexpr std::uint16_t kOptionTimeResolution = 9;
constexpr std::uint16_t kOptionFlags = 2;        // in a packet block
// Direction bits of the packet flags option. Record sets outbound for ToPrinter and inbound for
// every other crossing.
constexpr std::uint32_t kFlagInbound = 1;
constexpr std::uint32_t kFlagOutbound = 2;

// Tags of an upper PDU record (big-endian, values padded to four bytes).
constexpr std::uint16_t kTagEnd = 0;
// Wireshark reads these tags big-endian whatever the section's byte order, so they go through
// PutBigEndian16 and not Put.
constexpr std::uint16_t kTagDissectorName = 12;
constexpr std::uint16_t kTagSourcePort = 25;
constexpr std::uint16_t kTagDestinationPort = 26;

// Bytes needed to reach the next multiple of four: a length of 5 gives 3, and 8 gives 0, because
// the outer % 4 turns 4 into 0.
std::size_t Padding(std::size_t length) { return (4 - length % 4) % 4; }

// Numbers in the file's own byte order (this machine's: the section header says which).
template <typename T>
void Put(std::string& out, T value) {
  // memcpy copies the value's bytes as they lie in memory, so the output follows this machine's
  // order, the same order in which the byte-order magic is written.
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.append(bytes, sizeof(T));
}

// High byte first: 0x0102 is appended as 0x01 and then 0x02.
void PutBigEndian16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value >> 8));
  out.push_back(static_cast<char>(value & 0xFF));
}

// Tag, a length of 4, then the value's high half first. For a source port of 3 this writes 00 19
// 00 04 00 00 00 03.
void PutBigEndianTag32(std::string& out, std::uint16_t tag, std::uint32_t value) {
  PutBigEndian16(out, tag);
  PutBigEndian16(out, 4);
  PutBigEndian16(out, static_cast<std::uint16_t>(value >> 16));
  PutBigEndian16(out, static_cast<std::uint16_t>(value & 0xFFFF));
}

// Zero bytes up to a multiple of four; "quorvel" (7 bytes) gains one.
void PutPadded(std::string& out, std::string_view bytes) {
  out.append(bytes);
  out.append(Padding(bytes.size()), '\0');
}

// The length field holds the unpadded size and must fit 16 bits, which is why names and
// descriptions pass through Capped. Code 0 with an empty value gives the 4-byte end-of-options
// marker.
void PutOption(std::string& out, std::uint16_t code, std::string_view value) {
  Put<std::uint16_t>(out, code);
  Put<std::uint16_t>(out, static_cast<std::uint16_t>(value.size()));
  PutPadded(out, value);
}

// A block of `type` around `body` (whose length is a multiple of four).
std::string Block(std::uint32_t type, const std::string& body) {
  // The total counts the type, both length fields and the body (4 + 4 + body + 4). It is repeated
  // at the end of the block. A body that is not a multiple of four would misalign every block
  // after it.
  const auto total = static_cast<std::uint32_t>(body.size() + 12);
  std::string block;
  block.reserve(total);
  Put(block, type);
  Put(block, total);
  block += body;
  Put(block, total);
  return block;
}

// Magic, version 1.0 and a section length of -1 (not given), then the application option. Every
// constructor emits this before any interface block can be added.
std::string SectionHeader() {
  std::string body;
  Put(body, kByteOrderMagic);
  Put<std::uint16_t>(body, 1);  // version 1.0
  Put<std::uint16_t>(body, 0);
  Put<std::int64_t>(body, -1);  // section length not given
  PutOption(body, kOptionApplication, "Quorvel");
  PutOption(body, kOptionEnd, {});
  return Block(kSectionHeaderBlock, body);
}

// Option values longer than an option can say are cut.
std::string_view Capped(std::string_view text) { return text.substr(0, 0xFFF0); }

}  // namespace

// Only Host maps to "quorvel"; every other value, Fiscal included, maps to "quorvel_fiscal".
const char* DissectorName(TCapturedLine line) { return line == TCapturedLine::Host ? "quorvel" : "quorvel_fiscal"; }

// sink_ stays empty and lossy_ null, so Emit takes its fwrite path.
TPcapngWriter::TPcapngWriter(std::FILE* out, bool live) : out_(out), live_(live) { Emit(SectionHeader()); }

// With lossy_ set, Emit offers every block to it and error_ stays 0; Error asks the lossy writer
// instead.
TPcapngWriter::TPcapngWriter(TLossyWriter& out) : lossy_(&out) { Emit(SectionHeader()); }

// The sink returns 0 or an errno, and Emit keeps the first nonzero value in error_.
TPcapngWriter::TPcapngWriter(TAppendFile& out) : sink_([&out](std::string_view block) { return out.Write(block); }) {
  Emit(SectionHeader());
}

// Save uses this constructor; the writer is destroyed before Save commits the replacement.
TPcapngWriter::TPcapngWriter(TReplacement& out)
    : sink_([&out](std::string_view block) { return out.Write(block); }) {
  Emit(SectionHeader());
}

// Link type, a reserved 16 bits and a snapshot length of 0 (no limit). The time-resolution value 6
// means 10^-6 s, which matches the microseconds Record writes. The body is built before the lock
// is taken.
std::uint32_t TPcapngWriter::AddLine(std::string_view name, TCapturedLine protocol, std::string_view description) {
  std::string body;
  Put(body, kLinkTypeUpperPdu);
  Put<std::uint16_t>(body, 0);
  Put<std::uint32_t>(body, 0);  // no snapshot length
  PutOption(body, kOptionName, Capped(name));
  if (!description.empty()) PutOption(body, kOptionDescription, Capped(description));
  PutOption(body, kOptionTimeResolution, std::string_view("\x06", 1));  // microseconds
  PutOption(body, kOptionEnd, {});

  // Numbering, emitting the interface block and storing the prefix all happen under one lock. This
  // keeps the interface numbers in the file equal to the indices of prefixes_ when threads race.
  const std::lock_guard lock(mutex_);
  const auto line = static_cast<std::uint32_t>(prefixes_.size());
  // The dissector's name, then the line's number as source and destination port: the
  // dissector tells two lines of one kind apart by it (pinfo.src_port), without
  // asking for the interface, which would make tshark build every packet's tree.
  const std::string_view dissector = DissectorName(protocol);
  std::string prefix;
  PutBigEndian16(prefix, kTagDissectorName);
  // The length field holds the padded size: "quorvel" (7) gives 8, and "quorvel_fiscal" (14) gives
  // 16.
  PutBigEndian16(prefix, static_cast<std::uint16_t>(dissector.size() + Padding(dissector.size())));
  PutPadded(prefix, dissector);
  PutBigEndianTag32(prefix, kTagSourcePort, line);
  PutBigEndianTag32(prefix, kTagDestinationPort, line);
  // A zero-length end tag closes the list. For "quorvel" the whole prefix is 4+8 + 8 + 8 + 4 = 32
  // bytes.
  PutBigEndian16(prefix, kTagEnd);
  PutBigEndian16(prefix, 0);

  Emit(Block(kInterfaceBlock, body));
  prefixes_.push_back(std::move(prefix));
  return line;
}

void TPcapngWriter::Record(std::uint32_t line, TCrossing crossing, TCaptureClock::time_point time,
                           std::string_view bytes) {
  // Microseconds since the clock's epoch, later split into a high and a low 32-bit word as the
  // packet block requires.
  const auto micros = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count());
  const std::lock_guard lock(mutex_);
  // An unknown line or an earlier write failure builds nothing. Through a TLossyWriter, error_
  // stays 0, so records keep being offered.
  if (line >= prefixes_.size() || error_ != 0) return;
  const std::string& prefix = prefixes_[line];
  // Both lengths cover the prefix plus the bytes, unpadded; the padding written after the bytes is
  // not counted.
  const auto length = static_cast<std::uint32_t>(prefix.size() + bytes.size());
  // block_ is reused under the lock so that its capacity carries over from record to record.
  block_.clear();
  Put(block_, line);
  Put(block_, static_cast<std::uint32_t>(micros >> 32));
  Put(block_, static_cast<std::uint32_t>(micros & 0xFFFFFFFFu));
  Put(block_, length);  // captured
  Put(block_, length);  // on the line
  block_ += prefix;
  PutPadded(block_, bytes);
  // The flags option is written by hand because its value is a 32-bit number in file order, not
  // text.
  Put<std::uint16_t>(block_, kOptionFlags);
  Put<std::uint16_t>(block_, 4);
  Put<std::uint32_t>(block_, crossing == TCrossing::ToPrinter ? kFlagOutbound : kFlagInbound);
  PutOption(block_, kOptionEnd, {});
  Emit(Block(kEnhancedPacketBlock, block_));
}

// No lock is needed here, since lossy_ is only set by a constructor.
int TPcapngWriter::Error() const {
  if (lossy_) return lossy_->Failure();
  const std::lock_guard lock(mutex_);
  return error_;
}

// The number is the index in lines_. Clear keeps lines_, and Save adds the lines to the writer in
// the same order, so saved records keep their line numbers.
std::uint32_t TCaptureRecording::AddLine(std::string_view name, TCapturedLine protocol, std::string_view description) {
  const std::lock_guard lock(mutex_);
  lines_.push_back({std::string(name), protocol, std::string(description)});
  return static_cast<std::uint32_t>(lines_.size() - 1);
}

void TCaptureRecording::Record(std::uint32_t line, TCrossing crossing, TCaptureClock::time_point time,
                               std::string_view bytes) {
  const std::lock_guard lock(mutex_);
  // Only payload bytes count toward kMaxBytes. A record that does not fit is dropped whole, but a
  // later, smaller one may still be kept.
  if (bytes_ + bytes.size() > kMaxBytes) {
    ++dropped_;
    return;
  }
  bytes_ += bytes.size();
  // The bytes are copied, because the caller's view need not outlive the call.
  records_.push_back({line, crossing, time, std::string(bytes)});
}

void TCaptureRecording::Clear() {
  const std::lock_guard lock(mutex_);
  records_.clear();
  // clear() keeps the capacity; shrink_to_fit asks for the memory back, though the request is not
  // binding.
  records_.shrink_to_fit();
  bytes_ = 0;
  dropped_ = 0;
}

std::size_t TCaptureRecording::Count() const {
  const std::lock_guard lock(mutex_);
  return records_.size();
}

std::size_t TCaptureRecording::Dropped() const {
  const std::lock_guard lock(mutex_);
  return dropped_;
}

// An error from Open is returned before anything is written.
int TCaptureRecording::Save(const std::string& path) const {
  TReplacement out;
  if (const int error = out.Open(path)) return error;
  {
    // The writer lives in an inner scope so it is gone before Commit. The lock is held while
    // writing, so AddLine and Record from other threads wait until the capture is written.
    TPcapngWriter writer(out);
    const std::lock_guard lock(mutex_);
    for (const TLine& line : lines_) writer.AddLine(line.name, line.protocol, line.description);
    for (const TRecord& record : records_) writer.Record(record.line, record.crossing, record.time, record.bytes);
  }
  return out.Commit();
}

// Under the lock, or from the constructor.
void TPcapngWriter::Emit(const std::string& block) {
  // No early return on error_ here; the lossy writer keeps its own failure.
  if (lossy_) return lossy_->Offer(block);
  // After the first failure nothing more is written, so error_ keeps the first errno.
  if (error_ != 0) return;
  if (sink_) {
    error_ = sink_(block);
    return;
  }
  // A short write, or a failed flush in live mode, is a failure. When errno is 0 it falls back to
  // EIO so that error_ never stays 0 after a failure.
  if (std::fwrite(block.data(), 1, block.size(), out_) != block.size() || (live_ && std::fflush(out_) != 0))
    error_ = errno != 0 ? errno : EIO;
}

}  // namespace quorvel::platform
