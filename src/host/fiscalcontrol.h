// SPDX-License-Identifier: MIT
#pragma once
// TFPHostControl: the fiscal printer's host port. It assembles framed, checksummed
// commands, hands each to its worker thread TCommThread, and turns the worker's
// notifications into events on the owner's thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/answerparser.h"
#include "host/hostframe.h"
#include "host/notifications.h"
#include "platform/messagesink.h"
#include "platform/portmap.h"
#include "platform/portworker.h"
#include "platform/serialport.h"
#include "platform/signal.h"
#include "platform/trace.h"

namespace quorvel::host {

enum TCommPort : int {
  Com1, Com2, Com3, Com4, Com5, Com6, Com7, Com8,
  Com9, Com10, Com11, Com12, Com13, Com14, Com15, Com16,
  USB
};

enum TBaudRate : int { br1200, br2400, br4800, br9600, br19200, br38400, br57600, br115200 };

enum TProtocolType : int { protocol_Compatible = 0, protocol_Extended = 1 };

enum TFiscalState : int { EFP_S_Close, EFP_S_Idle, EFP_S_Busy };

enum TErrorType : int {
  EFP_Success,
  EFP_E_ComInUse,
  EFP_E_InvalidCom,
  EFP_E_ComAlreadyOpen,
  EFP_E_ComAlreadyClose,
  EFP_E_BadInitialization,
  EFP_E_ComClose,
  EFP_E_MaxDataLengthReached,
  EFP_E_InvalidDataInField,
  EFP_E_OperationInProgress,
  EFP_E_WriteError,
  EFP_E_ReadTimeOut,
  EFP_E_NackReceived,
  EFP_E_InvalidIndex
};

// "EFP_E_ReadTimeOut" and so on; "" for a value outside the type.
const char* ErrorName(TErrorType error);
// The notification's name ("WM_COMM_ACK" ...); "" for an unknown code.
const char* NotificationName(std::uint32_t code);
// Bits per second of a baud rate index; an unknown index gives 19200.
int BitsPerSecond(TBaudRate baud);
// Why an exchange ended without an answer when the answer did not fit the receive
// buffer: "the answer was too long: 9021 bytes (at most 8192 fit)"; `bytes` is what
// arrived of it, "more than" when the printer was still sending.
std::string OverlongAnswerText(std::size_t bytes, bool stillSending = false);

inline constexpr std::size_t kSendBufferSize = 8192;
inline constexpr int kMaxDataBytes = 2048;
inline constexpr int kSilenceLimitMs = 3500;  // no byte for this long ends an exchange
inline constexpr int kByteGapMs = 10;         // no byte for this long ends a read burst

// The worker: one command exchange at a time on the open port. The thread, its
// start signal, the cancel, the lock and the hand-over of texts are the port
// worker's; this class is the host protocol's exchange.
class TCommThread : private platform::TPortWorker::TProtocol {
 public:
  TCommThread(platform::TSerialPort& port, platform::TMessageSink& sink, TBaudRate baud, bool usb,
              platform::TTraceSink* trace = nullptr);
  ~TCommThread() override;  // terminates and joins the thread if still running
  TCommThread(const TCommThread&) = delete;
  TCommThread& operator=(const TCommThread&) = delete;

  // True when this worker posted `n` (not a worker it replaced).
  bool IsOwn(const platform::TNotification& n) const { return worker_.IsOwn(n); }
  // For tests: a shorter silence limit than the protocol's 3500 ms; before Start().
  void SetSilenceLimitMs(int ms) { silenceLimitMs_ = ms; }
  // Before Start(): a read ends at the end of a complete answer frame when `on` or on a
  // network port (`networkGapMs`: the silence that ends its incomplete frame).
  void SetFrameEnd(bool on, std::optional<int> networkGapMs) {
    worker_.SetReadEnd(on || networkGapMs ? platform::EndsOutsideFrame<THostFrameScanner> : nullptr, networkGapMs);
  }
  // Before Start(): who hears the bytes as they cross the line (nullptr: nobody).
  void SetLineListener(platform::TLineListener* listener) { worker_.SetLineListener(listener); }

  // Starts the thread (throws std::system_error when it cannot be created).
  void Start() { worker_.Start(); }
  // Asks the thread to end, wakes it and waits until it has left its loop.
  void Terminate() { worker_.Terminate(); }

  // Owner's thread. Copies the frame into the send buffer and marks a command as
  // pending; returns the command's number, which its notifications carry as `command`.
  std::uint32_t StartCommand(const std::string& frame) { return worker_.StartCommand(frame); }
  void SignalStartCommand() { worker_.SignalStartCommand(); }
  // Drops the pending command, ends the exchange in progress and wakes a waiting
  // worker (Purge, ClosePort).
  void AbortSignaledEvents() { worker_.AbortSignaledEvents(); }
  // Waits until the worker has finished the cycle of command `command`.
  void WaitForCommThreadFreeze(std::uint32_t command) { worker_.WaitForCycleEnd(command); }
  // Whether the worker took `command` for an exchange, whose end it then reports.
  bool Took(std::uint32_t command) const { return worker_.Took(command); }

  // Each notification that carries a text has its own, taken in posting order,
  // so a notification handled late still gets the frame it announced.
  std::string GetWriteFrame() { return writeFrames_.Take(); }
  std::string GetReadFrame() { return readFrames_.Take(); }
  std::vector<std::string> GetFinalFrame() { return finalFields_.Take(); }

  // True when the line reported a hang-up or an I/O failure during the exchange in
  // progress or last finished (a silent printer leaves it false).
  bool LineClosed() const { return worker_.LineClosed(); }
  // Of the exchange last finished: how many bytes arrived of an answer too long for
  // the receive buffer (0: none was), and whether the printer was still sending when
  // the reading stopped.
  std::size_t OverlongAnswerBytes() const { return overlongBytes_.load(); }
  bool OverlongAnswerGoesOn() const { return overlongGoesOn_.load(); }
  // Owner's thread, while handling WM_COMM_INT_ANSWER. The intermediate answers (busy
  // reports and intermediate frames) that arrived since the last call: one
  // notification stands for all that came before the owner got round to it, so a
  // printer that floods busy reports floods neither the owner's queue nor its memory.
  std::size_t TakeIntermediateAnswers() { return intermediateAnswers_.exchange(0); }

 private:
  class TLink;
  void Woken() override;
  void Exchange(const std::string& frame) override;
  bool SendFrame(const std::string& frame);
  bool WaitAnswer();
  // Reads and counts the rest of an answer that filled the receive buffer, until the
  // line falls silent (at most the silence limit), so the next command finds it clear.
  void DrainOverlongAnswer();
  bool WriteComm(const std::uint8_t* bytes, std::size_t count);
  void NotifyStatus(std::uint32_t code);

  platform::TSerialPort& port_;
  platform::TTraceSink* trace_;
  const TBaudRate baud_;
  const bool usb_;
  int silenceLimitMs_ = kSilenceLimitMs;
  std::atomic<std::size_t> overlongBytes_{0};
  std::atomic<bool> overlongGoesOn_{false};
  std::atomic<std::size_t> intermediateAnswers_{0};  // not taken yet; posted when it left 0

  // Worker-only state.
  std::unique_ptr<TLink> link_;
  std::unique_ptr<THostAnswerReceiver> receiver_;

  platform::TPortWorker worker_;
  platform::TPortWorker::THandOver<std::string> writeFrames_{worker_};
  platform::TPortWorker::THandOver<std::string> readFrames_{worker_};
  platform::TPortWorker::THandOver<std::vector<std::string>> finalFields_{worker_};
};

class TFPHostControl {
 public:
  using TNotifyEvent = platform::TSignal<TFPHostControl&>;
  using TDataEvent = platform::TSignal<TFPHostControl&, const std::string&>;

  explicit TFPHostControl(platform::TEventLoop& loop, platform::TTraceSink* trace = nullptr);
  ~TFPHostControl();
  TFPHostControl(const TFPHostControl&) = delete;
  TFPHostControl& operator=(const TFPHostControl&) = delete;

  // Properties.
  TCommPort CommPort() const { return commPort_; }
  void SetCommPort(TCommPort port);
  TBaudRate BaudRate() const { return baudRate_; }
  void SetBaudRate(TBaudRate baud);
  TProtocolType ProtocolType() const { return protocol_; }
  void SetProtocol(TProtocolType protocol);
  TFiscalState State() const { return state_; }
  TErrorType LastError() const { return lastError_; }
  // After OnError: true when the exchange ended because the line was closed (hang-up,
  // unplugged device, I/O failure) rather than because the printer kept silent.
  bool LineClosed() const { return lineClosed_; }
  // After OnError: the bytes that arrived of an answer too long for the receive buffer
  // (0: the exchange did not end for that), and whether the printer was still sending.
  std::size_t OverlongAnswerBytes() const { return overlongBytes_; }
  bool OverlongAnswerGoesOn() const { return overlongGoesOn_; }
  // In OnIntermediateAnswer: how many intermediate answers (busy reports and
  // intermediate frames) it stands for, at least 1. Reports that come faster than they
  // are handled are told together, so a printer that floods them is heard in bounded time.
  std::size_t IntermediateAnswers() const { return intermediateAnswers_; }
  // Why the last OpenPort could not open the device or set its line up; empty after a
  // successful OpenPort or a refusal of the control's own.
  const platform::TOpenFailure& LastOpenFailure() const { return lastOpenFailure_; }
  // The device path the last OpenPort tried to open ("" when it tried none).
  const std::string& LastDevicePath() const { return lastDevicePath_; }
  int ExtraFieldsCount() const { return GetExtraFieldsCount(); }
  int GetExtraFieldsCount() const { return static_cast<int>(extraFields_.size()); }
  std::int16_t PrinterStatus() const { return printerStatus_; }
  std::int16_t FiscalStatus() const { return fiscalStatus_; }
  std::int16_t ReturnCode() const { return returnCode_; }

  // Whether a read on a local line ends as soon as a complete answer frame (or a
  // control byte outside a frame: ACK, NAK, DC2) has arrived, instead of after the
  // 10 ms gap (off by default; network ports always do). The receiver still checks
  // every frame. Taken at the next OpenPort.
  void SetFrameEnd(bool on) { frameEnd_ = on; }
  bool FrameEnd() const { return frameEnd_; }
  // Who hears every byte written and read on the line, on the worker's thread, with
  // its time (a capture); nullptr: nobody. Taken at the next OpenPort; the listener
  // must outlive the open port.
  void SetLineListener(platform::TLineListener* listener) { lineListener_ = listener; }
  // The longest the next OpenPort may take for a network port, its negotiation
  // included, when shorter than the address's own time-out (a command's deadline);
  // 0 or less: no bound of its own.
  void SetOpenLimitMs(int ms) { openLimitMs_ = ms; }
  // Where Com1 ... Com16 and USB are on this machine; taken at the next OpenPort.
  void SetPortMap(const platform::TPortMap& map) { portMap_ = map; }
  const platform::TPortMap& PortMap() const { return portMap_; }
  // For tests only: a shorter silence limit than the protocol's 3500 ms, taken at
  // the next OpenPort.
  void SetSilenceLimitMsForTests(int ms) { silenceLimitMs_ = ms; }
  // For tests only: the last sequence number, so that the next one can be predicted.
  void SetLastSequenceNumberForTests(std::uint8_t seq) { lastSequence_ = seq; }

  // Operations.
  bool OpenPort();
  bool ClosePort();
  void Purge();
  // After Purge of an exchange in progress the worker still reports that exchange,
  // up to its end (an error, or an answer that came too late): true until that end
  // has been handled. A caller that sends the next command meanwhile would take
  // those events for the new command's; it runs its loop until this turns false.
  bool AbandonedExchangeUnderWay() const { return abandonedCommand_ != 0; }
  bool AddDataField(const std::string& DataField);
  bool SendCommand();
  std::string GetExtraField(int FieldNumber);

  // Frame helpers.
  std::uint8_t GetNextSequenceNumber();
  void SetFirstSequenceNumber();
  static std::string GetFrameCheckSum(const std::string& frame);
  static std::uint16_t FormatExtenFixedField(const std::string& field);
  // A compatible-protocol status field: its hexadecimal digits up to the first byte
  // that is not one (0 when there is none), modulo 65536.
  static std::uint16_t FormatCompatibleStatusField(const std::string& field);

  // While an event is being fired: when it happened and whose exchange it is.
  const platform::TEventStamp& EventStamp() const { return stamp_; }
  // The number of the command handed over last (EventStamp().command of its events).
  std::uint32_t LastCommand() const { return lastCommand_; }

  // Events: any number may subscribe (Connect); a subscription ends with its
  // connection. The worker's notifications are turned into events on the owner's
  // thread, in the order the worker posted them.
  TNotifyEvent OnOpen, OnClose, OnAck, OnNack, OnIntermediateAnswer, OnFinalAnswer, OnError;
  TDataEvent OnWrite, OnRead;

  // The message sink's handler: the worker's notifications, on the owner's thread.
  void WndProc(const platform::TNotification& n);

 private:
  std::unique_ptr<platform::TSerialPort> USBCreateHandle(platform::TOpenFailure& failure) const;
  void ClearAssembly();
  void StopWorker();
  void DiscardLine();
  void DecodeFinalAnswer(const std::vector<std::string>& fields);
  void EndExchange(std::uint32_t command);
  bool StillServing(const platform::TNotification& n) const;

  platform::TTraceSink* trace_;
  std::unique_ptr<platform::TMessageSink> sink_;
  platform::TPortMap portMap_;
  int silenceLimitMs_ = kSilenceLimitMs;
  bool frameEnd_ = false;
  platform::TLineListener* lineListener_ = nullptr;
  int openLimitMs_ = 0;

  TCommPort commPort_ = Com1;
  TBaudRate baudRate_ = br1200;
  TProtocolType protocol_ = protocol_Compatible;
  TFiscalState state_ = EFP_S_Close;
  TErrorType lastError_ = EFP_Success;
  bool lineClosed_ = false;
  std::size_t overlongBytes_ = 0;
  std::size_t intermediateAnswers_ = 0;
  bool overlongGoesOn_ = false;
  platform::TOpenFailure lastOpenFailure_;
  std::string lastDevicePath_;
  std::int16_t printerStatus_ = 0;
  std::int16_t fiscalStatus_ = 0;
  std::int16_t returnCode_ = 0;

  std::unique_ptr<platform::TSerialPort> port_;
  std::unique_ptr<TCommThread> worker_;
  bool usb_ = false;
  std::uint32_t lastCommand_ = 0;  // number of the command handed over last
  platform::TEventStamp stamp_;     // of the event being fired
  std::uint32_t abandonedCommand_ = 0;  // purged in progress, its end not yet handled (0: none)

  std::string pendingFrame_;
  std::int32_t dataByteCount_ = 0;
  std::uint8_t lastSequence_ = 0;
  std::vector<std::string> extraFields_;
};

}  // namespace quorvel::host
