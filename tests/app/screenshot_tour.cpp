// SPDX-License-Identifier: MIT
// The windows a user meets, one after the other on a real X server with its window
// manager, for scripts/screenshots.sh to photograph: real message boxes, prompts and
// file dialogs (not scripted ones), a shop printer emulator on the host port. Each
// "shot NAME" line on the standard output waits for a line on the standard input
// before the tour goes on; "done" ends it.
//   screenshot_tour EXAMPLES_FOLDER
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QProgressBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSocketNotifier>
#include <QSvgWidget>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>

#include "app/comparewindow.h"
#include "app/language.h"
#include "app/logwindow.h"
#include "platform/helddevice.h"
#include "widgets/accessiblenames.h"
#include "windowcatalogue.h"

using quorvel::app::TFormMain;
using quorvel::app::testing::TMainWindowFixture;

namespace {

// Says NAME is on screen and waits for the photographer.
void Shot(const QString& name) {
  QApplication::processEvents();
  std::printf("shot %s\n", qPrintable(name));
  std::fflush(stdout);
  QEventLoop wait;
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &wait, [&] {
    char line[64];
    if (::read(STDIN_FILENO, line, sizeof line) <= 0) std::exit(0);  // the photographer is gone
    wait.quit();
  });
  wait.exec();
}

// Once a modal window (a box, a prompt, a file dialog) other than `other` is up, `then`
// gets it. A watch still waiting when the next is set ends: one at a time.
void WhenModal(std::function<void(QWidget*)> then, QWidget* other = nullptr) {
  static QPointer<QTimer> waiting;
  if (waiting) waiting->deleteLater();
  auto* look = new QTimer;
  waiting = look;
  look->setInterval(50);
  QObject::connect(look, &QTimer::timeout, look, [look, then = std::move(then), other] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == other || !modal->isVisible()) return;
    look->stop();
    look->deleteLater();
    (void)QTest::qWaitForWindowExposed(modal);
    then(modal);
  });
  look->start();
}

// A file dialog answered with `path` as a user answers it: the filter of its ending, the
// name typed in the dialog's name field, then Save or Open. A dialog that does not take
// it is cancelled, said on the standard error, so that the tour goes on.
void Choose(QWidget* modal, const QString& path) {
  auto* dialog = qobject_cast<QFileDialog*>(modal);
  if (dialog == nullptr) return;
  const QFileInfo file(path);
  for (const QString& filter : dialog->nameFilters())
    if (filter.contains(QStringLiteral("*.") + file.suffix())) dialog->selectNameFilter(filter);
  dialog->setDirectory(file.absolutePath());
  if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
    name->setText(file.fileName());
  else
    dialog->selectFile(path);
  static_cast<QDialog*>(dialog)->accept();
  if (dialog->isVisible()) {
    std::fprintf(stderr, "screenshot_tour: the file dialog '%s' did not take %s\n", qPrintable(dialog->windowTitle()),
                 qPrintable(path));
    dialog->reject();
  }
}

void Accept(QWidget* modal) {
  if (auto* box = qobject_cast<QMessageBox*>(modal)) {
    box->button(box->defaultButton() != nullptr ? box->standardButton(box->defaultButton()) : QMessageBox::Ok)->click();
    return;
  }
  if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->accept();  // QFileDialog's own too
}

void Yes(QWidget* modal) {
  if (auto* box = qobject_cast<QMessageBox*>(modal); box != nullptr && box->button(QMessageBox::Yes) != nullptr)
    box->button(QMessageBox::Yes)->click();
  else
    Accept(modal);
}

std::unique_ptr<TFormMain> StartWindow(TMainWindowFixture& fixture) {
  quorvel::app::TFormMainOptions options;
  options.settingsFile = fixture.SettingsPath();
  options.programFolder = fixture.ProgramFolder();
  options.registerFileType = false;
  auto window = std::make_unique<TFormMain>(options);
  window->resize(1280, 800);
  return window;
}

void Activate(TFormMain& window, QWidget* child) {
  for (QMdiSubWindow* sub : window.MdiArea()->subWindowList()) {
    if (sub->widget() != child) continue;
    sub->showMaximized();
    window.MdiArea()->setActiveSubWindow(sub);
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: screenshot_tour EXAMPLES_FOLDER\n");
    return 2;
  }
  QApplication::setApplicationName(QStringLiteral("Quorvel"));
  quorvel::app::InstallWindowTranslations(application);
  quorvel::widgets::InstallAccessibleNames(application);
  const QDir examples(QString::fromLocal8Bit(argv[1]));
  TMainWindowFixture fixture;
  const QString demo = fixture.Path(QStringLiteral("demo.qvl"));
  const QString planFile = fixture.Path(QStringLiteral("shop.plan.yaml"));
  QFile::copy(examples.filePath(QStringLiteral("demo.qvl")), demo);
  QFile::copy(examples.filePath(QStringLiteral("shop.plan.yaml")), planFile);
  fixture.SetSetting("File", demo);

  // Start-up with the host port held by another program: the box in front, the file loaded.
  quorvel::emulator::TEmulator printer(quorvel::emulator::TLine::Host, fixture.Path(QStringLiteral("host")).toStdString());
  printer.SetHostProtocol(quorvel::emulator::THostProtocol::Extended);
  printer.SetHostAnswerer([shop = std::make_shared<quorvel::emulator::TShopPrinter>()](
                              const std::vector<std::string>& fields, const quorvel::emulator::THostReply& chosen) {
    return shop->Answer(fields, chosen);
  });
  fixture.MapPort(1, printer.DevicePath());
  {
    auto held = std::make_unique<quorvel::testing::THeldDevice>(printer.DevicePath());
    auto window = StartWindow(fixture);
    WhenModal([&](QWidget* box) {
      Shot(QStringLiteral("startup-port-error"));
      Accept(box);
    });
    window->show();
    (void)QTest::qWaitFor([&] { return window->TerminalFileOpen() && QApplication::activeModalWidget() == nullptr; }, 30000);
    Activate(*window, window->TerminalWindow());
    Shot(QStringLiteral("startup-port-status"));
  }

  auto window = StartWindow(fixture);
  window->show();
  (void)QTest::qWaitFor([&] { return window->TerminalFileOpen(); }, 30000);
  quorvel::terminal::TFormChildTerminalWindow& terminal = *window->TerminalWindow();
  Activate(*window, &terminal);
  // The shop plan run: the State column and the summary; the pictures in a narrow pane.
  window->Plans().RunPlanFile(planFile);
  (void)QTest::qWaitFor([&] { return window->Plans().PlanWindow() != nullptr && !window->Plans().Running(); }, 60000);
  quorvel::app::TFormChildPlanWindow* plan = window->Plans().PlanWindow();
  Activate(*window, plan);
  Shot(QStringLiteral("plan-window"));
  if (auto* pages = plan->findChild<QTabWidget*>()) {
    for (int i = 0; i < pages->count(); ++i)
      if (pages->widget(i)->findChild<QSvgWidget*>() != nullptr) pages->setCurrentIndex(i);
  }
  for (QMdiSubWindow* sub : window->MdiArea()->subWindowList()) {
    if (sub->widget() != plan) continue;
    sub->showNormal();
    sub->setGeometry(0, 0, 520, 640);
  }
  QTest::qWait(800);
  Shot(QStringLiteral("plan-pictures-narrow"));
  Activate(*window, plan);

  // The comparison with the run's own saved report, centred over the window.
  const QString report = fixture.Path(QStringLiteral("shop.json"));
  WhenModal([&](QWidget* dialog) { Choose(dialog, report); });
  plan->SaveReport();
  WhenModal([&](QWidget* dialog) { Choose(dialog, report); });
  plan->CompareWithReport();
  if (plan->ComparisonWindow() != nullptr) {
    (void)QTest::qWaitForWindowExposed(plan->ComparisonWindow());
    Shot(QStringLiteral("comparison"));
    // The Window menu names it beside the sub-windows.
    if (auto* menu = window->findChild<QMenu*>(QStringLiteral("MenuWindow"))) {
      window->activateWindow();
      menu->popup(window->mapToGlobal(QPoint(260, 60)));
      (void)QTest::qWaitForWindowExposed(menu);
      Shot(QStringLiteral("comparison-window-menu"));
      menu->close();
    }
    if (plan->ComparisonWindow() != nullptr) plan->ComparisonWindow()->close();
  }

  // The shop plan again, stopped after its second step: the State column and the summary.
  if (window->Plans().RunPlanFile(planFile)) {
    quorvel::app::TFormChildPlanWindow* stopped = window->Plans().PlanWindow();
    (void)QTest::qWaitFor([&] { return stopped->findChild<QProgressBar*>()->value() >= 2; }, 30000);
    stopped->Stop();
    (void)QTest::qWaitFor([&] { return !window->Plans().Running(); }, 30000);
    Activate(*window, stopped);
    Shot(QStringLiteral("plan-interrupted"));
    Activate(*window, &terminal);
  }

  Activate(*window, &terminal);
  // Sales/Open receipt sent: the answer page with the return code beside its description.
  QTreeWidgetItem* root = terminal.TreeViewCommand()->topLevelItem(0);
  const auto select = [&](const QString& group, const QString& command) {
    for (int g = 0; g < root->childCount(); ++g)
      for (int c = 0; root->child(g)->text(0) == group && c < root->child(g)->childCount(); ++c)
        if (root->child(g)->child(c)->text(0) == command) {
          terminal.TreeViewCommand()->setCurrentItem(root->child(g)->child(c));
          terminal.TreeViewCommandChange(root->child(g)->child(c));
        }
  };
  select(QStringLiteral("Sales"), QStringLiteral("Open receipt"));
  terminal.ButtonSendClick();
  (void)QTest::qWaitFor([&] { return window->Host().State() == quorvel::host::EFP_S_Idle && window->Host().LastError() == 0; },
                  10000);
  QTest::qWait(500);
  Shot(QStringLiteral("answer-page"));

  // Repeat: the prompt, then what it says to a count it does not take.
  select(QStringLiteral("Sales"), QStringLiteral("Sell item"));
  WhenModal([&](QWidget* prompt) {
    Shot(QStringLiteral("repeat-prompt"));
    if (auto* input = qobject_cast<QInputDialog*>(prompt)) input->setTextValue(QStringLiteral("abc"));
    WhenModal([&](QWidget* refusal) {
      Shot(QStringLiteral("repeat-refused"));
      Accept(refusal);
      WhenModal([](QWidget* again) { qobject_cast<QDialog*>(again)->reject(); });
    }, prompt);
    Accept(prompt);
  });
  terminal.ButtonRepeatClick();
  QTest::qWait(300);

  // Save capture: the proposed name, the confirmation, then the question before overwriting.
  quorvel::app::TFormChildLogWindow* log = window->LogWindow();
  QString capture;
  WhenModal([&](QWidget* dialog) {
    Shot(QStringLiteral("save-capture-name"));
    auto* files = qobject_cast<QFileDialog*>(dialog);
    capture = files != nullptr && !files->selectedFiles().isEmpty() ? files->selectedFiles().front() : QString();
    Accept(dialog);
  });
  log->MenuItemSaveCaptureClick();
  QTest::qWait(300);
  Shot(QStringLiteral("save-capture-confirmed"));
  WhenModal([&](QWidget* dialog) {
    WhenModal([&](QWidget* question) {
      Shot(QStringLiteral("save-capture-overwrite"));
      Yes(question);
    }, dialog);
    Choose(dialog, capture);
  });
  log->MenuItemSaveCaptureClick();

  // Removing a command: the warning's title, then Cancel.
  if (auto* remove = terminal.TreeViewCommand()->findChild<QAction*>(QStringLiteral("MenuItemCommandRemove"))) {
    WhenModal([&](QWidget* box) {
      Shot(QStringLiteral("warning-title"));
      if (auto* question = qobject_cast<QMessageBox*>(box); question != nullptr && question->button(QMessageBox::Cancel))
        question->button(QMessageBox::Cancel)->click();
      else if (auto* dialog = qobject_cast<QDialog*>(box))
        dialog->reject();
    });
    remove->trigger();
  }

  // The fields grid and a field's dialog of Sales/Sell item.
  quorvel::app::testing::TWindowCatalogue catalogue(examples.path());
  for (const char* name : {"command fields", "command field record", "answer field record"}) {
    if (QWidget* shown = catalogue.Show(QString::fromLatin1(name))) {
      (void)QTest::qWaitForWindowExposed(shown);
      Shot(QString::fromLatin1(name).replace(u' ', u'-'));
    }
  }
  std::printf("done\n");
  std::fflush(stdout);
  return 0;
}
