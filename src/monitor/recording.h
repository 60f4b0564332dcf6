// SPDX-License-Identifier: MIT
#pragma once
// TSessionRecording: what a monitored session saw, kept for a regression plan and
// written by the recorder's plan writer. One step per named command that was
// answered (or, on the fiscal line, refused), with the fields the application typed
// (by caption) and the observed return code and status texts as expectations.
//
// Built for sessions of hours: each exchange becomes its step's text as it ends, and
// a step's text is kept once however often it is seen; the session keeps only 16
// bytes per exchange besides (its time and which step). A run of equal steps (an
// application polling its printer) is written as one step with "repeat:". Qt-free.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "monitor/linedecoder.h"
#include "plan/plan.h"
#include "plan/planrecorder.h"

namespace quorvel::monitor {

// The step the plan makes of `exchange` (a command of `file`, read with `general`):
// nullopt when it gives none (no answer, or an answer the file could not read). A
// field gets the text that, typed into its control, sends the bytes seen: the bytes
// as the answer page would show them (2.50 for a currency sent as 0000000250), or as
// they came; each is checked by typing it through the form's rules. Left out: the
// command field, fields whose starting content sends the same bytes, read-only fields
// and date and time controls (the form keeps or picks those itself); a field no typed
// text gives is named in a note instead. A fiscal-line command expects the data of its
// final answer frame, or the NAK that refused it.
std::optional<plan::TRecordedStep> ObservedStep(const model::TIniMemory& file, const model::TGeneralSettings& general,
                                                const TObservedExchange& exchange);

class TSessionRecording final : public TExchangeLog {
 public:
  // A plan larger than this is split: the steps past it go to part files, each no
  // larger, that the plan includes in their place (the plan reader takes 16 MiB a
  // file; checking a file takes many times its size).
  static constexpr std::size_t kPartBytes = std::size_t{1} << 20;

  // `file` and `general` must outlive the recording.
  TSessionRecording(const model::TIniMemory& file, const model::TGeneralSettings& general);

  // Keeps the step of `exchange`, if it gives one. Safe from the threads of both lines.
  void Ended(const TObservedExchange& exchange) override;

  // Writes the plan at `path`, its steps in the order their commands were sent, with
  // `terminal` as its terminal file. Steps past `partBytes` go to "STEM.part2.yaml",
  // "STEM.part3.yaml" ... beside it (STEM: the plan's name without ".yaml"), each
  // included in place and a plan of its own too. Each file is checked as quorvel-cli
  // run would read it: what it would say goes to `problems`. False, with the reason
  // in `why`, when a file cannot be written (the files before it stay written).
  bool Write(const std::string& path, const std::string& terminal, std::string& why,
             std::vector<plan::TProblem>& problems, std::size_t partBytes = kPartBytes);

 private:
  struct TSeen {
    std::int64_t microseconds;  // the command's last byte
    std::uint32_t step;         // index in texts_
  };

  const model::TIniMemory& file_;
  const model::TGeneralSettings& general_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::uint32_t> index_;  // each distinct step's text, kept once
  std::vector<const std::string*> texts_;                  // into index_'s keys
  std::vector<TSeen> order_;
};

}  // namespace quorvel::monitor
