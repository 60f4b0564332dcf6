// SPDX-License-Identifier: MIT
#pragma once
// The real ser2net in front of a line: a generated configuration with one RFC 2217
// (telnet) accepter and one raw TCP accepter on free loopback ports, started with
// `ser2net -n -c FILE` and stopped by its process id.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "common/tempfolder.h"

namespace quorvel::testing {

inline constexpr const char* kSer2netProgram = "/usr/sbin/ser2net";

struct TSer2netOptions {
  std::string host = "127.0.0.1";  // "::1" for IPv6 loopback
  bool chardelay = true;           // ser2net's own default
};

class TSer2net {
 public:
  // `device`: the line's real path (a pseudo-terminal slave, "/dev/pts/N").
  explicit TSer2net(const std::string& device, TSer2netOptions options = {})
      : device_(device), options_(std::move(options)), rfcPort_(FreePort()), rawPort_(FreePort()) {
    WriteConfig();
  }
  ~TSer2net() { Stop(); }
  TSer2net(const TSer2net&) = delete;
  TSer2net& operator=(const TSer2net&) = delete;

  static bool Installed() { return ::access(kSer2netProgram, X_OK) == 0; }

  // Starts the server and waits (up to 5 s) until both accepters listen.
  bool Start() {
    pid_ = ::fork();
    if (pid_ == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execl(kSer2netProgram, kSer2netProgram, "-n", "-c", config_.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    return pid_ > 0 && WaitUntil([&] { return Listening(rfcPort_) && Listening(rawPort_); });
  }
  // SIGTERM, or SIGKILL with `kill`, then waits for the process.
  void Stop(bool kill = false) {
    if (pid_ <= 0) return;
    ::kill(pid_, kill ? SIGKILL : SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // Waits (up to 5 s) until the server holds the line no more: it lets the next client
  // have the line only once it has closed it after the last one.
  bool WaitUntilLineReleased() const {
    return WaitUntil([&] { return !HoldsDevice(); });
  }

  std::string Rfc2217Address(const std::string& options = {}) const {
    return "rfc2217://" + HostInAddress() + ":" + std::to_string(rfcPort_) + options;
  }
  std::string TcpAddress() const { return "tcp://" + HostInAddress() + ":" + std::to_string(rawPort_); }
  int RfcPort() const { return rfcPort_; }
  int RawPort() const { return rawPort_; }

  // A loopback port nobody listens on (taken from the system, then let go).
  static int FreePort(bool ipv6 = false) {
    const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    sockaddr_storage address{};
    socklen_t length = 0;
    if (ipv6) {
      auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
      in6.sin6_family = AF_INET6;
      in6.sin6_addr = in6addr_loopback;
      length = sizeof in6;
    } else {
      auto& in4 = reinterpret_cast<sockaddr_in&>(address);
      in4.sin_family = AF_INET;
      in4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof in4;
    }
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(reinterpret_cast<sockaddr_in&>(address).sin_port);  // same offset in both
    ::close(fd);
    return port;
  }

 private:
  std::string HostInAddress() const {
    return options_.host.find(':') != std::string::npos ? "[" + options_.host + "]" : options_.host;
  }

  void WriteConfig() {
    config_ = folder_.File("ser2net.yaml");
    std::ofstream out(config_);
    const std::string options = options_.chardelay ? "" : "  options:\n    chardelay: false\n";
    out << "connection: &rfc\n  accepter: telnet(rfc2217),tcp," << options_.host << "," << rfcPort_
        << "\n  connector: serialdev," << device_ << ",9600n81,local\n" << options
        << "connection: &raw\n  accepter: tcp," << options_.host << "," << rawPort_
        << "\n  connector: serialdev," << device_ << ",9600n81,local\n" << options;
  }

  template <typename TCondition>
  static bool WaitUntil(TCondition condition, int timeoutMs = 5000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // A listening socket on `port` in /proc/net/tcp or tcp6 (state 0A).
  static bool Listening(int port) {
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
      std::ifstream in(table);
      std::string line;
      while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (local.ends_with(wanted) && state == "0A") return true;
      }
    }
    return false;
  }

  bool HoldsDevice() const {
    if (pid_ <= 0) return false;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", ec)) {
      std::error_code linkError;
      if (std::filesystem::read_symlink(entry.path(), linkError).string() == device_) return true;
    }
    return false;
  }

  const TTempFolder folder_{"quorvel-ser2net"};
  const std::string device_;
  const TSer2netOptions options_;
  const int rfcPort_;
  const int rawPort_;
  std::string config_;
  pid_t pid_ = -1;
};

}  // namespace quorvel::testing
