// SPDX-License-Identifier: MIT
#pragma once
// TLineForwarder: sits between an application and its printer. It makes a
// pseudo-terminal whose slave is a symbolic link at the path the application opens,
// and forwards every byte both ways, unchanged and at once, between the pty and the
// printer's line (any port of the serial layer). One thread sleeps in poll() on both
// sides, the stop descriptor and the watch on the slave; partial writes wait there
// for room, and a side whose bytes the other cannot take yet is not read meanwhile.
// Speed changes the application makes are followed on the printer's line (packet
// mode with EXTPROC). What a pty cannot carry, it cannot forward: parity and data
// bits are forced to 8N1 there, and it has no modem lines. Qt-free.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "monitor/monitorevent.h"
#include "platform/serialport.h"

namespace quorvel::monitor {

// Why the forwarder could not start, in plain words.
class TForwarderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Why no link can be made at `linkPath`, in plain words: it is empty, or something
// exists there that is not a link left behind by an earlier run (one whose target is
// gone). nullopt when the path is free or holds such a stale link. Looks only.
std::optional<std::string> LinkPathRefusal(const std::string& linkPath);

class TLineForwarder {
 public:
  // What happens on the line, told as it happens (after the bytes were passed on).
  class THandler {
   public:
    virtual ~THandler() = default;
    virtual void Chunk(TDirection direction, TTimePoint time, std::string_view bytes) = 0;
    // The application changed its speed; the printer's line now runs at it.
    virtual void SpeedFollowed(TTimePoint time, int bitsPerSecond) = 0;
    // The application opened or closed its side of the link.
    virtual void ApplicationOpened(TTimePoint) {}
    virtual void ApplicationClosed(TTimePoint) {}
  };

  enum class TEnd { Stopped, PrinterClosed };

  // Makes the pty and the link at `linkPath` and takes over the open printer's line,
  // set to `bitsPerSecond`. Refuses (TForwarderError) a link path that exists and is
  // not a symbolic link left behind by an earlier run (one whose target is gone).
  TLineForwarder(const std::string& linkPath, std::unique_ptr<platform::TSerialPort> printer, int bitsPerSecond);
  // Removes the link (when it still points at this pty) and closes everything.
  ~TLineForwarder();
  TLineForwarder(const TLineForwarder&) = delete;
  TLineForwarder& operator=(const TLineForwarder&) = delete;

  // Forwards until `stopFd` becomes readable (a signalfd, an eventfd) or the printer's
  // line is closed. The application may close and open its side as often as it likes.
  TEnd Run(THandler& handler, int stopFd);

  // The pty's slave device ("/dev/pts/7").
  const std::string& SlaveName() const { return slaveName_; }

 private:
  void MakeLink();
  // Passes on and tells one read of the application's side; false when there was none.
  bool ReadApplication(THandler& handler);
  bool ReadPrinter(THandler& handler);
  void FlushToPrinter();
  void FlushToApplication();
  void FollowSpeed(THandler& handler);
  void WatchSlave(THandler& handler);

  std::string linkPath_;
  std::unique_ptr<platform::TSerialPort> printer_;
  int bitsPerSecond_;
  int master_ = -1;
  int slave_ = -1;  // kept open, so that the master never sees the application's close as EIO
  int watch_ = -1;  // inotify on the slave: the application's opens and closes
  std::string slaveName_;
  bool linked_ = false;
  std::string toPrinter_;
  std::string toApplication_;
  bool printerFailed_ = false;
};

// TLineTap: listens on two receive-only lines of a Y cable, one that sees what the
// application sends and one that sees what the printer sends, and tells what arrives
// on each as it arrives. Nothing is ever written to either line. The order across the
// two lines is the order in which the reads return: exact to one wake-up of poll()
// when the drivers hand bytes over at once, no better than the adapters' own buffering
// (a USB adapter's latency timer) otherwise.
class TLineTap {
 public:
  // Both lines are set to `bitsPerSecond` (a tap cannot see the application's speed).
  TLineTap(std::unique_ptr<platform::TSerialPort> applicationSide, std::unique_ptr<platform::TSerialPort> printerSide,
           int bitsPerSecond);

  enum class TEnd { Stopped, ApplicationSideClosed, PrinterSideClosed };
  // Listens until `stopFd` becomes readable or a line is closed.
  TEnd Run(TLineForwarder::THandler& handler, int stopFd);

 private:
  std::unique_ptr<platform::TSerialPort> application_;
  std::unique_ptr<platform::TSerialPort> printer_;
};

}  // namespace quorvel::monitor
