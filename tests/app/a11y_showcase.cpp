// SPDX-License-Identifier: MIT
// Shows the program's windows and dialogs one after the other, for a screen reader's
// walk from outside: prints "shown NAME" once a window is up, shows the next one
// when a line arrives on standard input, and prints "done" after the last. Before
// "shown", lines "expect<TAB>KIND<TAB>..." say what the walker must find there (in
// the window's language):
//   expect  named    ROLE  NAME   an element of that role (AT-SPI's role name) and name
//   expect  edit     NAME         a named single- or multi-line text that can be edited
//   expect  focused  NAME         the element with the focus has that name
//   expect  text     NAME  LINE   a read-only text of that name whose last line is LINE
//   expect  menu     NAME         a menu of that name, whose first item that can be
//                                 chosen is described by NAME as well
// After the windows of the catalogue come two states of the terminal window: the
// answer page after Send, and the command tree's context menu.
//   a11y_showcase EXAMPLES_FOLDER
#include <QAbstractItemView>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSocketNotifier>
#include <QTabWidget>
#include <QTreeWidget>

#include <cstdio>
#include <unistd.h>

#include "app/language.h"
#include "widgets/accessiblenames.h"
#include "widgets/accesskeys.h"
#include "widgets/fieldtypecombobox.h"
#include "windowcatalogue.h"

namespace {

using quorvel::app::TFormMain;

void Expect(const QStringList& fields) {
  std::printf("expect\t%s\n", qPrintable(fields.join(QLatin1Char('\t'))));
}

// The terminal window's page tabs, named after the page shown.
void ExpectPageTabs(const quorvel::terminal::TFormChildTerminalWindow& terminal) {
  const auto* pages = terminal.findChild<QTabWidget*>(QStringLiteral("PageControl"));
  Expect({"named", "page tab list", quorvel::widgets::WithoutAccessKey(pages->tabText(pages->currentIndex()))});
}

// The terminal window with the form of Sales/Sell item: its tree named, its first
// simple field an edit line.
void ExpectTerminal(TFormMain& main) {
  const quorvel::terminal::TFormChildTerminalWindow& terminal = *main.TerminalWindow();
  Expect({"named", "tree", terminal.TreeViewCommand()->accessibleName()});
  ExpectPageTabs(terminal);
  for (const auto* field : terminal.findChildren<quorvel::widgets::TFieldTypeComboBox*>()) {
    if (field->Style() != quorvel::widgets::TFieldTypeComboBox::TStyle::Simple) continue;
    Expect({"edit", quorvel::widgets::ComboBoxName(*field)});
    break;
  }
}

// Sell item sent: the answer page shown and focused, and the log's text ends with
// the answer's frame.
QWidget* ShowAnswer(quorvel::app::testing::TWindowCatalogue& catalogue) {
  QWidget* window = catalogue.Show(QStringLiteral("terminal window"));
  TFormMain* main = catalogue.Main();
  if (window == nullptr || main == nullptr) return nullptr;
  quorvel::terminal::TFormChildTerminalWindow& terminal = *main->TerminalWindow();
  const auto* pages = terminal.findChild<QTabWidget*>(QStringLiteral("PageControl"));
  const std::uint64_t before = main->LogWindow()->RichEditLog()->Entries().Count();
  terminal.ButtonSend()->click();
  // The command and its answer in the log, the answer on its page.
  if (!QTest::qWaitFor([&] {
        return pages->currentWidget() == &terminal.AnswerPage() &&
               main->LogWindow()->RichEditLog()->Entries().Count() >= before + 2;
      }, 30000))
    return nullptr;
  main->LogWindow()->FlushView();
  const auto& entries = main->LogWindow()->RichEditLog()->Entries();
  Expect({"text", main->LogWindow()->RichEditLog()->accessibleName(),
          QString::fromLatin1(QByteArray::fromStdString(entries.Text(entries.Count() - 1)))});
  const auto* answer = terminal.AnswerPage().findChild<QScrollArea*>(QStringLiteral("ScrollBoxAnswer"));
  Expect({"focused", answer->accessibleName()});
  ExpectPageTabs(terminal);
  return window;
}

// The command tree's context menu on Sales/Sell item, as the keyboard opens it (Shift+F10,
// then Down to its first item). A popup menu is no child of the application's windows:
// a screen reader meets it, as the walk does, through the focus moving into it.
QWidget* ShowTreeMenu(quorvel::app::testing::TWindowCatalogue& catalogue) {
  QWidget* window = catalogue.Show(QStringLiteral("terminal window"));
  if (window == nullptr) return nullptr;
  quorvel::terminal::TCommandTree& tree = *catalogue.Main()->TerminalWindow()->TreeViewCommand();
  QTreeWidgetItem* node = tree.currentItem();
  if (node == nullptr) return nullptr;
  tree.setCurrentItem(node);
  node->setSelected(true);
  window->activateWindow();
  if (!QTest::qWaitForWindowActive(window)) return nullptr;
  tree.setFocus();
  QTest::keyClick(&tree, Qt::Key_F10, Qt::ShiftModifier);
  QMenu* menu = tree.TerminalWindowPopupMenu();
  if (!QTest::qWaitFor([&] { return menu->isVisible(); })) return nullptr;
  QTest::keyClick(menu, Qt::Key_Down);
  if (!QTest::qWaitFor([&] { return menu->activeAction() != nullptr; })) return nullptr;
  // The heading the menu shows (its "&" doubled), as the menu's name must say it.
  Expect({"menu", tree.MenuItem(QStringLiteral("MenuItemSelectedNode"))->text().replace(QStringLiteral("&&"),
                                                                                       QStringLiteral("&"))});
  return window;
}

}  // namespace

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
  QStringList names = quorvel::app::testing::TWindowCatalogue::Names();
  names << QStringLiteral("answer page after Send") << QStringLiteral("command tree menu");
  qsizetype next = 0;
  const auto showNext = [&] {
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    if (next == names.size()) {
      std::printf("done\n");
      std::fflush(stdout);
      QApplication::quit();
      return;
    }
    const QString name = names[next++];
    QWidget* window = nullptr;
    if (name == QStringLiteral("answer page after Send")) {
      window = ShowAnswer(catalogue);
    } else if (name == QStringLiteral("command tree menu")) {
      window = ShowTreeMenu(catalogue);
    } else {
      window = catalogue.Show(name);
      if (window != nullptr && name == QStringLiteral("terminal window")) ExpectTerminal(*catalogue.Main());
    }
    if (window != nullptr && QApplication::activePopupWidget() == nullptr) window->activateWindow();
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
