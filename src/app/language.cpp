// SPDX-License-Identifier: MIT
#include "app/language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace quorvel::app {

namespace {

// The translators installed last; they live as long as the program.
struct TInstalled {
  std::unique_ptr<QTranslator> window;
  std::unique_ptr<QTranslator> qt;
};

TInstalled& Installed() {
  static TInstalled installed;
  return installed;
}

}  // namespace

bool InstallWindowTranslations(QCoreApplication& application, const QLocale& locale) {
  TInstalled& installed = Installed();
  for (std::unique_ptr<QTranslator>* translator : {&installed.window, &installed.qt}) {
    if (*translator) QCoreApplication::removeTranslator(translator->get());
    translator->reset();
  }
  auto window = std::make_unique<QTranslator>();
  // Walks the locale's languages in the user's order ("es_AR", "es", ...).
  if (!window->load(locale, QStringLiteral("quorvel"), QStringLiteral("_"), QStringLiteral(":/i18n"))) return false;
  application.installTranslator(window.get());
  installed.window = std::move(window);
  // Qt's own buttons and file dialogs in the same language, where Debian ships them
  // (qt6-translations-l10n); without them those few texts stay English.
  auto qt = std::make_unique<QTranslator>();
  if (qt->load(QLocale(installed.window->language()), QStringLiteral("qtbase"), QStringLiteral("_"),
               QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    application.installTranslator(qt.get());
    installed.qt = std::move(qt);
  }
  return true;
}

std::vector<TWindowLanguage> WindowLanguages() {
  return {{0, QCoreApplication::translate("Language", "System")},
          {2, QStringLiteral("English")},
          {1, QStringLiteral("Español")}};
}

QLocale WindowLocale(std::uint8_t code, const QLocale& system) {
  switch (code) {
    case 1: return QLocale(QLocale::Spanish);
    case 2: return QLocale(QLocale::English);
    default: return system;
  }
}

}  // namespace quorvel::app
