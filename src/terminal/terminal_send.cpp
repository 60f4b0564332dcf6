// SPDX-License-Identifier: MIT
// Send, Repeat and Cancel of the terminal window: the send controller hands the
// commands over; the window shows what each exchange ended with (the answer page,
// an error box, the DGI answers and acknowledgement).
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <cctype>
#include <string>

#include "dgi/fpauxcontrol.h"
#include "host/fiscalcontrol.h"
#include "model/exchange.h"
#include "terminal/answerpage.h"
#include "terminal/commandform.h"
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

void TFormChildTerminalWindow::ConnectSendController() {
  sendController_ = new TSendController(context_, *form_, this);
  connect(sendController_, &TSendController::Started, this, &TFormChildTerminalWindow::CommandStarted);
  connect(sendController_, &TSendController::InputRefused, this, &TFormChildTerminalWindow::ShowInputRefusal);
  connect(sendController_, &TSendController::Answered, this, &TFormChildTerminalWindow::ShowAnswered);
  connect(sendController_, &TSendController::Failed, this, &TFormChildTerminalWindow::ShowExchangeFailure);
  connect(sendController_, &TSendController::Stopped, this, &TFormChildTerminalWindow::ShowStop);
  connect(sendController_, &TSendController::DgiAnswer, this, &TFormChildTerminalWindow::ShowDgiAnswer);
}

void TFormChildTerminalWindow::ReportSent(int repeat, int repetition) {
  const QTreeWidgetItem* node = treeViewCommand_->currentItem();
  if (node == nullptr || TCommandTree::NodeKind(node) != TCommandTree::TNodeKind::Command) return;
  TTerminalContext::TSentCommand sent;
  sent.group = NodeName(node->parent());
  sent.command = NodeName(node);
  sent.section = form_->CurrentCommand();
  sent.definition = &form_->CommandDefinition();
  sent.entries = form_->FieldEntries();
  sent.dgi = form_->IsDgiCommand();
  sent.repeat = repeat;
  sent.repetition = repetition;
  sent.commandNumber = sent.dgi ? context_.Dgi().LastCommand() : context_.Host().LastCommand();
  context_.CommandSent(sent);
}

// ---- the buttons ----

void TFormChildTerminalWindow::ButtonSendClick() {
  buttonSend_->setEnabled(false);  // no second Send while this one waits
  if (form_->IsDgiCommand() && !context_.Settings().DgiPortOpen) return;
  buttonRepeat_->setEnabled(false);
  sendController_->Send();
}

void TFormChildTerminalWindow::ButtonRepeatClick() {
  buttonRepeat_->setEnabled(false);
  if (form_->IsDgiCommand()) return;
  const QString answer = InputText(tr(kRepeatCaption));
  treeViewCommand_->setEnabled(false);
  buttonSend_->setEnabled(false);
  if (!sendController_->Repeat(model::ParseRepeatCount(answer.toLatin1().toStdString()))) GiveControlsBack();
}

void TFormChildTerminalWindow::ButtonCancelClick() { sendController_->Cancel(); }

void TFormChildTerminalWindow::StopWaiting() { sendController_->StopWaiting(); }

// ---- what the controller tells ----

void TFormChildTerminalWindow::CommandStarted(int repetition, int count) {
  ReportSent(count, repetition);
  treeViewCommand_->setEnabled(false);
  SetStatus(count == 0 ? tr("Sending ...") : QStringLiteral("%1/%2").arg(repetition).arg(count));
}

void TFormChildTerminalWindow::ShowInputRefusal(std::size_t field) {
  widgets::ShowError(context_.Prompts(), this, tr(kBadInput));
  if (!form_->CommandDefinition().Fields.at(field).ReadOnly) form_->FieldControl(field)->setFocus();
  SetStatus(tr(kError));
  GiveControlsBack();
}

void TFormChildTerminalWindow::ShowStop(TSendController::TStop how) {
  if (how == TSendController::TStop::Error) SetStatus(tr(kError));
  if (how == TSendController::TStop::Abort) SetStatus(tr("Abort"));
  GiveControlsBack();
}

void TFormChildTerminalWindow::GiveControlsBack() {
  treeViewCommand_->setEnabled(!sendingLocked_);
  ApplySendAvailability();
}

// A host command shows its answer when it is still awaited; a DGI command ends with
// its final answer frame, or with the port's ACK when it has no answer (the printer
// is alive).
void TFormChildTerminalWindow::ShowAnswered(const model::TExchangeResult& result, bool dgi, bool awaited) {
  GiveControlsBack();
  if (!dgi && !awaited) return;
  SetStatus(tr("Ready"));
  if (!dgi) {
    answerPage_->ShowAnswer(result.fiscalWord, result.printerWord, result.fields, result.returnCode,
                            sendController_->SentSection());
  } else if (result.dgiAnswers.empty()) {
    widgets::ShowInformation(context_.Prompts(), this, tr(kAlive));
  }
}

void TFormChildTerminalWindow::ShowExchangeFailure(const model::TExchangeResult& result) {
  GiveControlsBack();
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

void TFormChildTerminalWindow::ShowDgiAnswer(const std::string& answer) {
  pageControl_->setCurrentWidget(tabSheetFiscalAnswer_);
  memoFiscalAnswer_->appendPlainText(widgets::FromBytes(answer));
}

void TFormChildTerminalWindow::MemoFiscalAnswerDblClick() { memoFiscalAnswer_->clear(); }

}  // namespace quorvel::terminal
