// SPDX-License-Identifier: MIT
// The field list editor on a real terminal file: what its grids show, and what
// each Add, Modify and Remove leaves in the command section.
#include <QHeaderView>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

#include "editors/amrcmdansfields.h"
#include "editortestsupport.h"
#include "widgets/prompts.h"

using quorvel::editors::TCommandRecord;
using quorvel::editors::TFormEditCmdAns;
using quorvel::editors::test::FileBytes;
using quorvel::editors::test::SectionLines;
using quorvel::editors::test::TScriptedRecordDialogs;
using quorvel::editors::test::WriteLines;
using quorvel::model::TAnswerField;
using quorvel::model::TCommandField;
using quorvel::widgets::TPromptResult;
using quorvel::widgets::TScriptedPrompts;

namespace {

// One stored command field with only the caption and the mode given.
QString FieldValues(const QString& caption, int mode = 0) {
  // Builds the twelve stored values of one field: the mode first, then the caption in quotes, then
  // an empty quoted value, a zero, another empty quoted value and seven zeros. FieldValues("A", 1)
  // gives 1,"A","",0,"",0,0,0,0,0,0,0.
  return QString("%1,\"%2\",\"\",0,\"\",0,0,0,0,0,0,0").arg(mode).arg(caption);
}

// Joins every caption's twelve values into one Commands= line, with all fields sharing one mode.
// Commands({"A", "B"}) carries twenty-four values, and an empty list gives a bare "Commands=".
QString Commands(const QStringList& captions, int mode = 0) {
  QStringList fields;
  for (const QString& caption : captions) fields << FieldValues(caption, mode);
  return "Commands=" + fields.join(',');
}

// Builds the record a scripted dialog hands back. Only the caption, the item list and the notes
// are set here; every other field member keeps its default, and tests change it afterwards where
// needed.
TCommandRecord Record(const std::string& caption, std::vector<std::string> items = {},
                      std::vector<std::string> notes = {}) {
  TCommandRecord record;
  record.Field.Caption = caption;
  record.Items = std::move(items);
  record.Notes = std::move(notes);
  return record;
}

// Reads a row as text across every column. A cell with no item reads as an empty string, so a
// blank row compares equal to empty strings instead of dereferencing a null item.
QStringList Cells(QTableWidget* grid, int row) {
  QStringList cells;
  for (int column = 0; column < grid->columnCount(); ++column) {
    cells << (grid->item(row, column) ? grid->item(row, column)->text() : QString());
  }
  return cells;
}

// A terminal file with one command, and the editor opened on it.
struct TEditor {
  // Declared first, so it is destroyed last. The editor, declared last, goes before the folder and
  // the file inside it are removed.
  QTemporaryDir folder;
  std::string path;
  // The scripted prompts and dialogs are given to the editor. Each test queues answers in them
  // beforehand and then reads back what was shown and with which arguments.
  TScriptedPrompts prompts;
  TScriptedRecordDialogs dialogs;
  // Counts calls of the change callback handed to the editor. Cancelled or refused edits must
  // leave it at 0.
  int changes = 0;
  std::unique_ptr<TFormEditCmdAns> editor;

  // Wraps the given lines as the [SalesOpen] section. A [Groups] and a [Sales] section sit before
  // it and an [Other] section after it, so the checks can see that writes stay inside SalesOpen.
  explicit TEditor(const QStringList& section) {
    QStringList lines{"[Groups]", "Sales=", "[Sales]", "Open=", "[SalesOpen]"};
    lines << section << "[Other]" << "Key=1";
    path = WriteLines(folder, "shop.qvl", lines);
    // The callback captures this. The editor lives in this fixture and is destroyed first, so the
    // callback never outlives the counter it increments.
    editor = std::make_unique<TFormEditCmdAns>(nullptr, path, "SalesOpen", prompts, dialogs,
                                               [this](const std::string&, const std::string&) { ++changes; });
  }
  // Reads the SalesOpen lines back from disk, so each check sees what was written rather than what
  // the grids hold.
  QStringList Section() const { return SectionLines(path, "SalesOpen"); }
  void ShowAnswers() { editor->PageControl()->setCurrentWidget(editor->TabSheetAnswers()); }
  // Picks the grid of whichever page is current. That way SelectRow after ShowAnswers selects a
  // row of the answers grid; column 0 serves only to set the current row.
  void SelectRow(int row) {
    QTableWidget* grid = editor->PageControl()->currentWidget() == editor->TabSheetCommands()
                             ? editor->StringGridCommands()
                             : editor->StringGridAnswers();
    grid->setCurrentCell(row, 0);
  }
};

}  // namespace

class TestFieldListEditor : public QObject {
  Q_OBJECT

 private slots:
  void opensWithCaptionHeadersAndTheCommandsPage();
  void gridsShowTheStoredRecords();
  void aSectionWithoutFieldsOffersOnlyAdd();
  void addingTheFirstFieldWritesItemsNotesAndCommands();
  void aLaterFieldTakesTheFirstFieldsModeAndLeavesNotes();
  void theSeventyFirstFieldIsRefusedAfterTheDialog();
  void modifyWritesItemsAndNotesOfFieldOne();
  // Supplies the rows for the next slot: the CL lists present beforehand, the row to remove, and
  // the section expected afterwards.
  void removeMovesTheItemListsAndDropsNotes_data();
  void removeMovesTheItemListsAndDropsNotes();
  void removingTheOnlyFieldLeavesAnEmptyList();
  void cancelledRemoveOrDialogWritesNothing();
  void answerFieldsKeepDecimalsOnlyForCurrency();
  void doubleClickAddsOnAnEmptyGridAndModifiesOtherwise();
  void aRefusedChangeIsShownAndWritesNothing();
  void tabReachesTheGridsBeforeTheButtons();
};

void TestFieldListEditor::opensWithCaptionHeadersAndTheCommandsPage() {
  // A single field is enough for both grids to be built with their headers.
  TEditor t({Commands({"A"})});
  TFormEditCmdAns& e = *t.editor;
  QCOMPARE(e.windowTitle(), QString("Edit fields of Sales/Open"));
  QCOMPARE(e.PageControl()->currentWidget(), e.TabSheetCommands());
  QCOMPARE(e.PageControl()->tabText(0), QString("C&ommands"));
  QCOMPARE(e.PageControl()->tabText(1), QString("A&nswers"));
  QTableWidget* commands = e.StringGridCommands();
  // Thirteen columns: the 1-based field number, then one column for each of the twelve stored
  // values.
  QCOMPARE(commands->columnCount(), 13);
  QCOMPARE(commands->horizontalHeaderItem(12)->text(), QString("AutoIncrement"));
  QVERIFY(commands->horizontalHeader()->stretchLastSection());  // the last column takes the room left
  QCOMPARE(commands->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
  QTableWidget* answers = e.StringGridAnswers();
  QCOMPARE(answers->columnCount(), 4);
  QCOMPARE(answers->horizontalHeaderItem(3)->text(), QString("Format"));
  QCOMPARE(answers->columnWidth(3), 197);
  QCOMPARE(answers->horizontalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
  // As the default button, Close is what Enter presses.
  QVERIFY(e.ButtonClose()->isDefault());
}

void TestFieldListEditor::gridsShowTheStoredRecords() {
  // 25 items: two fields, the 25th item is ignored; a max length "abc" shows 0.
  TEditor t({"Commands=1,\"&Amount\",\"Total|Total, with tax\",2,\"\",1,abc,1,0,10,2,1," + FieldValues("B") +
                 ",9",
             "Answers=\"Sum\",2,2,\"Code\",5,3"});
  QTableWidget* grid = t.editor->StringGridCommands();
  // The stored values fill two fields of twelve; the trailing ninth value does not start a third
  // row.
  QCOMPARE(grid->rowCount(), 2);
  // The caption as the form shows it, the hint's short part; as stored in their tooltips.
  QCOMPARE(Cells(grid, 0), (QStringList{"1", "Fiscal", "Amount", "Total", "Currency", "", "DropDown", "0",
                                        "Yes", "No", "10", "2", "Yes"}));
  QCOMPARE(grid->item(0, 2)->toolTip(), QString("&Amount"));
  QCOMPARE(grid->item(0, 3)->toolTip(), QString("Total|Total, with tax"));
  // Every cell shown whole in its column.
  for (int column = 0; column < grid->columnCount(); ++column) {
    const int shown = grid->columnWidth(column);
    grid->resizeColumnToContents(column);
    QVERIFY2(shown >= grid->columnWidth(column), qPrintable(QString::number(column)));
  }
  QCOMPARE(Cells(grid, 1).mid(0, 3), (QStringList{"2", "Host", "B"}));
  t.ShowAnswers();
  // Answers are stored as caption, type, decimals. "Sum",2,2 shows Currency with 2 decimals, while
  // "Code",5,3 shows Hexa with 0 decimals, because only Currency keeps its decimals.
  QCOMPARE(Cells(t.editor->StringGridAnswers(), 0), (QStringList{"1", "Sum", "Currency", "2"}));
  QCOMPARE(Cells(t.editor->StringGridAnswers(), 1), (QStringList{"2", "Code", "Hexa", "0"}));
}

void TestFieldListEditor::aSectionWithoutFieldsOffersOnlyAdd() {
  // With Notes but no Commands key, the grid keeps one blank row, and only Add is enabled.
  TEditor t({"Notes=\"x\""});
  QCOMPARE(t.editor->StringGridCommands()->rowCount(), 1);
  QCOMPARE(Cells(t.editor->StringGridCommands(), 0).join(""), QString());
  QVERIFY(t.editor->ButtonAdd()->isEnabled());
  QVERIFY(!t.editor->ButtonModify()->isEnabled());
  QVERIFY(!t.editor->ButtonRemove()->isEnabled());
}

void TestFieldListEditor::addingTheFirstFieldWritesItemsNotesAndCommands() {
  TEditor t({});
  TCommandRecord record = Record("Say \"hi\", now", {"X", "Y Z"}, {"line one", "two"});
  record.Field.ControlType = quorvel::model::kControlDropDown;
  t.dialogs.commandAnswers.push_back(record);
  t.editor->ButtonAddClick();
  // first is true here, with no field yet, and false in the next slot, where a field already
  // exists.
  QCOMPARE(t.dialogs.calls.at(0).first, true);
  // The items become CL1, with "Y Z" quoted inside the outer quotes. In the notes, "line one" is
  // quoted but "two" is not. The caption's own quotes are doubled, and DropDown becomes 1 in the
  // sixth value.
  QCOMPARE(t.Section(), (QStringList{"CL1=\"X,\"Y Z\"\"", "Notes=\"\"line one\",two\"",
                                     "Commands=0,\"Say \"\"hi\"\", now\",\"\",0,\"\",1,0,0,0,0,0,0"}));
  QVERIFY(t.editor->ButtonModify()->isEnabled());
  QVERIFY(t.editor->ButtonRemove()->isEnabled());
  QCOMPARE(Cells(t.editor->StringGridCommands(), 0).at(2), QString("Say \"hi\", now"));
  QCOMPARE(t.changes, 1);
}

void TestFieldListEditor::aLaterFieldTakesTheFirstFieldsModeAndLeavesNotes() {
  // Field A is stored with mode 1, and the existing Notes line must survive a second field being
  // added.
  TEditor t({Commands({"A"}, 1), "Notes=\"keep\""});
  TCommandRecord record = Record("B", {}, {"ignored"});
  record.Field.Mode = 1;
  t.dialogs.commandAnswers.push_back(record);
  t.editor->ButtonAddClick();
  // The dialog is told this is not the first field and is given field A's mode and the next field
  // number, 2. The notes it returns are not written.
  QCOMPARE(t.dialogs.calls.at(0).first, false);
  QCOMPARE(t.dialogs.calls.at(0).mode, 1);
  QCOMPARE(t.dialogs.calls.at(0).fieldNumber, 2);
  QCOMPARE(t.Section(), (QStringList{Commands({"A", "B"}, 1), "Notes=\"keep\""}));
}

void TestFieldListEditor::theSeventyFirstFieldIsRefusedAfterTheDialog() {
  QStringList seventy;
  // Seventy stored fields, F1 to F70.
  for (int i = 1; i <= 70; ++i) seventy << QString("F%1").arg(i);
  TEditor t({Commands(seventy)});
  const std::string before = FileBytes(t.path);
  t.dialogs.commandAnswers.push_back(Record("F71"));
  t.editor->ButtonAddClick();
  // The dialog still opens once. The limit is only checked after it returns, which then shows the
  // message and leaves the file byte for byte as before.
  QCOMPARE(t.dialogs.calls.size(), std::size_t(1));
  QCOMPARE(t.prompts.MessageTexts(), QStringList{"Maximum number of dynamic controls reached!!!"});
  QCOMPARE(FileBytes(t.path), before);
  QCOMPARE(t.changes, 0);
}

void TestFieldListEditor::modifyWritesItemsAndNotesOfFieldOne() {
  // Two fields, each with an item list, and notes that belong to field 1.
  TEditor t({Commands({"A", "B"}), "CL1=\"P,Q\"", "CL2=\"R\"", "Notes=\"n1,n2\""});
  // Field 1: the dialog gets the stored lists; empty notes are written as "".
  t.dialogs.commandAnswers.push_back(Record("A2", {"P"}, {}));
  t.SelectRow(0);
  t.editor->ButtonModifyClick();
  // Modify passes the stored record to the dialog: field 1's items P,Q and notes n1,n2.
  const auto& call = t.dialogs.calls.at(0);
  QVERIFY(call.stored);
  QCOMPARE(call.storedRecord.Items, (std::vector<std::string>{"P", "Q"}));
  QCOMPARE(call.storedRecord.Notes, (std::vector<std::string>{"n1", "n2"}));
  // Only CL1 and the notes change. Returning no notes writes Notes="" rather than dropping the
  // key.
  QCOMPARE(t.Section(), (QStringList{Commands({"A2", "B"}), "CL1=\"P\"", "CL2=\"R\"", "Notes=\"\""}));
  // Field 2 without items: its list goes, the notes stay.
  t.dialogs.commandAnswers.push_back(Record("B2"));
  t.SelectRow(1);
  t.editor->ButtonModifyClick();
  // Field 2 is given no notes. Returning no items removes its CL2 line, while Notes="" stays.
  QCOMPARE(t.dialogs.calls.at(1).fieldNumber, 2);
  QVERIFY(t.dialogs.calls.at(1).storedRecord.Notes.empty());
  QCOMPARE(t.Section(), (QStringList{Commands({"A2", "B2"}), "CL1=\"P\"", "Notes=\"\""}));
}

void TestFieldListEditor::removeMovesTheItemListsAndDropsNotes_data() {
  QTest::addColumn<QStringList>("lists");
  QTest::addColumn<int>("row");
  QTest::addColumn<QStringList>("after");
  // Removing field 1 drops its own list, and no list is left.
  QTest::newRow("field 1, only field 1 had a list") << QStringList{"CL1=\"X\""} << 0
                                                   << QStringList{Commands({"B", "C"})};
  // CL3 moves down to CL2 once field 1 is gone.
  QTest::newRow("field 1, only field 3 had a list") << QStringList{"CL3=\"Z\""} << 0
                                                   << QStringList{Commands({"B", "C"}), "CL2=\"Z\""};
  // Removing the middle field drops CL2 and renumbers CL3 to CL2, while CL1 stays. In every row of
  // this table, Notes="n" is dropped.
  QTest::newRow("field 2 of three lists") << QStringList{"CL1=\"X\"", "CL2=\"Y\"", "CL3=\"Z\""} << 1
                                          << QStringList{Commands({"A", "C"}), "CL1=\"X\"", "CL2=\"Z\""};
  QTest::newRow("last field") << QStringList{"CL3=\"Z\""} << 2 << QStringList{Commands({"A", "B"})};
}

void TestFieldListEditor::removeMovesTheItemListsAndDropsNotes() {
  QFETCH(QStringList, lists);
  QFETCH(int, row);
  QFETCH(QStringList, after);
  // Three fields, then the row's lists, then one Notes line.
  TEditor t(QStringList{Commands({"A", "B", "C"})} + lists + QStringList{"Notes=\"n\""});
  t.SelectRow(row);
  t.editor->ButtonRemoveClick();
  QCOMPARE(t.prompts.shown.at(0).title, QString(" W A R N I N G "));
  // The confirmation quotes the 1-based field number, so row 0 asks about field 1.
  QCOMPARE(t.prompts.shown.at(0).text, QString("Do you wish to delete this field number? %1").arg(row + 1));
  QCOMPARE(t.Section(), after);
  // The remaining rows are renumbered, so the second row now reads 2.
  QCOMPARE(t.editor->StringGridCommands()->rowCount(), 2);
  QCOMPARE(Cells(t.editor->StringGridCommands(), 1).at(0), QString("2"));
}

void TestFieldListEditor::removingTheOnlyFieldLeavesAnEmptyList() {
  TEditor t({Commands({"A"}), "Answers=\"S\",0,0"});
  // No row is selected, so the field in the current row, the only one, is removed. Commands= stays
  // as an empty key, and Answers is left untouched.
  t.editor->ButtonRemoveClick();
  QCOMPARE(t.Section(), (QStringList{"Commands=", "Answers=\"S\",0,0"}));
  QVERIFY(!t.editor->ButtonModify()->isEnabled());
  QVERIFY(!t.editor->ButtonRemove()->isEnabled());
  // Removing an answer field touches no other key.
  t.ShowAnswers();
  // The answers page enables Remove on its own, because an answer field exists.
  QVERIFY(t.editor->ButtonRemove()->isEnabled());
  t.editor->ButtonRemoveClick();
  QCOMPARE(t.Section(), (QStringList{"Commands=", "Answers="}));
}

void TestFieldListEditor::cancelledRemoveOrDialogWritesNothing() {
  TEditor t({Commands({"A"}), "Notes=\"n\""});
  const std::string before = FileBytes(t.path);
  // Cancel answers the delete prompt. No dialog answers are queued, so the Add and Modify dialogs
  // that follow are cancelled as well.
  t.prompts.messageAnswers.push_back(TPromptResult::Cancel);
  t.editor->ButtonRemoveClick();
  t.editor->ButtonAddClick();     // the dialog is cancelled
  t.editor->ButtonModifyClick();  // likewise
  QCOMPARE(FileBytes(t.path), before);
  QCOMPARE(t.changes, 0);
}

void TestFieldListEditor::answerFieldsKeepDecimalsOnlyForCurrency() {
  // A field with a list, to show that answer edits leave CL1 as it is.
  TEditor t({Commands({"A"}), "CL1=\"X\""});
  t.ShowAnswers();
  // There are no answer fields yet, so Modify is disabled on this page.
  QVERIFY(!t.editor->ButtonModify()->isEnabled());
  t.dialogs.answerAnswers.push_back(TAnswerField{"Total, net", quorvel::model::kTextCurrency, 2});
  t.dialogs.answerAnswers.push_back(TAnswerField{"Count", quorvel::model::kTextNumeric, 4});
  t.editor->ButtonAddClick();
  t.editor->ButtonAddClick();
  // Currency keeps its 2 decimals, while Numeric's 4 are written as 0. The caption holding a comma
  // is quoted.
  QCOMPARE(t.Section(), (QStringList{Commands({"A"}), "CL1=\"X\"", "Answers=\"Total, net\",2,2,\"Count\",3,0"}));
  t.dialogs.answerAnswers.push_back(TAnswerField{"Sum", quorvel::model::kTextAlpha, 9});
  t.SelectRow(0);
  t.editor->ButtonModifyClick();
  // Modify gives the dialog the stored answer. Changing it to Alpha writes type 1 with 0 decimals
  // in place of 9, and the second answer is left as it was.
  QCOMPARE(t.dialogs.calls.back().storedAnswer, (TAnswerField{"Total, net", quorvel::model::kTextCurrency, 2}));
  QCOMPARE(t.Section().last(), QString("Answers=\"Sum\",1,0,\"Count\",3,0"));
}

void TestFieldListEditor::doubleClickAddsOnAnEmptyGridAndModifiesOtherwise() {
  TEditor t({});
  QTableWidget* grid = t.editor->StringGridCommands();
  t.dialogs.commandAnswers.push_back(Record("A"));
  // On the empty grid, a double click opens the Add dialog (stored false), and the queued record
  // fills the first row.
  emit grid->cellDoubleClicked(0, 0);
  QCOMPARE(t.dialogs.calls.back().stored, false);
  // Now that a row exists, the same double click opens Modify with the stored record. Nothing is
  // queued, so that dialog is cancelled.
  emit grid->cellDoubleClicked(0, 0);  // cancelled Modify
  QCOMPARE(t.dialogs.calls.back().stored, true);
  QCOMPARE(t.dialogs.calls.size(), std::size_t(2));
}

void TestFieldListEditor::aRefusedChangeIsShownAndWritesNothing() {
  TEditor t({Commands({"A"})});
  const std::string before = FileBytes(t.path);
  // A list that would not read back whole.
  t.dialogs.commandAnswers.push_back(Record(std::string(8200, 'c')));
  t.editor->ButtonAddClick();
  // Exactly one message is shown. The file, the change count and the grid's single row all stay as
  // before.
  QCOMPARE(t.prompts.MessageTexts().size(), 1);
  QCOMPARE(FileBytes(t.path), before);
  QCOMPARE(t.changes, 0);
  QCOMPARE(t.editor->StringGridCommands()->rowCount(), 1);
}

void TestFieldListEditor::tabReachesTheGridsBeforeTheButtons() {
  TEditor t({Commands({"A"})});
  // Walks the circular focus chain from the editor back round to itself. Only named widgets that
  // can take focus are kept.
  QStringList order;  // the named widgets that take focus, from the dialog on
  for (QWidget* widget = t.editor->nextInFocusChain(); widget != t.editor.get(); widget = widget->nextInFocusChain()) {
    if (!widget->objectName().isEmpty() && widget->focusPolicy() != Qt::NoFocus) order << widget->objectName();
  }
  QVERIFY2(order.indexOf("StringGridCommands") >= 0, qPrintable(order.join(' ')));
  QVERIFY2(order.indexOf("StringGridCommands") < order.indexOf("ButtonAdd"), qPrintable(order.join(' ')));
  // The four buttons end the chain in this order, with nothing named between them.
  QCOMPARE(order.mid(order.indexOf("ButtonAdd")), (QStringList{"ButtonAdd", "ButtonModify", "ButtonRemove", "ButtonClose"}));
}

QTEST_MAIN(TestFieldListEditor)
#include "test_fieldlisteditor.moc"
