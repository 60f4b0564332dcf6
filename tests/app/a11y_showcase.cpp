// SPDX-License-Identifier: MIT
// Shows the program's windows and dialogs one after the other, for a screen reader's
// walk from outside: prints "shown NAME" once a window is up, shows the next one
// when a line arrives on standard input, and prints "done" after the last.
//   a11y_showcase EXAMPLES_FOLDER
#include <QApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

#include "app/language.h"
#include "widgets/accessiblenames.h"
#include "windowcatalogue.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: a11y_showcase EXAMPLES_FOLDER\n");
    return 2;
  }
  QApplication::setApplicationName(QStringLiteral("Quorvel"));
  quorvel::app::InstallWindowTranslations(application);
  quorvel::widgets::InstallAccessibleNames(application);
  quorvel::app::testing::TWindowCatalogue catalogue(QString::fromLocal8Bit(argv[1]));
  const QStringList names = quorvel::app::testing::TWindowCatalogue::Names();
  qsizetype next = 0;
  const auto showNext = [&] {
    if (next == names.size()) {
      std::printf("done\n");
      std::fflush(stdout);
      QApplication::quit();
      return;
    }
    const QString name = names[next++];
    QWidget* window = catalogue.Show(name);
    if (window != nullptr) window->activateWindow();
    std::printf("%s %s\n", window != nullptr ? "shown" : "missing", qPrintable(name));
    std::fflush(stdout);
  };
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char line[256];
    if (::read(STDIN_FILENO, line, sizeof line) <= 0) {
      QApplication::quit();  // the walker is gone
      return;
    }
    showNext();
  });
  showNext();
  return application.exec();
}
