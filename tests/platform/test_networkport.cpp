// SPDX-License-Identifier: MIT
// The network port against a small scripted RFC 2217 server on loopback: what the
// client negotiates and sends, what it takes from the telnet stream as data, and how
// it refuses, times out, is cancelled and sees a hang-up; and hostile servers that
// must not hold it past its time-out nor fill the memory.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/networkport.h"
#include "platform/serialport.h"

using namespace quorvel::platform;
using namespace std::chrono_literals;

namespace {

constexpr char kIac = '\xFF';
constexpr char kSb = '\xFA';
constexpr char kSe = '\xF0';

// A listening socket on 127.0.0.1 at a port the system picks; `port` gets it.
int ListenOnLoopback(int& port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(listener, reinterpret_cast<sockaddr*>(&address), length);
  ::listen(listener, 1);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return listener;
}

// One client; what it does is set before the client connects.
class TScriptedServer {
 public:
  enum class TAnswer { Agree, Decline, Silent };
  struct TScript {
    TAnswer comPort = TAnswer::Agree;
    std::uint32_t speedAnswer = 0;  // 0: the speed asked for
    std::string noiseBeforeAgreeing = std::string("\xFF\xFB\x03\xFF\xFD\x01\xFF\xF1", 8);  // WILL SGA, DO ECHO, NOP
    int closeAtOnce = 0;           // connections closed before a byte, as ser2net does while its device is held
    int closeOn = 0;               // the COM-PORT-OPTION command that makes it hang up (0: none)
    bool silentOnControl = false;  // SET-CONTROL is never answered
  };

  explicit TScriptedServer(TScript script) : script_(std::move(script)) {
    listener_ = ListenOnLoopback(port_);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TScriptedServer() {
    ::shutdown(listener_, SHUT_RDWR);
    HangUp();
    thread_.join();
    ::close(listener_);
  }

  std::string Address(const std::string& options = "") const {
    return "rfc2217://127.0.0.1:" + std::to_string(port_) + options;
  }
  // Sends raw bytes (telnet as it is) to the client.
  void Send(const std::string& bytes) {
    std::lock_guard lock(mutex_);
    ::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  void HangUp() {
    std::lock_guard lock(mutex_);
    if (client_ >= 0) ::shutdown(client_, SHUT_RDWR);
  }
  // COM-PORT-OPTION commands received ("1:00004b00", "5:08", ...), option answers
  // ("dont 3") and data bytes, as they came.
  std::vector<std::string> Commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
  }
  std::string Data() const {
    std::lock_guard lock(mutex_);
    return data_;
  }
  bool WaitForData(std::size_t count) const {
    for (int i = 0; i < 500 && Data().size() < count; ++i) std::this_thread::sleep_for(5ms);
    return Data().size() >= count;
  }

 private:
  static std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
    return out;
  }

  void Serve() {
    int client = -1;
    for (int closed = 0;; ++closed) {
      client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      if (closed >= script_.closeAtOnce) break;
      ::close(client);
    }
    {
      std::lock_guard lock(mutex_);
      client_ = client;
    }
    enum { Data, Iac, Option, Sub, SubIac } state = Data;
    char command = 0;
    std::string body;
    char byte;
    while (::recv(client, &byte, 1, 0) == 1) {
      switch (state) {
        case Data:
          if (byte == kIac) state = Iac;
          else Record(std::string(), std::string(1, byte));
          break;
        case Iac:
          if (byte == kIac) Record({}, std::string(1, kIac)), state = Data;
          else if (byte == kSb) body.clear(), state = Sub;
          else if (static_cast<unsigned char>(byte) >= 0xFB) command = byte, state = Option;
          else state = Data;
          break;
        case Option:
          OnOption(command, byte);
          state = Data;
          break;
        case Sub:
          if (byte == kIac) state = SubIac;
          else body += byte;
          break;
        case SubIac:
          if (byte == kSe) OnSubnegotiation(body), state = Data;
          else body += byte, state = Sub;
          break;
      }
    }
    std::lock_guard lock(mutex_);
    ::close(client_);
    client_ = -1;
  }

  void Record(const std::string& command, const std::string& data) {
    std::lock_guard lock(mutex_);
    if (!command.empty()) commands_.push_back(command);
    data_ += data;
  }

  void OnOption(char command, char option) {
    static const char* names[] = {"will", "wont", "do", "dont"};
    const std::string name = names[static_cast<unsigned char>(command) - 0xFB];
    Record(name + " " + std::to_string(static_cast<unsigned char>(option)), {});
    if (name == "will" && option == 44) {
      Send(script_.noiseBeforeAgreeing);
      if (script_.comPort == TAnswer::Agree) Send("\xFF\xFD\x2C");
      if (script_.comPort == TAnswer::Decline) Send("\xFF\xFE\x2C");
    }
  }

  // Answers every setting as the server it plays would, except DTR and RTS, which a
  // server whose line has no modem lines leaves unanswered.
  void OnSubnegotiation(const std::string& body) {
    if (body.size() < 3 || body[0] != 44) return;
    const auto command = static_cast<unsigned char>(body[1]);
    std::string value = body.substr(2);
    Record(std::to_string(command) + ":" + Hex(value), {});
    if (command == script_.closeOn) return HangUp();
    if (command == 5 && (script_.silentOnControl || (value.size() == 1 && value[0] >= 8 && value[0] <= 12))) return;
    if (command == 1 && script_.speedAnswer != 0) {
      const std::uint32_t s = script_.speedAnswer;
      value = {static_cast<char>(s >> 24), static_cast<char>(s >> 16), static_cast<char>(s >> 8), static_cast<char>(s)};
    }
    std::string reply = {kIac, kSb, 44, static_cast<char>(command + 100)};
    for (char c : value) reply += c == kIac ? std::string(2, kIac) : std::string(1, c);
    Send(reply + std::string{kIac, kSe});
  }

  const TScript script_;
  int listener_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  int client_ = -1;
  std::vector<std::string> commands_;
  std::string data_;
  std::thread thread_;
};

std::unique_ptr<TSerialPort> Open(const std::string& address, TOpenFailure& failure) {
  return TSerialPort::Open(address, failure);
}

std::string ReadAll(TSerialPort& port, std::size_t count) {
  std::string got;
  std::uint8_t buffer[64];
  while (got.size() < count) {
    std::size_t n = 0;
    if (port.ReadBurst(buffer, sizeof buffer, 2000, 50, n) != TIoResult::Ok) break;
    got.append(reinterpret_cast<char*>(buffer), n);
  }
  return got;
}

}  // namespace

// A socket connected to its own address meets itself (a simultaneous open); that is
// what a connect to a port nobody listens on ends in when the system happens to pick
// that same port as its source. It is no printer.
TEST(NetworkPort, ASocketConnectedToItselfIsToldFromAServer) {
  int port = 0;
  const int listener = ListenOnLoopback(port);
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const int served = ::accept(listener, nullptr, nullptr);
  EXPECT_FALSE(IsConnectedToItself(client));
  EXPECT_FALSE(IsConnectedToItself(served));
  ::close(served);
  ::close(client);
  ::close(listener);

  const int self = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in own{};
  own.sin_family = AF_INET;
  own.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof own;
  ASSERT_EQ(::bind(self, reinterpret_cast<sockaddr*>(&own), length), 0) << std::strerror(errno);
  ::getsockname(self, reinterpret_cast<sockaddr*>(&own), &length);
  ASSERT_EQ(::connect(self, reinterpret_cast<sockaddr*>(&own), length), 0) << std::strerror(errno);
  EXPECT_TRUE(IsConnectedToItself(self));
  ::close(self);
}

TEST(Rfc2217Port, NegotiatesSetsTheLineAndCarriesEveryByteBothWays) {
  TScriptedServer server({});
  TOpenFailure failure;
  auto port = Open(server.Address(), failure);
  ASSERT_NE(port, nullptr) << failure.text;
  EXPECT_TRUE(port->IsTerminal());
  EXPECT_EQ(NetworkFrameGapMs(server.Address()), 200);
  EXPECT_EQ(port->Configure({.bitsPerSecond = 19200, .dtrOn = true, .rtsOn = false}).text, "");
  // The offer, the server's own options declined, then the settings in order.
  EXPECT_EQ(server.Commands(),
            (std::vector<std::string>{"will 0", "do 0", "will 44", "dont 3", "wont 1", "1:00004b00", "2:08", "3:01",
                                      "4:01", "5:01", "5:08", "5:0c", "12:03"}));

  const std::string outgoing("\x02\xFF\x41\xFF\xFF\x03", 6);
  ASSERT_EQ(port->Write(reinterpret_cast<const std::uint8_t*>(outgoing.data()), outgoing.size(), 1000), TIoResult::Ok);
  ASSERT_TRUE(server.WaitForData(outgoing.size()));
  EXPECT_EQ(server.Data(), outgoing);

  // Telnet commands between the data bytes never reach the reader.
  server.Send(std::string("A\xFF\xFF" "B\xFF\xF1\xFF\xFA\x2C\x6B\x00\xFF\xF0\xFF\xFB\x05" "C\xFF\xFF", 19));
  EXPECT_EQ(ReadAll(*port, 5), std::string("A\xFF" "BC\xFF", 5));
}

TEST(Rfc2217Port, RefusalsAndSilenceInPlainWords) {
  struct Case {
    const char* name;
    TScriptedServer::TScript script;
    bool opens;
    std::string text;  // after the address
  };
  const Case cases[] = {
      {"silent", {.comPort = TScriptedServer::TAnswer::Silent}, false,
       ": the server did not agree to COM-PORT-OPTION within 300 ms (is it a raw TCP port? try tcp://)"},
      {"declines", {.comPort = TScriptedServer::TAnswer::Decline}, false,
       ": the server refused COM-PORT-OPTION (is it a raw TCP port? try tcp://)"},
      {"another speed", {.speedAnswer = 9600}, true, ": the server refused speed 115200"},
  };
  for (const auto& c : cases) {
    TScriptedServer server(c.script);
    TOpenFailure failure;
    auto port = Open(server.Address("?timeout=0.3"), failure);
    ASSERT_EQ(port != nullptr, c.opens) << c.name;
    if (port) failure = port->Configure({.bitsPerSecond = 115200});
    EXPECT_EQ(failure.text, server.Address() + c.text) << c.name;
    EXPECT_EQ(failure.kind, TOpenError::CannotOpen) << c.name;
  }
}

TEST(Rfc2217Port, AServerThatClosesSaysHowAndOneThatLetsItsDeviceGoIsTriedOnceMore) {
  struct Case {
    const char* name;
    TScriptedServer::TScript script;
    bool opens;
    const char* text;  // after "127.0.0.1:PORT" (at once) or the address (later)
  };
  const Case cases[] = {
      {"device let go after the first connection", {.closeAtOnce = 1}, true, ""},
      {"device held", {.closeAtOnce = 10}, false,
       " closed the connection at once (its serial device is missing or held by another connection)"},
      {"closed while the settings are agreed", {.closeOn = 2}, true, ": the server closed the connection during negotiation"},
  };
  for (const auto& c : cases) {
    TScriptedServer server(c.script);
    TOpenFailure failure;
    auto port = Open(server.Address(), failure);
    ASSERT_EQ(port != nullptr, c.opens) << c.name << ": " << failure.text;
    if (port) failure = port->Configure({.bitsPerSecond = 9600});
    const std::string hostPort = server.Address().substr(std::string("rfc2217://").size());
    const std::string expected = *c.text == '\0' ? "" : (c.opens ? server.Address() : hostPort) + c.text;
    EXPECT_EQ(failure.text, expected) << c.name;
  }
}

TEST(Rfc2217Port, IgnSetControlDoesNotWaitForTheAnswersToControlSettings) {
  for (const bool ignore : {true, false}) {
    TScriptedServer server({.silentOnControl = true});
    const std::string address = server.Address(ignore ? "?ign_set_control&timeout=0.3" : "?timeout=0.3");
    TOpenFailure failure;
    auto port = Open(address, failure);
    ASSERT_NE(port, nullptr) << failure.text;
    EXPECT_EQ(port->Configure({.bitsPerSecond = 9600}).text,
              ignore ? "" : server.Address() + ": the server did not acknowledge a line setting within 300 ms")
        << address;
  }
}

TEST(Rfc2217Port, CancelEndsAWaitAndAHangUpFailsTheRead) {
  TScriptedServer server({});
  TOpenFailure failure;
  auto port = Open(server.Address(), failure);
  ASSERT_NE(port, nullptr);
  auto waiting = std::async(std::launch::async, [&] {
    std::uint8_t buffer[8];
    std::size_t n = 0;
    return port->ReadBurst(buffer, sizeof buffer, -1, 10, n);
  });
  std::this_thread::sleep_for(50ms);
  port->Cancel();
  ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(waiting.get(), TIoResult::Cancelled);
  port->ResetCancel();

  server.Send("Z");
  server.HangUp();
  std::uint8_t buffer[8];
  std::size_t n = 0;
  EXPECT_EQ(port->ReadBurst(buffer, sizeof buffer, 2000, 10, n), TIoResult::Ok);  // what came first
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(port->ReadBurst(buffer, sizeof buffer, 2000, 10, n), TIoResult::Failed);
}

namespace {

// A server that answers the offer in one hostile way, sending for as long as the
// client stays, and reads whatever the client sends.
class THostileServer {
 public:
  // `opening`: sent once after the offer arrives; `endless`: then sent again and again;
  // `reset`: after the opening, the client's next bytes are awaited and the connection
  // is reset (no endless bytes then).
  THostileServer(std::string opening, std::string endless, bool reset = false)
      : opening_(std::move(opening)), endless_(std::move(endless)), reset_(reset) {
    listener_ = ListenOnLoopback(port_);
    thread_ = std::thread([this] { Serve(); });
  }
  ~THostileServer() {
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  std::string Name() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }
  std::string Address() const { return Name() + "?timeout=0.5"; }

 private:
  void Serve() {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    char offer[64];
    [[maybe_unused]] const ssize_t got = ::recv(client, offer, sizeof offer, 0);
    bool open = Put(client, opening_);
    if (reset_) {
      [[maybe_unused]] const ssize_t asked = ::recv(client, offer, sizeof offer, 0);  // the client's first setting
      const linger abort{1, 0};  // close with a reset, not an orderly end
      ::setsockopt(client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      open = false;
    }
    while (open && !stop_ && !endless_.empty()) {
      char drained[4096];
      while (::recv(client, drained, sizeof drained, MSG_DONTWAIT) > 0) {
      }
      open = Put(client, endless_);
    }
    ::close(client);
  }

  bool Put(int client, const std::string& bytes) {
    for (std::size_t sent = 0; sent < bytes.size() && !stop_;) {
      const ssize_t n = ::send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  const std::string opening_, endless_;
  const bool reset_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The peak of this process's resident memory since the last reset, in KiB.
long PeakResidentKib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return 0;
}

void ResetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace

// "within 480 ms" as "within N ms": the time a part was left of a whole open varies.
std::string AnyMs(const std::string& text) {
  return std::regex_replace(text, std::regex("within [0-9]+ ms"), "within N ms");
}

// Servers that never finish the negotiation, or answer a setting with endless bytes:
// the open (connect, negotiation, line settings) ends by its time-out of 500 ms, each
// part within its own, or by a bound of 500 ms on the whole open (a command's deadline)
// shorter than the default time-out of 3 s; with at most 16 MiB more memory.
TEST(Rfc2217Port, HostileServersEndByTheTimeOutInBoundedMemory) {
  const std::string agree("\xFF\xFD\x2C", 3);
  const std::string noise(8192, 'x');
  struct Case {
    const char* what;
    std::string opening;
    std::string endless;
    std::string text;  // the failure, after the address
    bool reset = false;
  };
  const std::string notAgreed = ": the server did not agree to COM-PORT-OPTION within 500 ms (is it a raw TCP port? try tcp://)";
  const std::string notAcknowledged = ": the server did not acknowledge a line setting within 500 ms";
  const std::string tooLong = ": the server's negotiation was too long (a subnegotiation of more than 256 bytes)";
  const std::string longAnswer = agree + "\xFF\xFA\x2C\x65" + std::string(1024 * 1024, 'x') + "\xFF\xF0";
  const Case cases[] = {
      {"a subnegotiation that never ends", "\xFF\xFA\x2C\x65", noise, tooLong},
      {"bytes without end", "", noise, notAgreed},
      {"escaped IAC bytes without end", "", std::string(8192, '\xFF'), notAgreed},
      {"options offered again and again", "", std::string("\xFF\xFB\x01\xFF\xFD\x03\xFF\xFB\x05\xFF\xF1", 11), notAgreed},
      {"refuses with WONT", "\xFF\xFC\x2C", "", ": the server refused COM-PORT-OPTION (is it a raw TCP port? try tcp://)"},
      {"agrees, then an endless answer to the speed", agree + "\xFF\xFA\x2C\x65", noise, tooLong},
      {"agrees, then a 1 MiB answer to the speed", longAnswer, "", tooLong},
      {"agrees, then bytes without end", agree, noise, notAcknowledged},
      {"agrees, then resets the connection", agree, "", ": the server closed the connection during negotiation", true},
  };
  for (const Case& c : cases)
    for (const bool wholeOpenBounded : {false, true}) {
      THostileServer server(c.opening, c.endless, c.reset);
      const std::string address = wholeOpenBounded ? server.Name() : server.Address();
      ResetPeakResident();
      const long before = PeakResidentKib();
      const auto started = std::chrono::steady_clock::now();
      TOpenFailure failure;
      auto port = TSerialPort::Open(address, failure, wholeOpenBounded ? 500 : -1);
      if (port) failure = port->Configure({.bitsPerSecond = 9600});
      const auto took = std::chrono::steady_clock::now() - started;
      port.reset();
      if (wholeOpenBounded)
        EXPECT_EQ(AnyMs(failure.text), AnyMs(server.Name() + c.text)) << c.what;
      else
        EXPECT_EQ(failure.text, server.Name() + c.text) << c.what;
      EXPECT_LT(took, 1500ms) << c.what << (wholeOpenBounded ? ": the whole open within 500 ms"
                                                             : ": the open and the settings each within 500 ms");
      EXPECT_LT(PeakResidentKib() - before, 16 * 1024) << c.what;
      std::printf("%s%s: ended after %lld ms, peak +%ld KiB\n", c.what, wholeOpenBounded ? " (open bounded)" : "",
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
                  PeakResidentKib() - before);
    }
}
