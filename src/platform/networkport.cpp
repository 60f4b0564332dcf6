// SPDX-License-Identifier: MIT
#include "platform/networkport.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "platform/deadline.h"
#include "platform/portaddress.h"
#include "platform/portwait.h"
#include "platform/resources.h"
#include "platform/telnetdecoder.h"

namespace quorvel::platform {
namespace {

// Keepalive: a silent peer is probed after 10 s, then every 3 s, and given up after 3 probes.
constexpr int kReconnectPauseMs = 150;  // ser2net lets a device go about 0.1 s after its connection
constexpr int kKeepIdleS = 10;
constexpr int kKeepIntervalS = 3;
constexpr int kKeepProbes = 3;

// Telnet (RFC 854, 856) and COM-PORT-OPTION (RFC 2217).
constexpr std::uint8_t kIac = kTelnetIac;
constexpr std::uint8_t kDont = kTelnetDont;
constexpr std::uint8_t kDo = kTelnetDo;
constexpr std::uint8_t kWont = kTelnetWont;
constexpr std::uint8_t kWill = kTelnetWill;
constexpr std::uint8_t kSb = kTelnetSb;
constexpr std::uint8_t kSe = kTelnetSe;
// Data that arrives while a setting is awaited and nobody reads, at most; more is
// dropped (a server streaming bytes must not fill the memory).
constexpr std::size_t kMaxHeldBytes = 64 * 1024;
constexpr std::uint8_t kBinary = 0;
constexpr std::uint8_t kComPortOption = 44;
constexpr std::uint8_t kSetBaudRate = 1;
constexpr std::uint8_t kSetDataSize = 2;
constexpr std::uint8_t kSetParity = 3;
constexpr std::uint8_t kSetStopSize = 4;
constexpr std::uint8_t kSetControl = 5;
constexpr std::uint8_t kPurgeData = 12;
constexpr std::uint8_t kServerReplyOffset = 100;  // the server answers command C as C + 100
constexpr std::uint8_t kParityNone = 1;
constexpr std::uint8_t kStopBitsOne = 1;
constexpr std::uint8_t kNoFlowControl = 1;
constexpr std::uint8_t kDtrOn = 8, kDtrOff = 9, kRtsOn = 11, kRtsOff = 12;
constexpr std::uint8_t kPurgeBoth = 3;

// A failure of the network port before its sentence is made.
struct TRefusal {
  TNetworkFailure kind;
  int detail = 0;
};

std::string SystemText(int err) {
  char buf[256];
  return ::strerror_r(err, buf, sizeof buf);
}

// The time a part of an open is given: its time-out, or less when the whole open must
// end by `openBy`.
int PartMs(int timeoutMs, const TDeadline& openBy) {
  return openBy.IsNever() ? timeoutMs : std::min(timeoutMs, openBy.RemainingMs());
}

class TNetworkPort final : public TSerialPort {
 public:
  TNetworkPort(TPortAddress address, int fd, int wakeFd, const TDeadline& openBy)
      : address_(std::move(address)),
        openBy_(openBy),
        fd_(fd),
        wakeFd_(wakeFd),
        telnet_(address_.scheme == TPortScheme::Rfc2217),
        decoder_({[this](std::uint8_t b) {
                    if (pending_.size() < kMaxHeldBytes) pending_.push_back(static_cast<char>(b));
                  },
                  [this](std::uint8_t command, std::uint8_t option) { OnOption(command, option); },
                  [this](const std::string& body) { OnSubnegotiation(body); },
                  [this] { subnegotiationTooLong_ = true; }}) {}

  ~TNetworkPort() override {
    ::close(fd_);
    ::close(wakeFd_);
  }

  // Agrees on BINARY both ways and COM-PORT-OPTION; nullopt, or why it did not.
  std::optional<TRefusal> Negotiate() {
    const std::uint8_t offer[] = {kIac, kWill, kBinary, kIac, kDo, kBinary, kIac, kWill, kComPortOption};
    const int givenMs = PartMs(address_.timeoutMs, openBy_);
    TDeadline deadline(givenMs);
    if (SendRaw(offer, sizeof offer, deadline) != TIoResult::Ok) return Closed();
    const TIoResult agreed = AwaitServer([this] { return comPortAnswered_ || subnegotiationTooLong_; }, deadline);
    if (agreed == TIoResult::Failed) return Closed();
    if (subnegotiationTooLong_) return TRefusal{TNetworkFailure::NegotiationTooLong};
    if (agreed == TIoResult::Ok && !comPortAgreed_) return TRefusal{TNetworkFailure::NegotiationRefused};
    if (agreed != TIoResult::Ok) return TRefusal{TNetworkFailure::NegotiationTimedOut, givenMs};
    return std::nullopt;
  }

  bool IsTerminal() const override { return telnet_; }

  // Every setting within one time-out: a server that acknowledges slowly cannot
  // stretch the open. The first Configure is part of the open, and ends by its end.
  TOpenFailure Configure(const TLineSettings& settings) override {
    settingsMs_ = PartMs(address_.timeoutMs, std::exchange(openBy_, TDeadline::Never()));
    if (!telnet_) return {};
    const TDeadline deadline(settingsMs_);
    const auto speed = static_cast<std::uint32_t>(settings.bitsPerSecond);
    const std::string speedBytes = {static_cast<char>(speed >> 24), static_cast<char>((speed >> 16) & 0xFF),
                                    static_cast<char>((speed >> 8) & 0xFF), static_cast<char>(speed & 0xFF)};
    std::string answer;
    if (TOpenFailure refused = Ask(kSetBaudRate, speedBytes, answer, deadline)) return refused;
    if (answer != speedBytes) return Failure({TNetworkFailure::SpeedRefused, settings.bitsPerSecond});
    const std::pair<std::uint8_t, std::uint8_t> settingsSteps[] = {
        {kSetDataSize, 8}, {kSetParity, kParityNone}, {kSetStopSize, kStopBitsOne}};
    for (const auto& [command, value] : settingsSteps)
      if (TOpenFailure refused = Ask(command, std::string(1, static_cast<char>(value)), answer, deadline))
        return refused;
    // ign_set_control: a server that never answers control settings is not waited for.
    if (address_.ignoreSetControl)
      Tell(kSetControl, kNoFlowControl);
    else if (TOpenFailure refused =
                 Ask(kSetControl, std::string(1, static_cast<char>(kNoFlowControl)), answer, deadline))
      return refused;
    // A server in front of a line without modem lines (a pseudo-terminal) leaves DTR and
    // RTS unanswered, as a local port ignores ENOTTY; the server works in order, so the
    // purge's acknowledgement says that both have been dealt with.
    SetDtr(settings.dtrOn);
    SetRts(settings.rtsOn);
    return Ask(kPurgeData, std::string(1, static_cast<char>(kPurgeBoth)), answer, deadline);
  }

  void SetDtr(bool on) override { Tell(kSetControl, on ? kDtrOn : kDtrOff); }
  void SetRts(bool on) override { Tell(kSetControl, on ? kRtsOn : kRtsOff); }

  TIoResult ReadBurst(std::uint8_t* buf, std::size_t capacity, int firstByteTimeoutMs, int gapMs,
                      std::size_t& received) override {
    // Bytes decoded earlier (while settings were agreed, or beyond a full buffer) are
    // taken at once.
    const auto wait = [this](int ms) { return HasPending() ? TIoResult::Ok : WaitFor(POLLIN, ms); };
    const auto take = [this](std::uint8_t* into, std::size_t room, std::size_t& got) {
      return ReadSome(into, room, got);
    };
    return ReadBurstWith(buf, capacity, firstByteTimeoutMs, gapMs, received, wait, take);
  }

  TIoResult ReadSome(std::uint8_t* buf, std::size_t capacity, std::size_t& got) override {
    const TIoResult result = Receive();
    got = TakePending(buf, capacity);
    return result;
  }

  bool HasPendingInput() override { return HasPending(); }

  TIoResult Write(const std::uint8_t* data, std::size_t count, int timeoutMs) override {
    std::string wire;
    wire.reserve(count + count / 8 + 1);
    for (std::size_t i = 0; i < count; ++i) {
      wire.push_back(static_cast<char>(data[i]));
      if (telnet_ && data[i] == kIac) wire.push_back(static_cast<char>(kIac));
    }
    return SendRaw(reinterpret_cast<const std::uint8_t*>(wire.data()), wire.size(), TDeadline(timeoutMs));
  }

  int PollFd() const override { return fd_; }

  // What has arrived and not been read is dropped; what the server still holds is not.
  // Safe beside a read on the worker's thread (Purge discards while a wait ends).
  void DiscardInput() override {
    while (WaitFor(POLLIN, 0) == TIoResult::Ok && Receive() == TIoResult::Ok) {
    }
    std::lock_guard guard(received_);
    pending_.clear();
  }
  // Bytes handed to the network cannot be called back.
  void DiscardOutput() override {}

  void Cancel() override { Wake(wakeFd_); }
  void ResetCancel() override { ClearWake(wakeFd_); }

 private:
  // Sleeps until the socket is ready for `events` (Ok), fails (Failed), Cancel() is
  // called or timeoutMs passes (< 0: no limit).
  TIoResult WaitFor(short events, int timeoutMs) { return WaitForDescriptor(fd_, events, wakeFd_, timeoutMs); }

  // One recv(), decoded into pending_. Failed when the connection has ended.
  TIoResult Receive() {
    std::lock_guard guard(received_);
    std::array<std::uint8_t, 4096> raw;
    const ssize_t n = ::recv(fd_, raw.data(), raw.size(), MSG_DONTWAIT);
    if (n == 0) return TIoResult::Failed;
    if (n < 0) return errno == EAGAIN || errno == EINTR ? TIoResult::Ok : TIoResult::Failed;
    const auto count = static_cast<std::size_t>(n);
    bytesReceived_ += count;
    // Acknowledge at once: a server that writes without TCP_NODELAY holds its next
    // small write until our acknowledgement comes (Nagle against delayed ACK, 40 ms).
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    if (!telnet_) {
      pending_.append(reinterpret_cast<const char*>(raw.data()), count);
      return TIoResult::Ok;
    }
    for (std::size_t i = 0; i < count; ++i) decoder_.Feed(raw[i]);
    SendReplies();
    return TIoResult::Ok;
  }

  bool HasPending() {
    std::lock_guard guard(received_);
    return !pending_.empty();
  }

  std::size_t TakePending(std::uint8_t* buf, std::size_t room) {
    std::lock_guard guard(received_);
    const std::size_t n = std::min(room, pending_.size());
    std::memcpy(buf, pending_.data(), n);
    pending_.erase(0, n);
    return n;
  }

  TIoResult SendRaw(const std::uint8_t* bytes, std::size_t count, const TDeadline& deadline) {
    std::size_t sent = 0;
    while (sent < count) {
      const TIoResult waited = WaitFor(POLLOUT, deadline.RemainingMs());
      if (waited != TIoResult::Ok) return waited;
      const ssize_t n = ::send(fd_, bytes + sent, count - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        return TIoResult::Failed;
      }
    }
    return TIoResult::Ok;
  }

  // Reads from the server until `done()` or the deadline, which a server that never
  // stops sending cannot put off.
  template <typename TDone>
  TIoResult AwaitServer(TDone done, const TDeadline& deadline) {
    while (!done()) {
      if (deadline.Expired()) return TIoResult::TimedOut;
      const TIoResult waited = WaitFor(POLLIN, deadline.RemainingMs());
      if (waited != TIoResult::Ok) return waited;
      if (Receive() == TIoResult::Failed) return TIoResult::Failed;
    }
    return TIoResult::Ok;
  }

  void OnOption(std::uint8_t command, std::uint8_t option) {
    // DO agrees to our WILL; DONT, or a WONT the server should not send here, refuses.
    if (option == kComPortOption && (command == kDo || command == kDont || command == kWont)) {
      comPortAnswered_ = true;
      comPortAgreed_ = command == kDo;
      return;
    }
    if (option == kBinary || option == kComPortOption) return;  // answers to our own offers
    // Anything else the server offers or asks for is declined, once.
    if ((command == kWill || command == kDo) && declined_.insert(option)) {
      replies_ += {static_cast<char>(kIac), static_cast<char>(command == kWill ? kDont : kWont),
                   static_cast<char>(option)};
    }
  }

  void OnSubnegotiation(const std::string& body) {
    if (body.size() < 2 || static_cast<std::uint8_t>(body[0]) != kComPortOption) return;
    const auto reply = static_cast<std::uint8_t>(body[1]);
    if (reply < kServerReplyOffset) return;
    const auto command = static_cast<std::uint8_t>(reply - kServerReplyOffset);
    answerValue_[command] = body.substr(2);
    ++answerCount_[command];
  }

  void SendReplies() {
    if (replies_.empty()) return;
    [[maybe_unused]] const ssize_t n = ::send(fd_, replies_.data(), replies_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    replies_.clear();
  }

  std::string Subnegotiation(std::uint8_t command, const std::string& value) const {
    std::string wire = {static_cast<char>(kIac), static_cast<char>(kSb), static_cast<char>(kComPortOption),
                        static_cast<char>(command)};
    for (const char c : value) {
      wire.push_back(c);
      if (static_cast<std::uint8_t>(c) == kIac) wire.push_back(c);
    }
    wire += {static_cast<char>(kIac), static_cast<char>(kSe)};
    return wire;
  }

  // Sends one setting and waits for its acknowledgement, whose value goes to `answer`;
  // why none came before the deadline, or an empty failure.
  TOpenFailure Ask(std::uint8_t command, const std::string& value, std::string& answer, const TDeadline& deadline) {
    const std::string wire = Subnegotiation(command, value);
    const std::uint64_t before = answerCount_[command];
    TIoResult result = SendRaw(reinterpret_cast<const std::uint8_t*>(wire.data()), wire.size(), deadline);
    if (result == TIoResult::Ok)
      result = AwaitServer([&] { return answerCount_[command] != before || subnegotiationTooLong_; }, deadline);
    if (result == TIoResult::Failed) return Failure(Closed());  // "not acknowledged within" would mislead
    if (subnegotiationTooLong_) return Failure({TNetworkFailure::NegotiationTooLong});  // its answer is lost
    if (result != TIoResult::Ok) return Failure({TNetworkFailure::AckTimedOut, settingsMs_});
    answer = answerValue_[command];
    return {};
  }

  TOpenFailure Failure(TRefusal refused) const { return NetworkFailure(address_, refused.kind, refused.detail); }

  // A setting sent without waiting: its acknowledgement is consumed with later input.
  void Tell(std::uint8_t command, std::uint8_t value) {
    if (!telnet_) return;
    const std::string wire = Subnegotiation(command, std::string(1, static_cast<char>(value)));
    [[maybe_unused]] const ssize_t n = ::send(fd_, wire.data(), wire.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }

  // The connection ended while settings were agreed: at once (not a byte from the server,
  // as ser2net does while its device is held by another connection) or later.
  TRefusal Closed() const {
    return {bytesReceived_ == 0 ? TNetworkFailure::ClosedAtOnce : TNetworkFailure::ClosedInNegotiation};
  }

  // Options declined once (0 ... 255).
  struct TOptionSet {
    std::array<bool, 256> in{};
    bool insert(std::uint8_t option) { return !std::exchange(in[option], true); }
  };

  const TPortAddress address_;
  TDeadline openBy_;    // the end of the open, until the first Configure is done
  int settingsMs_ = 0;  // the time the settings of the Configure under way were given
  const int fd_;
  const int wakeFd_;
  const bool telnet_;
  // Guards what Receive() changes: the decoder and everything it fills.
  std::mutex received_;
  TTelnetDecoder decoder_;
  std::string pending_;   // data received and not read yet
  std::string replies_;   // telnet answers waiting to be sent
  TOptionSet declined_;
  bool comPortAnswered_ = false;
  bool subnegotiationTooLong_ = false;
  bool comPortAgreed_ = false;
  // COM-PORT-OPTION answers seen, by command, and the value of the last one.
  std::array<std::uint64_t, 256> answerCount_{};
  std::array<std::string, 256> answerValue_;
  std::size_t bytesReceived_ = 0;
};

void SetSocketOptions(int fd) {
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepIdleS, sizeof kKeepIdleS);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepIntervalS, sizeof kKeepIntervalS);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepProbes, sizeof kKeepProbes);
}

// One non-blocking connect to `ai`, bounded by `deadline`: the socket, or -1 and `err`.
int ConnectSocket(const addrinfo& ai, const TDeadline& deadline, int& err) {
  const int fd = ResourceCalls().socket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol);
  if (fd < 0) {
    err = errno;
    return -1;
  }
  if (::connect(fd, ai.ai_addr, ai.ai_addrlen) == 0) return fd;
  if (errno != EINPROGRESS) {
    err = errno;
    ::close(fd);
    return -1;
  }
  pollfd waiting{fd, POLLOUT, 0};
  int r;
  do {
    r = ::poll(&waiting, 1, deadline.RemainingMs());
  } while (r < 0 && errno == EINTR);
  socklen_t length = sizeof err;
  if (r <= 0) {
    err = ETIMEDOUT;
  } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &length) != 0) {
    err = errno;
  }
  if (r > 0 && err == 0) return fd;
  ::close(fd);
  return -1;
}

// ConnectSocket, with a socket that met itself refused as nobody listening would be.
int ConnectOne(const addrinfo& ai, const TDeadline& deadline, int& err) {
  const int fd = ConnectSocket(ai, deadline, err);
  if (fd < 0 || !IsConnectedToItself(fd)) return fd;
  ::close(fd);
  err = ECONNREFUSED;
  return -1;
}

// One connection to the first address of `found` that takes it, negotiated for
// rfc2217://; nullptr with `refused` set when it fails.
// `deadline` (given `givenMs`) bounds the connection, `openBy` the whole open.
std::unique_ptr<TSerialPort> Connect(const TPortAddress& address, const addrinfo* found, const TDeadline& deadline,
                                     int givenMs, const TDeadline& openBy, TRefusal& refused) {
  int fd = -1;
  int err = ECONNREFUSED;
  for (const addrinfo* ai = found; ai != nullptr && fd < 0 && !deadline.Expired(); ai = ai->ai_next)
    fd = ConnectOne(*ai, deadline, err);
  if (fd < 0) {
    // ECONNRESET: taken, then reset before the connection was done.
    refused = err == ECONNRESET  ? TRefusal{TNetworkFailure::ClosedAtOnce}
              : err == ETIMEDOUT ? TRefusal{TNetworkFailure::ConnectTimedOut, givenMs}
                                 : TRefusal{TNetworkFailure::ConnectFailed, err};
    return nullptr;
  }
  SetSocketOptions(fd);
  const int wakeFd = NewWakeDescriptor();
  if (wakeFd < 0) {
    refused = {TNetworkFailure::SystemFailed, errno};
    ::close(fd);
    return nullptr;
  }
  auto port = std::make_unique<TNetworkPort>(address, fd, wakeFd, openBy);
  if (address.scheme == TPortScheme::Rfc2217) {
    if (const auto notAgreed = port->Negotiate()) {
      refused = *notAgreed;
      return nullptr;
    }
  }
  return port;
}

}  // namespace

TOpenFailure NetworkFailure(const TPortAddress& address, TNetworkFailure kind, int detail) {
  const std::string connect = "cannot connect to " + address.HostPort() + ": ";
  const std::string within = " within " + std::to_string(detail) + " ms";
  const auto failure = [&](std::string text, TOpenError open = TOpenError::CannotOpen, int systemError = 0) {
    return TOpenFailure{open, systemError, text, text, TOpenReason::Network, {}};
  };
  switch (kind) {
    case TNetworkFailure::ConnectFailed: return failure(connect + SystemText(detail), TOpenError::NoSuchDevice, detail);
    case TNetworkFailure::SystemFailed: return failure(connect + SystemText(detail), TOpenError::CannotOpen, detail);
    case TNetworkFailure::NameNotResolved:
      return failure(connect + "the name " + address.host + " does not resolve (" + ::gai_strerror(-detail) + ")",
                     TOpenError::NoSuchDevice);
    case TNetworkFailure::ConnectTimedOut: return failure(connect + "no answer" + within);
    case TNetworkFailure::NegotiationTimedOut:
      return failure(address.Name() + ": the server did not agree to COM-PORT-OPTION" + within +
                     " (is it a raw TCP port? try tcp://)");
    case TNetworkFailure::NegotiationRefused:
      return failure(address.Name() + ": the server refused COM-PORT-OPTION (is it a raw TCP port? try tcp://)");
    case TNetworkFailure::AckTimedOut:
      return failure(address.Name() + ": the server did not acknowledge a line setting" + within);
    case TNetworkFailure::SpeedRefused:
      return failure(address.Name() + ": the server refused speed " + std::to_string(detail));
    case TNetworkFailure::ClosedAtOnce:
      return failure(address.HostPort() +
                     " closed the connection at once (its serial device is missing or held by another connection)");
    case TNetworkFailure::ClosedInNegotiation:
      return failure(address.Name() + ": the server closed the connection during negotiation");
    case TNetworkFailure::NegotiationTooLong:
      return failure(address.Name() + ": the server's negotiation was too long (a subnegotiation of more than " +
                     std::to_string(kMaxSubnegotiationBytes) + " bytes)");
  }
  return failure(connect + "failed");
}

bool IsConnectedToItself(int fd) {
  sockaddr_storage local{}, peer{};
  socklen_t localLength = sizeof local, peerLength = sizeof peer;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0) return false;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) return false;
  return localLength == peerLength && std::memcmp(&local, &peer, localLength) == 0;
}

std::optional<int> NetworkFrameGapMs(const std::string& path) {
  const auto parsed = ParsePortAddress(path);
  if (!parsed || parsed->scheme == TPortScheme::Local) return std::nullopt;
  return parsed->gapMs;
}

std::unique_ptr<TSerialPort> OpenNetworkPort(const std::string& address, TOpenFailure& failure, int openLimitMs) {
  const TDeadline openBy(openLimitMs);
  std::string why;
  const auto parsed = ParsePortAddress(address, &why);
  if (!parsed || parsed->scheme == TPortScheme::Local) {
    if (why.empty()) why = address + ": not a network address";
    failure = {TOpenError::NoSuchDevice, 0, why, why, TOpenReason::Network, {}};
    return nullptr;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int resolved = ::getaddrinfo(parsed->host.c_str(), std::to_string(parsed->port).c_str(), &hints, &found);
  if (resolved != 0) {
    failure = resolved == EAI_SYSTEM ? NetworkFailure(*parsed, TNetworkFailure::ConnectFailed, errno)
                                     : NetworkFailure(*parsed, TNetworkFailure::NameNotResolved, -resolved);
    return nullptr;
  }
  const int givenMs = PartMs(parsed->timeoutMs, openBy);
  const TDeadline deadline(givenMs);
  TRefusal refused{TNetworkFailure::ConnectFailed};
  auto port = Connect(*parsed, found, deadline, givenMs, openBy, refused);
  // ser2net closes a new connection at once while the connection before it still holds
  // the device, for about 0.1 s after that one ended: one more try, within the time-out.
  if (!port && refused.kind == TNetworkFailure::ClosedAtOnce && deadline.RemainingMs() > 2 * kReconnectPauseMs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kReconnectPauseMs));
    port = Connect(*parsed, found, deadline, givenMs, openBy, refused);
  }
  ::freeaddrinfo(found);
  failure = port ? TOpenFailure{} : NetworkFailure(*parsed, refused.kind, refused.detail);
  return port;
}

}  // namespace quorvel::platform
