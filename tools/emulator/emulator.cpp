// SPDX-License-Identifier: MIT
#include "emulator/emulator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "emulator/wire.h"

namespace quorvel::emulator {
namespace {

using Clock = std::chrono::steady_clock;

// How long the printer waits for the host's ACK or NAK before it gives the reply up.
constexpr int kHostReplyWaitMs = 5000;

// Only builds the exception, it does not throw it. errno is read here, so call it straight after
// the failing system call.
std::runtime_error SystemError(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

// Uppercase hex, most significant nibble first. For 0x1A2B, i=0 writes the low nibble 'B' into
// out[3], and the result is "1A2B".
std::string Hex4(std::uint16_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out(4, '0');
  for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(3 - i)] = kDigits[(value >> (4 * i)) & 0x0F];
  return out;
}

// Two raw bytes, high byte first. 0x1A2B gives the bytes 0x1A then 0x2B.
std::string Word(std::uint16_t value) {
  return {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
}

// rawFields replaces the whole answer. Otherwise Compatible starts with the command name and the
// two hex status words, and the other protocol starts with binary status words, empty fields and
// the return code. The extras are then appended from the override, else reply.fields, else the
// command name alone.
std::vector<std::string> HostAnswerFields(const THostReply& reply, THostProtocol protocol,
                                          const std::string& command,
                                          const std::optional<std::vector<std::string>>& extrasOverride) {
  if (reply.rawFields) return *reply.rawFields;
  std::vector<std::string> fields;
  if (protocol == THostProtocol::Compatible) {
    fields = {command, Hex4(reply.printerStatus), Hex4(reply.fiscalStatus)};
  } else {
    fields = {Word(reply.printerStatus), Word(reply.fiscalStatus), "", Word(reply.returnCode), ""};
  }
  const std::vector<std::string> extras =
      extrasOverride ? *extrasOverride : reply.fields ? *reply.fields : std::vector<std::string>{command};
  fields.insert(fields.end(), extras.begin(), extras.end());
  return fields;
}

// A sequence number that is neither the command's nor the intermediate marker.
std::uint8_t OtherSeq(std::uint8_t seq, THostProtocol protocol) {
  // In the Compatible range 0x20..0x7F, seq 0x21 gives 0x20 and seq 0x20 wraps to 0x7F. A result
  // equal to the intermediate marker is replaced by 0x7F.
  const std::uint8_t first = protocol == THostProtocol::Compatible ? 0x20 : 0x81;
  const std::uint8_t last = protocol == THostProtocol::Compatible ? 0x7F : 0xFF;
  std::uint8_t other = seq == first ? last : static_cast<std::uint8_t>(seq - 1);
  if (other == wire::kIntermediateSeq) other = 0x7F;
  return other;
}

}  // namespace

// The fields under `mutex` are shared with caller threads through TEmulator's methods. The fields
// below the thread-only marker are touched by the worker alone, so they need no lock.
struct TEmulator::TImpl {
  enum class TWake { Input, Timeout, Stop };

  TLine line;
  std::string linkPath;
  std::string slaveName;
  int master = -1;  // owned by the emulator's thread once it runs
  int slave = -1;   // held open so the master never sees a hang-up between the host's opens
  // eventfd that other threads write to, so the worker leaves any poll it is blocked in.
  int wake = -1;
  int closeWatch = -1;  // inotify: someone closed the slave
  int listener = -1;    // TCP: the listening socket; `master` is then the client's connection
  bool tcp = false;
  std::string listenHost;
  int listenPort = 0;
  std::thread worker;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  // Guarded by `mutex`.
  THostProtocol protocol = THostProtocol::Compatible;
  std::deque<THostReply> hostQueue;
  THostReply hostDefault;
  std::map<std::string, THostReply> hostFor;
  // How many commands with a right checksum came, by field 1 and in all.
  std::map<std::string, long> hostSeen;
  long hostSeenAll = 0;
  std::optional<std::string> previousHostCommand;  // field 1 of the last command with a right checksum
  std::deque<TDgiReply> dgiQueue;
  TDgiReply dgiDefault;
  std::map<std::string, TDgiReply> dgiFor;
  std::vector<std::string> frames;
  // Every raw byte received, including bytes that never formed a frame.
  std::string bytes;
  TFrameObserver observer;
  THostAnswerer answerer;
  bool stopRequested = false;
  bool hangUpRequested = false;
  bool hungUp = false;

  // The emulator's thread only.
  std::string inbox;  // received bytes not yet taken by the command reader or a reply
  wire::THostCommandReader hostReader;
  wire::TDgiCommandReader dgiReader;

  TImpl(TLine lineKind, std::string link) : line(lineKind), linkPath(std::move(link)) {}

  // Raw termios keeps the terminal from altering bytes, and a nonblocking master keeps ReadLine
  // from stalling the worker. slaveName must be set before WatchCloses and MakeLink, which both
  // use it.
  void Open() {
    termios raw{};
    cfmakeraw(&raw);
    char name[256] = {};
    if (openpty(&master, &slave, name, &raw, nullptr) != 0) throw SystemError("openpty");
    slaveName = name;
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) throw SystemError("eventfd");
    WatchCloses();
    if (!linkPath.empty()) MakeLink();
  }

  // With port 0, getsockname reads the port the system chose, and ListenPort reports that port.
  // master stays -1 until a client connects, and closeWatch stays -1 on TCP.
  void OpenTcp(const TTcpListen& listen) {
    tcp = true;
    listenHost = listen.host;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(listen.port);
    if (getaddrinfo(listen.host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr)
      throw std::runtime_error("cannot resolve " + listen.host);
    listener = socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (listener >= 0) setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // bind runs only if the socket was created. The address list is freed before the throw, so
    // both paths release it.
    const bool bound = listener >= 0 && bind(listener, found->ai_addr, found->ai_addrlen) == 0 && ::listen(listener, 1) == 0;
    freeaddrinfo(found);
    if (!bound) throw SystemError("listen on " + listen.host + ":" + port);
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    getsockname(listener, reinterpret_cast<sockaddr*>(&local), &length);
    listenPort = ntohs(local.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&local)->sin6_port
                                                   : reinterpret_cast<sockaddr_in*>(&local)->sin_port);
    wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) throw SystemError("eventfd");
  }

  void AcceptClient() {
    // A failed accept leaves master at -1, so the next Poll still waits on the listener.
    // TCP_NODELAY sends single-byte ACK, NAK and DC2 at once instead of holding them back.
    const int client = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (client < 0) return;
    const int on = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    master = client;
  }

  // The client went away: the printer forgets the half-read command and waits for the next.
  void DropClient() {
    close(master);
    master = -1;
    inbox.clear();
    hostReader.Reset();
    dgiReader.Reset();
  }

  // The host's exclusive mode (TIOCEXCL) would outlive its close, because the emulator's
  // own slave descriptor keeps the terminal open: a later open by a non-root user would
  // fail with EBUSY. A real port forgets the mode when it is closed; so does this one.
  void WatchCloses() {
    closeWatch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (closeWatch >= 0 && inotify_add_watch(closeWatch, slaveName.c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
      close(closeWatch);
      closeWatch = -1;
    }
  }

  // Drains every pending event so poll stops reporting the descriptor, then clears exclusive mode
  // on the terminal.
  void OnSlaveClosed() {
    alignas(inotify_event) char events[4096];
    while (read(closeWatch, events, sizeof events) > 0) {
    }
    if (slave >= 0) ioctl(slave, TIOCNXCL);
  }

  // An existing symlink is replaced, but any other kind of file at the path stops construction.
  void MakeLink() {
    struct stat info {};
    if (lstat(linkPath.c_str(), &info) == 0) {
      if (!S_ISLNK(info.st_mode)) throw std::runtime_error(linkPath + " exists and is not a symbolic link");
      unlink(linkPath.c_str());
    }
    if (symlink(slaveName.c_str(), linkPath.c_str()) != 0) throw SystemError("symlink " + linkPath);
  }

  // The link is removed only while it still points at this terminal.
  void RemoveLink() {
    if (linkPath.empty()) return;
    char target[256] = {};
    const ssize_t n = readlink(linkPath.c_str(), target, sizeof target - 1);
    if (n > 0 && slaveName == std::string(target, static_cast<std::size_t>(n))) unlink(linkPath.c_str());
  }

  // Each descriptor is reset to -1, so a second call closes nothing twice. Both the constructor's
  // failure path and the destructor rely on this.
  void CloseFds() {
    for (int* fd : {&master, &slave, &wake, &closeWatch, &listener}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
  }

  // ---- Thread side ----

  void Run() {
    // Handles the buffered bytes before blocking, since poll(-1) returns only on input, a wake or
    // a closed slave.
    while (!StopRequested()) {
      ProcessInbox();
      if (!StopRequested()) Poll(-1);
    }
  }

  bool StopRequested() const {
    std::lock_guard lock(mutex);
    return stopRequested;
  }

  void WakeThread() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(wake, &one, sizeof one);
  }

  // Reads the wake counter; true when the thread must drop what it is doing.
  bool HandleWake() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = read(wake, &count, sizeof count);
    bool hangUp = false;
    bool stop = false;
    {
      std::lock_guard lock(mutex);
      hangUp = hangUpRequested && !hungUp;
      stop = stopRequested;
    }
    if (hangUp) CloseLine();
    return hangUp || stop;
  }

  // `wake` stays open, so the destructor can still stop the thread after a hang-up. The notify
  // releases HangUp and WaitForFrames waiters.
  void CloseLine() {
    inbox.clear();
    // An unplugged adapter's device node goes away; so does the link, before the
    // terminal's number is free for someone else's terminal to take.
    RemoveLink();
    // Closed under the lock, so whoever sees the hang-up on the line also sees IsHungUp().
    std::lock_guard lock(mutex);
    for (int* fd : {&master, &slave, &closeWatch, &listener}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
    hungUp = true;
    changed.notify_all();
  }

  // inbox is worker-only and needs no lock, while `bytes` is shared and is appended under the
  // lock. EOF, a real error, or a hang-up alongside EAGAIN drops the TCP client or closes the
  // terminal line.
  void ReadLine(short revents) {
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      inbox.append(buffer, static_cast<std::size_t>(n));
      std::lock_guard lock(mutex);
      bytes.append(buffer, static_cast<std::size_t>(n));
      return;
    }
    const bool transient = n < 0 && (errno == EAGAIN || errno == EINTR);
    if (transient && !(revents & (POLLHUP | POLLERR))) return;
    if (tcp) DropClient();
    else CloseLine();  // never spin on a dead line
  }

  // One wait for input, the wake signal or the time-out.
  TWake Poll(int timeoutMs) {
    const bool lineOpen = master >= 0;
    const bool waitingForClient = tcp && !lineOpen && listener >= 0;
    // A negative descriptor (no close watch on TCP) is skipped.
    pollfd fds[3] = {{wake, POLLIN, 0}, {closeWatch, POLLIN, 0}, {waitingForClient ? listener : master, POLLIN, 0}};
    const int ready = poll(fds, lineOpen || waitingForClient ? 3 : 2, timeoutMs);
    if (ready < 0) return errno == EINTR ? TWake::Input : TWake::Stop;
    if (ready == 0) return TWake::Timeout;
    if ((fds[0].revents & POLLIN) && HandleWake()) return TWake::Stop;
    if (fds[1].revents & POLLIN) OnSlaveClosed();
    if (waitingForClient && fds[2].revents) AcceptClient();
    else if (lineOpen && fds[2].revents) ReadLine(fds[2].revents);
    if (tcp) return hungUp ? TWake::Stop : TWake::Input;
    return master >= 0 ? TWake::Input : TWake::Stop;
  }

  // Rounds up, so 1.2 ms left gives 2 and 0 comes only once the deadline has passed.
  static int RemainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
  }

  bool IsCommandStart(char byte) const {
    return byte == wire::kStx || (line == TLine::Dgi && byte == wire::kEnq);
  }

  // A new command from the host ends the reply that is still being played.
  bool NewCommandWaiting() const {
    for (char c : inbox) {
      if (IsCommandStart(c)) return true;
    }
    return false;
  }

  // A configured pause; false when the reply must be dropped.
  bool Delay(int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (true) {
      if (NewCommandWaiting()) return false;
      const int left = RemainingMs(deadline);
      if (left == 0) return true;
      if (Poll(left) == TWake::Stop) return false;
    }
  }

  // Waits for one byte from the host (ACK or NAK), skipping others but not a new command.
  bool WaitForByte(char wanted, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
      while (!inbox.empty()) {
        const char c = inbox.front();
        if (IsCommandStart(c)) return false;
        inbox.erase(0, 1);
        if (c == wanted) return true;
      }
      const int left = RemainingMs(deadline);
      if (left == 0 || Poll(left) == TWake::Stop) return false;
    }
  }

  // Partial writes resume from the remainder, and EAGAIN waits until the line is writable or a
  // wake arrives. MSG_NOSIGNAL keeps a closed TCP peer from raising SIGPIPE.
  bool WriteAll(std::string_view data) {
    while (!data.empty()) {
      if (master < 0) return false;
      const ssize_t n = tcp ? send(master, data.data(), data.size(), MSG_NOSIGNAL) : write(master, data.data(), data.size());
      if (n > 0) {
        data.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
      pollfd fds[2] = {{wake, POLLIN, 0}, {master, POLLOUT, 0}};
      if (poll(fds, 2, -1) < 0 && errno != EINTR) return false;
      if ((fds[0].revents & POLLIN) && HandleWake()) return false;
    }
    return true;
  }

  // With a byte delay, each byte after the first waits first, so a new command from the host cuts
  // the reply short.
  bool Send(std::string_view data, int byteDelayMs = 0) {
    if (byteDelayMs <= 0) return WriteAll(data);
    for (std::size_t i = 0; i < data.size(); ++i) {
      if (i > 0 && !Delay(byteDelayMs)) return false;
      if (!WriteAll(data.substr(i, 1))) return false;
    }
    return true;
  }

  // DC2 bytes as fast as the line takes them, until a new command comes, the line
  // closes or the emulator ends; a host that stops reading only holds the flood up.
  void Flood() {
    const std::string chunk(4096, wire::kDc2);
    while (master >= 0 && !NewCommandWaiting()) {
      const ssize_t n = tcp ? send(master, chunk.data(), chunk.size(), MSG_NOSIGNAL)
                            : write(master, chunk.data(), chunk.size());
      if (n < 0 && errno != EAGAIN && errno != EINTR) return;
      pollfd fds[3] = {{wake, POLLIN, 0}, {closeWatch, POLLIN, 0}, {master, POLLIN, 0}};
      if (n <= 0) fds[2].events |= POLLOUT;
      if (poll(fds, 3, n > 0 ? 0 : -1) < 0 && errno != EINTR) return;
      if ((fds[0].revents & POLLIN) && HandleWake()) return;
      if (fds[1].revents & POLLIN) OnSlaveClosed();
      if (master >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) ReadLine(fds[2].revents);
    }
  }

  // Bytes go to the reader one at a time. When a command completes, the bytes it used are erased
  // before its reply plays, so the reply's waits see only later input. Bytes fed without
  // completing a command are erased at the end, because the reader keeps the partial command. min
  // guards against a reply having shortened or cleared inbox.
  void ProcessInbox() {
    std::size_t used = 0;
    while (used < inbox.size() && master >= 0 && !StopRequested()) {
      const char c = inbox[used++];
      if (line == TLine::Host) {
        if (auto command = hostReader.Feed(c)) {
          inbox.erase(0, used);  // the reply reads on from here
          used = 0;
          OnHostCommand(*command);
        }
      } else if (auto command = dgiReader.Feed(c)) {
        inbox.erase(0, used);
        used = 0;
        OnDgiCommand(*command);
      }
    }
    inbox.erase(0, std::min(used, inbox.size()));
  }

  // The observer is copied under the lock and called outside it, so it may call back into the
  // emulator, for example HangUp.
  void Record(const std::string& frame) {
    TFrameObserver notify;
    {
      std::lock_guard lock(mutex);
      frames.push_back(frame);
      notify = observer;
      changed.notify_all();
    }
    if (notify) notify(frame);
  }

  // A queued reply is used once, in order, before any per-command reply, and the fallback comes
  // last.
  template <typename Reply>
  static Reply Choose(std::deque<Reply>& queue, const std::map<std::string, Reply>& byCommand,
                      const Reply& fallback, const std::string& key) {
    if (!queue.empty()) {
      Reply reply = queue.front();
      queue.pop_front();
      return reply;
    }
    const auto found = byCommand.find(key);
    return found != byCommand.end() ? found->second : fallback;
  }

  // A bad checksum is answered with NAK, is not counted and does not change previousHostCommand.
  // The answerer runs outside the lock with the fields and the chosen reply, and returns the reply
  // actually played.
  void OnHostCommand(const wire::THostCommand& command) {
    Record(command.frame);
    if (!command.checksumOk) {
      Send(std::string(1, wire::kNak));
      return;
    }
    THostReply reply;
    THostProtocol variant;
    THostAnswerer answer;
    {
      std::lock_guard lock(mutex);
      const std::string& key = command.fields.front();
      const long seen = ++hostSeen[key];
      ++hostSeenAll;
      reply = Choose(hostQueue, hostFor, hostDefault, key);
      // onlyAfter applies the reply only when the previous good command's field 1 matches it
      // exactly.
      if (reply.onlyAfter && previousHostCommand != *reply.onlyAfter) reply = hostDefault;
      // With from=3 on a per-command reply, that command's first two occurrences get the default
      // and the third gets the reply.
      if (reply.from > 0 && hostFor.contains(key) && seen < reply.from) reply = hostDefault;
      if (reply.from > hostSeenAll) reply = THostReply{};  // the default's own count: every command
      previousHostCommand = command.fields.front();
      variant = protocol;
      answer = answerer;
    }
    if (answer) reply = answer(command.fields, reply);
    PlayHostReply(reply, variant, command);
  }

  // The steps play in this order: ACK, flood or busy reports, intermediate frames, a stale answer,
  // bad-checksum copies, then the answer itself. Any failed send, delay or wait abandons the rest
  // of the reply.
  void PlayHostReply(const THostReply& reply, THostProtocol variant, const wire::THostCommand& command) {
    if (reply.silent) return;
    if (reply.nak) {
      Send(std::string(1, wire::kNak));
      return;
    }
    if (reply.ackFirst && !Send(std::string(1, wire::kAck))) return;
    if (reply.busyFlood) return Flood();
    for (int i = 0; i < reply.busyReports; ++i) {
      if (!Delay(reply.busyIntervalMs) || !Send(std::string(1, wire::kDc2))) return;
    }
    // One more interval passes after the last DC2 before any frame is sent.
    if (reply.busyReports > 0 && !Delay(reply.busyIntervalMs)) return;

    const bool escape = variant == THostProtocol::Extended;
    const std::string& name = command.fields.front();
    const int slow = reply.byteDelayMs;
    for (int i = 0; i < reply.intermediateFrames; ++i) {
      const auto fields = HostAnswerFields(reply, variant, name, std::vector<std::string>{"intermediate"});
      if (!Send(wire::HostFrame(wire::kIntermediateSeq, fields, escape), slow)) return;
    }
    if (reply.staleAnswerFirst) {
      const auto fields = HostAnswerFields(reply, variant, name, std::vector<std::string>{"stale"});
      if (!Send(wire::HostFrame(OtherSeq(command.seq, variant), fields, escape), slow)) return;
    }
    const std::string answer = wire::HostFrame(command.seq, HostAnswerFields(reply, variant, name, {}), escape);
    for (int i = 0; i < reply.badChecksums; ++i) {
      if (!Send(wire::WithBadHostChecksum(answer), slow)) return;
      if (!WaitForByte(wire::kNak, kHostReplyWaitMs)) return;
    }
    if (reply.hangUpMidAnswer) {
      // A 20-byte answer sends its first 10 bytes, then the line closes.
      if (Send(std::string_view(answer).substr(0, answer.size() / 2), slow)) CloseLine();
      return;
    }
    Send(answer + reply.extraAfter, slow);
  }

  // ENQ gets ACK before any checksum check. Replies are chosen by the command's data.
  void OnDgiCommand(const wire::TDgiCommand& command) {
    Record(command.frame);
    if (command.enq) {
      Send(std::string(1, wire::kAck));  // "alive"
      return;
    }
    if (!command.checksumOk) {
      Send(std::string(1, wire::kNak));
      return;
    }
    TDgiReply reply;
    {
      std::lock_guard lock(mutex);
      reply = Choose(dgiQueue, dgiFor, dgiDefault, command.data);
    }
    PlayDgiReply(reply);
  }

  // raw wins even over silent. Bad checksums precede only the first frame, and the pause comes
  // before every frame.
  void PlayDgiReply(const TDgiReply& reply) {
    if (!reply.raw.empty()) {
      Send(reply.raw);
      return;
    }
    if (reply.silent) return;
    if (reply.nak) {
      Send(std::string(1, wire::kNak));
      return;
    }
    if (reply.frames.empty()) {
      if (reply.ackOnly) Send(std::string(1, wire::kAck));
      return;
    }
    for (std::size_t i = 0; i < reply.frames.size(); ++i) {
      const std::string frame = wire::DgiFrame(reply.frames[i]);
      if (reply.pauseMs > 0 && !Delay(reply.pauseMs)) return;
      for (int bad = 0; i == 0 && bad < reply.badChecksums; ++bad) {
        if (!Send(wire::WithBadDgiChecksum(frame)) || !WaitForByte(wire::kNak, kHostReplyWaitMs)) return;
      }
      if (!Send(frame)) return;
      // The host drops whatever follows a frame in the same burst, so wait for its ACK.
      if (i + 1 < reply.frames.size() && !WaitForByte(wire::kAck, kHostReplyWaitMs)) return;
    }
  }
};

// The thread starts only after Open succeeded. On failure the descriptors are closed and the
// exception propagates with no thread running.
TEmulator::TEmulator(TLine line, const std::string& linkPath) : impl_(std::make_unique<TImpl>(line, linkPath)) {
  try {
    impl_->Open();
  } catch (...) {
    impl_->CloseFds();
    throw;
  }
  impl_->worker = std::thread([impl = impl_.get()] { impl->Run(); });
}

TEmulator::TEmulator(TLine line, const TTcpListen& listen) : impl_(std::make_unique<TImpl>(line, std::string{})) {
  try {
    impl_->OpenTcp(listen);
  } catch (...) {
    impl_->CloseFds();
    throw;
  }
  impl_->worker = std::thread([impl = impl_.get()] { impl->Run(); });
}

// The stop flag is set under the lock, then the thread is woken. The join must come before the
// descriptors close, because the worker still uses them.
TEmulator::~TEmulator() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopRequested = true;
  }
  impl_->WakeThread();
  impl_->worker.join();
  impl_->RemoveLink();
  impl_->CloseFds();
}

std::string TEmulator::DevicePath() const {
  if (impl_->tcp) {
    const bool ipv6 = impl_->listenHost.find(':') != std::string::npos;
    return "tcp://" + (ipv6 ? "[" + impl_->listenHost + "]" : impl_->listenHost) + ":" +
           std::to_string(impl_->listenPort);
  }
  return impl_->linkPath.empty() ? impl_->slaveName : impl_->linkPath;
}

std::string TEmulator::SlavePath() const { return impl_->slaveName; }

int TEmulator::ListenPort() const { return impl_->listenPort; }

// Reads the output speed set on the terminal. The lock keeps CloseLine from closing `slave`
// meanwhile, and an unlisted speed or a closed line gives 0.
int TEmulator::LineSpeed() const {
  std::lock_guard lock(impl_->mutex);
  termios settings{};
  if (impl_->slave < 0 || tcgetattr(impl_->slave, &settings) != 0) return 0;
  switch (cfgetospeed(&settings)) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    default: return 0;
  }
}

void TEmulator::SetHostProtocol(THostProtocol protocol) {
  std::lock_guard lock(impl_->mutex);
  impl_->protocol = protocol;
}

void TEmulator::QueueHostReply(const THostReply& reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->hostQueue.push_back(reply);
}

void TEmulator::SetDefaultHostReply(const THostReply& reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->hostDefault = reply;
}

void TEmulator::SetHostReplyFor(const std::string& command, const THostReply& reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->hostFor[command] = reply;
}

void TEmulator::QueueDgiReply(const TDgiReply& reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->dgiQueue.push_back(reply);
}

void TEmulator::SetDefaultDgiReply(const TDgiReply& reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->dgiDefault = reply;
}

void TEmulator::SetDgiReplyFor(const std::string& data, const TDgiReply& reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->dgiFor[data] = reply;
}

void TEmulator::SetHostAnswerer(THostAnswerer answerer) {
  std::lock_guard lock(impl_->mutex);
  impl_->answerer = std::move(answerer);
}

void TEmulator::SetFrameObserver(TFrameObserver observer) {
  std::lock_guard lock(impl_->mutex);
  impl_->observer = std::move(observer);
}

std::vector<std::string> TEmulator::ReceivedFrames() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->frames;
}

std::string TEmulator::ReceivedBytes() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->bytes;
}

// Woken by Record and CloseLine. Returns false when the time runs out before `count` frames have
// been received.
bool TEmulator::WaitForFrames(std::size_t count, int timeoutMs) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [&] { return impl_->frames.size() >= count; });
}

// Reply queues, per-command replies and the command counters are kept.
void TEmulator::ClearReceived() {
  std::lock_guard lock(impl_->mutex);
  impl_->frames.clear();
  impl_->bytes.clear();
}

// On the worker thread, for example from the observer, the line is closed directly, because
// waiting there would block the thread that must do the closing. Otherwise the caller waits until
// the worker has closed the line.
void TEmulator::HangUp() {
  if (std::this_thread::get_id() == impl_->worker.get_id()) {
    impl_->CloseLine();  // from the frame observer
    return;
  }
  std::unique_lock lock(impl_->mutex);
  impl_->hangUpRequested = true;
  impl_->WakeThread();
  impl_->changed.wait(lock, [&] { return impl_->hungUp; });
}

bool TEmulator::IsHungUp() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->hungUp;
}

}  // namespace quorvel::emulator
