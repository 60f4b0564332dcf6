// SPDX-License-Identifier: MIT
#include "host/fiscalcontrol.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <limits>
#include <random>

#include "host/hostframe.h"
#include "platform/networkport.h"

namespace quorvel::host {

// Looks the name up by the enumerator's position, so the table must keep the order of TErrorType's
// declaration; a value cast from outside 0..13 gives "".
const char* ErrorName(TErrorType error) {
  static const char* const names[] = {
      "EFP_Success",           "EFP_E_ComInUse",          "EFP_E_InvalidCom",
      "EFP_E_ComAlreadyOpen",  "EFP_E_ComAlreadyClose",   "EFP_E_BadInitialization",
      "EFP_E_ComClose",        "EFP_E_MaxDataLengthReached", "EFP_E_InvalidDataInField",
      "EFP_E_OperationInProgress", "EFP_E_WriteError",    "EFP_E_ReadTimeOut",
      "EFP_E_NackReceived",    "EFP_E_InvalidIndex"};
  const int i = static_cast<int>(error);
  return i >= 0 && i < static_cast<int>(std::size(names)) ? names[i] : "";
}

// Indexed by the code's distance from WM_COMM_ACK, so the ten names must follow the codes' order
// from WM_COMM_ACK to WM_COMM_WRITE_NACK; any code outside that span gives "".
const char* NotificationName(std::uint32_t code) {
  static const char* const names[] = {
      "WM_COMM_ACK",   "WM_COMM_NACK",        "WM_COMM_INT_ANSWER", "WM_COMM_FINAL_ANSWER", "WM_COMM_WRITE",
      "WM_COMM_WRITE_ERROR", "WM_COMM_READ",  "WM_COMM_READ_ERROR", "WM_COMM_WRITE_ACK",    "WM_COMM_WRITE_NACK"};
  return code >= WM_COMM_ACK && code <= WM_COMM_WRITE_NACK ? names[code - WM_COMM_ACK] : "";
}

// The limit in the text is the receiver's buffer size, so it follows kBufferSize; with
// stillSending, 9000 gives "the answer was too long: more than 9000 bytes (at most 8192 fit)".
std::string OverlongAnswerText(std::size_t bytes, bool stillSending) {
  return std::string("the answer was too long: ") + (stillSending ? "more than " : "") + std::to_string(bytes) +
         " bytes (at most " + std::to_string(THostAnswerReceiver::kBufferSize) + " fit)";
}

int BitsPerSecond(TBaudRate baud) {
  switch (baud) {
    case br1200: return 1200;
    case br2400: return 2400;
    case br4800: return 4800;
    case br9600: return 9600;
    case br19200: return 19200;
    case br38400: return 38400;
    case br57600: return 57600;
    case br115200: return 115200;
  }
  return 19200;
}

namespace {

// Time a byte may take on the line when a write's limit is computed.
int PerByteWriteMs(TBaudRate baud) {
  // Slower rates allow more time per byte; 9600 and every faster rate share 10 ms.
  switch (baud) {
    case br1200: return 25;
    case br2400: return 20;
    case br4800: return 14;
    default: return 10;
  }
}

// Added once to every write's limit, whatever its length.
constexpr int kWriteSlackMs = 1500;
// The rest of an answer too long to keep is counted until the line is quiet this long.
constexpr int kOverlongGapMs = 100;

}  // namespace

// ---------------------------------------------------------------------------
// TCommThread

class TCommThread::TLink : public TAnswerLink {
 public:
  // The receiver's view of the worker: its notifications are posted through the port worker, and
  // its ACK or NAK goes out as a one-byte write with the same time limit as a frame (25 + 1500 ms
  // at 1200 baud).
  explicit TLink(TCommThread& thread) : thread_(thread) {}
  void Notify(std::uint32_t code) override { thread_.NotifyStatus(code); }
  bool WriteControlByte(std::uint8_t byte) override { return thread_.WriteComm(&byte, 1); }

 private:
  TCommThread& thread_;
};

// receiver_ is built from *link_, which works because link_ is declared before receiver_; worker_
// is built last and takes this object as its protocol.
TCommThread::TCommThread(platform::TSerialPort& port, platform::TMessageSink& sink, TBaudRate baud, bool usb,
                         platform::TTraceSink* trace)
    : port_(port),
      trace_(trace),
      baud_(baud),
      usb_(usb),
      link_(std::make_unique<TLink>(*this)),
      receiver_(std::make_unique<THostAnswerReceiver>(*link_, trace)),
      worker_(port, sink, *this, kSendBufferSize) {}

// The thread ends before the receiver and the texts it fills.
TCommThread::~TCommThread() { worker_.Terminate(); }

void TCommThread::NotifyStatus(std::uint32_t code) { worker_.Notify(code); }

void TCommThread::Woken() { QUORVEL_TRACE(trace_, "Execute: Start of Signal Event"); }

// Run on the worker's thread for each command. It ends with exactly one of WM_COMM_WRITE_ERROR,
// WM_COMM_FINAL_ANSWER or WM_COMM_READ_ERROR, the three notifications after which the owner calls
// EndExchange.
void TCommThread::Exchange(const std::string& frame) {
  QUORVEL_TRACE(trace_, "Execute: Cmd in progress start");
  // Cleared first, so the values the owner reads on READ_ERROR belong to this exchange.
  overlongBytes_ = 0;
  overlongGoesOn_ = false;
  // On a serial line, bytes left from an earlier exchange are dropped before sending, so they
  // cannot be parsed as this command's answer; a USB port is not discarded.
  if (!usb_) port_.DiscardInput();
  if (!SendFrame(frame)) {
    NotifyStatus(WM_COMM_WRITE_ERROR);
    QUORVEL_TRACE(trace_, "Execute: WM_COMM_WRITE_ERROR");
  } else {
    QUORVEL_TRACE(trace_, "Execute: Send Frame ok");
    if (WaitAnswer()) {
      // The fields are handed over before the notification, so the owner's GetFinalFrame for it
      // finds them.
      finalFields_.Put(receiver_->Fields());
      NotifyStatus(WM_COMM_FINAL_ANSWER);
      QUORVEL_TRACE(trace_, "Execute: WM_COMM_FINAL_ANSWER");
    } else {
      NotifyStatus(WM_COMM_READ_ERROR);
      QUORVEL_TRACE(trace_, "Execute: WM_COMM_READ_ERROR");
    }
  }
  // Leaves the receiver empty between exchanges, however this one ended.
  receiver_->ResetInternalState();
  QUORVEL_TRACE(trace_, "Execute: End of Signal Event");
}

// The frame is queued before WM_COMM_WRITE so OnWrite receives it. Its second byte is the sequence
// byte (SendCommand puts STX first), and a frame shorter than two bytes expects sequence 0. The
// receiver is reset only once the write has succeeded.
bool TCommThread::SendFrame(const std::string& frame) {
  if (!WriteComm(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size())) return false;
  writeFrames_.Put(frame);
  NotifyStatus(WM_COMM_WRITE);
  QUORVEL_TRACE(trace_, "SendFrame: WM_COMM_WRITE");
  receiver_->BeginCommand(frame.size() > 1 ? static_cast<std::uint8_t>(frame[1]) : 0);
  return true;
}

// Example: a 7-byte frame at 1200 baud may take 25 * 7 + 1500 = 1675 ms. The product is formed in
// long long and clamped to the int range, so a huge count cannot overflow the limit.
bool TCommThread::WriteComm(const std::uint8_t* bytes, std::size_t count) {
  const long long limit = static_cast<long long>(PerByteWriteMs(baud_)) * static_cast<long long>(count) + kWriteSlackMs;
  const int timeoutMs = static_cast<int>(std::min<long long>(limit, std::numeric_limits<int>::max()));
  return worker_.Write(bytes, count, timeoutMs) == platform::TIoResult::Ok;
}

// Begins with the bytes already held (a full buffer) and counts, without keeping, what follows in
// bursts. A read that fails or brings nothing within kOverlongGapMs means the line went quiet
// (goesOn false); reaching the silence limit while bytes still come leaves goesOn true, which the
// text reports as "more than". Example: 8192 held plus 829 more, then quiet, gives 9021.
void TCommThread::DrainOverlongAnswer() {
  std::size_t total = receiver_->Held();
  std::array<std::uint8_t, 4096> scratch{};
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(silenceLimitMs_);
  bool goesOn = true;
  while (std::chrono::steady_clock::now() < until) {
    std::size_t received = 0;
    const auto result = worker_.ReadBurst(scratch.data(), scratch.size(), kOverlongGapMs, kByteGapMs, received);
    total += received;
    if (result != platform::TIoResult::Ok || received == 0) {
      goesOn = false;
      break;
    }
  }
  overlongBytes_ = total;
  overlongGoesOn_ = goesOn;
  QUORVEL_TRACE(trace_, "WaitAnswer: answer too long");
}

// Each read lands after the bytes the receiver holds. Any result other than Ok (silence limit,
// line failure) ends the exchange with false; Received returning false means the answer with this
// command's sequence is complete.
bool TCommThread::WaitAnswer() {
  for (;;) {
    // A frame that has filled the receive buffer cannot be completed.
    if (receiver_->Room() == 0) {
      DrainOverlongAnswer();
      return false;
    }
    std::size_t received = 0;
    const auto result = worker_.ReadAnswer(receiver_->Buffer(), receiver_->Held(), THostAnswerReceiver::kBufferSize,
                                           silenceLimitMs_, kByteGapMs, received);
    if (result != platform::TIoResult::Ok) return false;
    if (!receiver_->Received(received)) break;
  }
  // The read frame is queued before WM_COMM_READ, and WRITE_ACK follows READ, so the owner sees
  // the answer before the ACK written for it.
  readFrames_.Put(receiver_->ReadFrame());
  NotifyStatus(WM_COMM_READ);
  QUORVEL_TRACE(trace_, "WaitAnswer: WM_COMM_READ");
  if (receiver_->AckWritten()) {
    NotifyStatus(WM_COMM_WRITE_ACK);
    QUORVEL_TRACE(trace_, "WaitAnswer: WM_COMM_WRITE_ACK");
  }
  return true;
}

// ---------------------------------------------------------------------------
// TFPHostControl

TFPHostControl::TFPHostControl(platform::TEventLoop& loop, platform::TTraceSink* trace)
    : trace_(trace), sink_(loop.CreateSink([this](const platform::TNotification& n) { WndProc(n); })) {}

// The worker is stopped while the sink still exists, so nothing is posted to a released sink.
TFPHostControl::~TFPHostControl() {
  if (worker_) StopWorker();
  sink_.reset();
}

// Ignored unless closed; the value is used by the next OpenPort.
void TFPHostControl::SetCommPort(TCommPort port) {
  if (state_ == EFP_S_Close) commPort_ = port;
}

void TFPHostControl::SetBaudRate(TBaudRate baud) {
  if (state_ == EFP_S_Close) baudRate_ = baud;
}

// Refused only while busy; a real change restarts the sequence at a random number of the new
// protocol's range, while setting the same protocol keeps the current sequence.
void TFPHostControl::SetProtocol(TProtocolType protocol) {
  if (protocol == protocol_ || state_ == EFP_S_Busy) return;
  protocol_ = protocol;
  SetFirstSequenceNumber();
}

std::unique_ptr<platform::TSerialPort> TFPHostControl::USBCreateHandle(platform::TOpenFailure& failure) const {
  return platform::TSerialPort::Open(portMap_.UsbPath(), failure);
}

// The failure and the path are cleared first so they describe this attempt; a refusal because the
// port is open leaves both empty. OpenWorkerPort runs the three steps below and its outcome is
// mapped to a TErrorType; on any failure the state stays EFP_S_Close.
bool TFPHostControl::OpenPort() {
  lastOpenFailure_ = {};
  lastDevicePath_.clear();
  if (state_ != EFP_S_Close) {
    lastError_ = EFP_E_ComAlreadyOpen;
    return false;
  }
  const bool usb = commPort_ == USB;
  const auto open = [&](platform::TOpenFailure& failure) {
    // Set inside the step, so it names the device tried even when opening fails.
    lastDevicePath_ = usb ? portMap_.UsbPath() : portMap_.ComPath(commPort_);
    // An open limit of 0 or less is passed as -1.
    return usb ? USBCreateHandle(failure)
               : platform::TSerialPort::Open(lastDevicePath_, failure, openLimitMs_ > 0 ? openLimitMs_ : -1);
  };
  const auto prepare = [&](platform::TSerialPort& port) {
    // A USB printer node has no line settings; a terminal that the port map names as
    // the USB device (an adapter) still needs raw 8N1, or it would echo and translate bytes.
    if (usb && !port.IsTerminal()) return platform::TOpenFailure{};
    platform::TLineSettings line;
    line.bitsPerSecond = BitsPerSecond(baudRate_);
    line.dtrOn = true;          // DTR in handshake mode: raised while the port is open
    line.rtsOn = false;         // RTS held off
    line.dsrOutputFlow = true;  // send only while the printer asserts DSR
    return port.Configure(line);
  };
  const auto make = [&](platform::TSerialPort& port) {
    // A USB worker times its writes as at 9600 baud (10 ms per byte), whatever baudRate_ says.
    auto worker = std::make_unique<TCommThread>(port, *sink_, usb ? br9600 : baudRate_, usb, trace_);
    worker->SetSilenceLimitMs(silenceLimitMs_);
    worker->SetFrameEnd(frameEnd_, platform::NetworkFrameGapMs(lastDevicePath_));
    worker->SetLineListener(lineListener_);
    return worker;
  };
  static constexpr platform::TOpeningErrors<TErrorType> kOpeningErrors{EFP_Success, EFP_E_InvalidCom, EFP_E_ComInUse,
                                                                       EFP_E_BadInitialization};
  lastError_ = kOpeningErrors(platform::OpenWorkerPort(open, prepare, make, lastDevicePath_, port_, worker_, lastOpenFailure_));
  if (lastError_ != EFP_Success) return false;
  usb_ = usb;
  ClearAssembly();
  SetFirstSequenceNumber();
  state_ = EFP_S_Idle;
  stamp_ = platform::TEventStamp::Now();
  OnOpen(*this);
  return true;
}

// port_ is released after the worker, whose TCommThread holds a reference to it.
void TFPHostControl::StopWorker() {
  // The worker goes first (its wait on the line is cancelled at once), so nothing
  // is written after the line has been discarded.
  worker_->Terminate();
  worker_.reset();
  DiscardLine();
  port_.reset();
}

void TFPHostControl::DiscardLine() {
  if (usb_) return;  // a USB printer has no queues to discard
  port_->DiscardInput();
  port_->DiscardOutput();
}

// Works from Idle or Busy. An exchange in progress is cut off and its end never reaches the
// events, since WndProc drops notifications once port_ or worker_ is gone.
bool TFPHostControl::ClosePort() {
  if (state_ == EFP_S_Close) {
    lastError_ = EFP_E_ComAlreadyClose;
    return false;
  }
  StopWorker();
  state_ = EFP_S_Close;
  abandonedCommand_ = 0;  // a new worker reports nothing of the old one's
  lastError_ = EFP_Success;
  stamp_ = platform::TEventStamp::Now();
  OnClose(*this);
  return true;
}

// The state turns Idle at once, without waiting for the exchange. If the worker had taken the
// command, its end is still reported and abandonedCommand_ marks it; a command not yet taken is
// dropped and reports nothing. When closed, only the assembly and the error are cleared.
void TFPHostControl::Purge() {
  if (state_ != EFP_S_Close) {
    // Wakes the worker at once (also on USB); a write it abandons discards its
    // own output, and what is left on the line is discarded after it.
    worker_->AbortSignaledEvents();
    if (state_ == EFP_S_Busy && worker_->Took(lastCommand_)) abandonedCommand_ = lastCommand_;
    DiscardLine();
    state_ = EFP_S_Idle;
  }
  ClearAssembly();
  lastError_ = EFP_Success;
}

// Drops both the fields added since the last send and the extra fields of the last answer.
void TFPHostControl::ClearAssembly() {
  pendingFrame_.clear();
  dataByteCount_ = 0;
  extraFields_.clear();
}

// The count is of the field's own bytes, not of escapes added; a limit beyond 2048 is found only
// by SendCommand. In the extended protocol each listed byte gets ESC before it, so a field "A"
// followed by 0x1B appends 'A', ESC, 0x1B, FS. In the compatible protocol a byte below 0x20
// refuses the field.
bool TFPHostControl::AddDataField(const std::string& DataField) {
  // Counted before any check, so a refused field counts too (saturating, never overflowing).
  const auto room = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() - dataByteCount_);
  dataByteCount_ = DataField.size() >= room ? std::numeric_limits<std::int32_t>::max()
                                            : dataByteCount_ + static_cast<std::int32_t>(DataField.size());
  for (const char c : DataField) {
    const auto b = static_cast<std::uint8_t>(c);
    if (protocol_ == protocol_Extended) {
      switch (b) {
        case 0x02: case 0x03: case 0x1A: case 0x1B: case 0x1C: case 0x1D: case 0x1E: case 0x1F:
          pendingFrame_.push_back(static_cast<char>(ESC));
          break;
        default:
          break;
      }
    } else if (b < 0x20) {
      lastError_ = EFP_E_InvalidDataInField;
      return false;
    }
    pendingFrame_.push_back(c);
  }
  pendingFrame_.push_back(static_cast<char>(FS));
  lastError_ = EFP_Success;
  return true;
}

// extraFields_ is cleared even when the command is refused; a refused command keeps its assembled
// fields (Purge clears them). The sequence number advances only after every check has passed.
bool TFPHostControl::SendCommand() {
  extraFields_.clear();
  if (state_ != EFP_S_Idle) {
    lastError_ = state_ == EFP_S_Busy ? EFP_E_OperationInProgress : EFP_E_ComClose;
    return false;
  }
  // The fields without the separator that followed the last one.
  const std::size_t bodySize = pendingFrame_.empty() ? 0 : pendingFrame_.size() - 1;
  // STX, SEQ, fields, ETX, four checksum characters: it must fit the send buffer.
  if (dataByteCount_ > kMaxDataBytes || bodySize + 7 > kSendBufferSize) {
    lastError_ = EFP_E_MaxDataLengthReached;
    return false;
  }
  std::string frame;
  frame.reserve(bodySize + 7);
  frame.push_back(static_cast<char>(STX));
  frame.push_back(static_cast<char>(GetNextSequenceNumber()));
  frame.append(pendingFrame_, 0, bodySize);
  frame.push_back(static_cast<char>(ETX));
  // The checksum covers every byte before it, STX and ETX included.
  frame += GetFrameCheckSum(frame);
  // The number is taken before the worker is woken, so every notification of this command can be
  // matched against lastCommand_.
  lastCommand_ = worker_->StartCommand(frame);
  worker_->SignalStartCommand();
  pendingFrame_.clear();
  dataByteCount_ = 0;
  lastError_ = EFP_Success;
  lineClosed_ = false;
  overlongBytes_ = 0;
  overlongGoesOn_ = false;
  state_ = EFP_S_Busy;
  QUORVEL_TRACE(trace_, "SendCmd: EFP_S_Busy");
  return true;
}

// Numbered from 1: with three extra fields, 1..3 are valid, and 0 or 4 give "" with
// EFP_E_InvalidIndex.
std::string TFPHostControl::GetExtraField(int FieldNumber) {
  if (FieldNumber < 1 || FieldNumber > GetExtraFieldsCount()) {
    lastError_ = EFP_E_InvalidIndex;
    return {};
  }
  lastError_ = EFP_Success;
  return extraFields_[static_cast<std::size_t>(FieldNumber - 1)];
}

// Extended cycles 0x81..0xFF (0xFF is followed by 0x81), compatible cycles 0x20..0x7F (0x7F is
// followed by 0x20); any value outside the range, such as 0, restarts at the range's start.
std::uint8_t TFPHostControl::GetNextSequenceNumber() {
  if (protocol_ == protocol_Extended)
    lastSequence_ = lastSequence_ < 0x81 || lastSequence_ == 0xFF ? 0x81 : static_cast<std::uint8_t>(lastSequence_ + 1);
  else
    lastSequence_ = lastSequence_ < 0x20 || lastSequence_ >= 0x7F ? 0x20 : static_cast<std::uint8_t>(lastSequence_ + 1);
  return lastSequence_;
}

// Seeded from the clock in seconds, so two calls within the same second start alike. The value is
// the last number, so the first command sends the one after it; the ranges are 0x81..0xFF and
// 0x20..0x7F.
void TFPHostControl::SetFirstSequenceNumber() {
  std::minstd_rand random(static_cast<std::minstd_rand::result_type>(std::time(nullptr)));
  const auto r = random();
  lastSequence_ = protocol_ == protocol_Extended ? static_cast<std::uint8_t>(0x81 + r % 127)
                                                 : static_cast<std::uint8_t>(0x20 + r % 96);
}

// The byte sum modulo 65536, as four uppercase hex digits: bytes 0x02, 0x20, 0x03 sum to 0x25 and
// give "0025".
std::string TFPHostControl::GetFrameCheckSum(const std::string& frame) {
  std::uint16_t sum = 0;
  for (const char c : frame) sum = static_cast<std::uint16_t>(sum + static_cast<std::uint8_t>(c));
  char text[5];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(sum));
  return text;
}

// The first two bytes form a big-endian word: "" reads as "00" (0x3030), "7" as "07" (0x3037), and
// "ABC" gives 0x4142.
std::uint16_t TFPHostControl::FormatExtenFixedField(const std::string& field) {
  std::string two = field.empty() ? std::string("00") : field.size() == 1 ? "0" + field : field.substr(0, 2);
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(two[0]) * 256 + static_cast<std::uint8_t>(two[1]));
}

// Example: "1F!" stops at '!' and gives 0x1F; "12345" gives 0x2345.
std::uint16_t TFPHostControl::FormatCompatibleStatusField(const std::string& field) {
  std::uint16_t value = 0;
  for (const char c : field) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else break;
    value = static_cast<std::uint16_t>(value * 16 + digit);
  }
  return value;
}

// Each word is stored as int16_t, so a word above 0x7FFF reads negative. SendCommand cleared the
// extra fields, so an answer without extras leaves them empty.
void TFPHostControl::DecodeFinalAnswer(const std::vector<std::string>& fields) {
  TAnswerWords words = DecodeAnswerWords(protocol_ == protocol_Extended, fields);
  printerStatus_ = static_cast<std::int16_t>(words.printer);
  fiscalStatus_ = static_cast<std::int16_t>(words.fiscal);
  returnCode_ = static_cast<std::int16_t>(words.returnCode);
  if (!words.extra.empty()) extraFields_ = std::move(words.extra);
}

// False once the port is closed or reopened, since the notification then comes from a worker no
// longer in worker_.
bool TFPHostControl::StillServing(const platform::TNotification& n) const { return worker_ && worker_->IsOwn(n); }

// Called only for the three notifications that end an exchange.
void TFPHostControl::EndExchange(std::uint32_t command) {
  worker_->WaitForCommThreadFreeze(command);
  if (command == abandonedCommand_) abandonedCommand_ = 0;
  // The end of a command that Purge abandoned must not mark a newer one idle.
  if (command == lastCommand_) state_ = EFP_S_Idle;
}

void TFPHostControl::WndProc(const platform::TNotification& n) {
  if (!port_ || !StillServing(n)) return;  // closed, or from a replaced worker
  const std::uint32_t command = n.command;
  // Set before any handler runs, so EventStamp() describes the event being fired.
  stamp_ = platform::TEventStamp::Of(n);
  switch (n.code) {
    case WM_COMM_ACK:
      QUORVEL_TRACE(trace_, "WndProc: WM_COMM_AK");
      OnAck(*this);
      break;
    case WM_COMM_NACK:
      QUORVEL_TRACE(trace_, "WndProc: WM_COMM_NACK");
      lastError_ = EFP_E_NackReceived;
      OnNack(*this);
      break;
    case WM_COMM_INT_ANSWER:
      QUORVEL_TRACE(trace_, "WndProc: WM_COMM_INT_ANSWER");
      OnIntermediateAnswer(*this);
      break;
    case WM_COMM_FINAL_ANSWER:
    {
      QUORVEL_TRACE(trace_, "WndProc: WM_COMM_FINAL_ANSWER");
      // Taken even when the answer is dropped below, since each FINAL_ANSWER owns one hand-over
      // entry and skipping one would shift later answers onto the wrong notification.
      std::vector<std::string> fields = worker_->GetFinalFrame();
      // The answer to a command that Purge abandoned, while a newer one is in
      // progress: reporting it would pass it off as the newer command's answer.
      if (command != lastCommand_) {
        if (command == abandonedCommand_) abandonedCommand_ = 0;
        break;
      }
      DecodeFinalAnswer(fields);
      OnFinalAnswer(*this);
      // The handler may have closed or reopened the port, and then there is no exchange of this
      // worker left to end.
      if (!StillServing(n)) return;  // the handler closed the port
      EndExchange(command);
      QUORVEL_TRACE(trace_, "WndProc: EFP_S_Idle");
      break;
    }
    case WM_COMM_WRITE:
      QUORVEL_TRACE(trace_, "WndProc: WM_COMM_WRITE");
      OnWrite(*this, worker_->GetWriteFrame());
      break;
    case WM_COMM_WRITE_ERROR:
      QUORVEL_TRACE(trace_, "WndProc: WM_COMM_WRITE_ERROR");
      lastError_ = EFP_E_WriteError;
      lineClosed_ = worker_->LineClosed();
      OnError(*this);
      if (StillServing(n)) EndExchange(command);
      break;
    case WM_COMM_READ:
      QUORVEL_TRACE(trace_, "WndProc: WM_COMM_READ");
      OnRead(*this, worker_->GetReadFrame());
      break;
    case WM_COMM_READ_ERROR:
      QUORVEL_TRACE(trace_, "WndProc: WM_COMM_READ_ERROR");
      // A NAK received during this exchange stays the reported error instead of the time-out.
      if (lastError_ != EFP_E_NackReceived) lastError_ = EFP_E_ReadTimeOut;
      lineClosed_ = worker_->LineClosed();
      overlongBytes_ = worker_->OverlongAnswerBytes();
      overlongGoesOn_ = worker_->OverlongAnswerGoesOn();
      OnError(*this);
      if (StillServing(n)) EndExchange(command);
      break;
    case WM_COMM_WRITE_ACK:
      QUORVEL_TRACE(trace_, "WndProc: WM_COMM_WRITE_ACK");
      // Reports the one-byte ACK the receiver wrote for the final answer.
      OnWrite(*this, std::string(1, static_cast<char>(ACK)));
      break;
    case WM_COMM_WRITE_NACK:
      QUORVEL_TRACE(trace_, "WndProc: WM_COMM_WRITE_NACK");
      OnWrite(*this, std::string(1, static_cast<char>(NAK)));
      break;
    default:
      break;
  }
}

}  // namespace quorvel::host
