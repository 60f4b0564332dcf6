// SPDX-License-Identifier: MIT
// The preferences dialog: controls loaded from the settings record, OK storing
// them, Cancel leaving the record alone, the colour lists and the device paths.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include "app/logwindow.h"
#include "app/preferences.h"
#include "emulator/emulator.h"
#include "host/fiscalcontrol.h"
#include "mainwindowfixture.h"
#include "widgets/qtcolors.h"

using quorvel::app::testing::Action;
using quorvel::app::TFormPreferences;
using quorvel::model::TSettingsRecord;

namespace {

// Each field gets a value that differs from a fresh record, so a control that failed to read its
// field would show. HComm 2 is Com3, HBaud 5 is "38400", DComm 3 is Com4, and InputDateFormat 6 is
// "yymmdd", each by list position.
TSettingsRecord SampleRecord() {
  TSettingsRecord record;
  record.Protocol = 1;
  record.HComm = 2;
  record.HBaud = 5;
  record.DComm = 3;
  record.DTimeOut = 2500;
  record.HostColor = 0x0000FF;  // Red
  record.FPColor = 0x008000;    // Green
  record.DGIColor = 0x123456;   // none of the sixteen
  record.LowLevel = true;
  record.FrameEnd = true;
  record.ExtReservedFields = false;
  record.Language = 1;
  record.InputDateFormat = 6;
  record.OutputDateFormat = 3;
  // Only Com3, the host's port, has a mapped path. Com4 has none, so the DGI device box falls back
  // to its default "/dev/ttyS3".
  record.ports.com[2] = "/dev/ttyUSB0";
  return record;
}

// Collects the entry texts in list order, so comparing the result with a QStringList checks both
// the contents and the order.
QStringList Items(const QComboBox* box) {
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  return items;
}

// Compares every field SampleRecord sets, plus both port paths. The cancel tests use it to show
// that nothing reached the record.
bool SameSettings(const TSettingsRecord& a, const TSettingsRecord& b) {
  return a.Protocol == b.Protocol && a.HComm == b.HComm && a.HBaud == b.HBaud && a.DComm == b.DComm &&
         a.DTimeOut == b.DTimeOut && a.HostColor == b.HostColor && a.FPColor == b.FPColor &&
         a.DGIColor == b.DGIColor && a.LowLevel == b.LowLevel && a.FrameEnd == b.FrameEnd && a.ExtReservedFields == b.ExtReservedFields &&
         a.Language == b.Language && a.InputDateFormat == b.InputDateFormat &&
         a.OutputDateFormat == b.OutputDateFormat && a.ports.com == b.ports.com && a.ports.usb == b.ports.usb;
}

// Answers the preferences dialog once it is shown modally: `answer` changes what
// it wants and presses a button.
template <typename TAnswer>
void AnswerPreferencesWith(TAnswer answer) {
  // The timer must exist before trigger() enters the modal loop, because that call blocks until
  // the dialog closes. Every 20 ms it looks for an active modal preferences dialog. It stops
  // itself before running `answer`, so the answer runs once. Callers' lambdas can capture locals
  // by reference because the caller is still waiting inside trigger().
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
    if (auto* dialog = qobject_cast<TFormPreferences*>(QApplication::activeModalWidget())) {
      poll->stop();
      poll->deleteLater();
      answer(*dialog);
    }
  });
  poll->start(20);
}

// The text colour of the log view's line that holds `text` (invalid if none).
QColor LogLineColor(quorvel::app::TFormChildLogWindow& log, const QString& text) {
  // Scans the view's entries from the first and returns the colour of the first one whose text
  // contains `text`. A default QColor is invalid, which the QTRY_VERIFY on that result waits on.
  const quorvel::app::TLogView& view = *log.RichEditLog();
  for (std::uint64_t entry = 0; entry < view.Entries().Count(); ++entry) {
    if (QString::fromStdString(view.Entries().Text(entry)).contains(text)) return view.EntryColor(entry);
  }
  return {};
}

// Opening with WriteOnly creates an empty file. A failed open is recorded as a test failure and
// returns from this helper only.
void Touch(const QString& path) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
}

}  // namespace

// QTest runs each private slot as a separate test case, in the order declared.
class TestPreferences : public QObject {
  Q_OBJECT

 private slots:
  void controlsAreLoadedFromTheRecord();
  void listsOfferTheirItemsInOrder();
  void okStoresEveryValue();
  void cancelAndEnterLeaveTheRecordUnchanged();
  void colourOutsideTheListStaysUnlessPicked();
  void codesOutsideTheListsAreKept();
  void devicePathsAreEditedInThePortMap();
  void devicesFoundOnTheMachine();
  void okReopensTheHostPortLoggedInTheOldColours();
  void cancelOnlyRefreshesThePortPanels();
  void underPortsGivenForTheRunTheDialogSaysNothingIsKept();
};

void TestPreferences::controlsAreLoadedFromTheRecord() {
  TSettingsRecord record = SampleRecord();
  TFormPreferences dialog(record);
  QCOMPARE(dialog.windowTitle(), QStringLiteral("System preferences"));
  // The dialog opens on its first tab.
  QCOMPARE(dialog.PageControl->currentIndex(), 0);
  QCOMPARE(dialog.ComboBoxProtocoll->currentText(), QStringLiteral("Extended"));
  QCOMPARE(dialog.ComboBoxHostComm->currentText(), QStringLiteral("Com3"));
  QCOMPARE(dialog.ComboBoxHostDevice->currentText(), QStringLiteral("/dev/ttyUSB0"));
  QCOMPARE(dialog.ComboBoxHostBaudRate->currentText(), QStringLiteral("38400"));
  QCOMPARE(dialog.ComboBoxDgiComm->currentText(), QStringLiteral("Com4"));
  QCOMPARE(dialog.ComboBoxDgiDevice->currentText(), QStringLiteral("/dev/ttyS3"));
  QCOMPARE(dialog.CSpinEditDgiTimeOut->text(), QStringLiteral("2500"));
  QCOMPARE(dialog.ColorComboBoxHostColor->currentText(), QStringLiteral("Red"));
  QCOMPARE(dialog.ColorComboBoxFPColor->currentText(), QStringLiteral("Green"));
  // 0x123456 matches none of the sixteen colours, so the list shows no selection rather than a
  // nearest colour.
  QCOMPARE(dialog.ColorComboBoxDgiColor->currentIndex(), -1);
  QVERIFY(dialog.CheckBoxLowLevelLog->isChecked());
  QVERIFY(dialog.CheckBoxFrameEnd->isChecked());
  QCOMPARE(dialog.CheckBoxFrameEnd->text(), QStringLiteral("&End reads at the end of a complete frame"));
  QVERIFY(!dialog.CheckBoxReservedFields->isChecked());
  QCOMPARE(dialog.ComboBoxLanguge->currentText(), QStringLiteral("Español"));
  QCOMPARE(dialog.ComboBoxInputDateFormat->currentText(), QStringLiteral("yymmdd"));
  QCOMPARE(dialog.ComboBoxOutputDateFormat->currentText(), QStringLiteral("mmddyyyy"));
  QCOMPARE(dialog.ComboBoxProtocoll->toolTip(), QStringLiteral("Select protocol type"));
  QCOMPARE(dialog.CSpinEditDgiTimeOut->toolTip(),
           QStringLiteral("Enter communications time-out in ms. Zero indicate infinite."));
  QCOMPARE(dialog.PageControl->tabToolTip(3), QStringLiteral("Miscellaneous related preferences"));
}

// A default record is enough here, because only the contents of the lists are checked.
void TestPreferences::listsOfferTheirItemsInOrder() {
  TSettingsRecord record;
  TFormPreferences dialog(record);
  QStringList hostPorts;
  // Sixteen Com entries come first and USB last, so USB is index 16, the index the other tests use
  // to pick it.
  for (int i = 1; i <= 16; ++i) hostPorts << QStringLiteral("Com%1").arg(i);
  hostPorts << QStringLiteral("USB");
  QCOMPARE(Items(dialog.ComboBoxHostComm), hostPorts);
  QCOMPARE(Items(dialog.ComboBoxDgiComm), (QStringList{"Com1", "Com2", "Com3", "Com4"}));
  QCOMPARE(Items(dialog.ComboBoxHostBaudRate),
           (QStringList{"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"}));
  const QStringList formats{"ddmmyy", "ddmmyyyy", "mmddyy", "mmddyyyy", "yyddmm", "yyyyddmm", "yymmdd", "yyyymmdd"};
  QCOMPARE(Items(dialog.ComboBoxInputDateFormat), formats);
  QCOMPARE(Items(dialog.ComboBoxOutputDateFormat), formats);
  // The desktop's language first; each language named in itself; said when it takes effect.
  QCOMPARE(Items(dialog.ComboBoxLanguge), (QStringList{"System", "English", "Español"}));
  QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("LabelLanguageNote"))->text(),
           QStringLiteral("The language takes effect at the next start."));
  QCOMPARE(Items(dialog.ComboBoxProtocoll), (QStringList{"Compatible", "Extended"}));
  const QStringList colours{"Black", "Maroon", "Green", "Olive", "Navy",    "Purple", "Teal", "Gray",
                            "Silver", "Red",   "Lime",  "Yellow", "Blue", "Fuchsia", "Aqua", "White"};
  for (QComboBox* list : {dialog.ColorComboBoxHostColor, dialog.ColorComboBoxFPColor, dialog.ColorComboBoxDgiColor}) {
    QCOMPARE(Items(list), colours);
    // Each entry carries its swatch: Navy is blue in the high byte, drawn as dark blue.
    const QImage navy = list->itemIcon(4).pixmap(16, 12).toImage();
    QCOMPARE(navy.pixelColor(8, 6), QColor(0, 0, 0x80));
  }
  // The time-out accepts 0 to 10000000 in steps of 100.
  QCOMPARE(dialog.CSpinEditDgiTimeOut->minimum(), 0);
  QCOMPARE(dialog.CSpinEditDgiTimeOut->maximum(), 10000000);
  QCOMPARE(dialog.CSpinEditDgiTimeOut->singleStep(), 100);
}

// Every control is moved away from its SampleRecord value, so each field that ends up changed
// proves that OK wrote it.
void TestPreferences::okStoresEveryValue() {
  TSettingsRecord record = SampleRecord();
  TFormPreferences dialog(record);
  dialog.ComboBoxProtocoll->setCurrentIndex(0);
  dialog.ComboBoxHostComm->setCurrentIndex(16);  // USB
  dialog.ComboBoxHostBaudRate->setCurrentIndex(7);
  dialog.ComboBoxDgiComm->setCurrentIndex(0);
  // The old text is selected and overtyped without Enter. The stored 0 below shows that OK takes
  // the typed text.
  dialog.CSpinEditDgiTimeOut->selectAll();
  QTest::keyClicks(dialog.CSpinEditDgiTimeOut, QStringLiteral("0"));  // typed, not yet confirmed
  dialog.ColorComboBoxHostColor->setCurrentIndex(12);  // Blue
  dialog.ColorComboBoxFPColor->setCurrentIndex(0);     // Black
  dialog.ColorComboBoxDgiColor->setCurrentIndex(15);   // White
  dialog.CheckBoxLowLevelLog->setChecked(false);
  dialog.CheckBoxFrameEnd->setChecked(false);
  dialog.CheckBoxReservedFields->setChecked(true);
  dialog.ComboBoxLanguge->setCurrentIndex(0);
  dialog.ComboBoxInputDateFormat->setCurrentIndex(7);
  dialog.ComboBoxOutputDateFormat->setCurrentIndex(0);
  dialog.ButtonOk->click();
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
  QCOMPARE(int(record.Protocol), 0);
  QCOMPARE(int(record.HComm), 16);
  QCOMPARE(int(record.HBaud), 7);
  QCOMPARE(int(record.DComm), 0);
  QCOMPARE(record.DTimeOut, 0u);
  // Blue, index 12, is stored as 0xFF0000, the same order in which Red is 0x0000FF.
  QCOMPARE(record.HostColor, 0xFF0000u);
  QCOMPARE(record.FPColor, 0x000000u);
  QCOMPARE(record.DGIColor, 0xFFFFFFu);
  QVERIFY(!record.LowLevel);
  QVERIFY(!record.FrameEnd);
  QVERIFY(record.ExtReservedFields);
  QCOMPARE(int(record.Language), 0);
  QCOMPARE(int(record.InputDateFormat), 7);
  QCOMPARE(int(record.OutputDateFormat), 0);
}

// Cancel is tried twice, by clicking the button and by pressing Enter. The record must match the
// original after each try.
void TestPreferences::cancelAndEnterLeaveTheRecordUnchanged() {
  const TSettingsRecord original = SampleRecord();
  TSettingsRecord record = original;
  {
    TFormPreferences dialog(record);
    // The port choice, its device path and a colour are all edited, so the device map must also be
    // left alone until OK.
    dialog.ComboBoxHostComm->setCurrentIndex(0);
    dialog.ComboBoxHostDevice->setEditText(QStringLiteral("/dev/other"));
    dialog.ColorComboBoxHostColor->setCurrentIndex(3);
    dialog.ButtonCancel->click();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
  }
  QVERIFY(SameSettings(record, original));
  {
    // "&Cancel" is the default button: Enter cancels.
    TFormPreferences dialog(record);
    dialog.ComboBoxProtocoll->setCurrentIndex(0);
    // The dialog has to be shown and exposed before the key press can reach it and trigger its
    // default button.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(dialog.ButtonCancel->isDefault());
    QTest::keyClick(&dialog, Qt::Key_Return);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
  }
  QVERIFY(SameSettings(record, original));
}

// The first OK leaves the DGI colour list untouched while it has no selection, and 0x123456
// survives. The second OK picks index 9, Red, and stores 0x0000FF.
void TestPreferences::colourOutsideTheListStaysUnlessPicked() {
  TSettingsRecord record = SampleRecord();
  {
    TFormPreferences dialog(record);
    dialog.ButtonOk->click();
  }
  QCOMPARE(record.DGIColor, 0x123456u);
  {
    TFormPreferences dialog(record);
    dialog.ColorComboBoxDgiColor->setCurrentIndex(9);
    dialog.ButtonOk->click();
  }
  QCOMPARE(record.DGIColor, 0x0000FFu);
}

// Each code lies past the end of its list: 40 for a 17-entry port list, 9 for 8 baud rates, 12 for
// 8 date formats. Each shows as no selection, and OK writes it back as it was.
void TestPreferences::codesOutsideTheListsAreKept() {
  TSettingsRecord record;
  record.HComm = 40;
  record.HBaud = 9;
  record.InputDateFormat = 12;
  TFormPreferences dialog(record);
  QCOMPARE(dialog.ComboBoxHostComm->currentIndex(), -1);
  // With no port selected, there is no device path to edit.
  QVERIFY(!dialog.ComboBoxHostDevice->isEnabled());
  dialog.ButtonOk->click();
  QCOMPARE(int(record.HComm), 40);
  QCOMPARE(int(record.HBaud), 9);
  QCOMPARE(int(record.InputDateFormat), 12);
}

// Host and DGI both pick Com2, so they share one map entry. A path typed for the host at once
// shows in the DGI box.
void TestPreferences::devicePathsAreEditedInThePortMap() {
  TSettingsRecord record = SampleRecord();
  record.HComm = 1;
  record.DComm = 1;  // both choices show Com2
  TFormPreferences dialog(record);
  dialog.ComboBoxHostDevice->setEditText(QStringLiteral("/dev/ttyACM0"));
  QCOMPARE(dialog.ComboBoxDgiDevice->currentText(), QStringLiteral("/dev/ttyACM0"));
  dialog.ComboBoxHostComm->setCurrentIndex(16);
  // USB reads ports.usb, which is empty here. The placeholder checked next names what an empty
  // path means.
  QCOMPARE(dialog.ComboBoxHostDevice->currentText(), QString());  // USB: the last usb/lp* unless set
  dialog.ComboBoxHostDevice->setEditText(QStringLiteral("/dev/usb/lp1"));
  QCOMPARE(dialog.ComboBoxHostDevice->lineEdit()->placeholderText(), QStringLiteral("last /dev/usb/lp*"));
  // Switching back to Com3 shows its mapped path again, so the dialog keeps each port's edits
  // while the choice changes.
  dialog.ComboBoxHostComm->setCurrentIndex(2);
  QCOMPARE(dialog.ComboBoxHostDevice->currentText(), QStringLiteral("/dev/ttyUSB0"));
  dialog.ComboBoxHostComm->setCurrentIndex(5);
  QCOMPARE(dialog.ComboBoxHostDevice->lineEdit()->placeholderText(), QStringLiteral("/dev/ttyS5"));
  // Com6's emptied path is stored as its default "/dev/ttyS5", as the check on com[5] shows.
  dialog.ComboBoxHostDevice->setEditText(QString());  // an emptied Com path: its default device
  dialog.ComboBoxHostComm->setCurrentIndex(0);
  // The surrounding spaces are removed before storing, as the check on com[0] shows.
  dialog.ComboBoxHostDevice->setEditText(QStringLiteral(" rfc2217://bench3:2013?timeout=500 "));  // typed by the user
  dialog.ButtonOk->click();
  QCOMPARE(record.ports.com[0], std::string("rfc2217://bench3:2013?timeout=500"));
  QCOMPARE(record.ports.com[5], std::string("/dev/ttyS5"));
  QCOMPARE(record.ports.com[1], std::string("/dev/ttyACM0"));
  QCOMPARE(record.ports.com[2], std::string("/dev/ttyUSB0"));
  QCOMPARE(record.ports.usb, std::string("/dev/usb/lp1"));
  // Com4, the DGI port, was never edited, yet its default path is written into the map.
  QCOMPARE(record.ports.com[3], std::string("/dev/ttyS3"));
}

// Fake device and sys trees stand in for the machine's. Only ttyS1 is dropped, because its type
// file reads 0. ttyS2 and ttyS10 have no sys entry and are still listed. tty0 and null are left
// out. The expected order sorts the numbers by value (ttyS2 before ttyS10, lp0 before lp10) and
// puts the usb/lp entries last.
void TestPreferences::devicesFoundOnTheMachine() {
  QTemporaryDir dev, sys;
  QDir(dev.path()).mkpath(QStringLiteral("usb"));
  for (const char* name : {"ttyS0", "ttyS1", "ttyS10", "ttyS2", "ttyUSB0", "ttyACM1", "tty0", "null", "usb/lp0", "usb/lp10"})
    Touch(dev.filePath(QLatin1String(name)));
  // ttyS1 has no UART behind it.
  for (const char* name : {"ttyS0", "ttyS1"}) {
    QDir(sys.path()).mkpath(QLatin1String(name));
    QFile type(sys.filePath(QStringLiteral("%1/type").arg(QLatin1String(name))));
    QVERIFY(type.open(QIODevice::WriteOnly));
    // Comparing with std::string compares the characters, not the pointer.
    type.write(name == std::string("ttyS1") ? "0\n" : "4\n");
  }
  const QStringList found = TFormPreferences::DevicePathsIn(dev.path(), sys.path());
  QStringList expected;
  for (const char* name : {"ttyACM1", "ttyS0", "ttyS2", "ttyS10", "ttyUSB0", "usb/lp0", "usb/lp10"})
    expected << dev.filePath(QLatin1String(name));
  QCOMPARE(found, expected);
}

// The host port is open through an emulator mapped to COM1, with the host colour red. OK with Blue
// and 115200 must store the colour, reopen the port at the new rate and log both events in the old
// colour.
void TestPreferences::okReopensTheHostPortLoggedInTheOldColours() {
  quorvel::app::testing::TMainWindowFixture fixture;
  quorvel::emulator::TEmulator host(quorvel::emulator::TLine::Host, fixture.Path(QStringLiteral("host")).toStdString());
  fixture.MapPort(1, host.DevicePath());
  fixture.SetSetting("HostColor", 0x0000FF);  // red
  fixture.SetSetting("File", fixture.WriteTerminalFile(QStringLiteral("shop.qvl")));
  auto window = fixture.StartShown();
  QTRY_VERIFY(window->TerminalFileOpen());
  QVERIFY(window->Settings().HostPortOpen);

  AnswerPreferencesWith([](TFormPreferences& dialog) {
    dialog.ColorComboBoxHostColor->setCurrentIndex(12);  // Blue
    dialog.ComboBoxHostBaudRate->setCurrentIndex(7);     // 115200
    dialog.ButtonOk->click();
  });
  Action(*window, "ActionPreferences")->trigger();
  // Blue is stored with blue in the high byte.
  QCOMPARE(window->Settings().HostColor, 0xFF0000u);
  QVERIFY(window->Settings().HostPortOpen);
  QCOMPARE(window->StatusText(2), QStringLiteral("COM1 115200,N,8,1"));
  // The log notifications are handled once the menu command has returned.
  const auto logFile = [&] {
    window->LogWindow()->FlushLogFile();
    return QString::fromLatin1(fixture.Bytes(window->LogWindow()->LogFileName()));
  };
  // The close line comes before the open line, and both come last in the file.
  QTRY_VERIFY2(logFile().endsWith(QStringLiteral("Close port\r\nOpen COM1 115200,N,8,1\r\n")), qPrintable(logFile()));
  // Both entries were made before the log window took the new colours.
  QTRY_VERIFY(LogLineColor(*window->LogWindow(), QStringLiteral("Open COM1 115200")).isValid());
  QCOMPARE(LogLineColor(*window->LogWindow(), QStringLiteral("Close port")), quorvel::widgets::ToQColor(0x0000FF));
  QCOMPARE(LogLineColor(*window->LogWindow(), QStringLiteral("Open COM1 115200")), quorvel::widgets::ToQColor(0x0000FF));
}

// Cancel must still refresh the status panels from the settings, but must neither store the
// dialog's edits nor reopen anything.
void TestPreferences::cancelOnlyRefreshesThePortPanels() {
  quorvel::app::testing::TMainWindowFixture fixture;
  quorvel::emulator::TEmulator host(quorvel::emulator::TLine::Host, fixture.Path(QStringLiteral("host")).toStdString());
  fixture.MapPort(1, host.DevicePath());
  fixture.SetSetting("File", fixture.WriteTerminalFile(QStringLiteral("shop.qvl")));
  auto window = fixture.StartShown();
  QTRY_VERIFY(window->TerminalFileOpen());
  window->LogWindow()->FlushLogFile();
  const QByteArray logBefore = fixture.Bytes(window->LogWindow()->LogFileName());
  // Changed behind the dialog's back, so only a refresh after Cancel can make the status panel
  // show "USB".
  window->Settings().HComm = 16;  // shows once the panels are refreshed
  // Starts true, so the final check also fails if the answer never ran.
  bool saidNotKept = true;
  AnswerPreferencesWith([&saidNotKept](TFormPreferences& dialog) {
    saidNotKept = dialog.LabelNotKept->isVisible();
    dialog.ComboBoxHostBaudRate->setCurrentIndex(0);
    dialog.ButtonCancel->click();
  });
  Action(*window, "ActionPreferences")->trigger();
  QCOMPARE(window->StatusText(2), QStringLiteral("USB"));
  // The baud rate picked in the dialog is dropped, and the index stays at 3.
  QCOMPARE(int(window->Settings().HBaud), 3);
  // Lets any queued log notifications land before the log file is compared.
  QCoreApplication::processEvents();
  window->LogWindow()->FlushLogFile();
  QCOMPARE(fixture.Bytes(window->LogWindow()->LogFileName()), logBefore);  // nothing reopened
  // The host line is still idle, so Cancel started no exchange.
  QCOMPARE(window->Host().State(), quorvel::host::EFP_S_Idle);
  QVERIFY(!saidNotKept);
}

// With ports given for this run, the dialog shows LabelNotKept, and its text must say the change
// is not kept.
void TestPreferences::underPortsGivenForTheRunTheDialogSaysNothingIsKept() {
  quorvel::app::testing::TMainWindowFixture fixture;
  quorvel::app::TFormMainOptions options;
  options.prompts = &fixture.prompts;
  options.settingsFile = fixture.SettingsPath();
  options.programFolder = fixture.ProgramFolder();
  options.registerFileType = false;
  options.runPorts = quorvel::app::TRunPorts{fixture.Path(QStringLiteral("host")).toStdString(),
                                             fixture.Path(QStringLiteral("dgi")).toStdString()};
  quorvel::app::TFormMain window(options);
  window.show();
  QString said;
  AnswerPreferencesWith([&said](TFormPreferences& dialog) {
    // `said` stays empty if the label is hidden, and QVERIFY2 then prints that empty text.
    if (dialog.LabelNotKept->isVisible()) said = dialog.LabelNotKept->text();
    dialog.ButtonCancel->click();
  });
  Action(window, "ActionPreferences")->trigger();
  QVERIFY2(said.contains(QStringLiteral("not kept")), qPrintable(said));
}

// Creates the application object and runs the slots. The moc include supplies the Q_OBJECT code
// for a class defined in a .cpp file.
QTEST_MAIN(TestPreferences)
#include "test_preferences.moc"
