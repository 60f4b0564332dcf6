// SPDX-License-Identifier: MIT
// The main window: start-up with its settings and ports, the status panels, the
// actions and hints, the fiscal-port button, Reset serial ports, the edit
// actions, the preferences' port reopening, event routing and shutdown.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusTipEvent>
#include <QTextEdit>
#include <QTreeWidget>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include "app/about.h"
#include "app/logwindow.h"
#include "app/preferences.h"
#include "dgi/fpauxcontrol.h"
#include "emulator/emulator.h"
#include "host/fiscalcontrol.h"
#include "mainwindowfixture.h"
#include "platform/helddevice.h"
#include "terminal/terminal.h"

using quorvel::app::TFormMain;
using quorvel::app::testing::Action;
using quorvel::app::testing::Child;
using quorvel::app::testing::TMainWindowFixture;
using quorvel::emulator::TEmulator;
using quorvel::emulator::TLine;

namespace {

// The box of a port that did not open: which port, its device and the reason on its
// second line (the fixture maps every port to a device that does not exist).
QString PortError(const char* which, const QString& port, const QString& device,
                  const QString& reason = QStringLiteral("No such file or directory")) {
  // Builds the exact two-line text of a failed-open box. The first line names the side, "Host" or
  // "Fiscal". The second line is "<port> (<device>): <reason>". For example, ("Host", "Com1", D)
  // gives "Error when trying to open the Host port\nCom1 (D): No such file or directory". The
  // reason defaults to the text shown for a device path that does not exist.
  return QStringLiteral("Error when trying to open the %1 port\n%2 (%3): %4").arg(QLatin1String(which), port, device, reason);
}
// Expected box for the host port ComN, whose device the fixture maps to "no-tty<N>" in its folder.
// N defaults to 1, the host port a start with HComm unset uses.
QString HostError(const TMainWindowFixture& fixture, int com = 1) {
  return PortError("Host", QStringLiteral("Com%1").arg(com), fixture.Path(QStringLiteral("no-tty%1").arg(com)));
}
// Expected box for the fiscal port, always Com2 on "no-tty2". That is the port a start with DComm
// unset tries, so DComm index 0 is Com2 and index 1 too in the tests that map Com2 explicitly.
QString DgiError(const TMainWindowFixture& fixture) {
  return PortError("Fiscal", QStringLiteral("Com2"), fixture.Path(QStringLiteral("no-tty2")));
}

// Returns the whole log file as Latin-1 text.
QString LogFile(const TFormMain& window) {
  // The log window may still hold lines in a buffer; flushing first makes the bytes read below
  // include everything logged so far.
  window.LogWindow()->FlushLogFile();
  return QString::fromLatin1(TMainWindowFixture::Bytes(window.LogWindow()->LogFileName()));
}

}  // namespace

// Each private slot is one Qt Test case, run in declaration order by QTEST_MAIN. A slot ending in
// "_data" supplies the rows of the slot with the same name without it.
class TestMainWindow : public QObject {
  Q_OBJECT

 private slots:
  // Builds the window by hand from an empty temporary folder, with scripted prompts and file-type
  // registration off. This shows what a first run writes before any settings exist.
  void firstStartWritesTheFirstRunValuesAndShowsTheDgiPortDisabled() {
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("quorvel.conf"));
    quorvel::widgets::TScriptedPrompts prompts;
    quorvel::app::TFormMainOptions options;
    options.prompts = &prompts;
    options.settingsFile = settings;
    options.programFolder = dir.path();
    options.registerFileType = false;
    {
      // The inner scope destroys the window before the checks after it, so those checks see what
      // it wrote on exit.
      TFormMain window(options);
      QCOMPARE(window.windowTitle(), QStringLiteral("Quorvel"));
      // A fresh QSettings on each read sees only what the window has already written to the INI
      // file. HTimeOut and DBaud come from the first-run values, with DBaud 3 being the 9600 code,
      // the same as HBaud 3 in the panel rows below.
      QCOMPARE(QSettings(settings, QSettings::IniFormat).value("HTimeOut").toInt(), 1000);
      QCOMPARE(QSettings(settings, QSettings::IniFormat).value("DBaud").toInt(), 3);
      QCOMPARE(window.StatusText(2), QStringLiteral("COM1 9600,N,8,1"));
      QCOMPARE(window.StatusText(3), QStringLiteral("Disabled"));
      // A checked fiscal button means the port is off; its tooltip therefore offers to enable it.
      QVERIFY(Child<QToolButton>(window, "ToolButtonFiscal")->isChecked());
      QCOMPARE(Child<QToolButton>(window, "ToolButtonFiscal")->toolTip(), QStringLiteral("Enable Fiscal port"));
      // The fiscal port is not wanted on a first run, so no fiscal-port box may appear.
      QVERIFY(prompts.MessageTexts().filter(QStringLiteral("Fiscal port")).isEmpty());
      QCOMPARE(window.Host().CommPort(), quorvel::host::Com1);
      QCOMPARE(window.Host().BaudRate(), quorvel::host::br9600);
    }
    // Exit with no terminal file ever opened: only the settings are written.
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.qvl")}), QStringList());
    // No terminal file was opened, so the remembered file stays empty and no .qvl file is created.
    QCOMPARE(QSettings(settings, QSettings::IniFormat).value("File").toString(), QString());
  }

  // HComm is a zero-based port index: 0 is COM1, 2 is COM3, 15 is COM16, and 16 is USB. HBaud is
  // an index into the baud list: 0 is 1200, 3 is 9600, 6 is 57600, 7 is 115200. USB shows no line
  // parameters. A baud code past the list, such as 9, leaves only the port name.
  void hostPortPanelText_data() {
    QTest::addColumn<int>("hcomm");
    QTest::addColumn<int>("hbaud");
    QTest::addColumn<QString>("text");
    QTest::newRow("COM1 9600") << 0 << 3 << "COM1 9600,N,8,1";
    QTest::newRow("COM16 115200") << 15 << 7 << "COM16 115200,N,8,1";
    QTest::newRow("COM3 1200") << 2 << 0 << "COM3 1200,N,8,1";
    QTest::newRow("USB has no baud text") << 16 << 5 << "USB";
    QTest::newRow("baud code out of range") << 4 << 9 << "COM5";
  }
  // Writes the row's settings before Start, because the window reads them while it is being built.
  void hostPortPanelText() {
    QFETCH(int, hcomm);
    QFETCH(int, hbaud);
    QFETCH(QString, text);
    TMainWindowFixture fixture;
    fixture.SetSetting("HComm", hcomm);
    fixture.SetSetting("HBaud", hbaud);
    // No port is mapped here, so the host port fails to open; the panel text comes from the
    // settings alone.
    auto window = fixture.Start();
    QCOMPARE(window->StatusText(2), text);
  }

  // Host port unmapped, fiscal port on a working emulator. Only the host box appears, with an
  // Error title and icon. Status panel 1 still reads Ready because the fiscal port opened.
  void failingHostPortThenOpeningDgiPortShowsReady() {
    TMainWindowFixture fixture;
    // The emulator creates a device at that path; MapPort(2, ...) makes Com2 resolve to it instead
    // of the missing default.
    TEmulator dgi(TLine::Dgi, fixture.Path(QStringLiteral("dgi")).toStdString());
    fixture.MapPort(2, dgi.DevicePath());
    fixture.SetSetting("DGIEnabled", 1);
    // DComm 1 selects Com2, the port mapped just above.
    fixture.SetSetting("DComm", 1);
    auto window = fixture.StartShown();
    QCOMPARE(fixture.prompts.MessageTexts(), QStringList{HostError(fixture)});
    QCOMPARE(fixture.prompts.shown.front().title, QStringLiteral("Error"));
    QCOMPARE(fixture.prompts.shown.front().icon, quorvel::widgets::TPromptIcon::Error);
    QVERIFY(!window->Settings().HostPortOpen);
    QVERIFY(window->Settings().DgiPortOpen);
    QCOMPARE(window->StatusText(1), QStringLiteral("Ready"));
    QCOMPARE(window->StatusText(3), QStringLiteral("COM2 9600,N,8,1"));
    // With the port open the fiscal button is released, and its tooltip offers to disable it.
    QVERIFY(!Child<QToolButton>(*window, "ToolButtonFiscal")->isChecked());
    QCOMPARE(Child<QToolButton>(*window, "ToolButtonFiscal")->toolTip(), QStringLiteral("Disable Fiscal port"));
  }

  // Both devices exist but another holder keeps them open. The boxes therefore carry the busy
  // reason instead of the missing-file one. Each side records its own in-use code: EFP_ for host,
  // FEFP_ for fiscal.
  void portHeldByAnotherProgramIsReportedWithTheReason() {
    TMainWindowFixture fixture;
    TEmulator host(TLine::Host, fixture.Path(QStringLiteral("host")).toStdString());
    TEmulator dgi(TLine::Dgi, fixture.Path(QStringLiteral("dgi")).toStdString());
    fixture.MapPort(1, host.DevicePath());
    fixture.MapPort(2, dgi.DevicePath());
    fixture.SetSetting("DGIEnabled", 1);
    fixture.SetSetting("DComm", 1);
    quorvel::testing::THeldDevice holdHost(host.DevicePath());
    quorvel::testing::THeldDevice holdDgi(dgi.DevicePath());
    // If the holder could not take the devices, the opens would succeed and the rest of the test
    // would check nothing.
    QVERIFY(holdHost.Held() && holdDgi.Held());
    auto window = fixture.StartShown();
    const QString busy = QStringLiteral("Device or resource busy: another program holds the port");
    // Host box first, then fiscal: the order in which the window opens the two ports.
    QCOMPARE(fixture.prompts.MessageTexts(),
             (QStringList{PortError("Host", QStringLiteral("Com1"), QString::fromStdString(host.DevicePath()), busy),
                          PortError("Fiscal", QStringLiteral("Com2"), QString::fromStdString(dgi.DevicePath()), busy)}));
    QCOMPARE(window->Host().LastError(), quorvel::host::EFP_E_ComInUse);
    QCOMPARE(window->Dgi().LastError(), quorvel::dgi::FEFP_E_ComInUse);
  }

  // A held host port at start-up with a large remembered file: the box opens once the
  // window is shown, parented to it and active, with every group of the file in the tree.
  void busyHostPortBoxComesInFrontOfTheLoadedWindow() {
    // Uses real message boxes instead of scripted prompts, so the test has to find and answer the
    // box from inside its own event loop.
    TMainWindowFixture fixture;
    TEmulator host(TLine::Host, fixture.Path(QStringLiteral("host")).toStdString());
    fixture.MapPort(1, host.DevicePath());
    quorvel::testing::THeldDevice holdHost(host.DevicePath());
    QVERIFY(holdHost.Held());
    // 160 groups make the remembered file slow enough to load that a box shown too early would
    // appear before the tree is filled.
    constexpr int kGroups = 160;
    // Builds the file text with CRLF line ends. It has a [General] section with Protocol=0 and a
    // [Groups] list G0..G159. Each group then gets a section with an empty C entry and a
    // "<group>C" section holding one command line and empty Answers.
    QByteArray bytes = "[General]\r\nProtocol=0\r\n[Groups]\r\n";
    for (int g = 0; g < kGroups; ++g) bytes += "G" + QByteArray::number(g) + "=\r\n";
    for (int g = 0; g < kGroups; ++g) {
      const QByteArray group = "G" + QByteArray::number(g);
      bytes += "[" + group + "]\r\nC=\r\n[" + group + "C]\r\nCommands=0,\"&Code\",\"Code\",0,\"A\",0,0,0,0,0,0,0\r\n"
               "Answers=\r\n";
    }
    const QString path = fixture.Path(QStringLiteral("large.qvl"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    // Remembering the file makes start-up open it without any argument.
    fixture.SetSetting("File", path);

    quorvel::widgets::TDialogPrompts boxes;
    quorvel::app::TFormMainOptions options;
    options.prompts = &boxes;
    options.settingsFile = fixture.SettingsPath();
    options.programFolder = fixture.ProgramFolder();
    options.registerFileType = false;
    // Building the window already tries the ports, but the box must wait until the window is
    // visible.
    TFormMain window(options);
    QVERIFY(!window.Settings().HostPortOpen);
    // No modal widget yet proves the failed-open box was deferred rather than shown during
    // construction.
    QVERIFY(QApplication::activeModalWidget() == nullptr);  // not before the window is up

    // Looked at from inside the box's own loop, then answered.
    struct TSeen {
      // Filled in by the timer while the box's own modal loop runs; groups stays -1 if no terminal
      // window existed then.
      bool done = false;
      QWidget* parent = nullptr;
      bool parentShown = false;
      bool active = false;
      QString text;
      int groups = -1;
    } seen;
    // Polls every 10 ms. The box's modal loop still dispatches timer events, so the lambda runs
    // while the box is up.
    QTimer look;
    look.setInterval(10);
    // The lambda is bound to the timer's lifetime and captures by reference; seen, window and look
    // all outlive the wait below.
    connect(&look, &QTimer::timeout, &look, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // Does nothing until a message box is modal, and nothing after the first one has been
      // recorded.
      if (box == nullptr || seen.done) return;
      // If the box does not become active within 5 s, this tick gives up and a later tick tries
      // again.
      if (!QTest::qWaitForWindowActive(box, 5000)) return;
      // Records the parent, whether that parent was visible, whether the box was active, and its
      // text, all before answering.
      seen = {true, box->parentWidget(), box->parentWidget() != nullptr && box->parentWidget()->isVisible(),
              box->isActiveWindow(), box->text(), -1};
      // The first top-level item's child count is the number of groups loaded. Equal to kGroups,
      // it proves the whole file was in the tree before the box appeared.
      if (window.TerminalWindow() != nullptr)
        seen.groups = window.TerminalWindow()->TreeViewCommand()->topLevelItem(0)->childCount();
      // Accepting ends the box's loop, so window.show() can return and the wait below can finish.
      box->accept();
    });
    look.start();
    window.show();
    // Allows 20 s, because loading 160 groups and showing the window can be slow.
    QVERIFY(QTest::qWaitFor([&] { return seen.done; }, 20000));
    QCOMPARE(seen.parent, &window);
    QVERIFY(seen.parentShown);
    QVERIFY(seen.active);
    // Only the prefix is compared, since the device path after "Com1 (" depends on the emulator's
    // folder.
    QVERIFY(seen.text.startsWith(QStringLiteral("Error when trying to open the Host port\nCom1 (")));
    QCOMPARE(seen.groups, kGroups);
    QCOMPARE(window.StatusText(1), QStringLiteral("Error"));
  }

  // HComm 2 is COM3, the port mapped to the emulator, and HBaud 6 is 57600. Protocol is left
  // unset, which gives the compatible protocol; setting 1 gives the extended one, as the
  // preferences test shows.
  void openHostPortShowsReadyAndTakesItsSettings() {
    TMainWindowFixture fixture;
    TEmulator host(TLine::Host, fixture.Path(QStringLiteral("host")).toStdString());
    fixture.MapPort(3, host.DevicePath());
    fixture.SetSetting("HComm", 2);
    fixture.SetSetting("HBaud", 6);
    auto window = fixture.Start();
    // A clean start on a working port shows no box at all.
    QVERIFY(fixture.prompts.shown.empty());
    QVERIFY(window->Settings().HostPortOpen);
    QCOMPARE(window->StatusText(1), QStringLiteral("Ready"));
    QCOMPARE(window->Host().State(), quorvel::host::EFP_S_Idle);
    QCOMPARE(window->Host().CommPort(), quorvel::host::Com3);
    QCOMPARE(window->Host().BaudRate(), quorvel::host::br57600);
    QCOMPARE(window->Host().ProtocolType(), quorvel::host::protocol_Compatible);
  }

  // DGIEnabled is set but neither port exists. Both boxes appear in open order, and status panel 1
  // reads Error.
  void wantedDgiPortThatFailsAtStart() {
    TMainWindowFixture fixture;
    fixture.SetSetting("DGIEnabled", 1);
    auto window = fixture.StartShown();
    QCOMPARE(fixture.prompts.MessageTexts(), (QStringList{HostError(fixture), DgiError(fixture)}));
    QCOMPARE(window->StatusText(1), QStringLiteral("Error"));
    // Why Send is off, in the status bar.
    QCOMPARE(window->StatusText(0),
             QStringLiteral("The fiscal port Com2 is not open: Send is off for fiscal commands (Options > Preferences)."));
    // The failed port shows as Disabled and the button stays pressed. DGIEnabled is kept, so the
    // wish to use the port survives the failure.
    QCOMPARE(window->StatusText(3), QStringLiteral("Disabled"));
    QVERIFY(Child<QToolButton>(*window, "ToolButtonFiscal")->isChecked());
    QCOMPARE(Child<QToolButton>(*window, "ToolButtonFiscal")->toolTip(), QStringLiteral("Enable Fiscal port"));
    QVERIFY(window->Settings().DGIEnabled);
  }

  // The fiscal button is a toggle in which checked means off. Each click opens or closes the DGI
  // port and updates the button state, panel 3 and the tooltip together.
  void fiscalButtonSwitchesTheDgiPortOnAndOff() {
    TMainWindowFixture fixture;
    TEmulator dgi(TLine::Dgi, fixture.Path(QStringLiteral("dgi")).toStdString());
    fixture.MapPort(2, dgi.DevicePath());
    {
      // The scope ends with the window destroyed, so the final DGIEnabled value reaches the
      // settings file.
      auto window = fixture.Start();
      QVERIFY(Child<QToolButton>(*window, "ToolButtonFiscal")->isChecked());
      Child<QToolButton>(*window, "ToolButtonFiscal")->click();  // released: on
      QVERIFY(!Child<QToolButton>(*window, "ToolButtonFiscal")->isChecked());
      QVERIFY(window->Settings().DgiPortOpen);
      QCOMPARE(window->Dgi().State(), quorvel::dgi::FEFP_S_Idle);
      QCOMPARE(window->StatusText(3), QStringLiteral("COM2 9600,N,8,1"));
      QCOMPARE(Child<QToolButton>(*window, "ToolButtonFiscal")->toolTip(), QStringLiteral("Disable Fiscal port"));

      Child<QToolButton>(*window, "ToolButtonFiscal")->click();  // pressed: off
      QVERIFY(Child<QToolButton>(*window, "ToolButtonFiscal")->isChecked());
      QVERIFY(!window->Settings().DgiPortOpen);
      // Switching off by hand also clears DGIEnabled; this differs from a failed open, which keeps
      // it set.
      QVERIFY(!window->Settings().DGIEnabled);
      QCOMPARE(window->Dgi().State(), quorvel::dgi::FEFP_S_Close);
      QCOMPARE(window->StatusText(3), QStringLiteral("Disabled"));
      QCOMPARE(Child<QToolButton>(*window, "ToolButtonFiscal")->toolTip(), QStringLiteral("Enable Fiscal port"));
    }
    // The cleared flag was saved on exit, so the next start leaves the port closed.
    QCOMPARE(fixture.Setting("DGIEnabled").toInt(), 0);
  }

  // Clicking to enable a fiscal port that cannot open shows one box and presses the button again.
  // Panel 3 stays as it was and panel 1 shows Error.
  void fiscalButtonOnWhenTheDgiPortCannotOpen() {
    TMainWindowFixture fixture;
    {
      auto window = fixture.Start();
      // Drops the start-up host box, so only the box from the click is compared.
      fixture.prompts.shown.clear();
      const QString panel3 = window->StatusText(3);
      Child<QToolButton>(*window, "ToolButtonFiscal")->click();
      QCOMPARE(fixture.prompts.MessageTexts(), QStringList{DgiError(fixture)});
      QVERIFY(Child<QToolButton>(*window, "ToolButtonFiscal")->isChecked());  // pressed again
      QCOMPARE(window->StatusText(3), panel3);
      QCOMPARE(Child<QToolButton>(*window, "ToolButtonFiscal")->toolTip(), QStringLiteral("Enable Fiscal port"));
      QCOMPARE(window->StatusText(1), QStringLiteral("Error"));
      // The failed attempt still records the wish, so DGIEnabled is written as 1 on exit.
      QVERIFY(window->Settings().DGIEnabled);
    }
    // The next start tries the DGI port again.
    QCOMPARE(fixture.Setting("DGIEnabled").toInt(), 1);
    // Cleared again so the contains check below can only match a box from the second start.
    fixture.prompts.shown.clear();
    // Kept in a variable so the second window lives until the test ends.
    auto again = fixture.StartShown();
    QVERIFY(fixture.prompts.MessageTexts().contains(DgiError(fixture)));
  }

  // The host port failed at start (panel 1 reads Error). Reset serial ports then sets panel 1 to
  // Ready without any new box and without opening a terminal file.
  void resetSerialPortsWithNoTerminalFileOpen() {
    TMainWindowFixture fixture;
    auto window = fixture.Start();
    QCOMPARE(window->StatusText(1), QStringLiteral("Error"));
    const auto boxes = fixture.prompts.shown.size();
    Action(*window, "ActionResetPorts")->trigger();
    QCOMPARE(window->StatusText(1), QStringLiteral("Ready"));
    QCOMPARE(fixture.prompts.shown.size(), boxes);
    QVERIFY(!window->TerminalFileOpen());
  }

  // One row per action: caption, tooltip, status tip, shortcut and whether it is enabled with no
  // terminal file open. Texts are compared exactly, trailing spaces included.
  void actionsHaveTheirCaptionsHintsShortcutsAndStartStates() {
    TMainWindowFixture fixture;
    auto window = fixture.Start();
    struct TRow {
      QAction* action;
      const char* caption;
      const char* tooltip;
      const char* statusTip;
      QKeySequence shortcut;
      bool enabled;
    };
    // Exit expects the desktop's first Quit binding, or Ctrl+Q where the desktop binds none. Save
    // As and the window actions expect no shortcut.
    const TRow rows[] = {
        {Action(*window, "ActionNew"), "&New", "New terminal file", "New terminal file", QKeySequence(QKeySequence::New), true},
        {Action(*window, "ActionOpen"), "&Open", "Open terminal file", "Open terminal file", QKeySequence("Ctrl+O"), true},
        {Action(*window, "ActionClose"), "&Close", "Close terminal file", "Close terminal file", QKeySequence(QKeySequence::Close),
         false},
        {Action(*window, "ActionSaveAs"), "Save Terminal &As ...", "Save terminal file", "Save terminal file", {}, false},
        {Action(*window, "ActionExit"), "E&xit", "Application exit ", "Application exit ",
         QKeySequence::keyBindings(QKeySequence::Quit).value(0, QKeySequence(QStringLiteral("Ctrl+Q"))), true},
        {Action(*window, "ActionEditCut"), "Cu&t", "Cut", "Cut", QKeySequence("Ctrl+X"), false},
        {Action(*window, "ActionEditCopy"), "&Copy", "Copy", "Copy", QKeySequence("Ctrl+C"), false},
        {Action(*window, "ActionEditPaste"), "&Paste", "Paste", "Paste", QKeySequence("Ctrl+V"), false},
        {Action(*window, "ActionWindowCascade"), "&Cascade", "Cascade windows", "Cascade windows", {}, true},
        {Action(*window, "ActionWindowTileHorizontal"), "Tile &Horizontally", "Tile horizontally", "Tile horizontally", {}, true},
        {Action(*window, "ActionWindowTileVertical"), "&Tile Vertically", "Tile vertically", "Tile vertically", {}, true},
        {Action(*window, "ActionWindowMinimizeAll"), "&Minimize All", "Minimize windows", "Minimize windows", {}, true},
        {Action(*window, "ActionWindowArrange"), "&Arrange", "Arrange windows", "Arrange windows", {}, true},
        {Action(*window, "ActionEditFixAnswer"), "Edit &fixed answer fields", "Edit fixed answer fields",
         "Edit fixed answer fields", {}, false},
        {Action(*window, "ActionTestFixAnswer"), "&Test fixed answer fields", "Test fixed answer fields",
         "Test fixed answer fields", {}, false},
        {Action(*window, "ActionEditRC"), "Edit Return &code ", "Edit return code description", "Edit return code description",
         {}, false},
        {Action(*window, "ActionPreferences"), "&Preferences", "System preferences", "System preferences", {}, true},
        {Action(*window, "ActionAbout"), "&About...", "About", "Displays program information, version number, and copyright",
         {}, true},
    };
    for (const TRow& row : rows) {
      // The caption is passed to each QVERIFY2, so a failure names the row it came from.
      const QByteArray name = row.caption;
      QVERIFY2(row.action->text() == QString::fromLatin1(row.caption), name);
      QVERIFY2(row.action->toolTip() == QString::fromLatin1(row.tooltip), name);
      QVERIFY2(row.action->statusTip() == QString::fromLatin1(row.statusTip), name);
      QVERIFY2(row.action->shortcut() == row.shortcut, name);
      QVERIFY2(row.action->isEnabled() == row.enabled, name);
    }
    QStringList menus;
    // Collects the top-level menu captions in menu-bar order.
    for (QAction* menu : window->menuBar()->actions()) menus << menu->text();
    QCOMPARE(menus, (QStringList{"&File", "&Edit", "&Options", "&Plan", "&Window", "&Help"}));
    QStringList planItems;
    // The empty string in the expected list is the separator's text.
    for (QAction* item : Child<QMenu>(*window, "MenuPlan")->actions()) planItems << item->text();
    QCOMPARE(planItems,
             (QStringList{"&Start recording", "Sto&p recording...", "&Discard recording...", "", "&Run plan..."}));
    // Without a terminal file there is nothing to record or run.
    for (QAction* item : Child<QMenu>(*window, "MenuPlan")->actions()) QVERIFY(!item->isEnabled() || item->isSeparator());
    // Recording needs a terminal file, and none is open.
    QVERIFY(!Action(*window, "ActionPlanRecord")->isEnabled());
    // Index 2 is the Options menu; its hint texts differ by a trailing space in the status tip.
    QCOMPARE(window->menuBar()->actions().at(2)->toolTip(), QStringLiteral("Options"));
    QCOMPARE(window->menuBar()->actions().at(2)->statusTip(), QStringLiteral("Options "));
    QStringList popup;
    // The context menu holds only three window-arranging items.
    for (QAction* item : Child<QMenu>(*window, "PopupMenuMain")->actions()) popup << item->text();
    QCOMPARE(popup, (QStringList{"&Minimize All", "&Cascade", "&Arrange"}));
  }

  // Tests and the accessibility walk find the window's actions by name: every item of
  // the menus and the toolbar has one of its own, with a terminal file open too.
  void everyMenuItemAndToolHasADistinctName() {
    // The terminal file is passed as a start argument rather than through the File setting.
    TMainWindowFixture fixture;
    auto window = fixture.StartShown({fixture.WriteTerminalFile(QStringLiteral("shop.qvl"))});
    QTRY_VERIFY(window->TerminalFileOpen());
    // Emitting aboutToShow by hand makes the Window menu add its per-window items, such as
    // ActionWindowItem1, without opening the menu.
    QMetaObject::invokeMethod(Child<QMenu>(*window, "MenuWindow"), "aboutToShow");  // the open windows listed
    // Gathers the actions of the toolbar, the menu bar, every submenu and the context menu.
    QList<QAction*> actions = window->findChild<QToolBar*>(QStringLiteral("ToolBarMain"))->actions();
    actions += window->menuBar()->actions();
    for (QMenu* menu : window->menuBar()->findChildren<QMenu*>()) actions += menu->actions();
    actions += Child<QMenu>(*window, "PopupMenuMain")->actions();
    QSet<QString> names;
    for (QAction* action : actions) {
      if (action->isSeparator()) continue;
      // An item that opens a submenu is identified by the submenu's object name.
      const QString name = action->menu() != nullptr ? action->menu()->objectName() : action->objectName();
      QVERIFY2(!name.isEmpty(), qPrintable(action->text()));
      // At most one action per name. The same action object appearing in several places passes,
      // but two distinct actions sharing a name fail.
      QVERIFY2(window->findChildren<QAction*>(name).size() <= 1, qPrintable(name));  // one action per name
      names << name;
    }
    QVERIFY(names.contains(QStringLiteral("ActionWindowItem1")));
    // The menu's Save As is its own action, with a caption different from the toolbar's.
    QCOMPARE(Action(*window, "ActionSaveAsInMenu")->text(), QStringLiteral("Save terminal file &As ..."));
  }

  // Reads each toolbar button's tooltip in order, with "|" standing for a separator. The fiscal
  // entry is taken from the button itself, because its tooltip changes with the port state.
  void toolbarShowsItsButtonsInOrderWithTheirTooltips() {
    TMainWindowFixture fixture;
    auto window = fixture.Start();
    auto* bar = window->findChild<QToolBar*>(QStringLiteral("ToolBarMain"));
    QVERIFY(bar);
    const auto tooltips = [bar] {
      QStringList list;
      for (QAction* action : bar->actions()) {
        if (action->isSeparator()) {
          list << QStringLiteral("|");
        } else if (QWidget* button = bar->widgetForAction(action)) {
          list << button->toolTip();
        }
      }
      return list;
    };
    const QStringList expected{"New terminal file", "Open terminal file", "Save terminal file as ...", "|",
                               "Cut", "Copy", "Paste", "|",
                               "Cascade windows", "Tile horizontally", "Tile vertically", "|",
                               "Edit fixed answer fields", "Test fixed answer fields",
                               "Edit return code description", "|", Child<QToolButton>(*window, "ToolButtonFiscal")->toolTip(), "|",
                               "Record a plan"};
    QCOMPARE(tooltips(), expected);
    // Enabling Save As (a file opens) keeps the toolbar's own hint, and the button triggers it.
    QAction* saveAsButton = bar->actions().at(2);
    // The third toolbar action (after New and Open) is the Save As button, off while no file is
    // open.
    QVERIFY(!saveAsButton->isEnabled());
    // Enabling ActionSaveAs must carry over to the toolbar's separate action without replacing its
    // own tooltip.
    Action(*window, "ActionSaveAs")->setEnabled(true);
    QVERIFY(saveAsButton->isEnabled());
    QCOMPARE(tooltips(), expected);
    // Removes every receiver of triggered, so the save dialog does not open; the spy then counts
    // the signal alone.
    QObject::disconnect(Action(*window, "ActionSaveAs"), &QAction::triggered, nullptr, nullptr);  // no dialog here
    QSignalSpy triggered(Action(*window, "ActionSaveAs"), &QAction::triggered);
    // Triggering the toolbar action must make ActionSaveAs emit triggered exactly once.
    saveAsButton->trigger();
    QCOMPARE(triggered.count(), 1);
  }

  // A status-tip event rewrites only panel 0. ShowHint shows the part after "|", so "Send|Send
  // selected command" displays "Send selected command".
  void statusTipsGoToPanelZero() {
    TMainWindowFixture fixture;
    auto window = fixture.Start();
    QStatusTipEvent tip(QStringLiteral("Open terminal file"));
    QApplication::sendEvent(window.get(), &tip);
    QCOMPARE(window->StatusText(0), QStringLiteral("Open terminal file"));
    QCOMPARE(window->StatusText(1), QStringLiteral("Error"));  // the other panels stay
    window->ShowHint(QStringLiteral("Send|Send selected command"));
    QCOMPARE(window->StatusText(0), QStringLiteral("Send selected command"));
  }

  // The edit actions follow the focused text control. Copy and Cut need a selection, Paste needs
  // clipboard text, and a read-only control allows Copy but not Cut.
  void editActionsWorkOnTheFocusedTextControl() {
    TMainWindowFixture fixture;
    auto window = fixture.Start();
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    auto* edit = new QLineEdit(QStringLiteral("hello world"));
    // addSubWindow takes ownership of the edit, so it is deleted with the window.
    window->MdiArea()->addSubWindow(edit)->show();
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    QVERIFY(!Action(*window, "ActionEditCopy")->isEnabled());
    // Selects the first five characters, "hello".
    edit->setSelection(0, 5);
    QVERIFY(Action(*window, "ActionEditCopy")->isEnabled());
    QVERIFY(Action(*window, "ActionEditCut")->isEnabled());
    Action(*window, "ActionEditCopy")->trigger();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("hello"));
    Action(*window, "ActionEditCut")->trigger();
    QCOMPARE(edit->text(), QStringLiteral(" world"));
    QVERIFY(Action(*window, "ActionEditPaste")->isEnabled());
    // Moves the cursor to the end, so the paste appends "hello" to " world".
    edit->setCursorPosition(static_cast<int>(edit->text().size()));
    Action(*window, "ActionEditPaste")->trigger();
    QCOMPARE(edit->text(), QStringLiteral(" worldhello"));
    edit->setReadOnly(true);
    edit->selectAll();
    QVERIFY(Action(*window, "ActionEditCopy")->isEnabled());
    QVERIFY(!Action(*window, "ActionEditCut")->isEnabled());
  }

  // With LowLevel 0, a host command runs through a terminal file opened at start. The log file
  // records four lines in order: the command, the device's ACK, its answer, and the program's 06
  // acknowledgement. The view leaves out the ACK line.
  void hostExchangeIsLoggedInOrder() {
    TMainWindowFixture fixture;
    TEmulator host(TLine::Host, fixture.Path(QStringLiteral("host")).toStdString());
    fixture.MapPort(1, host.DevicePath());
    fixture.SetSetting("File", fixture.WriteTerminalFile(QStringLiteral("shop.qvl")));
    fixture.SetSetting("LowLevel", 0);
    auto window = fixture.StartShown();
    QTRY_VERIFY(window->TerminalFileOpen());
    QVERIFY(window->Host().AddDataField("A"));
    QVERIFY(window->Host().SendCommand());
    // The program's own 06 is the last line written for the exchange, so its arrival means the
    // whole exchange is in the file.
    QTRY_VERIFY_WITH_TIMEOUT(LogFile(*window).contains(QStringLiteral("HOST --> 06 \r\n")), 15000);
    QTRY_COMPARE(window->Host().State(), quorvel::host::EFP_S_Idle);

    // The last frame the program wrote is the single acknowledgement byte, which HexText formats
    // as "06 ".
    const QString written = QString::fromStdString(quorvel::app::HexText(window->Ports().LastWrittenFrame()));
    QCOMPARE(written, QStringLiteral("06 "));
    // The expected command text is taken from what the emulator received, so the check does not
    // depend on the command's framing.
    const QString command = QString::fromStdString(quorvel::app::HexText(host.ReceivedFrames().at(0)));
    const QString answer = QString::fromStdString(quorvel::app::HexText(window->Ports().LastReadFrame()));
    const QString file = LogFile(*window);
    const QString expected = QStringLiteral("HOST --> %1\r\nFP   --> ACK\r\nFP   --> %2\r\nHOST --> 06 \r\n")
                                 .arg(command, answer);
    QVERIFY2(file.endsWith(expected), qPrintable(file));
    // Not in low-level mode: the view leaves out the acknowledgement.
    const QString view = window->LogWindow()->ViewText();
    // Trimmed, because HexText ends each byte with a space.
    QVERIFY(view.contains(QStringLiteral("HOST --> ") + command.trimmed()));
    QVERIFY(!view.contains(QStringLiteral("ACK")));
  }

  // The emulator answers fiscal frames with the frame "0000OK" instead of a bare acknowledgement.
  // The program's frame is logged as "FISCAL->" and the reply as "FP   -->". "S" goes out as STX,
  // 'S', ETX, written as 02 53 03.
  void dgiExchangeIsLoggedOnBothSides() {
    TMainWindowFixture fixture;
    TEmulator dgi(TLine::Dgi, fixture.Path(QStringLiteral("dgi")).toStdString());
    quorvel::emulator::TDgiReply reply;
    reply.ackOnly = false;
    reply.frames = {"0000OK"};
    dgi.SetDefaultDgiReply(reply);
    fixture.MapPort(2, dgi.DevicePath());
    fixture.SetSetting("DGIEnabled", 1);
    fixture.SetSetting("File", fixture.WriteTerminalFile(QStringLiteral("shop.qvl")));
    auto window = fixture.StartShown();
    QTRY_VERIFY(window->TerminalFileOpen());
    QVERIFY(window->Dgi().SendData("S"));
    QTRY_VERIFY_WITH_TIMEOUT(LogFile(*window).contains(QStringLiteral("FP   --> 02 ")), 15000);
    const QString file = LogFile(*window);
    QVERIFY(file.contains(QStringLiteral("FISCAL-> 02 53 03 ")));
  }

  // The exchange runs with no terminal file open. A file opened afterwards must not show that
  // exchange, so nothing is held back for a later view.
  void nothingIsQueuedWhileNoTerminalFileIsOpen() {
    TMainWindowFixture fixture;
    TEmulator host(TLine::Host, fixture.Path(QStringLiteral("host")).toStdString());
    fixture.MapPort(1, host.DevicePath());
    auto window = fixture.Start();
    QVERIFY(window->Host().AddDataField("A"));
    QVERIFY(window->Host().SendCommand());
    // Waits for the single ACK byte, the program's last write of the exchange.
    QTRY_VERIFY_WITH_TIMEOUT(window->Ports().LastWrittenFrame() == std::string(1, '\x06'), 15000);
    QTRY_COMPARE(window->Host().State(), quorvel::host::EFP_S_Idle);
    // OpenTerminalFile opens the file named in the settings, so the path is set first.
    window->Settings().File = fixture.WriteTerminalFile(QStringLiteral("late.qvl")).toStdString();
    window->OpenTerminalFile();
    // Lets any posted log updates arrive before checking the view.
    QCoreApplication::processEvents();
    QVERIFY(!window->LogWindow()->ViewText().contains(QStringLiteral("HOST")));
  }

  // ApplyPreferences closes and reopens the host port, logs both steps, and applies the new
  // protocol. Protocol 1 is the extended protocol, which enables Edit Return code only while a
  // terminal file is open.
  void preferencesOkReopensTheHostPortAndTellsTheLog() {
    TMainWindowFixture fixture;
    TEmulator host(TLine::Host, fixture.Path(QStringLiteral("host")).toStdString());
    fixture.MapPort(1, host.DevicePath());
    fixture.SetSetting("File", fixture.WriteTerminalFile(QStringLiteral("shop.qvl"), 0));
    auto window = fixture.StartShown();
    QTRY_VERIFY(window->TerminalFileOpen());
    window->Settings().Protocol = 1;
    window->ApplyPreferences();
    QVERIFY(window->Settings().HostPortOpen);
    QCOMPARE(window->Host().ProtocolType(), quorvel::host::protocol_Extended);
    QVERIFY(Action(*window, "ActionEditRC")->isEnabled());
    QTRY_VERIFY(LogFile(*window).endsWith(QStringLiteral("Close port\r\nOpen COM1 9600,N,8,1\r\n")));

    // Extended protocol chosen with no terminal file open: the action stays off.
    Action(*window, "ActionClose")->trigger();
    // After Close, applying the extended protocol again leaves Edit Return code off.
    window->ApplyPreferences();
    QVERIFY(!Action(*window, "ActionEditRC")->isEnabled());
  }

  // ApplyPreferences reopens the DGI port only if it was open. A new timeout set while the port is
  // off takes effect at the next opening. A reopen that fails leaves the port closed and the
  // button pressed, but keeps DGIEnabled set.
  void preferencesReopenTheDgiPortOnlyWhenItWasOpen() {
    TMainWindowFixture fixture;
    TEmulator dgi(TLine::Dgi, fixture.Path(QStringLiteral("dgi")).toStdString());
    fixture.MapPort(2, dgi.DevicePath());
    auto window = fixture.Start();
    window->Settings().DTimeOut = 5000;
    window->ApplyPreferences();
    QCOMPARE(window->Dgi().State(), quorvel::dgi::FEFP_S_Close);  // off: not opened
    Child<QToolButton>(*window, "ToolButtonFiscal")->click();
    QCOMPARE(window->Dgi().GetTimeOut(), 5000);  // the new value at the next opening
    // DComm 3 is Com4, which the fixture maps to no existing device.
    window->Settings().DComm = 3;  // Com4 does not exist
    window->ApplyPreferences();
    QVERIFY(!window->Settings().DgiPortOpen);
    QVERIFY(Child<QToolButton>(*window, "ToolButtonFiscal")->isChecked());
    QVERIFY(window->Settings().DGIEnabled);
  }
  // New, Close and Exit take every binding the desktop defines for the standard key. Open is fixed
  // to Ctrl+O alone.
  void fileActionsTakeTheDesktopsStandardKeys() {
    TMainWindowFixture fixture;
    auto window = fixture.Start();
    // Every key the desktop binds, or the usual key where it binds none.
    const auto standard = [](QKeySequence::StandardKey key, const char* usual) {
      const QList<QKeySequence> bound = QKeySequence::keyBindings(key);
      return bound.isEmpty() ? QList<QKeySequence>{QKeySequence(QString::fromLatin1(usual))} : bound;
    };
    QCOMPARE(Action(*window, "ActionNew")->shortcuts(), standard(QKeySequence::New, "Ctrl+N"));
    QCOMPARE(Action(*window, "ActionOpen")->shortcuts(), QList<QKeySequence>{QKeySequence(QStringLiteral("Ctrl+O"))});
    QCOMPARE(Action(*window, "ActionClose")->shortcuts(), standard(QKeySequence::Close, "Ctrl+W"));
    QCOMPARE(Action(*window, "ActionExit")->shortcuts(), standard(QKeySequence::Quit, "Ctrl+Q"));
  }

  // The child windows have a Close key of their own (their system menu); pressed in
  // the terminal window, Close must still reach the main window's action.
  void closeKeyPressedInTheTerminalWindowClosesTheFile() {
    // Pressing Close inside the terminal window must reach the main window's Close action and
    // close the file.
    TMainWindowFixture fixture;
    const QString path = fixture.WriteTerminalFile(QStringLiteral("shop.qvl"));
    fixture.SetSetting("File", path);
    auto window = fixture.StartShown();
    QTRY_VERIFY(window->TerminalFileOpen());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // No other action of the window or its children claims a key of New, Close or Exit.
    for (QAction* action : {Action(*window, "ActionNew"), Action(*window, "ActionClose"), Action(*window, "ActionExit")}) {
      // Any other action holding one of these keys would make the shortcut ambiguous in its scope,
      // and Qt would trigger neither action; so every other action is checked.
      for (QAction* other : window->findChildren<QAction*>()) {
        if (other == action) continue;
        for (const QKeySequence& key : action->shortcuts())
          QVERIFY2(!other->shortcuts().contains(key), qPrintable(other->text() + u' ' + key.toString()));
      }
    }
    // The first Close key is sent to whatever widget has focus, which lies inside the terminal
    // window.
    const QKeySequence close = Action(*window, "ActionClose")->shortcuts().constFirst();
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus != nullptr);
    QTest::keySequence(focus, close);
    QTRY_VERIFY(!window->TerminalFileOpen());
  }

  void aboutBoxShowsTheBuildsVersion() {
    quorvel::app::TFormAbout about;
    QCOMPARE(about.windowTitle(), QStringLiteral("About ..."));
    QCOMPARE(about.LabelProductName->text(), QStringLiteral("Quorvel"));
    QCOMPARE(about.LabelFileVersion->text(), QStringLiteral(QUORVEL_VERSION));
    QVERIFY(!about.LabelCompanyName->text().isEmpty());
    QVERIFY(about.LabelLegalCopyright->text().contains(about.LabelCompanyName->text()));
  }

  // Cancel must leave the host port and panel 2 unchanged. OK with index 16 switches to USB,
  // updates the panel and reopens on the new port, showing that port's box.
  void preferencesDialogOkAndCancelRefreshThePortPanels() {
    TMainWindowFixture fixture;
    auto window = fixture.Start();
    auto answer = [](bool ok, int hostPort) {
      // A zero-delay timer fires inside the dialog's modal loop started by the trigger below. It
      // finds the dialog, sets the host port, and clicks OK or Cancel. A failing QVERIFY here only
      // leaves the lambda.
      QTimer::singleShot(0, [ok, hostPort] {
        auto* dialog = qobject_cast<quorvel::app::TFormPreferences*>(QApplication::activeModalWidget());
        QVERIFY(dialog != nullptr);
        dialog->ComboBoxHostComm->setCurrentIndex(hostPort);
        (ok ? dialog->ButtonOk : dialog->ButtonCancel)->click();
      });
    };
    // Scheduled before the trigger, because trigger does not return until the dialog closes.
    answer(false, 16);
    Action(*window, "ActionPreferences")->trigger();
    QCOMPARE(window->Settings().HComm, 0);
    QCOMPARE(window->StatusText(2), QStringLiteral("COM1 9600,N,8,1"));
    fixture.prompts.shown.clear();
    answer(true, 16);
    Action(*window, "ActionPreferences")->trigger();
    QCOMPARE(window->Settings().HComm, 16);
    QCOMPARE(window->StatusText(2), QStringLiteral("USB"));
    // The single box names USB and its device "no-usb", which proves the port was reopened on the
    // newly chosen port.
    QCOMPARE(fixture.prompts.MessageTexts(),
             QStringList{PortError("Host", QStringLiteral("USB"), fixture.Path(QStringLiteral("no-usb")))});  // reopened, on the new port
    QCOMPARE(window->Host().CommPort(), quorvel::host::USB);
  }

  // The terminal window writes its tree width back to the settings when it is destroyed. That must
  // happen before the settings are saved, so the 999 set in memory is overwritten and never
  // stored.
  void shutdownDestroysTheChildWindowsBeforeSavingTheSettings() {
    TMainWindowFixture fixture;
    fixture.SetSetting("File", fixture.WriteTerminalFile(QStringLiteral("shop.qvl")));
    // 140 is the width the terminal window starts from.
    fixture.SetSetting("TVWidth", 140);
    {
      auto window = fixture.StartShown();
      QTRY_VERIFY(window->TerminalFileOpen());
      // The terminal window writes its tree width back when it is destroyed,
      // which must come before the settings are saved.
      window->Settings().TVWidth = 999;
    }
    // Any stored width above zero and at most 222 shows the terminal window's value was saved, not
    // 999.
    const int stored = fixture.Setting("TVWidth").toInt();
    QVERIFY2(stored > 0 && stored <= 222, qPrintable(QString::number(stored)));
  }
  // A silent emulator never answers, so a sent command stays busy. Reset serial ports makes the
  // host idle and Ready at once. The interrupted read then ends the exchange with a read-timeout
  // error, which reaches the terminal window and shows a box.
  void resetSerialPortsAbandonsTheCommandInProgress() {
    TMainWindowFixture fixture;
    TEmulator host(TLine::Host, fixture.Path(QStringLiteral("host")).toStdString());
    quorvel::emulator::THostReply silent;
    silent.silent = true;
    host.SetDefaultHostReply(silent);
    fixture.MapPort(1, host.DevicePath());
    fixture.SetSetting("File", fixture.WriteTerminalFile(QStringLiteral("shop.qvl")));
    auto window = fixture.StartShown();
    QTRY_VERIFY(window->TerminalFileOpen());
    // Drops start-up boxes, so any box seen later comes from the reset.
    fixture.prompts.shown.clear();
    auto* terminal = window->TerminalWindow();
    // Top item, then first group, then that group's first command.
    QTreeWidgetItem* command = terminal->TreeViewCommand()->topLevelItem(0)->child(0)->child(0);
    terminal->TreeViewCommand()->setCurrentItem(command);
    // Calling the change handler directly updates the terminal window as a user's selection would,
    // before Send is pressed.
    terminal->TreeViewCommandChange(command);
    terminal->ButtonSendClick();
    QVERIFY(host.WaitForFrames(1, 10000));
    QCOMPARE(window->Host().State(), quorvel::host::EFP_S_Busy);

    Action(*window, "ActionResetPorts")->trigger();
    QCOMPARE(window->Host().State(), quorvel::host::EFP_S_Idle);
    QCOMPARE(window->StatusText(1), QStringLiteral("Ready"));
    // The interrupted read ends the exchange with an error, which reaches the
    // terminal window as HostError.
    QTRY_VERIFY_WITH_TIMEOUT(!fixture.prompts.MessageTexts().isEmpty(), 15000);
    // The abandoned exchange records a read timeout as its last error.
    QCOMPARE(window->Host().LastError(), quorvel::host::EFP_E_ReadTimeOut);
  }
};

// QTEST_MAIN supplies main with an application object and runs every slot. The moc include is
// needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
