// SPDX-License-Identifier: MIT
#include "dgi/fpauxcontrol.h"

#include <algorithm>
#include <array>

#include "platform/networkport.h"

namespace quorvel::dgi {
namespace {

// The silence, in milliseconds, that ends a read on a local line. WaitAnswer passes it as the
// inter-byte gap.
constexpr int kInterByteGapMs = 10;

// Adds the bytes modulo 256 and returns the byte that brings that sum to 0. For example, 02 41 03
// sum to 0x46, so the result is 0xBA, and 0x46 + 0xBA = 0x100, which is 0 in a byte. An empty
// input gives 0.
std::uint8_t Checksum(std::string_view bytes) {
  std::uint8_t sum = 0;
  for (char c : bytes) sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(c));
  return static_cast<std::uint8_t>(0x100 - sum);
}

}  // namespace

// Indexes by the enumerator's value, so the names must stay in the enumeration's declaration
// order. A negative value wraps to a huge index and also gets "?".
const char* ErrorName(TFErrorType error) {
  static constexpr std::array<const char*, 13> kNames = {
      "FEFP_Success",           "FEFP_E_ComInUse",
      "FEFP_E_InvalidCom",      "FEFP_E_ComAlreadyOpen",
      "FEFP_E_ComAlreadyClose", "FEFP_E_BadInitialization",
      "FEFP_E_ComClose",        "FEFP_E_MaxDataLengthReached",
      "FEFP_E_InvalidDataInField", "FEFP_E_OperationInProgress",
      "FEFP_E_WriteError",      "FEFP_E_ReadTimeOut",
      "FEFP_E_NackReceived"};
  const auto index = static_cast<std::size_t>(error);
  return index < kNames.size() ? kNames[index] : "?";
}

std::string BuildCommandFrame(std::string_view data) {
  // A lone ENQ goes out unframed, with no STX, ETX or checksum.
  if (data.size() == 1 && static_cast<std::uint8_t>(data[0]) == kEnq) return std::string(data);
  std::string frame;
  frame.reserve(data.size() + 3);
  frame += static_cast<char>(kStx);
  frame += data;
  frame += static_cast<char>(kEtx);
  // The checksum covers STX and ETX as well as the data. For data "A", the frame is 02 41 03 BA.
  frame += static_cast<char>(Checksum(frame));
  return frame;
}

bool FrameChecksumOk(std::string_view frame) {
  // The sum of the first bytes plus the last byte is 0 exactly when the last byte equals Checksum
  // of the first bytes.
  return !frame.empty() && Checksum(frame.substr(0, frame.size() - 1)) == static_cast<std::uint8_t>(frame.back());
}

bool CheckFinalFrame(std::string_view frame) {
  static constexpr std::array<std::string_view, 7> kFinalCodes = {"0001", "0002", "0003", "0004",
                                                                  "0010", "0011", "0000"};
  // The status starts at offset 1, just after STX. The min keeps substr from throwing on an empty
  // frame, and a frame too short for four bytes never matches.
  const std::string_view status = frame.substr(std::min<std::size_t>(1, frame.size()), 4);
  return std::find(kFinalCodes.begin(), kFinalCodes.end(), status) != kFinalCodes.end();
}

std::string AnswerData(std::string_view frame) {
  if (frame.size() < 3) return {};
  // Drops STX at the front and ETX plus the checksum at the end. For 02 'X' 'Y' 03 cs this gives
  // "XY"; a three-byte frame gives "".
  return std::string(frame.substr(1, frame.size() - 3));
}

platform::TFrameScanner::TStep TDgiFrameScanner::Feed(std::uint8_t b) {
  switch (state_) {
    case TState::Outside:
      if (b != kStx) return TStep::Outside;
      state_ = TState::Inside;
      return TStep::Start;
    case TState::Inside:
      // ETX is still reported as Inside, so the receiver adds it into the running sum before the
      // checksum byte arrives.
      if (b == kEtx) state_ = TState::Checksum;
      return TStep::Inside;
    case TState::Checksum:
      break;
  }
  // Only the Checksum state reaches here: the byte after ETX ends the frame, whatever its value.
  state_ = TState::Outside;
  return TStep::End;
}

// ---- TDgiAnswerReceiver ----

TDgiAnswerReceiver::TOutcome TDgiAnswerReceiver::ParseInputFrame(std::size_t count, TListener& listener) {
  // The count is clamped to Room() so writePos_ never passes the buffer's end. parsePos_ resumes
  // where the previous read stopped, so a frame may span several reads.
  writePos_ += std::min(count, Room());
  while (parsePos_ < writePos_) {
    const std::uint8_t byte = buffer_[parsePos_++];
    switch (scanner_.Feed(byte)) {
      case platform::TFrameScanner::TStep::Outside:
        // An ACK outside a frame ends the parse at once; any bytes after it stay unparsed until
        // the exchange resets the receiver.
        if (byte == kAck) {
          listener.AckReceived();
          return TOutcome::Ack;
        }
        // A NAK is only reported, and parsing goes on. No answer follows on its own, so the wait
        // usually ends in a read error.
        if (byte == kNak) listener.NakReceived();
        break;
      case platform::TFrameScanner::TStep::Start:
        // The running sum starts with STX, because the checksum byte balances STX through ETX.
        checksum_ = byte;
        frameStart_ = parsePos_ - 1;
        break;
      case platform::TFrameScanner::TStep::Inside:
        checksum_ = static_cast<std::uint8_t>(checksum_ + byte);
        break;
      case platform::TFrameScanner::TStep::End:
        // Adding the checksum byte must bring the running sum to 0 modulo 256.
        if (static_cast<std::uint8_t>(checksum_ + byte) == 0) {
          frameEnd_ = parsePos_;
          return TOutcome::Frame;
        }
        // The bad frame is dropped: the next STX overwrites frameStart_ and restarts the sum.
        listener.BadChecksum();
        break;
    }
  }
  return TOutcome::NeedMore;
}

std::string TDgiAnswerReceiver::TakeFrame() {
  std::string frame(reinterpret_cast<const char*>(buffer_ + frameStart_), frameEnd_ - frameStart_);
  ResetInternalState();
  return frame;
}

void TDgiAnswerReceiver::ResetInternalState() {
  writePos_ = parsePos_ = frameStart_ = frameEnd_ = 0;
  scanner_.Reset();
  checksum_ = 0;
}

// ---- TFCommThread ----

TFCommThread::TFCommThread(platform::TSerialPort& handle, platform::TMessageSink& window,
                           const TFPAuxControl& owner)
    : port_(handle), owner_(owner), worker_(handle, window, *this, kSendBufferSize) {
}

// The thread ends before the receiver and the texts it fills.
TFCommThread::~TFCommThread() { worker_.Terminate(); }

void TFCommThread::Exchange(const std::string& frame) {
  // Stale input, such as a late answer to an earlier exchange, is dropped before sending so the
  // parser never mistakes it for this exchange's answer.
  port_.DiscardInput();
  if (!SendFrame(frame)) {
    NotifyStatus(WM_DGI_WRITE_ERROR);
  } else if (!WaitAnswer()) {
    NotifyStatus(WM_DGI_READ_ERROR);
  }
  // Output is not discarded here: a completed write may still sit in the device's
  // queue (a pseudo-terminal reports it empty at once), and dropping it would take
  // the printer's ACK away. An abandoned write has discarded its own output.
  port_.DiscardInput();
  // Leftover bytes (after an ACK or a frame) are dropped so the next exchange's parse starts at
  // offset 0.
  receiver_.ResetInternalState();
}

bool TFCommThread::SendFrame(const std::string& frame) {
  if (!WriteComm(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size())) return false;
  // The text is queued before the notification is posted, so the control's GetWriteFrame finds it
  // when the notification arrives.
  writeFrames_.Put(frame);
  NotifyStatus(WM_DGI_WRITE);
  return true;
}

bool TFCommThread::WaitAnswer() {
  for (;;) {
    // A frame that does not fit into the receive buffer ends the exchange.
    const std::size_t room = receiver_.Room();
    if (room == 0) return false;
    const std::int32_t timeOut = owner_.GetTimeOut();
    // A time-out of 0 or less is passed as -1, meaning no limit on the wait.
    const int limit = timeOut > 0 ? timeOut : -1;
    std::size_t received = 0;
    const auto result =
        worker_.ReadAnswer(receiver_.Buffer(), receiver_.Held(), kReceiveBufferSize, limit, kInterByteGapMs, received);
    // A failed read or one that brings no bytes ends the exchange as a read error.
    if (result != platform::TIoResult::Ok || received == 0) return false;

    switch (receiver_.ParseInputFrame(received, *this)) {
      case TDgiAnswerReceiver::TOutcome::NeedMore:
        break;
      case TDgiAnswerReceiver::TOutcome::Ack:
        return true;
      case TDgiAnswerReceiver::TOutcome::Frame: {
        const std::string frame = receiver_.TakeFrame();
        const bool final = CheckFinalFrame(frame);
        // As in SendFrame, the text is queued before WM_DGI_ANSWER so the control can take it.
        readFrames_.Put(frame);
        NotifyStatus(WM_DGI_ANSWER, final ? 1 : 0);
        const std::uint8_t ack = kAck;
        // Every good answer frame is acknowledged, intermediate ones too. After an intermediate
        // frame the loop waits for the next one, with a fresh buffer.
        WriteComm(&ack, 1);
        NotifyStatus(WM_DGI_WRITE_ACK);
        if (final) return true;
        break;
      }
    }
  }
}

bool TFCommThread::WriteComm(const std::uint8_t* bytes, std::size_t count) {
  // The limit is 10 ms per byte plus 1500 ms; for a five-byte frame that is 1550 ms.
  const int limit = static_cast<int>(count) * 10 + 1500;
  return worker_.Write(bytes, count, limit) == platform::TIoResult::Ok;
}

void TFCommThread::NotifyStatus(std::uint32_t code, std::int32_t param) { worker_.Notify(code, param); }

void TFCommThread::AckReceived() { NotifyStatus(WM_DGI_ACK); }

void TFCommThread::NakReceived() { NotifyStatus(WM_DGI_NACK); }

void TFCommThread::BadChecksum() {
  const std::uint8_t nak = kNak;
  // The printer is told by NAK that the frame was bad, and the wait for an answer goes on.
  WriteComm(&nak, 1);
  NotifyStatus(WM_DGI_WRITE_NACK);
}

// ---- TFPAuxControl ----

TFPAuxControl::TFPAuxControl(platform::TEventLoop& loop)
    : sink_(loop.CreateSink([this](const platform::TNotification& n) { WindowMessageProc(n); })) {}

TFPAuxControl::~TFPAuxControl() {
  // Releases the worker and the line, but fires no OnClose.
  if (state_ != FEFP_S_Close) StopWorker();
}

void TFPAuxControl::SetCommPort(TFCommPort port) {
  if (state_ == FEFP_S_Close) commPort_ = port;
}

bool TFPAuxControl::OpenPort() {
  lastOpenFailure_ = {};
  lastDevicePath_.clear();
  // Refused before any attempt, so LastOpenFailure and LastDevicePath stay empty as cleared above.
  if (state_ != FEFP_S_Close) {
    lastError_ = FEFP_E_ComAlreadyOpen;
    return false;
  }
  // A port value outside COM1 to COM4 falls back to index 0.
  const int index = (commPort_ >= FCom1 && commPort_ <= FCom4) ? static_cast<int>(commPort_) : 0;
  const auto open = [&](platform::TOpenFailure& failure) {
    // The path is recorded before opening, so LastDevicePath names the device even when opening
    // fails.
    lastDevicePath_ = ports_.ComPath(index);
    return platform::TSerialPort::Open(lastDevicePath_, failure, openLimitMs_ > 0 ? openLimitMs_ : -1);
  };
  const auto prepare = [](platform::TSerialPort& port) {
    platform::TLineSettings settings;
    settings.bitsPerSecond = kLineBitsPerSecond;
    settings.dtrOn = true;
    settings.rtsOn = true;
    settings.dsrOutputFlow = false;
    platform::TOpenFailure refused = port.Configure(settings);
    // Both queues are emptied even when configuring was refused; the refusal is still what prepare
    // returns.
    port.DiscardInput();
    port.DiscardOutput();
    return refused;
  };
  const auto make = [&](platform::TSerialPort& port) {
    auto worker = std::make_unique<TFCommThread>(port, *sink_, *this);
    // A network path makes reads end at frame boundaries whatever frameEnd_ says, as SetFrameEnd
    // of the worker shows.
    worker->SetFrameEnd(frameEnd_, platform::NetworkFrameGapMs(lastDevicePath_));
    worker->SetLineListener(lineListener_);
    return worker;
  };
  static constexpr platform::TOpeningErrors<TFErrorType> kOpeningErrors{FEFP_Success, FEFP_E_InvalidCom, FEFP_E_ComInUse,
                                                                        FEFP_E_BadInitialization};
  // The open outcome becomes one of the four codes listed in kOpeningErrors.
  lastError_ = kOpeningErrors(platform::OpenWorkerPort(open, prepare, make, lastDevicePath_, handle_, worker_, lastOpenFailure_));
  if (lastError_ != FEFP_Success) return false;
  state_ = FEFP_S_Idle;
  stamp_ = platform::TEventStamp::Now();
  OnOpen(*this);
  return true;
}

bool TFPAuxControl::ClosePort() {
  if (state_ == FEFP_S_Close) {
    lastError_ = FEFP_E_ComAlreadyClose;
    return false;
  }
  StopWorker();
  state_ = FEFP_S_Close;
  lastError_ = FEFP_Success;
  stamp_ = platform::TEventStamp::Now();
  OnClose(*this);
  return true;
}

// Needs a live worker and handle, so callers first check that the state is not closed.
void TFPAuxControl::StopWorker() {
  // The worker goes first (its wait on the line is cancelled at once), so the line
  // is touched by one thread at a time.
  worker_->Terminate();
  worker_.reset();
  handle_->SetDtr(false);
  handle_->SetRts(false);
  handle_->DiscardInput();
  handle_.reset();
}

void TFPAuxControl::Purge() {
  if (state_ != FEFP_S_Close) {
    // commandNumber_ is unchanged, so the purged exchange's notifications still count as current
    // until the next SendData.
    worker_->AbortSignaledEvents();
    state_ = FEFP_S_Idle;
  }
  lastError_ = FEFP_Success;
}

bool TFPAuxControl::SendData(std::string_view data) {
  if (state_ != FEFP_S_Idle) {
    lastError_ = state_ == FEFP_S_Busy ? FEFP_E_OperationInProgress : FEFP_E_ComClose;
    return false;
  }
  const bool enquiry = data.size() == 1 && static_cast<std::uint8_t>(data[0]) == kEnq;
  // ENQ is exempt from the limit. Data of 256 bytes passes (a 259-byte frame); 257 bytes are
  // refused.
  if (!enquiry && data.size() > kMaxDataLength) {
    lastError_ = FEFP_E_MaxDataLengthReached;
    return false;
  }
  // The number is stored before the worker is signalled, so every notification of this command can
  // be matched against commandNumber_.
  commandNumber_ = worker_->StartCommand(BuildCommandFrame(data));
  worker_->SignalStartCommand();
  state_ = FEFP_S_Busy;
  lastError_ = FEFP_Success;
  lineClosed_ = false;
  return true;
}

void TFPAuxControl::EndCommand() {
  worker_->SignalEndCommand();
  state_ = FEFP_S_Idle;
}

void TFPAuxControl::WindowMessageProc(const platform::TNotification& message) {
  // Once the port is closed, notifications still queued for it are dropped.
  if (!handle_ || !worker_) return;
  if (!worker_->IsOwn(message)) return;  // from a worker since replaced
  stamp_ = platform::TEventStamp::Of(message);
  // Notifications of a purged exchange, once a newer command is on its way, only
  // report what was written; they must not end the newer command.
  const bool current = message.command == commandNumber_;
  TFCommThread* const worker = worker_.get();

  switch (message.code) {
    case WM_DGI_WRITE: {
      // Taken even when the message is not current, so each queued text stays paired with its own
      // notification.
      const std::string frame = worker->GetWriteFrame();
      OnWrite(*this, frame);
      break;
    }
    case WM_DGI_WRITE_ACK:
      OnWrite(*this, std::string(1, static_cast<char>(kAck)));
      break;
    case WM_DGI_WRITE_NACK:
      OnWrite(*this, std::string(1, static_cast<char>(kNak)));
      break;
    case WM_DGI_ANSWER: {
      // Taken before the current check for the same reason: a text left in the queue would be read
      // by the next WM_DGI_ANSWER.
      const std::string frame = worker->GetReadFrame();
      if (!current) break;
      // A handler may close, reopen or purge and send again; what follows belongs
      // to this exchange only while it is still the one in progress. A reopened
      // worker may sit at the same address, so it is told apart by its identity.
      const std::uint32_t command = commandNumber_;
      const auto sameExchange = [&] {
        return handle_ && worker_ && worker_->IsOwn(message) && commandNumber_ == command;
      };
      OnRead(*this, frame);
      if (!sameExchange()) break;
      // Answer() is updated only after OnRead has left the exchange unchanged.
      answer_ = AnswerData(frame);
      const bool isFinal = message.param == 1;
      OnAnswer(*this, isFinal);
      // The exchange ends after OnAnswer, and only if no handler replaced it; during OnAnswer the
      // state is still Busy.
      if (isFinal && sameExchange()) EndCommand();
      break;
    }
    case WM_DGI_ACK:
      if (!current) break;
      answer_.clear();
      // The command ends before OnAck, so an OnAck handler finds the control Idle and may send the
      // next command.
      EndCommand();
      OnAck(*this);
      break;
    case WM_DGI_NACK:
      if (!current) break;
      // The command is not ended: the worker keeps waiting, and a following read error keeps this
      // code.
      lastError_ = FEFP_E_NackReceived;
      OnNack(*this);
      break;
    case WM_DGI_WRITE_ERROR:
      if (!current) break;
      // The state is Idle before OnError runs, and LineClosed() is read from the worker for
      // handlers to consult.
      EndCommand();
      lastError_ = FEFP_E_WriteError;
      lineClosed_ = worker_->LineClosed();
      OnError(*this);
      break;
    case WM_DGI_READ_ERROR:
      if (!current) break;
      EndCommand();
      // A NAK earlier in the exchange stays the reported error rather than the time-out.
      if (lastError_ != FEFP_E_NackReceived) lastError_ = FEFP_E_ReadTimeOut;
      lineClosed_ = worker_->LineClosed();
      OnError(*this);
      break;
    default:
      break;
  }
}

}  // namespace quorvel::dgi
