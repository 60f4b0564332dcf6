// SPDX-License-Identifier: MIT
#pragma once
// A serial line (or a USB printer node) opened for exclusive, non-blocking use.
// All waits sleep in poll(); Cancel() from another thread wakes them at once.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace quorvel::platform {

enum class TOpenError { None, NoSuchDevice, CannotOpen };

enum class TIoResult {
  Ok,         // read: at least one byte arrived; write: all bytes written (and drained)
  TimedOut,   // nothing arrived / the write did not finish within its limit
  Cancelled,  // Cancel() was called
  Failed      // hang-up, unplug, I/O error
};

struct TLineSettings {
  int bitsPerSecond = 19200;   // unknown speeds are taken as 19200
  bool dtrOn = true;           // false: DTR held off
  bool rtsOn = true;           // false: RTS held off
  bool dsrOutputFlow = false;  // send only while DSR is asserted (where the device has modem lines)
};

// What the reason of a failed open was, for a caller that words it in its own language:
// Missing (ENOENT: the path names nothing), NoSuchDevice (ENODEV, ENXIO), Busy (EBUSY,
// EAGAIN: another program holds it), PermissionDenied (EACCES, EPERM), NotADevice (not
// a character device, ENOTTY), NoThread (no thread could be started for the port),
// Network (a network port's sentence, which names its address) and Other (the
// system's text alone).
enum class TOpenReason { Other, Missing, NoSuchDevice, Busy, PermissionDenied, NotADevice, NoThread, Network };

// Why a port did not open, or did not take its line settings, made where it failed.
struct TOpenFailure {
  TOpenError kind = TOpenError::None;  // None: nothing failed
  int systemError = 0;                 // the errno behind it; 0 when the reason is not the system's
  // The reason in plain words: a local device's ("No such file or directory"), or a
  // network port's whole sentence, which names the address itself.
  std::string detail;
  // The whole sentence for the user: "cannot open DEVICE: REASON" for a local device,
  // the network sentence alone ("cannot connect to bench3:2013: Connection refused").
  std::string text;
  TOpenReason reason = TOpenReason::Other;  // what `detail` says, for wording it elsewhere
  // PermissionDenied: the group that may open the device ("dialout"), "" when none may.
  std::string group;
  explicit operator bool() const { return kind != TOpenError::None; }
};

// The reason an errno from opening or locking a local device stands for.
TOpenReason OpenReasonOf(int err);

// The group whose members may open the local `device` (read and write, not root's),
// "dialout" when the device is not known or cannot be looked at, "" when no group may.
std::string PermissionGroup(const std::string& device);

// How an errno from opening or locking a device maps onto the two open failures.
TOpenError ClassifyOpenErrno(int err);

// The operating system's reason for a failed open of the local `device`, in plain words
// for the user: EACCES/EPERM "Permission denied: add the user to the GROUP group", where
// GROUP is the group that may open the device (its group, when that is not root and may
// read and write it: dialout for a serial line, lp for a USB printer), "Permission
// denied" alone when no group may, and the dialout advice when the device is not known
// or cannot be looked at; ENOENT "No such file or directory"; ENODEV and ENXIO "No such
// device"; EBUSY/EAGAIN "Device or resource busy: another program holds the port";
// any other errno its system text. 0 (no reason known) gives "".
std::string OpenFailureText(int err, const std::string& device = {});

// The output speed of the terminal `fd` in bits per second, when it is one of the
// speeds the ports take (1200 ... 115200); 0 for any other, or when fd is no terminal.
int TerminalBitsPerSecond(int fd);

class TSerialPort {
 public:
  virtual ~TSerialPort() = default;

  // Opens the port `path` names. A network address (tcp://HOST:PORT,
  // rfc2217://HOST:PORT[?timeout=S][&gap=MS], see platform/portaddress.h) connects to
  // it as OpenNetworkPort says; anything else is a local device, as follows.
  // Opens `path` exclusively (flock + TIOCEXCL), non-blocking; only a character device
  // (a serial line, a pseudo-terminal, a USB printer node) is opened: any other path is
  // CannotOpen, and nothing is written to it. On failure returns nullptr and says why in
  // `failure`, whose systemError is the operating system's reason (ENODEV for an empty
  // path, EBUSY for a port another program has locked, ENOTTY for a path that is not a
  // character device). Missing device (ENOENT, ENODEV, ENXIO) -> NoSuchDevice; anything
  // else -> CannotOpen. On success `failure` is empty. `openLimitMs` (>= 0) bounds the
  // whole open of a network port, its first Configure included, when that is shorter
  // than the address's own time-out (a command's deadline); a local device opens at once.
  static std::unique_ptr<TSerialPort> Open(const std::string& path, TOpenFailure& failure, int openLimitMs = -1);

  // True when the device is a terminal (serial line or pty) or a network port that
  // takes line settings (RFC 2217); false for a USB printer node and raw TCP.
  virtual bool IsTerminal() const = 0;

  // Raw 8N1 at the given speed; modem-line settings are skipped where the device has none.
  // Returns why the settings left the port unusable (a network server that refused or
  // did not acknowledge one, as CannotOpen); empty when they did not.
  virtual TOpenFailure Configure(const TLineSettings& settings) = 0;
  // Raise or drop DTR / RTS (no-op without modem lines).
  virtual void SetDtr(bool on) = 0;
  virtual void SetRts(bool on) = 0;

  // Reads one burst into buf: waits up to firstByteTimeoutMs (< 0: no limit) for the
  // first byte, then returns once gapMs pass without a new byte or `capacity` bytes are in.
  // `received` holds the count. Ok only when at least one byte arrived.
  virtual TIoResult ReadBurst(std::uint8_t* buf, std::size_t capacity, int firstByteTimeoutMs, int gapMs,
                              std::size_t& received) = 0;

  // Writes all bytes and waits until they have left the driver, within timeoutMs.
  // On a time-out the unsent output is discarded.
  virtual TIoResult Write(const std::uint8_t* data, std::size_t count, int timeoutMs) = 0;

  // For a caller that waits on several lines in one poll(): the descriptor that becomes
  // readable when the line has bytes to read or was closed; -1 when there is none.
  // After it polls readable, ReadBurst(buf, capacity, 0, 0, received) takes what came.
  virtual int PollFd() const { return -1; }
  // Writes what the line takes now, without waiting for room or for the bytes to leave
  // the driver; `written` says how many were taken (0 when the driver is full). Failed
  // after a hang-up or an I/O error. A port without its own way writes the whole
  // count through Write (waiting up to 3 s).
  virtual TIoResult WriteSome(const std::uint8_t* data, std::size_t count, std::size_t& written) {
    const TIoResult result = Write(data, count, 3000);
    written = result == TIoResult::Ok ? count : 0;
    return result;
  }

  // Takes what has arrived without waiting: Ok with `got` bytes (0 when nothing has),
  // Failed when the line has ended (a hang-up, an I/O error), for a caller that waits
  // for PollFd() itself. A port without its own way takes through ReadBurst.
  virtual TIoResult ReadSome(std::uint8_t* buf, std::size_t capacity, std::size_t& got) {
    const TIoResult result = ReadBurst(buf, capacity, 0, 0, got);
    return result == TIoResult::Failed ? TIoResult::Failed : TIoResult::Ok;
  }
  // True when bytes have come off the line already and wait to be read (a network port
  // decodes ahead): ReadSome gives them whether PollFd() is readable or not.
  virtual bool HasPendingInput() { return false; }

  virtual void DiscardInput() = 0;
  virtual void DiscardOutput() = 0;

  // Thread-safe. Makes the wait in progress, and every later one, return Cancelled
  // until ResetCancel() is called (the worker does so when it starts a command).
  virtual void Cancel() = 0;
  virtual void ResetCancel() = 0;
};

}  // namespace quorvel::platform
