// SPDX-License-Identifier: MIT
#pragma once
// Send, Repeat and Cancel: the exchange in flight, the wait for a port another command
// keeps busy, and the repetition count. Its signals tell how each command went; the
// window shows it.
#include <QObject>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/signal.h"

namespace quorvel::exchange {
class TExchange;
struct TExchangeResult;
}  // namespace quorvel::exchange

namespace quorvel::terminal {

class TCommandForm;
class TTerminalContext;

class TSendController : public QObject {
  Q_OBJECT

 public:
  // How a command ended without an answer or a failure of the line: Quiet (nothing
  // went, or Cancel), Error (the control refused it, or a repetition broke off), Abort
  // (Cancel ended a repetition).
  enum class TStop { Quiet, Error, Abort };

  // Sends what `form` shows through the context's ports.
  TSendController(TTerminalContext& context, const TCommandForm& form, QObject* parent = nullptr);
  ~TSendController() override;

  // Sends the form's command once, as soon as its port is not busy with another
  // command (at once when it is free). A form showing another command by then, or
  // none, sends nothing and stops quietly.
  void Send();
  // Sends the form's host command `count` times, one after the other, the repetition
  // number added to the fields; a failed step, or another command in the form, stops
  // it with an error. False (nothing happens) for a count outside 1..9999.
  bool Repeat(int count);
  // Drops a command waiting for its port, cancels the exchange under way (it then ends
  // as cancelled) and purges both ports; a repetition stops with Abort.
  void Cancel();
  // The ports were reset: the exchange under way still ends, but its answer is not
  // awaited (Answered tells so) and no repetition follows; a waiting Send drops.
  void StopWaiting();

  // The section of the last host command handed over ("" before the first).
  const std::string& SentSection() const { return sentSection_; }

 signals:
  // A command went to its port: `repetition` of `count` (both 0 for Send).
  void Started(int repetition, int count);
  // The form's field `field` holds what cannot be sent; the ports were purged.
  void InputRefused(std::size_t field);
  // The exchange ended with its final answer (a DGI command: its acknowledgement
  // when it has no answer); `awaited` is false after StopWaiting.
  void Answered(const exchange::TExchangeResult& result, bool dgi, bool awaited);
  // An answer frame of the DGI exchange under way.
  void DgiAnswer(const std::string& bytes);
  // The exchange failed: the printer rejected the command, kept silent, or the line.
  void Failed(const exchange::TExchangeResult& result);
  // The command is over without an answer or a failure of its own.
  void Stopped(TStop how);

 private:
  enum class TPort { Host, Dgi };
  bool PortBusy(TPort port) const;
  bool PortIdle(TPort port) const;
  // Calls `then` once `port` is not busy. Cancel and the next wait drop it.
  void WhenPortIdle(TPort port, std::function<void()> then);
  void LookAgainAtPort(TPort port);
  void DropWait();
  void RefuseInput(std::size_t field, bool purgeDgi);
  // Hands the form's fields over; false (told, nothing sent) when they were refused.
  bool StartExchange(int repetition, bool dgi);
  void SendNow(const std::string& section, TPort port);
  void RepeatNow();
  void StopRepeat(TStop how);
  void ExchangeEnded();

  TTerminalContext& context_;
  const TCommandForm& form_;
  std::unique_ptr<exchange::TExchange> exchange_;  // the command under way, if any
  platform::TConnection exchangeAnswers_;       // a DGI exchange's answer frames
  std::function<void()> whenIdle_;              // what waits for the busy port
  platform::TConnections portWatch_;
  bool awaited_ = false;  // the answer of the exchange under way is shown when it ends
  bool cancelRequested_ = false;
  int repeatCount_ = 0;  // 0: no repetition under way
  int repetition_ = 0;   // the repetition under way, from 1
  std::string repeatSection_;
  std::string sentSection_;
};

}  // namespace quorvel::terminal
