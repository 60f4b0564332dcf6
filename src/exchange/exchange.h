// SPDX-License-Identifier: MIT
#pragma once
// One exchange with the printer: a command handed to the host or the DGI control,
// followed until it ends with its final answer, an error, its deadline or a cancel,
// with the frames it put on the line and the times they came. The terminal window's
// Send and Repeat, the plan engine and quorvel-cli's send, host, dgi and run all send
// through it, so they see and time an exchange alike.
//
// Times are the worker's (when a frame was written or read), not when the owner's
// thread got round to the event, so a busy window measures what the command line
// measures. An exchange hears only its own command's events: what the worker still
// reports of an exchange given up before is not taken for this one's.
//
// Owner's thread only. The end is told once, from the loop, after the control has
// finished with the event that ended it (a host control is idle again, a DGI
// control has written its ACK for the final answer), so the end handler may send
// the next command or destroy the exchange.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/messagesink.h"
#include "platform/signal.h"

namespace quorvel::host {
class TFPHostControl;
}
namespace quorvel::dgi {
class TFPAuxControl;
}

namespace quorvel::exchange {

using TExchangeClock = std::chrono::steady_clock;

// One frame on the line, as its bytes; atMs since the exchange's origin.
struct TFrameRecord {
  enum class TDirection { Written, Read };
  TDirection direction = TDirection::Written;
  double atMs = 0;
  std::string bytes;
};

// Busy reports whose times an exchange keeps; the rest are only counted, so a printer
// that keeps saying "busy" cannot fill the memory.
inline constexpr std::size_t kBusyTimesKept = 1000;

// When the parts of one exchange happened, in milliseconds since its origin.
// writtenMs is the last byte of the command written; answerMs the final answer (or the
// DGI port's final frame); endMs when the exchange was over, answered or not.
struct TExchangeTiming {
  double sentMs = 0;                  // the command was handed to the port
  double writtenMs = 0;
  std::optional<double> ackMs;
  std::vector<double> busyMs;         // one per busy report (DC2), the first kBusyTimesKept
  std::size_t busyCount = 0;          // every busy report
  std::optional<double> answerMs;
  double endMs = 0;
};

enum class TExchangeEnd {
  UnderWay,
  Answered,   // a host final answer, a DGI final answer (and our ACK for it), or the DGI port's ACK
  Failed,     // the control's error event: NAKs, silence, a closed line, a frame not written
  Refused,    // the control refused the command: nothing was sent
  Deadline,   // the deadline came first: the exchange was purged
  Cancelled,  // Cancel: the exchange was purged
};

// A DGI answer frame's data, and whether it was the final one.
struct TDgiAnswerFrame {
  std::string data;
  bool final = false;
};

// What one exchange saw.
struct TExchangeResult {
  TExchangeEnd end = TExchangeEnd::UnderWay;
  TExchangeTiming timing;
  std::vector<TFrameRecord> frames;
  // The host's final answer.
  std::uint16_t printerWord = 0;
  std::uint16_t fiscalWord = 0;
  std::uint16_t returnCode = 0;
  std::vector<std::string> fields;
  // The DGI port's answer frames; a plain ACK leaves none.
  std::vector<TDgiAnswerFrame> dgiAnswers;
  // Failed and Refused: the control's error name ("EFP_E_ReadTimeOut"); whether the
  // printer rejected the command (NAK), kept silent, or the command could not be
  // written, and whether the line was closed; the bytes of an answer too long for the
  // receive buffer (0: none) and whether the printer went on sending.
  std::string errorName;
  bool nak = false;
  bool silent = false;
  bool notWritten = false;
  bool lineClosed = false;
  std::size_t overlongBytes = 0;
  bool overlongGoesOn = false;
  // Refused while the host fields were added: the field (from 0) the control refused.
  std::optional<std::size_t> refusedField;

  bool Answered() const { return end == TExchangeEnd::Answered; }
};

// Why an exchange ended: the one reason the window, the plans, the recorder and the
// command line show. A failure is the first that holds of: the line was closed, the
// printer sent NAK, the answer was too long, the printer kept silent, the command
// could not be written (OtherError when none does).
enum class TEndReason {
  UnderWay,
  Answered,
  LineClosed,
  Nak,
  Overlong,
  Silent,
  NotWritten,
  OtherError,
  Refused,
  Deadline,
  Cancelled,
};
TEndReason WhyEnded(const TExchangeResult& result);
// Why the control's error event ends the exchange, from what the control reported with
// it; the exchange itself is marked over only after the event's handlers have run, so
// a handler of the error event asks this rather than WhyEnded.
TEndReason WhyFailed(const TExchangeResult& result);
// The reason in words, for the user: "the line was closed", "no answer from the
// printer", ... (an overlong answer says its length; a refusal and another error give
// the control's error name).
std::string EndReasonText(const TExchangeResult& result);
std::string ReasonText(TEndReason reason, const TExchangeResult& result);

// How an exchange that failed is told by a control's error event: the error, its
// name, the line and an overlong answer, as the control reports them after OnError.
TExchangeResult FailureOf(const host::TFPHostControl& host);
TExchangeResult FailureOf(const dgi::TFPAuxControl& dgi);

// One event of the exchange, as it happens: what the control reported, in order.
struct TExchangeEvent {
  enum class TKind { Write, Read, Ack, Nack, Busy, Answer, Error };
  TKind kind = TKind::Write;
  std::string bytes;   // Write and Read: the frame; Answer on the DGI port: the frame's data
  bool final = false;  // Answer: the final answer (a host answer always is)
  std::size_t count = 1;  // Busy: the busy reports told by this event
};

struct TExchangeOptions {
  TExchangeClock::time_point origin = TExchangeClock::now();  // times are counted from here
  double deadlineMs = 0;                                      // 0: none
};

class TExchange {
 public:
  using TEndHandler = std::function<void(TExchange&)>;

  // A host command of `fields` (their wire bytes, in order), or a DGI command of
  // `data`. Nothing is sent before Start.
  TExchange(platform::TEventLoop& loop, host::TFPHostControl& host, std::vector<std::string> fields,
            TExchangeOptions options = {});
  TExchange(platform::TEventLoop& loop, dgi::TFPAuxControl& dgi, std::string data, TExchangeOptions options = {});
  // Stops listening; an exchange under way is left to the control (Cancel purges it).
  ~TExchange();
  TExchange(const TExchange&) = delete;
  TExchange& operator=(const TExchange&) = delete;

  // Hands the command to the control. A refusal ends the exchange (Refused) at once:
  // Over() is true on return and `ended` is not called.
  void Start(TEndHandler ended);
  // Purges the exchange under way; it ends as Cancelled (an answer already in stays an
  // answer). Nothing when it is over.
  void Cancel();

  bool Dgi() const { return dgi_ != nullptr; }
  bool Over() const { return result_.end != TExchangeEnd::UnderWay && !endPending_; }
  const TExchangeResult& Result() const { return result_; }
  TExchangeResult TakeResult() { return std::move(result_); }
  // Milliseconds from the origin to now.
  double Now() const;

  // Each event of this exchange, in order, after the result has taken it in.
  platform::TSignal<const TExchangeEvent&> OnEvent;

 private:
  void Listen();
  void Relay(TExchangeEvent::TKind kind, std::string bytes = {}, bool final = false, std::size_t count = 1);
  void Busy(std::size_t count);
  void Written(const std::string& bytes);
  void Record(TFrameRecord::TDirection direction, std::string bytes);
  double At() const;  // the event being fired, in ms from the origin
  bool Mine() const;
  void HostAnswer();
  void DgiAnswer(bool final);
  void Failed(TExchangeResult failure);
  void End(TExchangeEnd end, double atMs);
  void GiveUp(TExchangeEnd end);

  platform::TEventLoop& loop_;
  host::TFPHostControl* host_ = nullptr;
  dgi::TFPAuxControl* dgi_ = nullptr;
  std::vector<std::string> fields_;
  std::string data_;
  TExchangeOptions options_;
  TEndHandler ended_;
  TExchangeResult result_;
  std::uint32_t command_ = 0;   // the control's number of this exchange's command
  bool ackToWrite_ = false;     // a DGI final answer came; our ACK for it is not written yet
  bool endPending_ = false;     // ended; the end is still to be told
  platform::TConnections subscriptions_;
  std::unique_ptr<platform::TMessageSink> wake_;
  std::unique_ptr<platform::TTimer> deadline_;
};

}  // namespace quorvel::exchange
