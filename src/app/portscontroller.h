// SPDX-License-Identifier: MIT
#pragma once
// The main window's two ports: the host control and the DGI (fiscal) control, opened
// and closed after the settings record. It tells how an open went by a signal; the
// window only shows it (the status panels, the fiscal port button), and the log window
// subscribes to the controls' events itself.
#include <QObject>
#include <QString>

#include <memory>
#include <string>

#include "app/qtloop.h"
#include "platform/pcapng.h"
#include "platform/serialport.h"
#include "platform/signal.h"

namespace quorvel::model {
struct TSettingsRecord;
}
namespace quorvel::host {
class TFPHostControl;
}
namespace quorvel::dgi {
class TFPAuxControl;
}

namespace quorvel::app {

class TPortsController : public QObject {
  Q_OBJECT

 public:
  // Both controls, with both ports closed. `settings` outlives the controller; the
  // controller writes its HostPortOpen and DgiPortOpen.
  explicit TPortsController(model::TSettingsRecord& settings, QObject* parent = nullptr);
  ~TPortsController() override;  // closes the ports

  host::TFPHostControl& Host() { return *host_; }
  dgi::TFPAuxControl& Dgi() { return *dgi_; }
  TQtLoop& Loop() { return loop_; }
  // What the two ports exchanged, for the log window's "Save as capture…".
  platform::TCaptureRecording& Exchanged() { return exchanged_; }
  // The two frame slots: the last frame written and the last frame read, on either port.
  const std::string& LastWrittenFrame() const { return lastWrittenFrame_; }
  const std::string& LastReadFrame() const { return lastReadFrame_; }
  // True while either port waits for an answer.
  bool CommandUnderWay() const;

  // (Re)opens the host port with the settings' port, speed, frame end and protocol;
  // PortOpened tells how it went. Returns whether it is open.
  bool OpenHostPort();
  // (Re)opens the fiscal port with the settings' port, time-out and frame end;
  // PortOpened tells how it went. Returns whether it is open.
  bool OpenDgiPort();
  void CloseDgiPort();
  // The fiscal port as the user switches it: on opens it (the setting stays enabled
  // when that fails, so the next start tries again), off closes it and disables it.
  // Returns whether the port is open.
  bool SwitchDgiPort(bool on);
  // The host's protocol after the settings' [General] protocol.
  void ApplyProtocol();
  // Throws away what both ports have in hand.
  void Purge();

  // Why a port did not open, in the window's language: the platform's kind of reason
  // worded here, its system text where it has no kind ("" when nothing is known).
  static QString Reason(const platform::TOpenFailure& refused);
  // The whole sentence for `device`: "cannot open DEVICE: REASON", or a network port's
  // own sentence, which names its address.
  static QString Refusal(const platform::TOpenFailure& refused, const QString& device);

 signals:
  // After each open: `failure` is empty on success, else the error text with, on a
  // second line, the port, its device and the reason in the window's language
  // ("Com1 (/dev/ttyUSB0): No such file or directory"); `unavailable`: what the status
  // bar says is off meanwhile.
  void PortOpened(bool opened, const QString& failure, const QString& unavailable = QString());

 private:
  // Keeps the last frame written and read on either port.
  void KeepFrames();
  bool Opened(bool opened, const QString& text, const QString& port, const std::string& device,
              const platform::TOpenFailure& refused, const QString& unavailable);

  model::TSettingsRecord& settings_;
  TQtLoop loop_;
  // Before the controls, whose workers write into it.
  platform::TCaptureRecording exchanged_;
  platform::TRecordedLine hostExchanged_{exchanged_, "host", platform::TCapturedLine::Host};
  platform::TRecordedLine dgiExchanged_{exchanged_, "fiscal", platform::TCapturedLine::Fiscal};
  std::unique_ptr<host::TFPHostControl> host_;
  std::unique_ptr<dgi::TFPAuxControl> dgi_;
  std::string lastWrittenFrame_;
  std::string lastReadFrame_;
  platform::TConnections events_;  // last: gone before the controls close their ports
};

}  // namespace quorvel::app
