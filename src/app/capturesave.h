// SPDX-License-Identifier: MIT
#pragma once
// "Save capture…" of the monitor window and "Save as capture…" of the log window: asks
// for a file and writes what a recording holds as a pcapng capture for Wireshark.
#include <QString>

#include "platform/pcapng.h"

class QWidget;

namespace quorvel::widgets {
class TPrompts;
}

namespace quorvel::app {

// Asks for the file (".pcapng" appended when the name has none) and saves; a capture
// that cannot be written is told in an error box with the reason. False when the user
// cancelled or the capture failed.
bool AskAndSaveCapture(widgets::TPrompts& prompts, QWidget* parent, const platform::TCaptureRecording& recording);

// Saves to `path`; the reason in plain words when it failed, empty when it worked.
QString SaveCapture(const platform::TCaptureRecording& recording, const QString& path);

}  // namespace quorvel::app
