// SPDX-License-Identifier: MIT
// Send, Repeat and Cancel of the terminal window. Each command is one exchange: the
// window hands it over, goes on handling events, and shows what the exchange ended
// with (the answer page, an error box, the DGI acknowledgement) when it ends.
#include <QPushButton>
#include <QTreeWidget>
#include <cctype>
#include <string>

#include "dgi/fpauxcontrol.h"
#include "host/fiscalcontrol.h"
#include "model/exchange.h"
#include "model/sendtext.h"
#include "model/settingsrecord.h"
#include "widgets/prompts.h"
#include "terminal/terminal.h"
#include "terminal/terminalcontext.h"
#include "terminal/treenodes.h"

namespace quorvel::terminal {

namespace {

// The window's texts, translated where they are shown.
const char kBadInput[] =
    QT_TRANSLATE_NOOP("quorvel::terminal::TFormChildTerminalWindow", "Bad user data input in control");
const char kNotReady[] =
    QT_TRANSLATE_NOOP("quorvel::terminal::TFormChildTerminalWindow", "Communication errors!!! Fiscal printer not ready.");
const char kBadFrame[] =
    QT_TRANSLATE_NOOP("quorvel::terminal::TFormChildTerminalWindow", "Error!!! Bad data in frame.");
const char kAlive[] =
    QT_TRANSLATE_NOOP("quorvel::terminal::TFormChildTerminalWindow", "     Fiscal Port it's alive !!!     ");
const char kRepeatCaption[] =
    QT_TRANSLATE_NOOP("quorvel::terminal::TFormChildTerminalWindow", "Enter times to repeat the command");
const char kTimeOut[] = QT_TRANSLATE_NOOP("quorvel::terminal::TFormChildTerminalWindow", "TimeOut");
const char kError[] = QT_TRANSLATE_NOOP("quorvel::terminal::TFormChildTerminalWindow", "Error");

constexpr int kStatusPanel = 1;

// How an exchange that failed is shown: status text and error box, or nothing for
// errors that are not the line's.
struct TFailure {
  const char* status = nullptr;
  const char* message = nullptr;
};

TFailure FailureOf(const model::TExchangeResult& result) {
  if (result.nak) return {kError, kBadFrame};
  if (result.silent || result.notWritten) return {kTimeOut, kNotReady};
  return {};
}

}  // namespace

void TFormChildTerminalWindow::SetStatus(const QString& text) { context_.SetStatusText(kStatusPanel, text); }

bool TFormChildTerminalWindow::IsDgiCommand() const { return model::IsDgiCommand(commandDefinition_); }

// ---- waiting for a port another command keeps busy ----

bool TFormChildTerminalWindow::PortBusy(TPort port) const {
  return port == TPort::Host ? context_.Host().State() == host::EFP_S_Busy
                             : context_.Dgi().State() == dgi::FEFP_S_Busy;
}

bool TFormChildTerminalWindow::PortIdle(TPort port) const {
  return port == TPort::Host ? context_.Host().State() == host::EFP_S_Idle
                             : context_.Dgi().State() == dgi::FEFP_S_Idle;
}

void TFormChildTerminalWindow::WhenPortIdle(TPort port, std::function<void()> then) {
  portWatch_.Clear();
  whenIdle_ = std::move(then);
  if (!PortBusy(port)) return LookAgainAtPort(port);
  // A control is done with an exchange only after the event that ends it has been
  // handled: the port is looked at again once the loop comes back.
  const auto later = [this, port] {
    QMetaObject::invokeMethod(this, [this, port] { LookAgainAtPort(port); }, Qt::QueuedConnection);
  };
  if (port == TPort::Host) {
    host::TFPHostControl& control = context_.Host();
    for (host::TFPHostControl::TNotifyEvent* event : {&control.OnFinalAnswer, &control.OnError, &control.OnClose})
      portWatch_ += event->Connect([later](host::TFPHostControl&) { later(); });
    return;
  }
  dgi::TFPAuxControl& control = context_.Dgi();
  for (dgi::TFPAuxControl::TNotifyEvent* event : {&control.OnAck, &control.OnError, &control.OnClose})
    portWatch_ += event->Connect([later](dgi::TFPAuxControl&) { later(); });
  portWatch_ += control.OnWrite.Connect([later](dgi::TFPAuxControl&, const std::string&) { later(); });
}

void TFormChildTerminalWindow::LookAgainAtPort(TPort port) {
  if (!whenIdle_ || PortBusy(port)) return;
  portWatch_.Clear();
  const std::function<void()> then = std::move(whenIdle_);
  whenIdle_ = nullptr;
  then();
}

// ---- the command handed over ----

std::optional<std::vector<std::string>> TFormChildTerminalWindow::WireFields(int repetition, bool purgeDgi) {
  std::vector<model::TFieldEntry> entries;
  for (std::size_t i = 0; i < FieldCount(); ++i) entries.push_back(FieldEntry(i));
  model::TWireFields wire =
      model::BuildWireFields(commandDefinition_.Fields, entries, context_.Settings().InputDateFormat, repetition);
  if (!wire.badField) return std::move(wire.fields);
  RefuseInput(*wire.badField, purgeDgi);
  return std::nullopt;
}

void TFormChildTerminalWindow::RefuseInput(std::size_t field, bool purgeDgi) {
  widgets::ShowError(context_.Prompts(), this, tr(kBadInput));
  context_.Host().Purge();
  if (purgeDgi) context_.Dgi().Purge();
  if (!commandDefinition_.Fields.at(field).ReadOnly) FieldControl(field)->setFocus();
  SetStatus(tr(kError));
  ApplySendAvailability();
}

bool TFormChildTerminalWindow::StartExchange(std::vector<std::string> fields, bool dgi, bool purgeDgi) {
  if (dgi) {
    exchange_ = std::make_unique<model::TExchange>(context_.Loop(), context_.Dgi(), model::DgiFrameText(fields));
    exchangeAnswers_ = exchange_->OnEvent.Connect([this](const model::TExchangeEvent& event) {
      if (event.kind == model::TExchangeEvent::TKind::Answer) ShowDgiAnswer(event.bytes);
    });
  } else {
    exchange_ = std::make_unique<model::TExchange>(context_.Loop(), context_.Host(), std::move(fields));
  }
  exchange_->Start([this](model::TExchange&) { ExchangeEnded(); });
  if (!exchange_->Over()) return true;
  const model::TExchangeResult refused = exchange_->TakeResult();
  exchange_.reset();
  if (refused.refusedField) {
    RefuseInput(*refused.refusedField, purgeDgi);
    return false;
  }
  SetStatus(tr(kError));
  if (dgi) context_.Dgi().Purge();  // a refused host command was purged by the exchange
  ApplySendAvailability();
  return false;
}

void TFormChildTerminalWindow::ReportSent(int repeat, int repetition) {
  const QTreeWidgetItem* node = treeViewCommand_->currentItem();
  if (node == nullptr || NodeKind(node) != TNodeKind::Command) return;
  TTerminalContext::TSentCommand sent;
  sent.group = NodeName(node->parent());
  sent.command = NodeName(node);
  sent.section = currentCommand_;
  sent.definition = &commandDefinition_;
  for (std::size_t i = 0; i < FieldCount(); ++i) sent.entries.push_back(FieldEntry(i));
  sent.dgi = IsDgiCommand();
  sent.repeat = repeat;
  sent.repetition = repetition;
  sent.commandNumber = sent.dgi ? context_.Dgi().LastCommand() : context_.Host().LastCommand();
  context_.CommandSent(sent);
}

// ---- Send ----

void TFormChildTerminalWindow::ButtonSendClick() {
  const bool dgi = IsDgiCommand();
  if (dgi && !context_.Settings().DgiPortOpen) {
    buttonSend_->setEnabled(false);
    return;
  }
  cancelRequested_ = false;
  repeatCount_ = 0;
  buttonSend_->setEnabled(false);  // no second Send while this one waits
  buttonRepeat_->setEnabled(false);
  const std::string section = currentCommand_;
  const TPort port = dgi ? TPort::Dgi : TPort::Host;
  WhenPortIdle(port, [this, section, port] { SendNow(section, port); });
}

void TFormChildTerminalWindow::SendNow(const std::string& section, TPort port) {
  if (!PortIdle(port) || section != currentCommand_ || commandDefinition_.Fields.empty()) {
    ApplySendAvailability();
    return;
  }
  std::optional<std::vector<std::string>> fields = WireFields(model::kNoRepetition, true);
  if (!fields || !StartExchange(std::move(*fields), port == TPort::Dgi, true)) return;
  ReportSent(0, 0);
  treeViewCommand_->setEnabled(false);
  if (port == TPort::Host) sentCommand_ = currentCommand_;
  commandInProgress_ = true;
  SetStatus(tr("Sending ..."));
}

// ---- Repeat ----

void TFormChildTerminalWindow::ButtonRepeatClick() {
  if (IsDgiCommand()) {
    buttonRepeat_->setEnabled(false);
    return;
  }
  const QString answer = InputText(tr(kRepeatCaption));
  const int count = model::ParseRepeatCount(answer.toLatin1().toStdString());
  context_.Host().Purge();
  cancelRequested_ = false;
  if (!model::IsRepeatCountValid(count)) return;
  repeatSection_ = currentCommand_;
  repeatCount_ = count;
  repetition_ = 0;
  treeViewCommand_->setEnabled(false);
  buttonSend_->setEnabled(false);
  buttonRepeat_->setEnabled(false);
  NextRepetition();
}

void TFormChildTerminalWindow::NextRepetition() {
  WhenPortIdle(TPort::Host, [this] { RepeatNow(); });
}

void TFormChildTerminalWindow::RepeatNow() {
  if (cancelRequested_) return StopRepeat(tr("Abort"), false);
  if (!PortIdle(TPort::Host) || repeatSection_ != currentCommand_) return StopRepeat(tr(kError), true);
  const int r = ++repetition_;
  std::optional<std::vector<std::string>> fields = WireFields(r, false);
  if (!fields || !StartExchange(std::move(*fields), false, false)) {
    repeatCount_ = 0;
    return GiveControlsBack();
  }
  ReportSent(repeatCount_, r);
  sentCommand_ = currentCommand_;
  commandInProgress_ = r == repeatCount_;  // only the last answer is shown
  SetStatus(QStringLiteral("%1/%2").arg(r).arg(repeatCount_));
}

// Ends a repetition early: the status, the buttons by the availability rule, the tree back.
void TFormChildTerminalWindow::StopRepeat(const QString& status, bool purge) {
  repeatCount_ = 0;
  SetStatus(status);
  if (purge) context_.Host().Purge();
  GiveControlsBack();
}

void TFormChildTerminalWindow::GiveControlsBack() {
  treeViewCommand_->setEnabled(!sendingLocked_);
  ApplySendAvailability();
}

// ---- Cancel and the end of an exchange ----

void TFormChildTerminalWindow::ButtonCancelClick() {
  cancelRequested_ = true;
  const bool waitingForPort = static_cast<bool>(whenIdle_);
  whenIdle_ = nullptr;
  portWatch_.Clear();
  // The exchange ends as cancelled, and a repetition with it, when its end is told.
  if (exchange_) exchange_->Cancel();
  context_.Host().Purge();
  context_.Dgi().Purge();
  commandInProgress_ = false;
  GiveControlsBack();
  if (waitingForPort && repeatCount_ > 0) StopRepeat(tr("Abort"), false);
}

// The exchange under way still ends (a reset port reports it as an error): its
// answer is not shown and no repetition follows.
void TFormChildTerminalWindow::StopWaiting() {
  commandInProgress_ = false;
  repeatCount_ = 0;
  if (!whenIdle_) return;
  whenIdle_ = nullptr;
  portWatch_.Clear();
  ApplySendAvailability();
}

void TFormChildTerminalWindow::ExchangeEnded() {
  const std::unique_ptr<model::TExchange> ended = std::move(exchange_);
  const model::TExchangeResult& result = ended->Result();
  const bool repeating = repeatCount_ > 0;
  if (cancelRequested_) {
    if (repeating) StopRepeat(tr("Abort"), false);
    return;
  }
  if (result.Answered()) {
    if (repeating && repetition_ < repeatCount_) return NextRepetition();
    repeatCount_ = 0;
    if (ended->Dgi()) return DgiAnswered(result);
    return ShowHostAnswer(result);
  }
  ShowExchangeFailure(result);
  if (repeating && repetition_ < repeatCount_) StopRepeat(tr(kError), true);
  repeatCount_ = 0;
}

void TFormChildTerminalWindow::ShowHostAnswer(const model::TExchangeResult& result) {
  GiveControlsBack();
  if (!commandInProgress_) return;  // no longer awaited (the ports were reset)
  commandInProgress_ = false;
  ShowAnswer(result.fiscalWord, result.printerWord, result.fields, result.returnCode);
  SetStatus(tr("Ready"));
}

// A DGI command ends with its final answer frame, or with the port's ACK when it
// has no answer (the printer is alive).
void TFormChildTerminalWindow::DgiAnswered(const model::TExchangeResult& result) {
  GiveControlsBack();
  SetStatus(tr("Ready"));
  commandInProgress_ = false;
  if (result.dgiAnswers.empty()) widgets::ShowInformation(context_.Prompts(), this, tr(kAlive));
}

void TFormChildTerminalWindow::ShowExchangeFailure(const model::TExchangeResult& result) {
  // The box is modal; the command's state is settled before it opens, so events
  // handled while it is shown see the command ended.
  GiveControlsBack();
  commandInProgress_ = false;
  const TFailure failure = FailureOf(result);
  if (failure.status == nullptr) return;
  SetStatus(tr(failure.status));
  QString message = tr(failure.message);
  if (result.overlongBytes > 0) {
    // Not "not ready": the printer answered, at a length no answer may have.
    std::string why = host::OverlongAnswerText(result.overlongBytes, result.overlongGoesOn);
    why[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(why[0])));
    message += u'\n' + QString::fromStdString(why) + u'.';
  }
  widgets::ShowError(context_.Prompts(), this, message);
}

}  // namespace quorvel::terminal
