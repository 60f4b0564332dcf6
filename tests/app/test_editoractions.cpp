// SPDX-License-Identifier: MIT
// The main window's editor actions for the answer tables: the return-code editor,
// the fixed-answer editor and tester, and what the terminal window shows after each.
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include "../editors/answermodal.h"
#include "editors/amrfixanswer.h"
#include "editors/amrreturncodes.h"
#include "editors/editfixanswerrecord.h"
#include "editors/editrcrecord.h"
#include "editors/testfixanswer.h"
#include "mainwindowfixture.h"
#include "model/inimemory.h"
#include "terminal/terminal.h"
#include "widgets/fieldtypecombobox.h"

using quorvel::app::TFormMain;
using quorvel::app::testing::Action;
using quorvel::app::testing::Child;
using quorvel::app::testing::TMainWindowFixture;
using quorvel::editors::TFormEditFixAnswer;
using quorvel::editors::TFormEditFixAnswerRecord;
using quorvel::editors::TFormEditReturnCode;
using quorvel::editors::TFormRcRecord;
using quorvel::editors::TFormTestFixedAnswer;
using quorvel::editors::testing::AnswerModal;

namespace {

// Looks up a descendant widget of type T by object name, searching the whole tree below the
// parent, and gives nullptr when none matches; the cancelled-tester test relies on that null.
template <typename T>
T* Child(QWidget& parent, const char* name) {
  return parent.findChild<T*>(QString::fromLatin1(name));
}

// Appends the tables to the fixture's terminal file.
void AppendTables(const QString& path, const QByteArray& tables) {
  QFile file(path);
  // The file is opened for appending, so the tables follow whatever the fixture already wrote into
  // the terminal file.
  QVERIFY(file.open(QIODevice::Append));
  file.write(tables);
}

// The tester answered with two words; Test pressed.
void AnswerTester(const QString& fiscal, const QString& printer) {
  // The answer is registered before the action that opens the tester is triggered. The dialog runs
  // inside that trigger, and the handler fills it in there.
  AnswerModal<TFormTestFixedAnswer>([fiscal, printer](TFormTestFixedAnswer& dialog) {
    dialog.FieldTypeComboBoxFiscal->SetText(fiscal);
    dialog.FieldTypeComboBoxPrinter->SetText(printer);
    // Called by hand after both texts are set, so Test acts on the state the change handler
    // derives from the two words.
    dialog.FieldTypeComboBoxChange();
    dialog.ButtonTest->click();
  });
}

}  // namespace

// Each slot builds its own fixture and main window, so no state carries over from one test to the
// next.
class TestEditorActions : public QObject {
  Q_OBJECT

 private slots:
  void testerShowsTheTypedWordsOnTheAnswerPage();
  void testerCancelledChangesNothing();
  void fixedAnswerEditorHidesThePanelsAndReloadsOnClose();
  void returnCodeEditorReloadsTheFileOnClose();
};

// Traces a fiscal word through two records on panel 1: 0600 AND 0200 gives 0200, and 0600 AND 0400
// gives 0400. Both records match, and the panel ends up showing Record2's text. The printer record
// has mask 0000 and result 0000, so it matches FFFF.
void TestEditorActions::testerShowsTheTypedWordsOnTheAnswerPage() {
  TMainWindowFixture fixture;
  const QString path = fixture.WriteTerminalFile(QStringLiteral("shop.qvl"), 1);
  AppendTables(path,
               "[FiscalAnswer]\r\nRecord1=1,1,0200,0200,\"Memory full\",clRed\r\n"
               "Record2=2,1,0400,0400,\"Memory almost full\",clGreen\r\n"
               "[PrinterAnswer]\r\nRecord1=1,2,0000,0000,\"Always\",clBlue\r\n");
  fixture.SetSetting("File", path);
  auto window = fixture.StartShown();
  auto* terminal = window->TerminalWindow();
  QVERIFY(terminal);
  QVERIFY(Action(*window, "ActionTestFixAnswer")->isEnabled());
  // The terminal is restored first, so the later check proves that the tester action itself
  // maximizes it.
  terminal->parentWidget()->showNormal();

  AnswerTester(QStringLiteral("0600"), QStringLiteral("ffff"));
  Action(*window, "ActionTestFixAnswer")->trigger();
  QVERIFY(terminal->parentWidget()->isMaximized());
  // The page says the words are a test, not the printer's answer.
  QCOMPARE(Child<QGroupBox>(*terminal, "GroupBoxFiscalAnswer")->title(),
           QStringLiteral("Fiscal answer = 0600 (test: not from the printer)"));
  // The typed "ffff" comes back in capitals in the title.
  QCOMPARE(Child<QGroupBox>(*terminal, "GroupBoxPrinterAnswer")->title(),
           QStringLiteral("Printer answer = FFFF (test: not from the printer)"));
  QCOMPARE(Child<QLabel>(*terminal, "PanelFiscal1")->text(), QStringLiteral("Memory almost full"));
  QCOMPARE(Child<QLabel>(*terminal, "PanelPrinter2")->text(), QStringLiteral("Always"));
  // Extended protocol: the return code row shows 0.
  bool returnCodeShown = false;
  // Any visible line edit qualifies, because the return-code row is identified only by its text.
  for (QLineEdit* box : terminal->findChildren<QLineEdit*>())
    if (box->isVisible() && box->text().startsWith(QLatin1String("0 (0000)"))) returnCodeShown = true;
  QVERIFY(returnCodeShown);
}

// Cancel is pressed before Test, so the answer page keeps its hidden group box and no panel label
// is ever created.
void TestEditorActions::testerCancelledChangesNothing() {
  TMainWindowFixture fixture;
  const QString path = fixture.WriteTerminalFile(QStringLiteral("shop.qvl"));
  AppendTables(path, "[FiscalAnswer]\r\nRecord1=1,1,0000,0000,\"Always\",clRed\r\n");
  fixture.SetSetting("File", path);
  auto window = fixture.StartShown();
  auto* terminal = window->TerminalWindow();
  AnswerModal<TFormTestFixedAnswer>([](TFormTestFixedAnswer& dialog) { dialog.ButtonCancel->click(); });
  Action(*window, "ActionTestFixAnswer")->trigger();
  QVERIFY(!Child<QGroupBox>(*terminal, "GroupBoxFiscalAnswer")->isVisible());
  QVERIFY(Child<QLabel>(*terminal, "PanelFiscal1") == nullptr);
}

// The single record has mask 0000 and result 0000, so the tester with the words 0 and 0 always
// shows its text on panel 1.
void TestEditorActions::fixedAnswerEditorHidesThePanelsAndReloadsOnClose() {
  TMainWindowFixture fixture;
  const QString path = fixture.WriteTerminalFile(QStringLiteral("shop.qvl"));
  AppendTables(path, "[FiscalAnswer]\r\nRecord1=1,1,0000,0000,\"Old\",clRed\r\n");
  fixture.SetSetting("File", path);
  auto window = fixture.StartShown();
  auto* terminal = window->TerminalWindow();
  AnswerTester(QStringLiteral("0"), QStringLiteral("0"));
  Action(*window, "ActionTestFixAnswer")->trigger();
  QCOMPARE(Child<QLabel>(*terminal, "PanelFiscal1")->text(), QStringLiteral("Old"));

  // In the editor: modify the record and add one on panel 3, then close.
  AnswerModal<TFormEditFixAnswer>([](TFormEditFixAnswer& editor) {
    // Nested answers are registered inside the editor's handler, each just before the button that
    // opens its record dialog. Modify edits the existing record; Add opens an empty one.
    AnswerModal<TFormEditFixAnswerRecord>([](TFormEditFixAnswerRecord& record) {
      record.FieldTypeComboBoxText->SetText(QStringLiteral("New"));
      record.ButtonOk->click();
    });
    editor.ButtonModify->click();
    AnswerModal<TFormEditFixAnswerRecord>([](TFormEditFixAnswerRecord& record) {
      // The index counts from zero, so 2 selects panel 3, which PanelFiscal3 confirms below.
      record.FieldTypeComboBoxPanelNumber->setCurrentIndex(2);
      record.FieldTypeComboBoxMask->SetText(QStringLiteral("0"));
      record.FieldTypeComboBoxResult->SetText(QStringLiteral("0"));
      record.FieldTypeComboBoxText->SetText(QStringLiteral("Third"));
      record.ControlsChange();
      record.ButtonOk->click();
    });
    editor.ButtonAdd->click();
    editor.ButtonClose->click();
  });
  Action(*window, "ActionEditFixAnswer")->trigger();
  // Closing the editor hides the answer page and removes its panel labels. Only the next tester
  // run rebuilds them from the reloaded file.
  QVERIFY(!Child<QGroupBox>(*terminal, "GroupBoxFiscalAnswer")->isVisible());
  QVERIFY(Child<QLabel>(*terminal, "PanelFiscal1") == nullptr);

  AnswerTester(QStringLiteral("0"), QStringLiteral("0"));
  Action(*window, "ActionTestFixAnswer")->trigger();
  QCOMPARE(Child<QLabel>(*terminal, "PanelFiscal1")->text(), QStringLiteral("New"));
  QCOMPARE(Child<QLabel>(*terminal, "PanelFiscal3")->text(), QStringLiteral("Third"));
}

// The file is written with protocol 1, which is what enables ActionEditRC; a protocol-0 file
// leaves it disabled.
void TestEditorActions::returnCodeEditorReloadsTheFileOnClose() {
  TMainWindowFixture fixture;
  const QString path = fixture.WriteTerminalFile(QStringLiteral("shop.qvl"), 1);
  fixture.SetSetting("File", path);
  auto window = fixture.StartShown();
  auto* terminal = window->TerminalWindow();
  QVERIFY(Action(*window, "ActionEditRC")->isEnabled());
  AnswerModal<TFormEditReturnCode>([](TFormEditReturnCode& editor) {
    AnswerModal<TFormRcRecord>([](TFormRcRecord& record) {
      // The number is typed as "033" but is stored under the key RC33 and read back with 33, so
      // the leading zero is dropped.
      record.FieldTypeComboBoxRcNumber->SetText(QStringLiteral("033"));
      record.EditText->setText(QStringLiteral("Command \"invalid\""));
      record.ButtonOk->click();
    });
    editor.ButtonAdd->click();
    editor.ButtonClose->click();
  });
  Action(*window, "ActionEditRC")->trigger();
  QCOMPARE(QString::fromStdString(quorvel::model::ReadReturnCodeDescription(terminal->TerminalFile(), 33)),
           QStringLiteral("Command \"invalid\""));
  // The new section is appended at the end of the file, and the quotes in the text are written
  // verbatim.
  QVERIFY(fixture.Bytes(path).endsWith("[Return codes]\r\nRC33=Command \"invalid\"\r\n"));
}

QTEST_MAIN(TestEditorActions)
#include "test_editoractions.moc"
