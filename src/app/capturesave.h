// SPDX-License-Identifier: MIT
#pragma once
// "Save capture…" of the monitor window and "Save as capture…" of the log window: asks
// for a file and writes what a recording holds as a pcapng capture for Wireshark.
#include <QDateTime>
#include <QString>

#include "platform/pcapng.h"

class QWidget;

namespace quorvel::widgets {
class TPrompts;
}

namespace quorvel::app {

// The file a capture is proposed under: the terminal file's name and the date and time
// `when`, in the terminal file's folder ("shop.qvl" -> "shop 2026-12-14 065424.pcapng");
// without a terminal file, "capture 2026-12-14 065424.pcapng" in the current folder.
QString ProposedCaptureName(const QString& terminalFile, const QDateTime& when);

// Asks for the file (proposed as above; ".pcapng" appended when the name has no
// extension; a file already there replaced only once the user said Yes) and saves. A
// capture that cannot be written is told in an error box with the reason. The
// confirmation for the status bar ("Capture of 12 records saved to …") when it was
// saved; empty when the user cancelled or the capture failed.
QString AskAndSaveCapture(widgets::TPrompts& prompts, QWidget* parent, const platform::TCaptureRecording& recording,
                          const QString& terminalFile);

// Saves to `path`; the reason in plain words when it failed, empty when it worked.
QString SaveCapture(const platform::TCaptureRecording& recording, const QString& path);

}  // namespace quorvel::app
