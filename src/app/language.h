// SPDX-License-Identifier: MIT
#pragma once
// The language of the window. The program carries its translations (":/i18n");
// the desktop's language preferences choose among them (LANGUAGE, then LC_ALL,
// LC_MESSAGES and LANG, as QLocale reads them). Only the window's own texts change:
// files, reports, logs and everything quorvel-cli prints stay as they are.
#include <QLocale>
#include <QString>
#include <cstdint>
#include <vector>

class QCoreApplication;

namespace quorvel::app {

// Installs on `application` the translations of the window and of Qt's own dialogs
// for the first of `locale`'s languages that the program speaks. English, or a
// language the program does not speak, installs nothing and returns false; the
// window then shows its texts as written. Calling it again first removes what an
// earlier call installed.
bool InstallWindowTranslations(QCoreApplication& application, const QLocale& locale = QLocale::system());

// The window's language as Preferences > Other > Language stores it (the settings'
// `Language`): 0 follows the desktop (the first run's value), 1 Spanish, 2 English.
struct TWindowLanguage {
  std::uint8_t code = 0;
  QString name;  // "System" in the window's language; a language in its own
};
// The choices in the order the list shows them: System, English, Español.
std::vector<TWindowLanguage> WindowLanguages();
// The locale the window speaks for a stored code: `system` for 0 and for a code it
// does not know, else the chosen language's.
QLocale WindowLocale(std::uint8_t code, const QLocale& system = QLocale::system());

}  // namespace quorvel::app
