// SPDX-License-Identifier: MIT
// The record dialogs: what the command field dialog offers for each text type
// and control type, when it lets OK be pressed, what it gives back; the answer
// field dialog's decimal digits; the overwrite dialog's answers.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include "editors/editanswerrecord.h"
#include "editors/editcommandrecord.h"
#include "editors/overnewdlg.h"
#include "model/fieldrecords.h"
#include "widgets/fieldtypecombobox.h"

using quorvel::editors::TFormEditAnswerRecord;
using quorvel::editors::TFormEditCommandRecord;
using quorvel::editors::TFormOverwriteNewCommand;
using quorvel::model::TAnswerField;
using quorvel::model::TCommandField;
using quorvel::widgets::TFieldTypeComboBox;

namespace {

// What the user does to a drop-down list: picks an item.
void Choose(QComboBox* box, int index) {
  // Setting the index alone does not emit activated, which Qt raises only for a user's pick, so
  // the helper emits it too; code listening to either currentIndexChanged or activated then reacts
  // as it would to a real choice.
  box->setCurrentIndex(index);
  emit box->activated(index);
}

// A box's state as one text: "text" when enabled, "(text)" when disabled.
QString State(const TFieldTypeComboBox* box) {
  // Brackets mark a disabled box, so one string checks both value and enabled state; an enabled
  // "12" and a disabled "0" give "12" and "(0)".
  return box->isEnabled() ? box->Text() : "(" + box->Text() + ")";
}

// Joins max length, min length and decimals with spaces, in that order; a fresh dialog gives "0
// (0) (0)", with only max length enabled.
QString NumberBoxes(const TFormEditCommandRecord& dialog) {
  return State(dialog.FieldTypeComboBoxMaxLength()) + " " + State(dialog.FieldTypeComboBoxMinLength()) + " " +
         State(dialog.FieldTypeComboBoxDecimal());
}

// The stored numbers 12, 5 and 3 all differ, so a test can tell which box shows which stored
// value.
TCommandField StoredField(int textType, int controlType) {
  TCommandField field;
  field.Caption = "Stored";
  field.Hint = "A hint";
  field.TextType = textType;
  field.ControlType = controlType;
  field.DefaultText = "77";
  field.MaxLength = 12;
  field.MinLength = 5;
  field.Decimals = 3;
  return field;
}

}  // namespace

class TestRecordDialogs : public QObject {
  Q_OBJECT

 private slots:
  void newFirstFieldOffersModeAndNotesAndWaitsForACaption();
  void newLaterFieldShowsTheFirstFieldsModeFixed();
  void typeRuleSetsTheNumberBoxes_data();
  void typeRuleSetsTheNumberBoxes();
  void dateControlForcesTheDateTextType();
  void booleanLimitsTheDefaultTextAndFixesMaxLength();
  void anEmptyEnabledNumberBoxBlocksOk();
  void dropDownKeepsItsLinesAndSimpleClearsThem();
  void openingShowsTheStoredValues_data();
  void openingShowsTheStoredValues();
  void changingTheTypeDiscardsTheOpeningVariant();
  void recordComesBackNormalised();
  void tabOrderFollowsTheRows();
  void answerDialogTabOrderEndsWithItsButtons();
  void answerDialogDecimalsOnlyForCurrency();
  void answerDialogIgnoresEnterAndEscape();
  void overwriteDialogAnswers_data();
  void overwriteDialogAnswers();
  void smallDialogsHaveNoMinimizeOrMaximizeButton();
  void notesLabelShowsItsAccessKeyWithoutTheAmpersand();
};

void TestRecordDialogs::newFirstFieldOffersModeAndNotesAndWaitsForACaption() {
  // With true the mode box and the notes memo are enabled, and OK is disabled until a caption
  // exists.
  TFormEditCommandRecord dialog(nullptr, true);
  QCOMPARE(dialog.windowTitle(), QString("Add new field"));
  QVERIFY(dialog.FieldTypeComboBoxMode()->isEnabled());
  QCOMPARE(dialog.FieldTypeComboBoxMode()->currentText(), QString("Host"));
  QVERIFY(dialog.MemoNotes()->isEnabled());
  QCOMPARE(dialog.FieldTypeComboBoxTextType()->currentText(), QString("asAlphaNumeric"));
  QCOMPARE(dialog.FieldTypeComboBoxControlType()->currentText(), QString("Simple"));
  QCOMPARE(NumberBoxes(dialog), QString("0 (0) (0)"));
  QVERIFY(!dialog.MemoComboLines()->isEnabled());
  QVERIFY(!dialog.ButtonOk()->isEnabled());
  dialog.show();
  dialog.FieldTypeComboBoxCaption()->setFocus();
  // keyClicks sends each character, so the ampersand goes in as plain text; after this, one
  // non-empty caption is enough to enable OK.
  QTest::keyClicks(dialog.FieldTypeComboBoxCaption(), "&Amount");
  QVERIFY(dialog.ButtonOk()->isEnabled());
  // At most 35 characters of caption and hint.
  QTest::keyClicks(dialog.FieldTypeComboBoxCaption(), QString(40, 'x'));
  // The seven characters of "&Amount" plus forty x's would make 47; the box stops at 35, so only
  // 28 x's get in.
  QCOMPARE(dialog.FieldTypeComboBoxCaption()->Text().size(), 35);
}

void TestRecordDialogs::newLaterFieldShowsTheFirstFieldsModeFixed() {
  // With false, the mode comes from SetMode: index 1 is shown as "Fiscal" in a disabled box, the
  // notes memo is disabled, and Field() returns that mode.
  TFormEditCommandRecord dialog(nullptr, false);
  dialog.SetMode(1);
  QCOMPARE(dialog.FieldTypeComboBoxMode()->currentText(), QString("Fiscal"));
  QVERIFY(!dialog.FieldTypeComboBoxMode()->isEnabled());
  QVERIFY(!dialog.MemoNotes()->isEnabled());
  QCOMPARE(dialog.Field().Mode, 1);
}

// Each row gives a text type index, a control type index, the expected number boxes and the
// default text filter. Only Currency opens all three boxes; Hexa opens min length with the simple
// control but not with control 1. Boolean fixes max length at a disabled 1. Date, and Time with
// the list control, fix it at a disabled 10 and use the AlphaNumeric filter.
void TestRecordDialogs::typeRuleSetsTheNumberBoxes_data() {
  QTest::addColumn<int>("textType");
  QTest::addColumn<int>("controlType");
  QTest::addColumn<QString>("boxes");  // max, min, decimals; disabled in brackets
  QTest::addColumn<int>("filter");
  QTest::newRow("AlphaNumeric") << 0 << 0 << "0 (0) (0)" << int(quorvel::model::ftdAlphaNumeric);
  QTest::newRow("Alpha") << 1 << 0 << "0 (0) (0)" << int(quorvel::model::ftdAlpha);
  QTest::newRow("Currency") << 2 << 0 << "0 0 0" << int(quorvel::model::ftdCurrency);
  QTest::newRow("Numeric") << 3 << 0 << "0 (0) (0)" << int(quorvel::model::ftdNumerical);
  QTest::newRow("Decimal") << 4 << 0 << "0 0 (0)" << int(quorvel::model::ftdDecimal);
  QTest::newRow("Hexa simple") << 5 << 0 << "0 0 (0)" << int(quorvel::model::ftdHexadecimal);
  QTest::newRow("Hexa drop-down") << 5 << 1 << "0 (0) (0)" << int(quorvel::model::ftdHexadecimal);
  QTest::newRow("Binary") << 6 << 0 << "0 (0) (0)" << int(quorvel::model::ftdBinary);
  QTest::newRow("Boolean") << 7 << 0 << "(1) (0) (0)" << int(quorvel::model::ftdBool);
  QTest::newRow("Date") << 8 << 0 << "(10) (0) (0)" << int(quorvel::model::ftdAlphaNumeric);
  QTest::newRow("Time list") << 9 << 2 << "(10) (0) (0)" << int(quorvel::model::ftdAlphaNumeric);
}

void TestRecordDialogs::typeRuleSetsTheNumberBoxes() {
  QFETCH(int, textType);
  QFETCH(int, controlType);
  QFETCH(QString, boxes);
  QFETCH(int, filter);
  TFormEditCommandRecord dialog(nullptr, true);
  // Numbers typed before are discarded by a change of type.
  dialog.FieldTypeComboBoxMaxLength()->SetText("99");
  // The control type goes first, so the row's text type is picked last and its rule decides the
  // boxes; the "99" typed above is expected to be gone in every row.
  Choose(dialog.FieldTypeComboBoxControlType(), controlType);
  Choose(dialog.FieldTypeComboBoxTextType(), textType);
  QCOMPARE(NumberBoxes(dialog), boxes);
  QCOMPARE(int(dialog.FieldTypeComboBoxDefaultText()->FldType()), filter);
  // Only control type 0 leaves the default text editable; every non-zero control in the rows
  // disables it.
  QCOMPARE(dialog.FieldTypeComboBoxDefaultText()->isEnabled(), controlType == 0);
  QVERIFY(dialog.FieldTypeComboBoxTextType()->isEnabled());
}

void TestRecordDialogs::dateControlForcesTheDateTextType() {
  TFormEditCommandRecord dialog(nullptr, true);
  // The date control forces asDate and locks the text type, disables the default text with a max
  // length of 0, and fixes the max length box at a disabled 10.
  Choose(dialog.FieldTypeComboBoxControlType(), quorvel::model::kControlDate);
  QCOMPARE(dialog.FieldTypeComboBoxTextType()->currentText(), QString("asDate"));
  QVERIFY(!dialog.FieldTypeComboBoxTextType()->isEnabled());
  QVERIFY(!dialog.FieldTypeComboBoxDefaultText()->isEnabled());
  QCOMPARE(dialog.FieldTypeComboBoxDefaultText()->MaxLength(), 0);
  QCOMPARE(NumberBoxes(dialog), QString("(10) (0) (0)"));
  Choose(dialog.FieldTypeComboBoxControlType(), quorvel::model::kControlTime);
  QCOMPARE(dialog.FieldTypeComboBoxTextType()->currentText(), QString("asTime"));
  // Going back to the simple control unlocks the text type but keeps asTime, the last type a
  // control forced.
  Choose(dialog.FieldTypeComboBoxControlType(), quorvel::model::kControlSimple);
  QVERIFY(dialog.FieldTypeComboBoxTextType()->isEnabled());
  QCOMPARE(dialog.FieldTypeComboBoxTextType()->currentText(), QString("asTime"));
  // A plain Date or Time text holds at most 10 characters.
  QCOMPARE(dialog.FieldTypeComboBoxDefaultText()->MaxLength(), 10);
}

void TestRecordDialogs::booleanLimitsTheDefaultTextAndFixesMaxLength() {
  TFormEditCommandRecord dialog(nullptr, true);
  dialog.show();
  Choose(dialog.FieldTypeComboBoxTextType(), quorvel::model::kTextBoolean);
  TFieldTypeComboBox* defaultText = dialog.FieldTypeComboBoxDefaultText();
  defaultText->setFocus();
  // Of "xsn" only "S" remains: the Boolean filter and the fixed length of one let a single
  // character through, shown in upper case.
  QTest::keyClicks(defaultText, "xsn");
  QCOMPARE(defaultText->Text(), QString("S"));
  // Nothing was typed in the max length box; picking Boolean set its "1".
  QCOMPARE(dialog.FieldTypeComboBoxMaxLength()->Text(), QString("1"));
}

void TestRecordDialogs::anEmptyEnabledNumberBoxBlocksOk() {
  TFormEditCommandRecord dialog(nullptr, true);
  // A caption is enough here because max length holds "0", which counts as filled, and the
  // disabled boxes are not checked.
  dialog.FieldTypeComboBoxCaption()->SetText("Total");
  QVERIFY(dialog.ButtonOk()->isEnabled());
  // An enabled number box that is empty blocks OK even when a caption is present.
  dialog.FieldTypeComboBoxMaxLength()->SetText("");
  QVERIFY(!dialog.ButtonOk()->isEnabled());
  // Boolean fixes the box at "1": OK again.
  Choose(dialog.FieldTypeComboBoxTextType(), quorvel::model::kTextBoolean);
  QVERIFY(dialog.ButtonOk()->isEnabled());
  // A disabled empty box does not count; the hint never does.
  Choose(dialog.FieldTypeComboBoxTextType(), quorvel::model::kTextNumeric);
  // Numeric resets the boxes to "0 (0) (0)", so max length is filled again, and the emptied
  // decimal box is disabled and does not count.
  dialog.FieldTypeComboBoxDecimal()->SetText("");
  dialog.FieldTypeComboBoxHint()->SetText("");
  QVERIFY(dialog.ButtonOk()->isEnabled());
  dialog.FieldTypeComboBoxCaption()->SetText("");
  QVERIFY(!dialog.ButtonOk()->isEnabled());
}

void TestRecordDialogs::dropDownKeepsItsLinesAndSimpleClearsThem() {
  TFormEditCommandRecord dialog(nullptr, true);
  // Only the two drop-down controls enable the lines memo.
  Choose(dialog.FieldTypeComboBoxControlType(), quorvel::model::kControlDropDown);
  QVERIFY(dialog.MemoComboLines()->isEnabled());
  dialog.MemoComboLines()->setPlainText("X\nY\n");
  // Switching between the two list controls keeps the memo text; ItemLines splits it at line
  // breaks, and the final break adds no empty item.
  Choose(dialog.FieldTypeComboBoxControlType(), quorvel::model::kControlDropDownList);
  QCOMPARE(dialog.ItemLines(), (std::vector<std::string>{"X", "Y"}));
  // Simple disables the memo and clears its lines, so they do not come back when a list control is
  // picked again.
  Choose(dialog.FieldTypeComboBoxControlType(), quorvel::model::kControlSimple);
  QVERIFY(!dialog.MemoComboLines()->isEnabled());
  QVERIFY(dialog.ItemLines().empty());
}

void TestRecordDialogs::openingShowsTheStoredValues_data() {
  QTest::addColumn<int>("textType");
  QTest::addColumn<int>("controlType");
  QTest::addColumn<QString>("boxes");
  QTest::addColumn<QString>("defaultText");
  QTest::newRow("Currency") << 2 << 0 << "12 5 3" << "77";
  // A disabled box shows the stored number rather than the 0 a fresh pick of the same type gives:
  // Numeric shows min length 5 and decimals 3 in brackets.
  QTest::newRow("Numeric keeps its hidden numbers") << 3 << 0 << "12 (5) (3)" << "77";
  QTest::newRow("Decimal keeps its hidden decimals") << 4 << 0 << "12 5 (3)" << "77";
  // A box the type disables shows the stored value all the same: OK with nothing
  // changed gives back what is stored.
  QTest::newRow("Hexa drop-down keeps its hidden decimals and default") << 5 << 1 << "12 5 (3)" << "77";
  QTest::newRow("Binary list") << 6 << 2 << "12 5 (3)" << "77";
  QTest::newRow("Alpha keeps its hidden numbers") << 1 << 0 << "12 (5) (3)" << "77";
  // The date picker shows the stored 12 where picking the control by hand forces 10.
  QTest::newRow("Date picker keeps its stored length") << 8 << 3 << "(12) (5) (3)" << "77";
}

void TestRecordDialogs::openingShowsTheStoredValues() {
  QFETCH(int, textType);
  QFETCH(int, controlType);
  QFETCH(QString, boxes);
  QFETCH(QString, defaultText);
  // This constructor takes the field number (2 gives "Edit field number 2"), the stored field, its
  // item lines and its note lines; the stored caption enables OK at once, and the mode box is
  // locked.
  TFormEditCommandRecord dialog(nullptr, 2, StoredField(textType, controlType), {"A"}, {});
  QCOMPARE(dialog.windowTitle(), QString("Edit field number 2"));
  QVERIFY(dialog.ButtonOk()->isEnabled());
  QVERIFY(!dialog.FieldTypeComboBoxMode()->isEnabled());
  QCOMPARE(NumberBoxes(dialog), boxes);
  QCOMPARE(dialog.FieldTypeComboBoxDefaultText()->Text(), defaultText);
  QCOMPARE(dialog.FieldTypeComboBoxCaption()->Text(), QString("Stored"));
  QCOMPARE(dialog.FieldTypeComboBoxHint()->Text(), QString("A hint"));
}

void TestRecordDialogs::changingTheTypeDiscardsTheOpeningVariant() {
  // Opened as field number 1 with one note line, the notes memo stays enabled.
  TFormEditCommandRecord dialog(nullptr, 1, StoredField(quorvel::model::kTextHexa, quorvel::model::kControlDropDown),
                                {"A", "B"}, {"note"});
  QVERIFY(dialog.MemoNotes()->isEnabled());
  QCOMPARE(NumberBoxes(dialog), QString("12 5 (3)"));
  // Leaving Hexa and coming back drops the stored numbers: "12 5 (3)" becomes "0 (0) (0)", the
  // same as a fresh Hexa drop-down. The item lines stay because the control type did not change.
  Choose(dialog.FieldTypeComboBoxTextType(), quorvel::model::kTextNumeric);
  Choose(dialog.FieldTypeComboBoxTextType(), quorvel::model::kTextHexa);
  QCOMPARE(NumberBoxes(dialog), QString("0 (0) (0)"));
  QCOMPARE(dialog.ItemLines(), (std::vector<std::string>{"A", "B"}));
}

void TestRecordDialogs::recordComesBackNormalised() {
  TFormEditCommandRecord dialog(nullptr, true);
  Choose(dialog.FieldTypeComboBoxMode(), 1);
  dialog.FieldTypeComboBoxCaption()->SetText("Say \"hi\", please");
  Choose(dialog.FieldTypeComboBoxTextType(), quorvel::model::kTextCurrency);
  // "012" comes back as 12, and the empty min length as 0.
  dialog.FieldTypeComboBoxMaxLength()->SetText("012");
  dialog.FieldTypeComboBoxMinLength()->SetText("");
  dialog.FieldTypeComboBoxDecimal()->SetText("2");
  // Checking items 0 and 2 and leaving item 1 unchecked gives Required and AutoIncrement true and
  // ReadOnly false.
  dialog.CheckListBoxOther()->item(0)->setCheckState(Qt::Checked);
  dialog.CheckListBoxOther()->item(2)->setCheckState(Qt::Checked);
  dialog.MemoNotes()->setPlainText("first\n\nthird");
  const TCommandField field = dialog.Field();
  QCOMPARE(field.Mode, 1);
  // Quotes and the comma come back unchanged.
  QCOMPARE(field.Caption, std::string("Say \"hi\", please"));
  QCOMPARE(field.TextType, int(quorvel::model::kTextCurrency));
  QCOMPARE(field.MaxLength, 12);
  QCOMPARE(field.MinLength, 0);
  QCOMPARE(field.Decimals, 2);
  QVERIFY(field.Required);
  QVERIFY(!field.ReadOnly);
  QVERIFY(field.AutoIncrement);
  // The empty middle line is kept; only the split at line breaks happens.
  QCOMPARE(dialog.NoteLines(), (std::vector<std::string>{"first", "", "third"}));
}

namespace {

// The names of `count` focusable, named widgets in the focus chain from `first`.
QStringList FocusOrder(QWidget* first, qsizetype count) {
  // The walk follows nextInFocusChain and skips unnamed widgets and widgets that take no focus,
  // such as labels, so only the named controls are listed, in tab order.
  QStringList order;
  QWidget* widget = first;
  for (qsizetype i = 0; i < count; ++i) {
    order << widget->objectName();
    do {
      widget = widget->nextInFocusChain();
    } while (widget->objectName().isEmpty() || widget->focusPolicy() == Qt::NoFocus);
  }
  return order;
}

}  // namespace

void TestRecordDialogs::tabOrderFollowsTheRows() {
  TFormEditCommandRecord dialog(nullptr, true);
  const QStringList expected{"FieldTypeComboBoxMode",        "FieldTypeComboBoxCaption",
                             "FieldTypeComboBoxHint",        "FieldTypeComboBoxTextType",
                             "FieldTypeComboBoxDefaultText", "FieldTypeComboBoxControlType",
                             "FieldTypeComboBoxMinLength",   "FieldTypeComboBoxMaxLength",
                             "FieldTypeComboBoxDecimal",     "CheckListBoxOther",
                             "MemoComboLines",               "MemoNotes",
                             "ButtonOk",                     "ButtonCancel"};
  // The order goes row by row, with min length before max length.
  QCOMPARE(FocusOrder(dialog.FieldTypeComboBoxMode(), expected.size()), expected);
}

void TestRecordDialogs::answerDialogTabOrderEndsWithItsButtons() {
  TFormEditAnswerRecord dialog(nullptr);
  // Six names for five widgets: the sixth, EditCaption again, checks that the chain wraps from
  // ButtonCancel back to the caption.
  const QStringList expected{"EditCaption", "ComboBoxFormat", "FieldTypeComboBoxDecimal", "ButtonOk", "ButtonCancel",
                             "EditCaption"};
  QCOMPARE(FocusOrder(dialog.EditCaption(), expected.size()), expected);
}

void TestRecordDialogs::answerDialogDecimalsOnlyForCurrency() {
  TFormEditAnswerRecord fresh(nullptr);
  QCOMPARE(fresh.windowTitle(), QString("Add new field"));
  QCOMPARE(State(fresh.FieldTypeComboBoxDecimal()), QString("(0)"));
  // Item 1 reads "asAlpha" followed by three spaces; the padding is part of the item text.
  QCOMPARE(fresh.ComboBoxFormat()->itemText(1), QString("asAlpha   "));

  // The aggregate gives caption, text type and decimals; field number 3 sets the title.
  TFormEditAnswerRecord currency(nullptr, 3, TAnswerField{"Total", quorvel::model::kTextCurrency, 2});
  QCOMPARE(currency.windowTitle(), QString("Edit field number 3"));
  QCOMPARE(State(currency.FieldTypeComboBoxDecimal()), QString("2"));
  // Another type resets the digits; Currency again keeps what the box holds.
  Choose(currency.ComboBoxFormat(), quorvel::model::kTextNumeric);
  QCOMPARE(State(currency.FieldTypeComboBoxDecimal()), QString("(0)"));
  Choose(currency.ComboBoxFormat(), quorvel::model::kTextCurrency);
  currency.FieldTypeComboBoxDecimal()->SetText("");
  // An empty decimal box comes back as 0 decimals.
  QCOMPARE(currency.Field(), (TAnswerField{"Total", quorvel::model::kTextCurrency, 0}));

  TFormEditAnswerRecord numeric(nullptr, 1, TAnswerField{"Count", quorvel::model::kTextNumeric, 4});
  // Stored decimals of 4 with Numeric are shown as a disabled 0, and Field() returns 0, because
  // digits count only for Currency.
  QCOMPARE(State(numeric.FieldTypeComboBoxDecimal()), QString("(0)"));
  QCOMPARE(numeric.Field().Decimals, 0);
}

void TestRecordDialogs::answerDialogIgnoresEnterAndEscape() {
  TFormEditAnswerRecord dialog(nullptr);
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  dialog.EditCaption()->setFocus();
  QTest::keyClick(dialog.EditCaption(), Qt::Key_Return);
  QTest::keyClick(dialog.EditCaption(), Qt::Key_Escape);
  // result() is 0 both before an answer and after a rejection, so visibility is what shows that
  // neither key closed the dialog.
  QVERIFY(dialog.isVisible());
  QCOMPARE(dialog.result(), 0);
  QVERIFY(dialog.ButtonOk()->isEnabled());
}

void TestRecordDialogs::overwriteDialogAnswers_data() {
  QTest::addColumn<QString>("action");
  QTest::addColumn<int>("result");
  QTest::newRow("Overwrite") << "ButtonOver" << int(TFormOverwriteNewCommand::ResultOk);
  QTest::newRow("New") << "ButtonNew" << int(TFormOverwriteNewCommand::ResultYes);
  QTest::newRow("Cancel") << "ButtonCancel" << int(TFormOverwriteNewCommand::ResultCancel);
  // Return on the focused Overwrite button still gives Cancel, so Enter never overwrites.
  QTest::newRow("Enter on Overwrite") << "Enter" << int(TFormOverwriteNewCommand::ResultCancel);
  QTest::newRow("Escape") << "Escape" << int(TFormOverwriteNewCommand::ResultCancel);
  QTest::newRow("Close box") << "Close" << int(TFormOverwriteNewCommand::ResultCancel);
}

void TestRecordDialogs::overwriteDialogAnswers() {
  QFETCH(QString, action);
  QFETCH(int, result);
  TFormOverwriteNewCommand dialog(nullptr);
  QCOMPARE(dialog.windowTitle(), QString("Warning"));
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  if (action == "Enter") {
    dialog.ButtonOver()->setFocus();
    QTest::keyClick(dialog.ButtonOver(), Qt::Key_Return);
  } else if (action == "Escape") {
    QTest::keyClick(&dialog, Qt::Key_Escape);
  } else if (action == "Close") {
    dialog.close();
  } else {
    // Any other action is the object name of the button to click.
    QTest::mouseClick(dialog.findChild<QPushButton*>(action), Qt::LeftButton);
  }
  QVERIFY(!dialog.isVisible());
  QCOMPARE(dialog.result(), result);
}

void TestRecordDialogs::smallDialogsHaveNoMinimizeOrMaximizeButton() {
  TFormEditCommandRecord command(nullptr, true);
  TFormEditAnswerRecord answer(nullptr);
  TFormOverwriteNewCommand overwrite(nullptr);
  // The class name in the failure message tells which of the three dialogs has the wrong flags.
  for (QDialog* dialog : std::initializer_list<QDialog*>{&command, &answer, &overwrite}) {
    const Qt::WindowFlags flags = dialog->windowFlags();
    // The minimize and maximize bits must both be clear, while the close bit below must be set.
    QVERIFY2(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)),
             qPrintable(dialog->metaObject()->className()));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
  }
}

void TestRecordDialogs::notesLabelShowsItsAccessKeyWithoutTheAmpersand() {
  TFormEditCommandRecord dialog(nullptr, true);
  QStringList captions;
  // The label shows its access key as an underlined s in rich text rather than with an ampersand.
  for (const QLabel* label : dialog.findChildren<QLabel*>()) captions << label->text();
  QVERIFY2(captions.contains("Note<u>s</u>"), qPrintable(captions.join('|')));
  QVERIFY(!captions.contains("Note&s"));
}

QTEST_MAIN(TestRecordDialogs)
#include "test_recorddialogs.moc"
