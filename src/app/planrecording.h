// SPDX-License-Identifier: MIT
#pragma once
// A plan being recorded in the main window: each command that Send or Repeat hands
// to a port becomes a step, completed by the answer or the error that ends its
// exchange. The recording hears the controls itself and takes only the events of
// the commands it was told were sent, so a plan run meanwhile leaves it alone. The
// steps are written by the plan room's recorder.
#include <QDate>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/inimemory.h"
#include "model/terminalfile.h"
#include "plan/planrecorder.h"
#include "platform/signal.h"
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
  // What decodes a host answer as the answer page does, asked when the answer comes:
  // the open terminal file (nullptr: none) and its [General] values.
  struct TDecoding {
    std::function<const model::TIniMemory*()> file;
    std::function<model::TGeneralSettings()> general;
  };
  // Listens to both controls until the recording ends.
  TPlanRecording(host::TFPHostControl& host, dgi::TFPAuxControl& dgi, TDecoding decoding);
  TPlanRecording(const TPlanRecording&) = delete;
  TPlanRecording& operator=(const TPlanRecording&) = delete;

  // A new step from what the form held, awaiting the answer to `sent.commandNumber`; a
  // later repetition of Repeat only moves the wait to its command.
  void Sent(const model::TIniMemory& file, const terminal::TTerminalContext::TSentCommand& sent, const QDate& today);

  const std::vector<plan::TRecordedStep>& Steps() const { return steps_; }
  int StepCount() const { return static_cast<int>(steps_.size()); }

 private:
  // The final answer of the host control, decoded by the file as the answer page shows it.
  void HostAnswer(host::TFPHostControl& host);
  void HostError(const host::TFPHostControl& host);
  void DgiAnswer(plan::TRecordedStep& step, const std::string& answer, bool isFinal);
  // The step ends answered: a final answer, or a plain ACK of the DGI port.
  void StepAnswered(plan::TRecordedStep& step);
  void DgiError(const dgi::TFPAuxControl& dgi);
  // The step an event of the command numbered `command` on that port completes, or nullptr.
  plan::TRecordedStep* Open(bool dgi, std::uint32_t command);

  TDecoding decoding_;
  std::vector<plan::TRecordedStep> steps_;
  std::string section_;     // of the last host step
  std::uint32_t command_ = 0;  // the command whose answer is awaited
  bool waiting_ = false;
  platform::TConnections subscriptions_;
};

}  // namespace quorvel::app
