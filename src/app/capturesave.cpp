// SPDX-License-Identifier: MIT
#include "app/capturesave.h"

#include <cstring>

#include "widgets/prompts.h"

namespace quorvel::app {

QString SaveCapture(const platform::TCaptureRecording& recording, const QString& path) {
  const int error = recording.Save(path.toLocal8Bit().toStdString());
  if (error == 0) return {};
  return QStringLiteral("Cannot write the capture %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error)));
}

bool AskAndSaveCapture(widgets::TPrompts& prompts, QWidget* parent, const platform::TCaptureRecording& recording) {
  const auto path = prompts.SaveFileName(parent, QStringLiteral("Save capture"), QString(),
                                         QStringLiteral("Captures for Wireshark (*.pcapng)"), QStringLiteral("pcapng"));
  if (!path) return false;
  const QString failed = SaveCapture(recording, *path);
  if (failed.isEmpty()) return true;
  widgets::ShowError(prompts, parent, failed);
  return false;
}

}  // namespace quorvel::app
