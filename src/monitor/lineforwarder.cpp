// SPDX-License-Identifier: MIT
#include "monitor/lineforwarder.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace quorvel::monitor {
namespace {

// How much of one direction may wait for the other side before that direction is no
// longer read (the kernel's own buffers hold the rest).
constexpr std::size_t kMaxPending = 1 << 16;
constexpr std::size_t kReadSize = 1 << 16;

TForwarderError SystemError(const std::string& what) { return TForwarderError(what + ": " + std::strerror(errno)); }

// Consumed bytes leave the front of a pending buffer.
void Consume(std::string& pending, std::size_t count) { pending.erase(0, count); }

// Takes what `port` holds and tells it as bytes of `direction`; false when the line was closed.
bool TakeBytes(platform::TSerialPort& port, TDirection direction, TLineForwarder::THandler& handler) {
  std::array<std::uint8_t, kReadSize> buffer;
  std::size_t received = 0;
  const platform::TIoResult result = port.ReadBurst(buffer.data(), buffer.size(), 0, 0, received);
  if (result == platform::TIoResult::Failed) return false;
  if (result == platform::TIoResult::Ok)
    handler.Chunk(direction, TWallClock::now(), std::string_view(reinterpret_cast<const char*>(buffer.data()), received));
  return true;
}

}  // namespace

TLineForwarder::TLineForwarder(const std::string& linkPath, std::unique_ptr<platform::TSerialPort> printer,
                               int bitsPerSecond)
    : linkPath_(linkPath), printer_(std::move(printer)), bitsPerSecond_(bitsPerSecond) {
  // Checked before the pty is made: a stale link may name the very pty number this
  // run is about to get, and would then look alive.
  if (const auto refusal = LinkPathRefusal(linkPath_)) throw TForwarderError(*refusal);
  termios raw{};
  ::cfmakeraw(&raw);
  // EXTPROC: every tcsetattr of the application shows up on the master as a packet.
  raw.c_lflag |= EXTPROC;
  char name[256] = {};
  if (::openpty(&master_, &slave_, name, &raw, nullptr) != 0) throw SystemError("cannot make a pseudo-terminal");
  slaveName_ = name;
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
  int one = 1;
  if (::ioctl(master_, TIOCPKT, &one) != 0) {
    const TForwarderError error = SystemError("cannot put the pseudo-terminal in packet mode");
    ::close(master_);
    ::close(slave_);
    throw error;
  }
  watch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch_ >= 0 && ::inotify_add_watch(watch_, slaveName_.c_str(), IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
    ::close(watch_);
    watch_ = -1;
  }
  try {
    MakeLink();
  } catch (...) {
    for (const int fd : {master_, slave_, watch_})
      if (fd >= 0) ::close(fd);
    throw;
  }
  printer_->Configure({.bitsPerSecond = bitsPerSecond_});
}

TLineForwarder::~TLineForwarder() {
  if (linked_) {
    char target[256] = {};
    const ssize_t n = ::readlink(linkPath_.c_str(), target, sizeof target - 1);
    if (n > 0 && slaveName_ == std::string(target, static_cast<std::size_t>(n))) ::unlink(linkPath_.c_str());
  }
  for (const int fd : {master_, slave_, watch_})
    if (fd >= 0) ::close(fd);
}

std::optional<std::string> LinkPathRefusal(const std::string& linkPath) {
  if (linkPath.empty()) return std::string("the link path is empty");
  struct stat info {};
  if (::lstat(linkPath.c_str(), &info) != 0) return std::nullopt;
  struct stat target {};
  // A link to a pty that is gone was left behind by an earlier run; anything else is
  // somebody's file (a dangling link too), or the link of a program still running.
  char pointed[256] = {};
  const bool toPty = S_ISLNK(info.st_mode) && ::readlink(linkPath.c_str(), pointed, sizeof pointed - 1) > 0 &&
                     std::string_view(pointed).starts_with("/dev/pts/");
  if (!toPty || ::stat(linkPath.c_str(), &target) == 0)
    return linkPath + " exists and is not a link left behind by an earlier run: remove it first";
  return std::nullopt;
}

void TLineForwarder::MakeLink() {
  // What is still there is the stale link checked before the pty was made.
  struct stat info {};
  if (::lstat(linkPath_.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) ::unlink(linkPath_.c_str());
  if (::symlink(slaveName_.c_str(), linkPath_.c_str()) != 0) throw SystemError("cannot make the link " + linkPath_);
  linked_ = true;
}

TLineForwarder::TEnd TLineForwarder::Run(THandler& handler, int stopFd) {
  const int printerFd = printer_->PollFd();
  for (;;) {
    pollfd fds[4] = {
        {master_, static_cast<short>((toPrinter_.size() < kMaxPending ? POLLIN : 0) |
                                     (toApplication_.empty() ? 0 : POLLOUT)),
         0},
        {printerFd, static_cast<short>((toApplication_.size() < kMaxPending ? POLLIN : 0) |
                                       (toPrinter_.empty() ? 0 : POLLOUT)),
         0},
        {stopFd, POLLIN, 0},
        {watch_, POLLIN, 0}};
    if (::poll(fds, 4, -1) < 0) {
      if (errno == EINTR) continue;
      return TEnd::Stopped;
    }
    // The application's open is told before its bytes; its close after them (the watch
    // reads what is left first). What arrived before a stop is passed on and told first.
    if (fds[3].revents & POLLIN) WatchSlave(handler);
    if (fds[0].revents & POLLIN) ReadApplication(handler);
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      if (!ReadPrinter(handler)) return TEnd::PrinterClosed;
    }
    if (fds[0].revents & POLLOUT) FlushToApplication();
    if (fds[1].revents & POLLOUT) FlushToPrinter();
    if (printerFailed_) return TEnd::PrinterClosed;
    if (fds[2].revents & POLLIN) return TEnd::Stopped;
  }
}

bool TLineForwarder::ReadApplication(THandler& handler) {
  std::array<char, kReadSize + 1> buffer;
  const ssize_t n = ::read(master_, buffer.data(), buffer.size());
  if (n <= 0) return false;  // EAGAIN; EIO cannot come while the slave is held open
  const TTimePoint time = TWallClock::now();
  if (buffer[0] != TIOCPKT_DATA) {
    if (buffer[0] & TIOCPKT_IOCTL) FollowSpeed(handler);
    return true;
  }
  const std::string_view bytes(buffer.data() + 1, static_cast<std::size_t>(n - 1));
  toPrinter_.append(bytes);
  FlushToPrinter();
  handler.Chunk(TDirection::HostToPrinter, time, bytes);
  return true;
}

bool TLineForwarder::ReadPrinter(THandler& handler) {
  std::array<std::uint8_t, kReadSize> buffer;
  std::size_t received = 0;
  const platform::TIoResult result = printer_->ReadBurst(buffer.data(), buffer.size(), 0, 0, received);
  if (result == platform::TIoResult::Failed) return false;
  if (result != platform::TIoResult::Ok) return true;  // nothing for us (a network server's own talk)
  const TTimePoint time = TWallClock::now();
  const std::string_view bytes(reinterpret_cast<const char*>(buffer.data()), received);
  toApplication_.append(bytes);
  FlushToApplication();
  handler.Chunk(TDirection::PrinterToHost, time, bytes);
  return true;
}

void TLineForwarder::FlushToPrinter() {
  if (toPrinter_.empty()) return;
  std::size_t written = 0;
  const platform::TIoResult result =
      printer_->WriteSome(reinterpret_cast<const std::uint8_t*>(toPrinter_.data()), toPrinter_.size(), written);
  if (result == platform::TIoResult::Failed) printerFailed_ = true;
  Consume(toPrinter_, written);
}

void TLineForwarder::FlushToApplication() {
  while (!toApplication_.empty()) {
    const ssize_t n = ::write(master_, toApplication_.data(), toApplication_.size());
    if (n > 0) {
      Consume(toApplication_, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return;  // full: poll says when there is room again
  }
}

void TLineForwarder::FollowSpeed(THandler& handler) {
  const int bitsPerSecond = platform::TerminalBitsPerSecond(slave_);
  if (bitsPerSecond != 0 && bitsPerSecond != bitsPerSecond_) {
    bitsPerSecond_ = bitsPerSecond;
    printer_->Configure({.bitsPerSecond = bitsPerSecond_});
    handler.SpeedFollowed(TWallClock::now(), bitsPerSecond_);
  }
  // An application that sets its line raw clears EXTPROC; without it the next change
  // would go unseen. Setting it again shows up as one more packet, which finds it set.
  termios settings{};
  if (::tcgetattr(slave_, &settings) == 0 && !(settings.c_lflag & EXTPROC)) {
    settings.c_lflag |= EXTPROC;
    ::tcsetattr(slave_, TCSANOW, &settings);
  }
}

void TLineForwarder::WatchSlave(THandler& handler) {
  alignas(inotify_event) char events[4096];
  ssize_t n;
  while ((n = ::read(watch_, events, sizeof events)) > 0) {
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) {
        while (toPrinter_.size() < kMaxPending && ReadApplication(handler)) {
        }
        // The serial layer makes its line exclusive; the flag outlives the application's
        // descriptor because ours stays open, and would keep its next open out.
        ::ioctl(slave_, TIOCNXCL);
        handler.ApplicationClosed(TWallClock::now());
      }
      if (event->mask & IN_OPEN) handler.ApplicationOpened(TWallClock::now());
    }
  }
}

TLineTap::TLineTap(std::unique_ptr<platform::TSerialPort> applicationSide,
                   std::unique_ptr<platform::TSerialPort> printerSide, int bitsPerSecond)
    : application_(std::move(applicationSide)), printer_(std::move(printerSide)) {
  application_->Configure({.bitsPerSecond = bitsPerSecond});
  printer_->Configure({.bitsPerSecond = bitsPerSecond});
}

TLineTap::TEnd TLineTap::Run(TLineForwarder::THandler& handler, int stopFd) {
  for (;;) {
    pollfd fds[3] = {{application_->PollFd(), POLLIN, 0}, {printer_->PollFd(), POLLIN, 0}, {stopFd, POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return TEnd::Stopped;
    }
    constexpr short kReady = POLLIN | POLLHUP | POLLERR;
    if ((fds[0].revents & kReady) && !TakeBytes(*application_, TDirection::HostToPrinter, handler))
      return TEnd::ApplicationSideClosed;
    if ((fds[1].revents & kReady) && !TakeBytes(*printer_, TDirection::PrinterToHost, handler))
      return TEnd::PrinterSideClosed;
    if (fds[2].revents & POLLIN) return TEnd::Stopped;
  }
}

}  // namespace quorvel::monitor
