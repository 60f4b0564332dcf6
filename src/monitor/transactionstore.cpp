// SPDX-License-Identifier: MIT
#include "monitor/transactionstore.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "model/decodedanswer.h"

namespace quorvel::monitor {
namespace {

// Bit flags kept in TRecord::flags: kAnswered marks a row whose final answer has arrived, and
// kSeqKnown tells a real sequence number 0 apart from a row with no sequence number.
constexpr std::uint8_t kAnswered = 1;
constexpr std::uint8_t kSeqKnown = 2;

// Saturating increment for the 8-bit NAK and busy counters: 254 becomes 255, and 255 stays 255
// instead of wrapping to 0.
std::uint8_t CountedOnce(std::uint8_t count) { return count == 255 ? count : static_cast<std::uint8_t>(count + 1); }

// An unnamed command as the statistics name it.
std::string UnnamedCommand(const TMonitorEvent& event) {
  // Unnamed commands are named by their first shown field, so they get separate statistics names
  // when their first fields differ; every command without fields shares one name.
  if (event.fields.empty()) return "(no fields)";
  const TShownField& first = event.fields.front();
  return first.hex ? model::WithHex("field 1", first.value) : "field 1=" + first.value;
}

}  // namespace

// names_ starts with an empty string at index 0, which is what the non-exchange rows read back as
// their command. Append names only Exchange rows, and a cleared TRecord has name 0.
TTransactionStore::TTransactionStore() : names_{std::string()} {}
TTransactionStore::~TTransactionStore() = default;

std::optional<TTransactionStore::TChange> TTransactionStore::Add(const TMonitorEvent& event) {
  switch (event.kind) {
    case TEventKind::Command: {
      // A new command row becomes the open one and replaces any exchange still waiting; the
      // earlier row stays unanswered.
      const std::size_t row = Append(TRowKind::Exchange, event);
      open_ = row;
      openExchange_ = event.exchange;
      return TChange{row, true};
    }
    case TEventKind::Final: {
      // The decoder paired the answer with its command's exchange.
      if (open_ && event.exchange != 0 && event.exchange == openExchange_) {
        // To get here the answer's exchange number must be nonzero and equal to the open
        // command's, so exchange 0 never joins a row. The row stops being open, so a second answer
        // falls through to a row of its own.
        const std::size_t row = *open_;
        open_.reset();
        TRecord& record = Record(row);
        const auto [at, length] = Keep(event.bytes);
        record.answerAt = at;
        record.answerLength = length;
        record.printer = event.printer;
        record.fiscal = event.fiscal;
        record.returnCode = event.returnCode;
        // -1 stands for no latency, and Row reads it back as an empty optional.
        record.latencyMs = event.latencyMs ? static_cast<float>(*event.latencyMs) : -1.0f;
        record.flags |= kAnswered;
        return TChange{row, false};
      }
      // The answer has no matching open command, so it gets a row of its own. Append stored its
      // bytes as command bytes, so they are moved to the answer slot. A command length of 0 then
      // makes Bytes return an empty command view.
      const std::size_t row = Append(TRowKind::Answer, event);
      TRecord& record = Record(row);
      record.answerAt = record.commandAt;
      record.answerLength = record.commandLength;
      record.commandLength = 0;
      record.printer = event.printer;
      record.fiscal = event.fiscal;
      record.returnCode = event.returnCode;
      record.flags |= kAnswered;
      return TChange{row, true};
    }
    case TEventKind::Nak:
    case TEventKind::Busy: {
      // A NAK or busy report with no open exchange changes nothing shown.
      if (!open_) return std::nullopt;
      TRecord& record = Record(*open_);
      if (event.kind == TEventKind::Nak)
        record.naks = CountedOnce(record.naks);
      else
        record.busy = CountedOnce(record.busy);
      return TChange{*open_, false};
    }
    case TEventKind::Stray: return TChange{Append(TRowKind::Stray, event), true};
    case TEventKind::BadChecksum: return TChange{Append(TRowKind::BadChecksum, event), true};
    // ACK, intermediate and ENQ events get no row and fall through to nullopt.
    case TEventKind::Ack:
    case TEventKind::Intermediate:
    case TEventKind::Enq: break;
  }
  return std::nullopt;
}

std::size_t TTransactionStore::Append(TRowKind kind, const TMonitorEvent& event) {
  // A new block of kBlockRows records is added only when every existing block is full. For
  // example, count_ 4096 with one block adds block 1, and row 4096 becomes its record 0. Earlier
  // blocks never move.
  if (count_ == blocks_.size() * kBlockRows) blocks_.push_back(std::make_unique<TRecord[]>(kBlockRows));
  const std::size_t row = count_++;
  TRecord& record = Record(row);
  // Clears every field, so the flags, counters and name of each new row start at 0.
  record = TRecord{};
  // The time is stored as microseconds since the clock's epoch, and Row converts it back, so any
  // finer part is dropped.
  record.microseconds =
      std::chrono::duration_cast<std::chrono::microseconds>(event.time.time_since_epoch()).count();
  const auto [at, length] = Keep(event.bytes);
  record.commandAt = at;
  record.commandLength = length;
  record.latencyMs = -1.0f;
  record.kind = static_cast<std::uint8_t>(kind);
  record.direction = static_cast<std::uint8_t>(event.direction);
  // A negative seq means the event has none; kSeqKnown keeps a real 0 distinct from that.
  if (event.seq >= 0) {
    record.seq = static_cast<std::uint8_t>(event.seq);
    record.flags |= kSeqKnown;
  }
  if (kind == TRowKind::Exchange) record.name = NameOf(event);
  return row;
}

std::pair<std::uint64_t, std::uint16_t> TTransactionStore::Keep(std::string_view bytes) {
  // Cutting to kMaxRowBytes (4096) keeps the length within the 16-bit field and well inside one
  // chunk.
  bytes = bytes.substr(0, kMaxRowBytes);
  // A row's bytes never straddle two chunks. When they do not fit in what the current chunk has
  // left, a new chunk of kChunkBytes starts and the old chunk's tail stays unused. chunkUsed_
  // starts at kChunkBytes, so the first non-empty call allocates the first chunk.
  if (chunkUsed_ + bytes.size() > kChunkBytes) {
    chunks_.push_back(std::make_unique<char[]>(kChunkBytes));
    chunkUsed_ = 0;
  }
  // The position is one global offset, chunk index times kChunkBytes plus the offset inside it.
  // For example, 100 bytes into the third chunk gives 2 * 1048576 + 100 = 2097252, and Bytes
  // splits it back with / and %.
  const std::uint64_t at = (chunks_.size() - 1) * kChunkBytes + chunkUsed_;
  if (!bytes.empty()) std::memcpy(chunks_.back().get() + chunkUsed_, bytes.data(), bytes.size());
  chunkUsed_ += bytes.size();
  return {at, static_cast<std::uint16_t>(bytes.size())};
}

std::string_view TTransactionStore::Bytes(std::uint64_t at, std::uint16_t length) const {
  // An empty length returns an empty view without indexing chunks_.
  if (length == 0) return {};
  return {chunks_[at / kChunkBytes].get() + at % kChunkBytes, length};
}

std::uint32_t TTransactionStore::NameOf(const TMonitorEvent& event) {
  // Names are interned: each distinct text is stored once in names_ and found again through
  // nameIndex_, so a record holds only a 32-bit index. The first new name gets index 1, after the
  // empty string.
  const std::string name = event.command.empty() ? UnnamedCommand(event) : event.command;
  const auto found = nameIndex_.find(name);
  if (found != nameIndex_.end()) return found->second;
  const auto index = static_cast<std::uint32_t>(names_.size());
  names_.push_back(name);
  nameIndex_.emplace(name, index);
  return index;
}

TTransactionRow TTransactionStore::Row(std::size_t row) const {
  const TRecord& record = Record(row);
  TTransactionRow shown;
  shown.kind = static_cast<TRowKind>(record.kind);
  shown.direction = static_cast<TDirection>(record.direction);
  shown.time = TTimePoint(std::chrono::duration_cast<TTimePoint::duration>(std::chrono::microseconds(record.microseconds)));
  if (record.flags & kSeqKnown) shown.seq = record.seq;
  shown.command = names_[record.name];
  shown.answered = (record.flags & kAnswered) != 0;
  shown.printer = record.printer;
  shown.fiscal = record.fiscal;
  shown.returnCode = record.returnCode;
  // A negative stored latency leaves shown.latencyMs empty.
  if (record.latencyMs >= 0) shown.latencyMs = record.latencyMs;
  shown.naks = record.naks;
  shown.busy = record.busy;
  // The views point into chunks owned by the store. Chunks are never moved or freed while it
  // lives, so the views stay valid as rows are added.
  shown.commandBytes = Bytes(record.commandAt, record.commandLength);
  shown.answerBytes = Bytes(record.answerAt, record.answerLength);
  return shown;
}

}  // namespace quorvel::monitor
