// SPDX-License-Identifier: MIT
// Each command is one exchange: the controller hands it over, the event loop goes
// on, and the exchange's end comes back as a signal.
#include "terminal/sendcontroller.h"

#include "dgi/fpauxcontrol.h"
#include "host/fiscalcontrol.h"
#include "exchange/exchange.h"
#include "model/sendtext.h"
#include "terminal/commandform.h"
#include "terminal/terminalcontext.h"

namespace quorvel::terminal {

TSendController::TSendController(TTerminalContext& context, const TCommandForm& form, QObject* parent)
    : QObject(parent), context_(context), form_(form) {}

TSendController::~TSendController() = default;

// ---- waiting for a port another command keeps busy ----

bool TSendController::PortBusy(TPort port) const {
  return port == TPort::Host ? context_.Host().State() == host::EFP_S_Busy
                             : context_.Dgi().State() == dgi::FEFP_S_Busy;
}

bool TSendController::PortIdle(TPort port) const {
  return port == TPort::Host ? context_.Host().State() == host::EFP_S_Idle
                             : context_.Dgi().State() == dgi::FEFP_S_Idle;
}

void TSendController::WhenPortIdle(TPort port, std::function<void()> then) {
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

void TSendController::LookAgainAtPort(TPort port) {
  if (!whenIdle_ || PortBusy(port)) return;
  portWatch_.Clear();
  const std::function<void()> then = std::move(whenIdle_);
  whenIdle_ = nullptr;
  then();
}

void TSendController::DropWait() {
  whenIdle_ = nullptr;
  portWatch_.Clear();
}

// ---- the command handed over ----

void TSendController::RefuseInput(std::size_t field, bool purgeDgi) {
  context_.Host().Purge();
  if (purgeDgi) context_.Dgi().Purge();
  emit InputRefused(field);
}

bool TSendController::StartExchange(int repetition, bool dgi) {
  model::TWireFields wire = form_.WireFields(repetition);
  // Send purges both ports on bad input, a repetition only the host's.
  const bool purgeDgi = repetition == model::kNoRepetition;
  if (wire.badField) {
    RefuseInput(*wire.badField, purgeDgi);
    return false;
  }
  if (dgi) {
    exchange_ = std::make_unique<exchange::TExchange>(context_.Loop(), context_.Dgi(), model::DgiFrameText(wire.fields));
    exchangeAnswers_ = exchange_->OnEvent.Connect([this](const exchange::TExchangeEvent& event) {
      if (event.kind == exchange::TExchangeEvent::TKind::Answer) emit DgiAnswer(event.bytes);
    });
  } else {
    exchange_ = std::make_unique<exchange::TExchange>(context_.Loop(), context_.Host(), std::move(wire.fields));
  }
  exchange_->Start([this](exchange::TExchange&) { ExchangeEnded(); });
  if (!exchange_->Over()) {
    if (!dgi) sentSection_ = form_.CurrentCommand();
    return true;
  }
  const exchange::TExchangeResult refused = exchange_->TakeResult();
  exchange_.reset();
  if (refused.refusedField) {
    RefuseInput(*refused.refusedField, purgeDgi);
    return false;
  }
  if (dgi) context_.Dgi().Purge();  // a refused host command was purged by the exchange
  emit Stopped(TStop::Error);
  return false;
}

// ---- Send ----

void TSendController::Send() {
  cancelRequested_ = false;
  repeatCount_ = 0;
  const std::string section = form_.CurrentCommand();
  const TPort port = form_.IsDgiCommand() ? TPort::Dgi : TPort::Host;
  WhenPortIdle(port, [this, section, port] { SendNow(section, port); });
}

void TSendController::SendNow(const std::string& section, TPort port) {
  if (!PortIdle(port) || section != form_.CurrentCommand() || !form_.HasCommand()) {
    emit Stopped(TStop::Quiet);
    return;
  }
  if (!StartExchange(model::kNoRepetition, port == TPort::Dgi)) return;
  awaited_ = true;
  emit Started(0, 0);
}

// ---- Repeat ----

bool TSendController::Repeat(int count) {
  context_.Host().Purge();
  cancelRequested_ = false;
  if (!model::IsRepeatCountValid(count)) return false;
  repeatSection_ = form_.CurrentCommand();
  repeatCount_ = count;
  repetition_ = 0;
  WhenPortIdle(TPort::Host, [this] { RepeatNow(); });
  return true;
}

void TSendController::RepeatNow() {
  if (cancelRequested_) return StopRepeat(TStop::Abort);
  if (!PortIdle(TPort::Host) || repeatSection_ != form_.CurrentCommand()) {
    context_.Host().Purge();
    return StopRepeat(TStop::Error);
  }
  const int r = ++repetition_;
  if (!StartExchange(r, false)) {
    repeatCount_ = 0;
    emit Stopped(TStop::Quiet);
    return;
  }
  awaited_ = r == repeatCount_;  // only the last answer is shown
  emit Started(r, repeatCount_);
}

void TSendController::StopRepeat(TStop how) {
  repeatCount_ = 0;
  emit Stopped(how);
}

// ---- Cancel and the end of an exchange ----

void TSendController::Cancel() {
  cancelRequested_ = true;
  const bool waitingForPort = static_cast<bool>(whenIdle_);
  DropWait();
  // The exchange ends as cancelled, and a repetition with it, when its end is told.
  if (exchange_) exchange_->Cancel();
  context_.Host().Purge();
  context_.Dgi().Purge();
  awaited_ = false;
  emit Stopped(TStop::Quiet);
  if (waitingForPort && repeatCount_ > 0) StopRepeat(TStop::Abort);
}

void TSendController::StopWaiting() {
  awaited_ = false;
  repeatCount_ = 0;
  if (!whenIdle_) return;
  DropWait();
  emit Stopped(TStop::Quiet);
}

void TSendController::ExchangeEnded() {
  const std::unique_ptr<exchange::TExchange> ended = std::move(exchange_);
  exchangeAnswers_ = {};
  const exchange::TExchangeResult& result = ended->Result();
  const bool repeating = repeatCount_ > 0;
  const bool stepsLeft = repeating && repetition_ < repeatCount_;
  if (cancelRequested_) {
    if (repeating) StopRepeat(TStop::Abort);
    return;
  }
  if (result.Answered() && stepsLeft) return WhenPortIdle(TPort::Host, [this] { RepeatNow(); });
  // The command's state is settled before the window shows its end: a box it opens
  // is modal, and events handled while it is shown see the command ended.
  repeatCount_ = 0;
  const bool awaited = std::exchange(awaited_, false);
  if (result.Answered()) {
    emit Answered(result, ended->Dgi(), awaited);
    return;
  }
  emit Failed(result);
  if (!stepsLeft) return;
  context_.Host().Purge();
  emit Stopped(TStop::Error);
}

}  // namespace quorvel::terminal
