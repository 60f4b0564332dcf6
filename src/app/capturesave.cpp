// SPDX-License-Identifier: MIT
#include "app/capturesave.h"

#include <QCoreApplication>

#include <cstring>

#include "widgets/prompts.h"

namespace quorvel::app {

namespace {

QString Translated(const char* text) { return QCoreApplication::translate("CaptureSave", text); }

}  // namespace

QString SaveCapture(const platform::TCaptureRecording& recording, const QString& path) {
  const int error = recording.Save(path.toLocal8Bit().toStdString());
  if (error == 0) return {};
  return Translated(QT_TRANSLATE_NOOP("CaptureSave", "Cannot write the capture %1: %2"))
      .arg(path, QString::fromLocal8Bit(std::strerror(error)));
}

bool AskAndSaveCapture(widgets::TPrompts& prompts, QWidget* parent, const platform::TCaptureRecording& recording) {
  const QString title = Translated(QT_TRANSLATE_NOOP("CaptureSave", "Save capture"));
  const QString filter = Translated(QT_TRANSLATE_NOOP("CaptureSave", "Captures for Wireshark (*.pcapng)"));
  const auto path = prompts.SaveFileName(parent, title, QString(), filter, QStringLiteral("pcapng"));
  if (!path) return false;
  const QString failed = SaveCapture(recording, *path);
  if (failed.isEmpty()) return true;
  widgets::ShowError(prompts, parent, failed);
  return false;
}

}  // namespace quorvel::app
