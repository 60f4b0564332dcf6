// SPDX-License-Identifier: MIT
#pragma once
// TTransactionStore: what a monitor window lists, held compactly for sessions of
// hours. One row per command frame the application sent, its final answer, NAKs and
// busy reports folded into it; stray bytes, bad frames and answers without a command
// get rows of their own. A row is 48 bytes plus the bytes of its frames (kept, so
// that details are decoded again when asked for, never held as text); rows and
// bytes grow in fixed-size pieces, so adding never copies what is already held.
// Qt-free.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/monitorevent.h"

namespace quorvel::monitor {

enum class TRowKind : std::uint8_t { Exchange, Answer, Stray, BadChecksum };

// One row as read back.
struct TTransactionRow {
  TRowKind kind = TRowKind::Exchange;
  TTimePoint time;
  TDirection direction = TDirection::HostToPrinter;  // of the row's first bytes
  int seq = -1;
  std::string_view command;  // "GROUP/COMMAND", "field 1=..." when unnamed; empty for other rows
  bool answered = false;
  std::uint16_t printer = 0;
  std::uint16_t fiscal = 0;
  std::uint16_t returnCode = 0;
  std::optional<double> latencyMs;
  int naks = 0;   // NAKs either way while the exchange was open (at most 255 counted)
  int busy = 0;   // busy reports of the printer (at most 255 counted)
  std::string_view commandBytes;  // the command frame, or the row's bytes for other rows
  std::string_view answerBytes;   // the final answer frame
};

class TTransactionStore {
 public:
  TTransactionStore();
  ~TTransactionStore();

  // Takes one decoded event; a final answer joins the row of the command its decoder
  // paired it with (TMonitorEvent::exchange), while that row is the open one. Returns the row it added, or the earlier row it changed
  // (an answer, a NAK), or nullopt when it changed nothing shown (an ACK). Bytes of one
  // row beyond kMaxRowBytes are left out.
  struct TChange {
    std::size_t row = 0;
    bool added = false;
  };
  std::optional<TChange> Add(const TMonitorEvent& event);
  // The open exchange gets no answer any more (the application closed its side).
  void CloseExchange() { open_.reset(); }

  std::size_t Count() const { return count_; }
  // Row `row` < Count().
  TTransactionRow Row(std::size_t row) const;

  static constexpr std::size_t kMaxRowBytes = 4096;

 private:
  struct TRecord {
    std::int64_t microseconds;
    std::uint64_t commandAt;  // position in the byte store
    std::uint64_t answerAt;
    std::uint32_t name;       // index in names_, 0 = none
    float latencyMs;          // < 0: none
    std::uint16_t commandLength;
    std::uint16_t answerLength;
    std::uint16_t printer;
    std::uint16_t fiscal;
    std::uint16_t returnCode;
    std::uint8_t kind;
    std::uint8_t seq;  // 0 with seqKnown 0: none
    std::uint8_t naks;
    std::uint8_t busy;
    std::uint8_t flags;  // bit 0 answered, bit 1 seq known
    std::uint8_t direction;  // TDirection of the first bytes
  };
  static_assert(sizeof(TRecord) <= 48);
  static constexpr std::size_t kBlockRows = 4096;
  static constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

  TRecord& Record(std::size_t row) { return blocks_[row / kBlockRows][row % kBlockRows]; }
  const TRecord& Record(std::size_t row) const { return blocks_[row / kBlockRows][row % kBlockRows]; }
  std::size_t Append(TRowKind kind, const TMonitorEvent& event);
  // Keeps `bytes` (cut to kMaxRowBytes); returns where and how long.
  std::pair<std::uint64_t, std::uint16_t> Keep(std::string_view bytes);
  std::string_view Bytes(std::uint64_t at, std::uint16_t length) const;
  std::uint32_t NameOf(const TMonitorEvent& event);

  std::vector<std::unique_ptr<TRecord[]>> blocks_;
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::size_t chunkUsed_ = kChunkBytes;
  std::size_t count_ = 0;
  std::vector<std::string> names_;
  std::map<std::string, std::uint32_t, std::less<>> nameIndex_;
  std::optional<std::size_t> open_;  // the exchange waiting for its answer
  std::uint64_t openExchange_ = 0;   // its decoder's exchange number
};

}  // namespace quorvel::monitor
