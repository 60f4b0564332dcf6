// SPDX-License-Identifier: MIT
#include "app/capturesave.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstring>

#include "platform/outputfile.h"
#include "widgets/prompts.h"

namespace quorvel::app {

namespace {

// Uses the same context as the QT_TRANSLATE_NOOP marks below, so their translations are found.
QString Translated(const char* text) { return QCoreApplication::translate("CaptureSave", text); }

}  // namespace

QString ProposedCaptureName(const QString& terminalFile, const QDateTime& when) {
  // The time runs together without colons, so the stamp can sit in a file name.
  const QString stamp = when.toString(QStringLiteral("yyyy-MM-dd HHmmss"));
  if (terminalFile.isEmpty()) return QDir::current().filePath(QStringLiteral("capture %1.pcapng").arg(stamp));
  const QFileInfo terminal(terminalFile);
  // completeBaseName drops only the last suffix: "a.b.qvl" gives "a.b".
  return terminal.absoluteDir().filePath(QStringLiteral("%1 %2.pcapng").arg(terminal.completeBaseName(), stamp));
}

QString SaveCapture(const platform::TCaptureRecording& recording, const QString& path) {
  // Save returns 0 on success. Any other code becomes text through OutputFailureText, read in the
  // local 8-bit encoding.
  const int error = recording.Save(QFile::encodeName(path).toStdString());
  if (error == 0) return {};
  return Translated(QT_TRANSLATE_NOOP("CaptureSave", "Cannot write the capture %1: %2"))
      .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(platform::OutputFailureText(error)));
}

QString AskAndSaveCapture(widgets::TPrompts& prompts, QWidget* parent, const platform::TCaptureRecording& recording,
                          const QString& terminalFile) {
  const widgets::TSaveQuestion question{
      Translated(QT_TRANSLATE_NOOP("CaptureSave", "Save capture")),
      ProposedCaptureName(terminalFile, QDateTime::currentDateTime()),
      Translated(QT_TRANSLATE_NOOP("CaptureSave", "Captures for Wireshark (*.pcapng)")),
      QStringLiteral(".pcapng"),
      {}};
  const std::optional<QString> path = widgets::AskFileToSave(prompts, parent, question);
  // Cancelling the question returns empty without saving.
  if (!path) return {};
  const QString failed = SaveCapture(recording, *path);
  if (failed.isEmpty())
    return Translated(QT_TRANSLATE_NOOP("CaptureSave", "Capture saved to %1")).arg(QDir::toNativeSeparators(*path));
  // A failure is shown in the error box, and the same empty result as for Cancel is returned.
  widgets::ShowError(prompts, parent, failed);
  return {};
}

}  // namespace quorvel::app
