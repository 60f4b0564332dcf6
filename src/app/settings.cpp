// SPDX-License-Identifier: MIT
#include "app/settings.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "model/settingsstore.h"

namespace quorvel::app {

// When the executable path yields no base name, the program falls back to "quorvel", so the
// settings and registration paths that use this name are never left empty.
QString ProgramBaseName() {
  QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
  return name.isEmpty() ? QStringLiteral("quorvel") : name;
}

// The program name crosses into the core as bytes. The core builds the per-user path, and that
// path is decoded back with the file system's encoding.
TSettingsStore::TSettingsStore(const QString& programName)
    : filePath_(PathText(model::UserSettingsPath(PathBytes(programName)))) {}

TSettingsStore::TSettingsStore(const QString& filePath, TPathTag) : filePath_(filePath) {}

TSettingsStore TSettingsStore::AtPath(const QString& filePath) { return TSettingsStore(filePath, TPathTag{}); }

// Each call builds a fresh core store on the saved path, so no state is kept between Load and
// Save.
void TSettingsStore::Load(model::TSettingsRecord& record) const {
  model::TUserSettingsStore(PathBytes(filePath_)).Load(record);
}

bool TSettingsStore::Save(const model::TSettingsRecord& record) const {
  return model::TUserSettingsStore(PathBytes(filePath_)).Save(record);
}

}  // namespace quorvel::app
