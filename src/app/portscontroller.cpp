// SPDX-License-Identifier: MIT
#include "app/portscontroller.h"

#include <cerrno>
#include <cstring>

#include "dgi/fpauxcontrol.h"
#include "host/fiscalcontrol.h"
#include "model/settingsrecord.h"
#include "model/terminalfile.h"
#include "platform/serialport.h"

namespace quorvel::app {

// Builds both controls on the one shared loop with both ports closed. The host control first gets
// fixed defaults (Com2, 38400 baud, extended protocol), which OpenHostPort later replaces from the
// settings. Each control's line listener records its exchanges into `exchanged_` under its own
// label. KeepFrames comes last because it connects to both controls.
TPortsController::TPortsController(model::TSettingsRecord& settings, QObject* parent)
    : QObject(parent), settings_(settings) {
  host_ = std::make_unique<host::TFPHostControl>(loop_);
  host_->SetCommPort(host::Com2);
  host_->SetBaudRate(host::br38400);
  host_->SetProtocol(host::protocol_Extended);
  host_->SetLineListener(&hostExchanged_);
  dgi_ = std::make_unique<dgi::TFPAuxControl>(loop_);
  dgi_->SetLineListener(&dgiExchanged_);
  KeepFrames();
}

// Clearing the connections first disconnects the frame-keeping handlers, so nothing writes into
// the frame slots while the controls close their ports. The explicit resets then destroy the host
// control before the fiscal one, while the recording and the frame strings still exist.
TPortsController::~TPortsController() {
  events_.Clear();  // the ports close silently
  host_.reset();
  dgi_.reset();
}

// Returns true if either control reports its busy state; one idle port does not hide the other's
// command in progress.
bool TPortsController::CommandUnderWay() const {
  return host_->State() == host::EFP_S_Busy || dgi_->State() == dgi::FEFP_S_Busy;
}

// Turns an open result into a single PortOpened signal and returns `opened`. On success the
// failure text is empty. On failure the second line names the port and its device, plus the reason
// when there is one. For example, port "Com1", device "/dev/ttyUSB0" and a Missing reason give
// "Com1 (/dev/ttyUSB0): No such file or directory". The `%1` in `unavailable` is replaced by the
// port name.
bool TPortsController::Opened(bool opened, const QString& text, const QString& port, const std::string& device,
                              const platform::TOpenFailure& refused, const QString& unavailable) {
  if (opened) {
    emit PortOpened(true, {});
    return true;
  }
  // Which port of the preferences, the device it stands for, and why it did not open.
  QString where = tr("%1 (%2)").arg(port, QString::fromLocal8Bit(device));
  // An empty reason, for example an Other failure with no detail, adds no ": " suffix.
  if (const QString reason = Reason(refused); !reason.isEmpty()) where += QStringLiteral(": ") + reason;
  emit PortOpened(false, text + u'\n' + where, unavailable.arg(port));
  return false;
}

QString TPortsController::Reason(const platform::TOpenFailure& refused) {
  using platform::TOpenReason;
  switch (refused.reason) {
    case TOpenReason::Missing: return tr("No such file or directory");
    case TOpenReason::NoSuchDevice: return tr("No such device");
    case TOpenReason::Busy: return tr("Device or resource busy: another program holds the port");
    case TOpenReason::PermissionDenied:
      // Names the group only when the platform found one to add the user to.
      return refused.group.empty() ? tr("Permission denied")
                                   : tr("Permission denied: add the user to the %1 group")
                                         .arg(QString::fromLocal8Bit(refused.group));
    case TOpenReason::NotADevice: return tr("Not a device: a port is a serial line or a USB printer");
    case TOpenReason::NoThread:
      return tr("no thread could be started for it (%1)")
          .arg(QString::fromLocal8Bit(std::strerror(refused.systemError != 0 ? refused.systemError : EAGAIN)));
    case TOpenReason::Network:
    // Network and Other have no wording of their own, so they fall through to the platform's
    // detail text, which may be empty.
    case TOpenReason::Other: break;
  }
  return QString::fromLocal8Bit(refused.detail);
}

QString TPortsController::Refusal(const platform::TOpenFailure& refused, const QString& device) {
  // A network failure has its own complete sentence, so it is not wrapped in "cannot open …".
  if (refused.reason == platform::TOpenReason::Network) return QString::fromLocal8Bit(refused.text);
  return tr("cannot open %1: %2").arg(device, Reason(refused));
}

// Closes the port first if it is open, so a reopen always applies the current settings. Each
// setting is pushed before OpenPort, and HostPortOpen records the result.
bool TPortsController::OpenHostPort() {
  if (host_->State() != host::EFP_S_Close) host_->ClosePort();
  host_->SetPortMap(settings_.ports);
  host_->SetCommPort(static_cast<host::TCommPort>(settings_.HComm));
  host_->SetBaudRate(static_cast<host::TBaudRate>(settings_.HBaud));
  host_->SetFrameEnd(settings_.FrameEnd);
  settings_.HostPortOpen = host_->OpenPort();
  // The protocol is set only after a successful open.
  if (settings_.HostPortOpen) ApplyProtocol();
  // HComm 16 is the entry after the sixteen Com ports. That entry is labelled "USB" and uses the
  // USB path. Any other value is labelled by its 1-based number, so HComm 0 becomes "Com1".
  const bool usb = settings_.HComm == 16;
  return Opened(settings_.HostPortOpen, tr("Error when trying to open the Host port"),
                usb ? QStringLiteral("USB") : QStringLiteral("Com%1").arg(settings_.HComm + 1),
                usb ? settings_.ports.UsbPath() : settings_.ports.ComPath(settings_.HComm), host_->LastOpenFailure(),
                tr("The host port %1 is not open: Send and Repeat are off (Options > Preferences)."));
}

// Works like OpenHostPort but has no USB case and no protocol. It sets a time-out instead of a
// baud rate, and DComm 0 is labelled "Com1".
bool TPortsController::OpenDgiPort() {
  if (dgi_->State() != dgi::FEFP_S_Close) dgi_->ClosePort();
  dgi_->SetPortMap(settings_.ports);
  dgi_->SetCommPort(static_cast<dgi::TFCommPort>(settings_.DComm));
  dgi_->SetTimeOut(static_cast<std::int32_t>(settings_.DTimeOut));
  dgi_->SetFrameEnd(settings_.FrameEnd);
  settings_.DgiPortOpen = dgi_->OpenPort();
  return Opened(settings_.DgiPortOpen, tr("Error when trying to open the Fiscal port"),
                QStringLiteral("Com%1").arg(settings_.DComm + 1), settings_.ports.ComPath(settings_.DComm),
                dgi_->LastOpenFailure(),
                tr("The fiscal port %1 is not open: Send is off for fiscal commands (Options > Preferences)."));
}

// Closes the port whatever its state and clears the settings flag, so the flag never claims the
// port is open.
void TPortsController::CloseDgiPort() {
  dgi_->ClosePort();
  settings_.DgiPortOpen = false;
}

bool TPortsController::SwitchDgiPort(bool on) {
  // DGIEnabled is stored before the open is tried, so a failed open still leaves the port enabled.
  settings_.DGIEnabled = on;
  if (on) return OpenDgiPort();
  CloseDgiPort();
  return false;
}

// Any Protocol value the model does not count as extended selects the compatible protocol.
void TPortsController::ApplyProtocol() {
  host_->SetProtocol(model::IsExtendedProtocol(settings_.Protocol) ? host::protocol_Extended
                                                                   : host::protocol_Compatible);
}

void TPortsController::Purge() {
  host_->Purge();
  dgi_->Purge();
}

// `keep` makes a handler that ignores the sender and copies each frame into the slot it captured
// by reference. Both controls share each slot, so a slot holds the most recent frame from
// whichever port wrote or read last. The connections live in `events_`, so the destructor's Clear
// cuts them.
void TPortsController::KeepFrames() {
  const auto keep = [](std::string& slot) { return [&slot](auto&, const std::string& frame) { slot = frame; }; };
  events_ += host_->OnWrite.Connect(keep(lastWrittenFrame_));
  events_ += dgi_->OnWrite.Connect(keep(lastWrittenFrame_));
  events_ += host_->OnRead.Connect(keep(lastReadFrame_));
  events_ += dgi_->OnRead.Connect(keep(lastReadFrame_));
}

}  // namespace quorvel::app
