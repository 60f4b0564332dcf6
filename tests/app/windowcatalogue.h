// SPDX-License-Identifier: MIT
#pragma once
// Every window and dialog of the program, each shown as a user meets it: the main
// window with the demo file open (its terminal window active), the same main window
// after a run of the shop plan against the emulator's shop printer (the plan window
// active), the monitor window, and each editor and dialog on the demo file. The
// keyboard, language and screen-reader tests walk the same list.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStringList>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/about.h"
#include "app/formmain.h"
#include "app/monitordialog.h"
#include "app/monitorwindow.h"
#include "app/planwindow.h"
#include "app/preferences.h"
#include "editors/amrcmdansfields.h"
#include "editors/amrfixanswer.h"
#include "editors/amrreturncodes.h"
#include "editors/editanswerrecord.h"
#include "editors/editcommandrecord.h"
#include "editors/editfixanswerrecord.h"
#include "editors/editrcrecord.h"
#include "editors/overnewdlg.h"
#include "editors/testfixanswer.h"
#include "emulator/emulator.h"
#include "emulator/shop.h"
#include "mainwindowfixture.h"
#include "model/fieldrecords.h"
#include "terminal/terminal.h"

namespace quorvel::app::testing {

class TWindowCatalogue {
 public:
  // `examples`: the folder of demo.qvl and shop.plan.yaml.
  explicit TWindowCatalogue(const QString& examples) : examples_(examples) {
    // Every window of the demo file reads the same copy, the main window's or not.
    QFile::copy(QDir(examples_).filePath(QStringLiteral("demo.qvl")), DemoPath());
    QFile::copy(QDir(examples_).filePath(QStringLiteral("shop.plan.yaml")),
                fixture_.Path(QStringLiteral("shop.plan.yaml")));
  }

  // The windows and dialogs, by the names Show takes.
  static QStringList Names() {
    return {"main window",       "terminal window",     "plan window",     "monitor window",
            "command fields",    "fixed answers",       "return codes",    "command field record",
            "answer field record", "fixed answer record", "return code record", "fixed answer tester",
            "overwrite or new",  "preferences",         "about",           "monitor setup"};
  }

  // Shows the window `name` and returns it (the top-level widget); the catalogue owns
  // it. The main window stays from one call to the next; any other window shown
  // before is closed. nullptr for a name it does not know or a window that did not
  // come up.
  QWidget* Show(const QString& name) {
    other_.reset();
    if (name == "main window" || name == "terminal window") return ShowMain(name == "terminal window");
    if (name == "plan window") return ShowPlan();
    const std::string demo = DemoPath().toStdString();
    if (name == "monitor window")
      return Keep(std::make_unique<TFormChildMonitorWindow>(
                      TMonitorRequest{QStringLiteral("/dev/ttyUSB0"), QDir::temp().filePath("quorvel-printer"),
                                      DemoPath()},
                      nullptr, 9600),
                  QSize(1000, 600));
    if (name == "command fields")
      return Keep(std::make_unique<editors::TFormEditCmdAns>(nullptr, demo, "SalesSell item", fixture_.prompts,
                                                             recordDialogs_));
    if (name == "fixed answers") return Keep(std::make_unique<editors::TFormEditFixAnswer>(demo, fixture_.prompts));
    if (name == "return codes") return Keep(std::make_unique<editors::TFormEditReturnCode>(demo, fixture_.prompts));
    if (name == "command field record") {
      model::TCommandField field;
      field.Caption = "Price";
      field.Hint = "Unit price";
      return Keep(std::make_unique<editors::TFormEditCommandRecord>(nullptr, 2, field, std::vector<std::string>{},
                                                                    std::vector<std::string>{"A note"}));
    }
    if (name == "answer field record")
      return Keep(std::make_unique<editors::TFormEditAnswerRecord>(nullptr, 1, model::TAnswerField{"Total", 2, 2}));
    if (name == "fixed answer record")
      return Keep(std::make_unique<editors::TFormEditFixAnswerRecord>("1", "0001", "0001", "Paper low", model::clRed));
    if (name == "return code record")
      return Keep(std::make_unique<editors::TFormRcRecord>("0001", "Command unknown"));
    if (name == "fixed answer tester") return Keep(std::make_unique<editors::TFormTestFixedAnswer>());
    if (name == "overwrite or new") return Keep(std::make_unique<editors::TFormOverwriteNewCommand>(nullptr));
    if (name == "preferences") return Keep(std::make_unique<TFormPreferences>(settings_));
    if (name == "about") return Keep(std::make_unique<TFormAbout>());
    if (name == "monitor setup")
      return Keep(std::make_unique<TFormMonitorDialog>(TMonitorRequest{{}, QStringLiteral("/tmp/quorvel-printer"), {}},
                                                       QStringList{"/dev/ttyS0", "/dev/ttyUSB0"}));
    return nullptr;
  }

  // The main window, once shown.
  TFormMain* Main() const { return main_.get(); }

 private:
  QString DemoPath() const { return fixture_.Path(QStringLiteral("demo.qvl")); }

  // The main window with the demo open against the shop printer, at a fixed size.
  TFormMain* StartMain() {
    if (main_) return main_.get();
    printer_ = std::make_unique<emulator::TEmulator>(emulator::TLine::Host,
                                                     fixture_.Path(QStringLiteral("host")).toStdString());
    printer_->SetHostProtocol(emulator::THostProtocol::Extended);
    printer_->SetHostAnswerer([shop = std::make_shared<emulator::TShopPrinter>()](
                                  const std::vector<std::string>& fields, const emulator::THostReply& chosen) {
      return shop->Answer(fields, chosen);
    });
    fixture_.MapPort(1, printer_->DevicePath());
    fixture_.SetSetting("File", DemoPath());
    main_ = fixture_.Start();
    main_->resize(1280, 800);
    main_->show();
    if (!QTest::qWaitFor([this] { return main_->TerminalFileOpen(); })) return nullptr;
    return main_.get();
  }

  QWidget* ShowMain(bool terminalActive) {
    TFormMain* window = StartMain();
    if (window == nullptr) return nullptr;
    for (QMdiSubWindow* sub : window->MdiArea()->subWindowList()) {
      if (terminalActive && sub->widget() == window->TerminalWindow()) {
        sub->showMaximized();
        window->MdiArea()->setActiveSubWindow(sub);
      }
    }
    if (terminalActive) SelectCommand(*window->TerminalWindow(), "Sales", "Sell item");
    else window->MdiArea()->setActiveSubWindow(nullptr);
    QApplication::processEvents();
    return window;
  }

  // The shop plan run to its end; its window active.
  QWidget* ShowPlan() {
    TFormMain* window = StartMain();
    if (window == nullptr) return nullptr;
    if (window->Plans().PlanWindow() == nullptr) {
      fixture_.prompts.fileAnswers.push_back(fixture_.Path(QStringLiteral("shop.plan.yaml")));
      Action(*window, "ActionPlanRun")->trigger();
      if (window->Plans().PlanWindow() == nullptr) return nullptr;
      if (!QTest::qWaitFor([window] { return !window->Plans().PlanWindow()->Running(); }, 60000)) return nullptr;
    }
    for (QMdiSubWindow* sub : window->MdiArea()->subWindowList())
      if (sub->widget() == window->Plans().PlanWindow()) window->MdiArea()->setActiveSubWindow(sub);
    window->Plans().PlanWindow()->SelectStep(0);
    QApplication::processEvents();
    return window;
  }

  // The form of GROUP/COMMAND shown, as after a click on its node.
  static void SelectCommand(terminal::TFormChildTerminalWindow& terminal, const QString& group,
                            const QString& command) {
    QTreeWidgetItem* root = terminal.TreeViewCommand()->topLevelItem(0);
    for (int g = 0; root != nullptr && g < root->childCount(); ++g) {
      if (root->child(g)->text(0) != group) continue;
      for (int c = 0; c < root->child(g)->childCount(); ++c) {
        if (root->child(g)->child(c)->text(0) != command) continue;
        terminal.TreeViewCommand()->setCurrentItem(root->child(g)->child(c));
        terminal.TreeViewCommandChange(root->child(g)->child(c));
      }
    }
  }

  QWidget* Keep(std::unique_ptr<QWidget> window, QSize size = {}) {
    other_ = std::move(window);
    if (size.isValid()) other_->resize(size);
    other_->show();
    QApplication::processEvents();
    return other_.get();
  }

  QString examples_;
  TMainWindowFixture fixture_;
  std::unique_ptr<emulator::TEmulator> printer_;
  std::unique_ptr<TFormMain> main_;
  std::unique_ptr<QWidget> other_;
  editors::TDialogRecordDialogs recordDialogs_;
  model::TSettingsRecord settings_;
};

}  // namespace quorvel::app::testing
