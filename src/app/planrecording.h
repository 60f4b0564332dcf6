// SPDX-License-Identifier: MIT
#pragma once
// A plan being recorded in the main window: each command that Send or Repeat hands
// to a port becomes a step, completed by the answer or the error that ends its
// exchange. The steps are written by the plan room's recorder.
#include <QDate>
#include <string>
#include <vector>

#include "model/inimemory.h"
#include "model/terminalfile.h"
#include "plan/planrecorder.h"
#include "terminal/terminalcontext.h"

namespace quorvel::host {
class TFPHostControl;
}
namespace quorvel::dgi {
class TFPAuxControl;
}

namespace quorvel::app {

class TPlanRecording {
 public:
  // A new step from what the form held; the answer that follows completes it.
  void Sent(const model::TIniMemory& file, const terminal::TTerminalContext::TSentCommand& sent, const QDate& today);
  // The final answer of the host control, decoded by the file as the answer page shows it.
  void HostAnswer(const model::TIniMemory& file, const model::TGeneralSettings& general, host::TFPHostControl& host);
  void HostError(const host::TFPHostControl& host);
  void DgiAnswer(const std::string& answer, bool isFinal);
  void DgiAck();
  void DgiError(const dgi::TFPAuxControl& dgi);

  const std::vector<plan::TRecordedStep>& Steps() const { return steps_; }
  int StepCount() const { return static_cast<int>(steps_.size()); }

 private:
  // The step the next answer completes, or nullptr.
  plan::TRecordedStep* Open();
  std::vector<plan::TRecordedStep> steps_;
  std::string section_;  // of the last host step
  bool waiting_ = false;
};

}  // namespace quorvel::app
