// SPDX-License-Identifier: MIT
#pragma once
// TMonitorDecoder: decodes what travels both ways on a host line between an
// application and its printer, as it is seen: chunks of bytes per direction, each
// with the time it arrived, in arrival order. Frames may be split across chunks and
// several may share one. It yields one event per frame, control byte, run of stray
// bytes or bad frame, names commands by the terminal file, pairs each final answer
// with its command (latency since the command's last byte), decodes it as the answer
// page does, and keeps per-command statistics. It never writes to the line. Qt-free.
#include <string>
#include <vector>

#include "monitor/linedecoder.h"

namespace quorvel::monitor {

class TMonitorDecoder final : public TLineDecoder {
 public:
  explicit TMonitorDecoder(const TMonitorOptions& options);

 private:
  bool IsControl(bool fromHost, std::uint8_t b) const override;
  TDirection Shown(bool fromHost) const override;
  void ControlByte(TMonitorEvent& event, bool fromHost) override;
  void Frame(TMonitorEvent& event, bool fromHost) override;
  void CommandFrame(TMonitorEvent& event, std::vector<std::string> fields);
  void AnswerFrame(TMonitorEvent& event, const std::vector<std::string>& fields);
  bool Extended(std::uint8_t seq) const;
};

}  // namespace quorvel::monitor
