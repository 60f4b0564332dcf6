// SPDX-License-Identifier: MIT
// TSerialPort on POSIX: termios on a non-blocking descriptor; every wait is a poll()
// on the device and an eventfd, so Cancel() from another thread wakes it at once.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/deadline.h"
#include "platform/networkport.h"
#include "platform/portaddress.h"
#include "platform/portwait.h"
#include "platform/resources.h"
#include "platform/serialport.h"

namespace quorvel::platform {

TOpenError ClassifyOpenErrno(int err) {
  switch (err) {
    case 0:
      return TOpenError::None;
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return TOpenError::NoSuchDevice;
    default:
      return TOpenError::CannotOpen;
  }
}

TOpenReason OpenReasonOf(int err) {
  switch (err) {
    case ENOENT: return TOpenReason::Missing;
    case ENODEV:
    case ENXIO: return TOpenReason::NoSuchDevice;
    case EBUSY:
    case EAGAIN: return TOpenReason::Busy;
    case EACCES:
    case EPERM: return TOpenReason::PermissionDenied;
    case ENOTTY: return TOpenReason::NotADevice;
    default: return TOpenReason::Other;
  }
}

std::string PermissionGroup(const std::string& device) {
  struct stat info {};
  if (device.empty() || ::stat(device.c_str(), &info) != 0) return "dialout";  // the usual group of serial lines
  constexpr mode_t kGroupReadWrite = S_IRGRP | S_IWGRP;
  if (info.st_gid == 0 || (info.st_mode & kGroupReadWrite) != kGroupReadWrite) return {};
  struct group entry {};
  struct group* found = nullptr;
  char buffer[4096];
  if (::getgrgid_r(info.st_gid, &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) return {};
  return found->gr_name;
}

std::string OpenFailureText(int err, const std::string& device) {
  if (err == 0) return {};
  switch (OpenReasonOf(err)) {
    case TOpenReason::PermissionDenied: {
      const std::string group = PermissionGroup(device);
      return group.empty() ? "Permission denied" : "Permission denied: add the user to the " + group + " group";
    }
    case TOpenReason::Missing: return "No such file or directory";  // the system's words: the path names nothing
    case TOpenReason::NoSuchDevice: return "No such device";
    case TOpenReason::Busy: return "Device or resource busy: another program holds the port";
    case TOpenReason::NotADevice: return "Not a device: a port is a serial line or a USB printer";
    default: {
      char buf[256];
      // The GNU strerror_r may return a static text instead of filling buf.
      return ::strerror_r(err, buf, sizeof buf);
    }
  }
}

namespace {

constexpr int kDsrRecheckMs = 5;           // how often a write held off by DSR looks again
constexpr std::size_t kDsrChunkBytes = 16;  // output between two DSR checks

speed_t SpeedFor(int bitsPerSecond) {
  switch (bitsPerSecond) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B19200;
  }
}

constexpr int kPortSpeeds[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

bool NoModemLines(int err) { return err == ENOTTY || err == EINVAL; }

class TPosixSerialPort final : public TSerialPort {
 public:
  TPosixSerialPort(int fd, int wakeFd, bool terminal) : fd_(fd), wakeFd_(wakeFd), terminal_(terminal) {}

  ~TPosixSerialPort() override {
    // The exclusive flag lives on the tty, not on this descriptor: drop it so that
    // the device can be opened again while another descriptor keeps it alive.
    if (terminal_) ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    ::close(wakeFd_);
  }

  bool IsTerminal() const override { return terminal_; }

  TOpenFailure Configure(const TLineSettings& settings) override {
    bitsPerSecond_ = settings.bitsPerSecond;
    if (terminal_) {
      termios tio{};
      if (::tcgetattr(fd_, &tio) == 0) {
        ::cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD | CS8;
        tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | CRTSCTS | PARENB);
        tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        const speed_t speed = SpeedFor(settings.bitsPerSecond);
        ::cfsetispeed(&tio, speed);
        ::cfsetospeed(&tio, speed);
        ::tcsetattr(fd_, TCSANOW, &tio);
      }
    }
    SetDtr(settings.dtrOn);
    SetRts(settings.rtsOn);
    dsrOutputFlow_ = settings.dsrOutputFlow;
    return {};
  }

  void SetDtr(bool on) override { SetModemLine(TIOCM_DTR, on); }
  void SetRts(bool on) override { SetModemLine(TIOCM_RTS, on); }

  TIoResult ReadBurst(std::uint8_t* buf, std::size_t capacity, int firstByteTimeoutMs, int gapMs,
                      std::size_t& received) override {
    const auto wait = [this](int ms) { return WaitFor(POLLIN, ms); };
    const auto take = [this](std::uint8_t* into, std::size_t room, std::size_t& got) {
      return ReadSome(into, room, got);
    };
    return ReadBurstWith(buf, capacity, firstByteTimeoutMs, gapMs, received, wait, take);
  }

  TIoResult ReadSome(std::uint8_t* buf, std::size_t capacity, std::size_t& got) override {
    got = 0;
    if (capacity == 0) return TIoResult::Ok;
    const ssize_t n = ::read(fd_, buf, capacity);
    if (n > 0) got = static_cast<std::size_t>(n);
    if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR))) return TIoResult::Ok;
    return TIoResult::Failed;  // end of file, or an error (EIO after a hang-up)
  }

  TIoResult Write(const std::uint8_t* data, std::size_t count, int timeoutMs) override {
    TDeadline deadline(timeoutMs);
    std::size_t sent = 0;
    while (sent < count) {
      std::size_t chunk = count - sent;
      if (dsrOutputFlow_ && hasModemLines_) {
        const TIoResult held = WaitForDsr(deadline);
        if (held != TIoResult::Ok) return EndWrite(held);
        chunk = std::min(chunk, kDsrChunkBytes);
      }
      const TIoResult waited = WaitFor(POLLOUT, deadline.RemainingMs());
      if (waited != TIoResult::Ok) return EndWrite(waited);
      const ssize_t n = ::write(fd_, data + sent, chunk);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      return EndWrite(TIoResult::Failed);
    }
    return EndWrite(Drain(deadline));
  }

  int PollFd() const override { return fd_; }

  TIoResult WriteSome(const std::uint8_t* data, std::size_t count, std::size_t& written) override {
    written = 0;
    for (;;) {
      const ssize_t n = ::write(fd_, data, count);
      if (n >= 0) {
        written = static_cast<std::size_t>(n);
        return TIoResult::Ok;
      }
      if (errno == EINTR) continue;
      return errno == EAGAIN ? TIoResult::Ok : TIoResult::Failed;
    }
  }

  void DiscardInput() override {
    if (terminal_) ::tcflush(fd_, TCIFLUSH);
  }
  void DiscardOutput() override {
    if (terminal_) ::tcflush(fd_, TCOFLUSH);
  }

  void Cancel() override { Wake(wakeFd_); }
  void ResetCancel() override { ClearWake(wakeFd_); }

 private:
  // Sleeps until the device is ready for `events` or reports a hang-up or error,
  // Cancel() is called, or timeoutMs passes (< 0: no limit).
  TIoResult WaitFor(short events, int timeoutMs) { return WaitForDescriptor(fd_, events, wakeFd_, timeoutMs); }

  // Sleeps (cancellably) while the printer holds DSR low, until the deadline.
  TIoResult WaitForDsr(const TDeadline& deadline) {
    for (;;) {
      int lines = 0;
      if (::ioctl(fd_, TIOCMGET, &lines) != 0) {
        if (NoModemLines(errno)) hasModemLines_ = false;
        return TIoResult::Ok;
      }
      if (lines & TIOCM_DSR) return TIoResult::Ok;
      if (deadline.Expired()) return TIoResult::TimedOut;
      pollfd fd{wakeFd_, POLLIN, 0};
      if (::poll(&fd, 1, deadline.RemainingMsCapped(kDsrRecheckMs)) > 0) return TIoResult::Cancelled;
    }
  }

  // Waits until the driver's output queue is empty; devices without one (a
  // pseudo-terminal reads 0, a USB printer node fails) count as drained.
  TIoResult Drain(const TDeadline& deadline) {
    if (!terminal_) return TIoResult::Ok;
    for (;;) {
      int queued = 0;
      if (::ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued <= 0) return TIoResult::Ok;
      if (deadline.Expired()) return TIoResult::TimedOut;
      // Sleep about as long as the queued bytes take on the line (10 bits per byte).
      const long long lineMs = static_cast<long long>(queued) * 10000 / std::max(bitsPerSecond_, 1) + 1;
      const int napMs = deadline.RemainingMsCapped(static_cast<int>(std::min<long long>(lineMs, 50)));
      pollfd fd{wakeFd_, POLLIN, 0};
      if (::poll(&fd, 1, napMs) > 0) return TIoResult::Cancelled;
    }
  }

  // A write that did not complete (timed out, cancelled, failed) leaves nothing
  // behind in the driver; a completed one is left to drain.
  TIoResult EndWrite(TIoResult result) {
    if (result != TIoResult::Ok) DiscardOutput();
    return result;
  }

  void SetModemLine(int line, bool on) {
    if (!hasModemLines_) return;
    if (::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &line) != 0 && NoModemLines(errno)) hasModemLines_ = false;
  }

  const int fd_;
  const int wakeFd_;
  const bool terminal_;
  int bitsPerSecond_ = 19200;
  bool hasModemLines_ = true;
  bool dsrOutputFlow_ = false;
};

}  // namespace

int TerminalBitsPerSecond(int fd) {
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) return 0;
  const speed_t speed = ::cfgetospeed(&tio);
  for (const int bitsPerSecond : kPortSpeeds)
    if (SpeedFor(bitsPerSecond) == speed) return bitsPerSecond;
  return 0;
}

namespace {

// The refusal of the local `path` for the errno `err`.
TOpenFailure LocalFailure(const std::string& path, int err) {
  const TOpenError kind = ClassifyOpenErrno(err);
  std::string detail = OpenFailureText(err, path);
  std::string text = "cannot open " + path + ": " + detail;
  const TOpenReason reason = OpenReasonOf(err);
  return {kind == TOpenError::None ? TOpenError::CannotOpen : kind, err, std::move(detail), std::move(text), reason,
          reason == TOpenReason::PermissionDenied ? PermissionGroup(path) : std::string()};
}

}  // namespace

std::unique_ptr<TSerialPort> TSerialPort::Open(const std::string& path, TOpenFailure& failure, int openLimitMs) {
  if (IsNetworkAddress(path)) return OpenNetworkPort(path, failure, openLimitMs);
  failure = {};
  auto fail = [&](int err, int fd = -1) -> std::unique_ptr<TSerialPort> {
    failure = LocalFailure(path, err);
    if (fd >= 0) ::close(fd);
    return nullptr;
  };
  if (path.empty()) return fail(ENODEV);
  // Only a character device is a port: a regular file, a folder or a FIFO would take
  // the command frame as data. Looked at before opening, and again on what was opened.
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && !S_ISCHR(info.st_mode)) return fail(ENOTTY);
  const int fd = ResourceCalls().open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) return fail(ENOTTY, fd);
  // flock also keeps out a second opener running as root, which TIOCEXCL does not.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(errno == EWOULDBLOCK ? EBUSY : errno, fd);
  termios tio{};
  const bool terminal = ::tcgetattr(fd, &tio) == 0;
  if (terminal && ::ioctl(fd, TIOCEXCL) != 0) return fail(errno, fd);
  const int wakeFd = NewWakeDescriptor();
  if (wakeFd < 0) return fail(errno, fd);
  return std::make_unique<TPosixSerialPort>(fd, wakeFd, terminal);
}

}  // namespace quorvel::platform
