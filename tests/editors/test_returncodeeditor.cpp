// SPDX-License-Identifier: MIT
// The return-code editor and its record dialog on real files, offscreen: what the
// grid shows, what each change writes, and the boxes the user sees.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <functional>
#include <string>

#include "answermodal.h"
#include "common/tempfolder.h"
#include "editors/amrreturncodes.h"
#include "editors/editrcrecord.h"
#include "widgets/fieldtypecombobox.h"
#include "widgets/prompts.h"

using quorvel::editors::TFormEditReturnCode;
using quorvel::editors::TFormRcRecord;
using quorvel::editors::testing::AnswerModal;
using quorvel::testing::ReadBytes;
using quorvel::testing::TTempFolder;
using quorvel::testing::WriteBytes;
using quorvel::widgets::TPromptButtons;
using quorvel::widgets::TPromptIcon;
using quorvel::widgets::TPromptResult;
using quorvel::widgets::TScriptedPrompts;

namespace {

// A missing cell reads as an empty string, so an empty table shown as one empty row gives a list
// with one empty entry.
QStringList GridColumn(const QTableWidget* grid, int column) {
  QStringList cells;
  for (int row = 0; row < grid->rowCount(); ++row) {
    const QTableWidgetItem* item = grid->item(row, column);
    cells << (item ? item->text() : QString());
  }
  return cells;
}

// Fills the record dialog and presses Ok.
auto Fill(const QString& code, const QString& text) {
  // The code and text are copied into the lambda, so it can run after the caller's strings are
  // gone.
  return [code, text](TFormRcRecord& dialog) {
    dialog.FieldTypeComboBoxRcNumber->SetText(code);
    dialog.EditText->setText(text);
    // The number box's change handler runs once both boxes are filled, and OK must be enabled
    // before it is clicked.
    dialog.FieldTypeComboBoxRcNumberChange();
    QVERIFY(dialog.ButtonOk->isEnabled());
    dialog.ButtonOk->click();
  };
}

}  // namespace

class TestReturnCodeEditor : public QObject {
  Q_OBJECT

 private slots:
  void loadsInFileOrderAndAnEmptyTableAsOneEmptyRow();
  void addNormalisesSortsAndWrites();
  void anExistingCodeIsRefusedWithTheErrorBox();
  void modifyShowsTheEntryAndResorts();
  void removeAsksAndKeepsTheOrder();
  void doubleClickAddsOnAnEmptyTableAndModifiesOtherwise();
  void aHandEditedCodeStopsTheSortWithoutWriting();
  void recordDialogOkNeedsBothBoxesAndEnterCancels();
  void cancelAsksBeforeTypedTextIsDiscarded();
  void tabLeavesTheGridAndArrowsMoveInside();
  void recordDialogTakesFiveDigitsAndOneLine();

 private:
  // folder_ must stay declared before path_, because path_'s initialiser calls folder_.File and
  // members are built in declaration order.
  TTempFolder folder_{"quorvel-rc-editor"};
  std::string path_ = folder_.File("t.qvl");
  // One scripted prompt object serves every test of this object, so tests clear shown before
  // counting messages.
  TScriptedPrompts prompts_;
};

void TestReturnCodeEditor::loadsInFileOrderAndAnEmptyTableAsOneEmptyRow() {
  // The grid keeps file order (10 before 2) and the quotes around Two.
  WriteBytes(path_, "[Return codes]\r\nRC10=Ten\r\nRC2=\"Two\"\r\n");
  TFormEditReturnCode editor(path_, prompts_);
  QCOMPARE(editor.windowTitle(), QStringLiteral("Edit return codes"));
  QCOMPARE(editor.StringGridRc->horizontalHeaderItem(0)->text(), QStringLiteral("R.C. number"));
  QCOMPARE(editor.StringGridRc->horizontalHeaderItem(1)->text(), QStringLiteral("Description text"));
  QCOMPARE(editor.StringGridRc->columnWidth(0), 90);
  QCOMPARE(editor.StringGridRc->columnWidth(1), 326);
  QCOMPARE(GridColumn(editor.StringGridRc, 0), (QStringList{"10", "2"}));
  QCOMPARE(GridColumn(editor.StringGridRc, 1), (QStringList{"Ten", "\"Two\""}));
  QVERIFY(editor.ButtonModify->isEnabled() && editor.ButtonRemove->isEnabled());
  // Close is the default button, so Return in the editor closes it rather than opening a dialog.
  QVERIFY(editor.ButtonClose->isDefault());

  // A file without a return-code section gives one empty row, and Modify and Remove are disabled.
  WriteBytes(path_, "[General]\r\nProtocol=1\r\n");
  TFormEditReturnCode empty(path_, prompts_);
  QCOMPARE(GridColumn(empty.StringGridRc, 0), QStringList{QString()});
  QVERIFY(!empty.ButtonModify->isEnabled() && !empty.ButtonRemove->isEnabled());
}

void TestReturnCodeEditor::addNormalisesSortsAndWrites() {
  WriteBytes(path_, "");
  TFormEditReturnCode editor(path_, prompts_);
  // The answer for the record dialog is set up before the click that brings it up.
  AnswerModal<TFormRcRecord>([](TFormRcRecord& dialog) {
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Add new return code"));
    QVERIFY(dialog.FieldTypeComboBoxRcNumber->Text().isEmpty() && dialog.EditText->text().isEmpty());
    QVERIFY(!dialog.ButtonOk->isEnabled());
    Fill("10", "Ten")(dialog);
  });
  editor.ButtonAdd->click();
  QVERIFY(editor.ButtonModify->isEnabled() && editor.ButtonRemove->isEnabled());
  // "002" is stored as 2. The rows sort by number, so 10 comes after 5, where a text sort would
  // put it first.
  AnswerModal<TFormRcRecord>(Fill("002", "Two"));
  editor.ButtonAdd->click();
  AnswerModal<TFormRcRecord>(Fill("5", "Five"));
  editor.ButtonAdd->click();
  QCOMPARE(GridColumn(editor.StringGridRc, 0), (QStringList{"2", "5", "10"}));
  // The current row follows the entry just added, 5, to row 1.
  QCOMPARE(editor.StringGridRc->currentRow(), 1);  // the new entry
  QCOMPARE(QByteArray::fromStdString(ReadBytes(path_)),
           QByteArray("[Return codes]\r\nRC2=Two\r\nRC5=Five\r\nRC10=Ten\r\n"));
  QVERIFY(prompts_.shown.empty());
}

void TestReturnCodeEditor::anExistingCodeIsRefusedWithTheErrorBox() {
  const std::string content = "[Return codes]\r\nRC7=Seven\r\n";
  WriteBytes(path_, content);
  TFormEditReturnCode editor(path_, prompts_);
  prompts_.shown.clear();
  // "007" matches the existing 7 after its zeros are dropped, so the error box is shown and the
  // file keeps its bytes.
  AnswerModal<TFormRcRecord>(Fill("007", "Again"));
  editor.ButtonAdd->click();
  QCOMPARE(prompts_.shown.size(), std::size_t{1});
  QCOMPARE(prompts_.shown[0].title, QStringLiteral(" E R R O R "));
  QCOMPARE(prompts_.shown[0].text, QStringLiteral("The return codes already exits !!!"));
  QVERIFY(prompts_.shown[0].icon == TPromptIcon::Error);
  QCOMPARE(ReadBytes(path_), content);
  QCOMPARE(GridColumn(editor.StringGridRc, 0), QStringList{"7"});
}

void TestReturnCodeEditor::modifyShowsTheEntryAndResorts() {
  WriteBytes(path_, "[Return codes]\r\nRC1=One\r\nRC3=Three\r\nRC5=Five\r\n");
  TFormEditReturnCode editor(path_, prompts_);
  prompts_.shown.clear();
  editor.StringGridRc->selectRow(0);
  AnswerModal<TFormRcRecord>([](TFormRcRecord& dialog) {
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Modify return code"));
    QCOMPARE(dialog.FieldTypeComboBoxRcNumber->Text(), QStringLiteral("1"));
    QCOMPARE(dialog.EditText->text(), QStringLiteral("One"));
    QVERIFY(dialog.ButtonOk->isEnabled());
    Fill("9", "Nine")(dialog);
  });
  editor.ButtonModify->click();
  QCOMPARE(QByteArray::fromStdString(ReadBytes(path_)),
           QByteArray("[Return codes]\r\nRC3=Three\r\nRC5=Five\r\nRC9=Nine\r\n"));
  // After changing 1 to 9 the rows resort to 3, 5, 9, and the current row follows the entry to row
  // 2.
  QCOMPARE(editor.StringGridRc->currentRow(), 2);
  // The same code typed with zeros is the row's own code; another entry's code is refused.
  AnswerModal<TFormRcRecord>(Fill("0009", "Nine again"));
  editor.ButtonModify->click();
  QCOMPARE(GridColumn(editor.StringGridRc, 1), (QStringList{"Three", "Five", "Nine again"}));
  // The current row is 9; changing it to 3 clashes with row 0, so only the error text is recorded.
  AnswerModal<TFormRcRecord>(Fill("3", "x"));
  editor.ButtonModify->click();
  QCOMPARE(prompts_.MessageTexts(), QStringList{"The return codes already exits !!!"});
}

void TestReturnCodeEditor::removeAsksAndKeepsTheOrder() {
  WriteBytes(path_, "[General]\r\nProtocol=1\r\n[Return codes]\r\nRC9=a\r\nRC1=b\r\n");
  TFormEditReturnCode editor(path_, prompts_);
  prompts_.shown.clear();
  editor.StringGridRc->selectRow(0);
  // The answers are used in order: Cancel keeps 9 on the first click, then Ok removes 9 and Ok
  // removes 1.
  prompts_.messageAnswers = {TPromptResult::Cancel, TPromptResult::Ok, TPromptResult::Ok};
  editor.ButtonRemove->click();
  QCOMPARE(prompts_.shown.back().title, QStringLiteral(" W A R N I N G "));
  QCOMPARE(prompts_.shown.back().text, QStringLiteral("Do you wish to delete return code 9"));
  QCOMPARE(GridColumn(editor.StringGridRc, 0), (QStringList{"9", "1"}));
  editor.ButtonRemove->click();
  QCOMPARE(GridColumn(editor.StringGridRc, 0), QStringList{"1"});
  // The [General] section is kept as it was; only the return-code section changes.
  QCOMPARE(ReadBytes(path_), std::string("[General]\r\nProtocol=1\r\n[Return codes]\r\nRC1=b\r\n"));
  editor.ButtonRemove->click();
  QCOMPARE(GridColumn(editor.StringGridRc, 0), QStringList{QString()});
  QVERIFY(!editor.ButtonModify->isEnabled() && !editor.ButtonRemove->isEnabled());
  // Removing the last code drops the section header from the file, and the grid falls back to one
  // empty row.
  QCOMPARE(ReadBytes(path_), std::string("[General]\r\nProtocol=1\r\n"));
}

void TestReturnCodeEditor::doubleClickAddsOnAnEmptyTableAndModifiesOtherwise() {
  WriteBytes(path_, "");
  TFormEditReturnCode editor(path_, prompts_);
  QString caption;
  AnswerModal<TFormRcRecord>([&caption](TFormRcRecord& dialog) {
    caption = dialog.windowTitle();
    Fill("4", "Four")(dialog);
  });
  // The double-click handler is called directly. On the empty table it opens the add dialog; once
  // a row exists it opens the modify dialog, and Cancel there writes nothing.
  editor.StringGridRcDblClick();
  QCOMPARE(caption, QStringLiteral("Add new return code"));
  AnswerModal<TFormRcRecord>([&caption](TFormRcRecord& dialog) {
    caption = dialog.windowTitle();
    dialog.ButtonCancel->click();
  });
  editor.StringGridRcDblClick();
  QCOMPARE(caption, QStringLiteral("Modify return code"));
  QCOMPARE(ReadBytes(path_), std::string("[Return codes]\r\nRC4=Four\r\n"));
}

void TestReturnCodeEditor::aHandEditedCodeStopsTheSortWithoutWriting() {
  const std::string content = "[Return codes]\r\nRCabc=Odd\r\nRC2=Two\r\n";
  WriteBytes(path_, content);
  TFormEditReturnCode editor(path_, prompts_);
  prompts_.shown.clear();
  // A code that is not a number is still shown, without its RC prefix.
  QCOMPARE(GridColumn(editor.StringGridRc, 0), (QStringList{"abc", "2"}));
  AnswerModal<TFormRcRecord>(Fill("5", "Five"));
  editor.ButtonAdd->click();
  editor.StringGridRc->selectRow(0);
  // "abc" kept, the description changed: the sort refuses again.
  AnswerModal<TFormRcRecord>([](TFormRcRecord& dialog) {
    dialog.EditText->setText(QStringLiteral("Odder"));
    dialog.ButtonOk->click();
  });
  editor.ButtonModify->click();
  // Adding 5 and changing abc's description each bring up the integer message once.
  QCOMPARE(prompts_.MessageTexts(),
           (QStringList{"'abc' is not a valid integer value", "'abc' is not a valid integer value"}));
  // Nothing changed: nothing to sort, nothing written, nothing to refuse.
  AnswerModal<TFormRcRecord>([](TFormRcRecord& dialog) { dialog.ButtonOk->click(); });
  editor.ButtonModify->click();
  QCOMPARE(prompts_.MessageTexts().size(), 2);
  // Neither change reached the file, and column 0 still lists only abc and 2.
  QCOMPARE(ReadBytes(path_), content);
  QCOMPARE(GridColumn(editor.StringGridRc, 0), (QStringList{"abc", "2"}));
}

void TestReturnCodeEditor::recordDialogOkNeedsBothBoxesAndEnterCancels() {
  TFormRcRecord dialog(nullptr, &prompts_);
  prompts_.messageAnswers = {TPromptResult::Yes};  // discard what was typed
  dialog.show();
  QVERIFY(!dialog.ButtonOk->isEnabled());
  QTest::keyClicks(dialog.FieldTypeComboBoxRcNumber, QStringLiteral("12"));
  QVERIFY(!dialog.ButtonOk->isEnabled());
  QTest::keyClicks(dialog.EditText, QStringLiteral("Text"));
  QVERIFY(dialog.ButtonOk->isEnabled());
  dialog.EditText->clear();
  QVERIFY(!dialog.ButtonOk->isEnabled());
  QTest::keyClicks(dialog.EditText, QStringLiteral("Text"));
  // Cancel is the default button, so Return in the text box rejects the dialog. Because text was
  // typed, the discard question is asked first and answered with the Yes set above.
  QVERIFY(dialog.ButtonCancel->isDefault() && !dialog.ButtonOk->isDefault());
  dialog.EditText->setFocus();
  QTest::keyClick(dialog.EditText, Qt::Key_Return);
  QCOMPARE(dialog.result(), int(QDialog::Rejected));
  QVERIFY(!dialog.isVisible());
}

void TestReturnCodeEditor::cancelAsksBeforeTypedTextIsDiscarded() {
  struct Case {
    const char* how;
    std::function<void(TFormRcRecord&)> cancel;
  };
  const Case cases[] = {
      {"Enter", [](TFormRcRecord& d) { QTest::keyClick(d.EditText, Qt::Key_Return); }},
      {"Escape", [](TFormRcRecord& d) { QTest::keyClick(d.EditText, Qt::Key_Escape); }},
      {"the button", [](TFormRcRecord& d) { d.ButtonCancel->click(); }},
      {"the close box", [](TFormRcRecord& d) { d.close(); }},
  };
  for (const Case& c : cases) {
    // A fresh dialog opened with code 7 and the text Seven for each way of cancelling; prompts_ is
    // shared across the loop.
    TFormRcRecord dialog(QStringLiteral("7"), QStringLiteral("Seven"), nullptr, &prompts_);
    dialog.show();
    dialog.EditText->setFocus();
    // Nothing typed: no question.
    prompts_.shown.clear();
    c.cancel(dialog);
    QVERIFY2(!dialog.isVisible() && prompts_.shown.empty(), c.how);

    dialog.show();
    // end(false) moves the cursor to the end without selecting, so " typed" is appended and gives
    // "Seven typed".
    dialog.EditText->end(false);
    QTest::keyClicks(dialog.EditText, QStringLiteral(" typed"));
    prompts_.messageAnswers = {TPromptResult::No};
    c.cancel(dialog);
    QVERIFY2(dialog.isVisible(), c.how);  // No: back to the dialog, the text still there
    QCOMPARE(dialog.Description(), QStringLiteral("Seven typed"));
    QCOMPARE(prompts_.shown.size(), std::size_t{1});
    // A dialog opened with values uses the modify title in its question.
    QCOMPARE(prompts_.shown[0].title, QStringLiteral("Modify return code"));
    QCOMPARE(prompts_.shown[0].text, QStringLiteral("Discard what you typed in this return code?"));
    QVERIFY(prompts_.shown[0].buttons == TPromptButtons::YesNo);
    prompts_.messageAnswers = {TPromptResult::Yes};
    c.cancel(dialog);
    QVERIFY2(!dialog.isVisible(), c.how);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
  }
  // Add: anything typed counts.
  TFormRcRecord added(nullptr, &prompts_);
  added.show();
  // In the add dialog, one digit typed in the code box is enough to bring up the question.
  QTest::keyClicks(added.FieldTypeComboBoxRcNumber, QStringLiteral("4"));
  prompts_.shown.clear();
  prompts_.messageAnswers = {TPromptResult::No};
  added.ButtonCancel->click();
  QVERIFY(added.isVisible());
  QCOMPARE(prompts_.shown.size(), std::size_t{1});
}

void TestReturnCodeEditor::recordDialogTakesFiveDigitsAndOneLine() {
  TFormRcRecord dialog;
  dialog.show();
  QTest::keyClicks(dialog.FieldTypeComboBoxRcNumber, QStringLiteral("1a2-34567"));
  // Letters and the dash are dropped, and the box keeps five digits, so 6 and 7 never get in.
  QCOMPARE(dialog.Code(), QStringLiteral("12345"));
  dialog.EditText->insert(QStringLiteral("two\nlines"));
  QVERIFY(!dialog.Description().contains(QLatin1Char('\n')));
  dialog.EditText->insert(QStringLiteral("one \"line\""));
  // The result is exactly the second insert, so the two-line insert left nothing in the box, and
  // the quotes pass unchanged.
  QCOMPARE(dialog.Description(), QStringLiteral("one \"line\""));
}

void TestReturnCodeEditor::tabLeavesTheGridAndArrowsMoveInside() {
  WriteBytes(path_, "[Return codes]\r\nRC1=One\r\nRC2=Two\r\n");
  TFormEditReturnCode editor(path_, prompts_);
  editor.show();
  // Making the editor the active window lets the key clicks reach the grid offscreen.
  QApplication::setActiveWindow(&editor);
  editor.StringGridRc->setFocus();
  editor.StringGridRc->setCurrentCell(0, 0);
  QTest::keyClick(editor.StringGridRc, Qt::Key_Down);
  QCOMPARE(editor.StringGridRc->currentRow(), 1);
  QVERIFY(editor.StringGridRc->hasFocus());
  QTest::keyClick(editor.StringGridRc, Qt::Key_Tab);
  QVERIFY(!editor.StringGridRc->hasFocus());
  // Tab moves focus out of the grid instead of moving to another cell, and the current row stays
  // at 1.
  QCOMPARE(editor.StringGridRc->currentRow(), 1);
}

QTEST_MAIN(TestReturnCodeEditor)
#include "test_returncodeeditor.moc"
