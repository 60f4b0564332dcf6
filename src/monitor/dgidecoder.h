// SPDX-License-Identifier: MIT
#pragma once
// TDgiMonitorDecoder: decodes what travels both ways on the fiscal (DGI) line between
// an application and its printer, as TMonitorDecoder does for the host line: one event
// per command frame, lone ENQ, ACK, NAK, answer frame (intermediate or final by its
// status code), run of stray bytes or bad frame. It names commands by the terminal
// file's fiscal-line commands, pairs each command with the ACK or final answer frame
// that ends it (latency since the command's last byte), and keeps per-command
// statistics. It never writes to the line. Qt-free.
#include <string>

#include "monitor/linedecoder.h"

namespace quorvel::monitor {

class TDgiMonitorDecoder final : public TLineDecoder {
 public:
  // The protocol choice of `options` is the host line's and is not used. The events
  // carry host>fiscal and fiscal>host.
  explicit TDgiMonitorDecoder(const TMonitorOptions& options);

 private:
  bool IsControl(bool fromHost, std::uint8_t b) const override;
  TDirection Shown(bool fromHost) const override;
  void ControlByte(TMonitorEvent& event, bool fromHost) override;
  void Frame(TMonitorEvent& event, bool fromHost) override;
  void Command(TMonitorEvent& event, std::string data);
  void Answer(TMonitorEvent& event, const std::string& data);
  // `event` (an ACK or a final answer frame) ends the exchange in progress.
  void Accepted(TMonitorEvent& event);
  // A frame's data as shown: printable text, or the bytes for hexadecimal without a file.
  std::string DataText(const std::string& bytes) const;
};

}  // namespace quorvel::monitor
