// SPDX-License-Identifier: MIT
// The terminal window: the command tree, the command form and its layout, the
// control kinds, and when Send and Repeat are offered.
#include <QApplication>
#include <QDateEdit>
#include <QStatusTipEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QTabBar>
#include <QtTest>
#include <cmath>
#include <memory>
#include <optional>

#include "widgets/accesskeys.h"
#include "widgets/fieldtypecombobox.h"
#include "widgets/qtcolors.h"
#include "terminal/terminal.h"
#include "terminaltestcontext.h"

using quorvel::widgets::TFieldTypeComboBox;
using quorvel::terminal::TCommandTree;
using quorvel::terminal::TFormChildTerminalWindow;
using quorvel::terminal::test::TTestContext;
using quorvel::terminal::test::WriteTerminalFile;

namespace {

// Drives the terminal window through its command tree and checks the form it builds, the layout
// arithmetic behind that form, and the state of its Send and Repeat buttons. The helpers in the
// anonymous namespace write a terminal file line by line: TFieldRecord holds one field,
// FieldValues turns it into the twelve comma-separated values, Commands joins them into a
// Commands= line, and SampleFile assembles groups, command sections and list keys from them. Each
// test gets a fresh temporary folder and TTestContext in init and opens a window on the written
// file through OpenWindow. It picks nodes with Select, which waits for the window's delayed
// selection change to land before anything is checked.
struct TFieldRecord {
  // Written first; SampleFile leaves it 0 for the Sales commands, and ReportsZ's single field uses
  // 1, the command the Send rows call a DGI command.
  int mode = 0;
  QString caption = "F";
  // Stored as a number; SampleFile pairs 8 and 9 with controls 3 and 4 for the date and time
  // editors that controlKindsAndTheirSettings expects.
  int type = 0;
  QString defaultText;
  // 0 gives the combo box's Simple style, and 1 and 2 give DropDown and DropDownList, as
  // controlKindsAndTheirSettings checks.
  int control = 0;
  // 0 in SimpleFields; SampleFile gives the amount 12 and the boolean 5, and the built combo boxes
  // report these through MaxLength.
  int maxLength = 0;
  // Both flags are written as 1 or 0: a required caption is drawn in maroon, and a read-only
  // control is disabled while its text is still sent.
  bool required = false;
  bool readOnly = false;
};

// The 12 stored values of one command field.
QString FieldValues(const TFieldRecord& f) {
  // %2 appears twice and QString::arg replaces every occurrence, so the hint is always "hint of "
  // plus the caption, and the last three values are always 0; SimpleFields(1)'s record becomes
  // 0,"Field1","hint of Field1",0,"",0,0,0,0,0,0,0.
  return QString("%1,\"%2\",\"hint of %2\",%3,\"%4\",%5,%6,%7,%8,0,0,0")
      .arg(f.mode)
      .arg(f.caption)
      .arg(f.type)
      .arg(f.defaultText)
      .arg(f.control)
      .arg(f.maxLength)
      .arg(f.required ? 1 : 0)
      .arg(f.readOnly ? 1 : 0);
}

// Joins every field's twelve values into one Commands= line; an empty list yields a bare
// "Commands=", which SalesClose uses for a command without fields.
QString Commands(const QList<TFieldRecord>& fields) {
  QStringList values;
  for (const TFieldRecord& f : fields) values << FieldValues(f);
  return "Commands=" + values.join(',');
}

// Fields captioned Field1 to Fieldn, all with the same mode and otherwise default values, so they
// differ only by caption and hint.
QList<TFieldRecord> SimpleFields(int count, int mode = 0) {
  QList<TFieldRecord> fields;
  for (int i = 1; i <= count; ++i) {
    TFieldRecord f;
    f.mode = mode;
    f.caption = QString("Field%1").arg(i);
    fields << f;
  }
  return fields;
}

QStringList SampleFile() {
  // The aggregate initialisers follow TFieldRecord's member order: mode, caption, type, default
  // text, control, maximum length, required, read-only.
  TFieldRecord amount{0, "&Amount", 2, "", 0, 12, true, false};
  TFieldRecord readOnly{0, "Read only", 0, "RO", 0, 0, false, true};
  TFieldRecord dropDown{0, "Drop", 0, "ABC", 1, 0, false, false};
  // dropDown and dropDownEmpty are identical and differ only in position: CL3 gives the third
  // field its items, while the fourth finds no CL4 and keeps its default text.
  TFieldRecord dropDownEmpty{0, "Drop empty", 0, "ABC", 1, 0, false, false};
  TFieldRecord dropList{0, "List", 0, "ABC", 2, 0, false, false};
  TFieldRecord date{0, "Date", 8, "", 3, 0, false, false};
  TFieldRecord time{0, "Time", 9, "", 4, 0, false, false};
  TFieldRecord boolean{0, "Bool", 7, "", 0, 5, false, false};
  // Admin is listed under Groups without a section of its own, so it appears as a group with no
  // commands; the ReportsX line puts x where FieldValues writes the field type, for
  // badNumberInARecordIsReported.
  return {
      "[General]", "Protocol=0",
      "[Groups]", "Sales=", "Reports=", "Admin=",
      // Section names are found without regard to case.
      "[sales]", "Open=", "Close=", "Kinds=",
      "[SalesOpen]", Commands(SimpleFields(5)), "Notes=\"\"first line\",second\"",
      "[SalesClose]", Commands({}), "Notes=\"a note\"",
      "[SalesKinds]",
      Commands({amount, readOnly, dropDown, dropDownEmpty, dropList, date, time, boolean}),
      "CL3=\"X,Y\"", "CL5=\"P,Q\"",
      "[Reports]", "Z=", "X=",
      "[ReportsZ]", Commands(SimpleFields(1, 1)),
      "[ReportsX]", "Commands=0,\"Bad\",\"\",x,\"\",0,0,0,0,0,0,0",
  };
}

// Looks only one level under the root for the first group with that caption, then inside it for
// the command; an empty command returns the group node, and no match returns nullptr.
QTreeWidgetItem* Node(const TFormChildTerminalWindow& window, const QString& group,
                      const QString& command = QString()) {
  QTreeWidgetItem* root = window.TreeViewCommand()->topLevelItem(0);
  for (int g = 0; g < root->childCount(); ++g) {
    QTreeWidgetItem* groupNode = root->child(g);
    if (groupNode->text(0) != group) continue;
    if (command.isEmpty()) return groupNode;
    for (int c = 0; c < groupNode->childCount(); ++c) {
      if (groupNode->child(c)->text(0) == command) return groupNode->child(c);
    }
  }
  return nullptr;
}

QScrollArea* CommandScrollBox(TFormChildTerminalWindow& window) {
  return window.findChild<QScrollArea*>("ScrollBoxCommand");
}

// Makes the command form's client width exactly `width` by resizing the window.
bool SetFormClientWidth(TFormChildTerminalWindow& window, int width) {
  // Up to six rounds, because a resize can change the viewport by other than the amount asked for;
  // false means the width never settled.
  for (int attempt = 0; attempt < 6; ++attempt) {
    // Posted resize and layout events are flushed first, so the viewport width read below reflects
    // the last resize.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    const int now = CommandScrollBox(window)->viewport()->width();
    if (now == width) return true;
    // Grows or shrinks the window by the shortfall: a 470-pixel viewport with 488 wanted adds 18
    // pixels to the window's width.
    window.resize(window.width() + width - now, window.height());
  }
  return false;
}

}  // namespace

class TestTerminalWindow : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void treeListsGroupsAndCommandsInFileOrder();
  void missingFileGivesAnEmptyTree();
  void layoutArithmetic_data();
  void layoutArithmetic();
  void placementOfFieldsAndNotes_data();
  void placementOfFieldsAndNotes();
  void builtFormFollowsTheLayout();
  void controlKindsAndTheirSettings();
  void requiredCaptionsAreMaroonReadOnlyControlsDisabled();
  void commandWithoutFieldsShowsNoNotes();
  void selectingTheSameCommandDoesNotRebuild();
  void quickSelectionChangesAreReportedAfterADelay();
  void selectingAGroupClearsTheForm();
  void sendAvailability_data();
  void sendAvailability();
  void badNumberInARecordIsReported();
  void moreThanSeventyFieldsAreCapped();
  void inputTextIsCutTo25Characters();
  void treeWidthComesFromAndGoesToTheSettings_data();
  void treeWidthComesFromAndGoesToTheSettings();
  void firstRunTreeShowsItsLongestName_data();
  void firstRunTreeShowsItsLongestName();
  void answerPagesHideTheButtons();
  void closeBoxOnlyMinimizes();
  void hintsReachTheStatusPanel();
  void windowDestroyedWhileItsFormIsBuilt();
  void selectionChangedWhileAFormIsBuilt();
  void tabGoesTreeFieldsButtonsAndAccessKeysDoNotClash();

 private:
  std::unique_ptr<QTemporaryDir> folder_;
  std::unique_ptr<TTestContext> context_;
  // Held here so cleanup can destroy it before context_; windowDestroyedWhileItsFormIsBuilt leaves
  // it empty because its own window deletes itself.
  std::unique_ptr<TFormChildTerminalWindow> window_;
  // The file OpenWindow last wrote, which is also the window's title.
  QString path_;

  TFormChildTerminalWindow& OpenWindow(const QStringList& lines = SampleFile());
  void Select(const QString& group, const QString& command = QString());
};

// Both ports start open so that a selected command can enable Send; sendAvailability overrides
// them before opening its window.
void TestTerminalWindow::init() {
  folder_ = std::make_unique<QTemporaryDir>();
  QVERIFY(folder_->isValid());
  context_ = std::make_unique<TTestContext>();
  context_->settings.HostPortOpen = true;
  context_->settings.DgiPortOpen = true;
}

// Reverse order of creation: destroying the window writes its tree width back into the context's
// settings, and the file it read lives in the folder.
void TestTerminalWindow::cleanup() {
  window_.reset();
  context_.reset();
  folder_.reset();
}

// Writes the lines as shop.qvl and opens a window on it; the 900 by 600 size and show() give the
// widgets real geometry for the layout, scroll and click checks.
TFormChildTerminalWindow& TestTerminalWindow::OpenWindow(const QStringList& lines) {
  path_ = WriteTerminalFile(*folder_, "shop.qvl", lines);
  window_ = std::make_unique<TFormChildTerminalWindow>(*context_, path_);
  window_->resize(900, 600);
  window_->show();
  return *window_;
}

// Selects a node the way the user does and waits for the delayed change.
void TestTerminalWindow::Select(const QString& group, const QString& command) {
  QTreeWidgetItem* node = Node(*window_, group, command);
  QVERIFY(node != nullptr);
  // setCurrentItem only starts the delayed change; QTRY_COMPARE spins the event loop until the
  // form names the expected section, which for a group is empty, so selecting a group waits for a
  // cleared form.
  window_->TreeViewCommand()->setCurrentItem(node);
  const std::string expected = TCommandTree::CommandSection(node);
  QTRY_COMPARE(window_->Form().CurrentCommand(), expected);
}

// Besides the order of nodes, checks that a command node's section is its group name followed by
// its own (Reports plus X gives ReportsX), that a group node has none, and that nothing is
// sendable before a command is chosen.
void TestTerminalWindow::treeListsGroupsAndCommandsInFileOrder() {
  TFormChildTerminalWindow& window = OpenWindow();
  QCOMPARE(window.windowTitle(), path_);
  QTreeWidget* tree = window.TreeViewCommand();
  QCOMPARE(tree->topLevelItemCount(), 1);
  QTreeWidgetItem* root = tree->topLevelItem(0);
  QCOMPARE(root->text(0), QString("Root"));
  QVERIFY(root->isExpanded());
  QStringList shape;
  for (int g = 0; g < root->childCount(); ++g) {
    QStringList commands;
    for (int c = 0; c < root->child(g)->childCount(); ++c) commands << root->child(g)->child(c)->text(0);
    shape << root->child(g)->text(0) + ":" + commands.join('|');
  }
  // Admin has no section but still shows as an empty group, and Sales takes its commands from the
  // lower-case [sales] section.
  QCOMPARE(shape, QStringList({"Sales:Open|Close|Kinds", "Reports:Z|X", "Admin:"}));
  QCOMPARE(TCommandTree::CommandSection(Node(window, "Reports", "X")),
           std::string("ReportsX"));
  QVERIFY(TCommandTree::CommandSection(Node(window, "Reports")).empty());
  QVERIFY(!window.findChild<QPushButton*>("ButtonSend")->isEnabled());
  QVERIFY(!window.findChild<QPushButton*>("ButtonRepeat")->isEnabled());
}

// The window is never shown and points into a folder that was never created; it still builds the
// Root node, with no children, and shows no prompt.
void TestTerminalWindow::missingFileGivesAnEmptyTree() {
  window_ = std::make_unique<TFormChildTerminalWindow>(
      *context_, QDir(folder_->path()).filePath("absent/none.qvl"));
  QCOMPARE(window_->TreeViewCommand()->topLevelItemCount(), 1);
  QCOMPARE(window_->TreeViewCommand()->topLevelItem(0)->childCount(), 0);
  QVERIFY(context_->prompts.shown.empty());
}

// Each row gives a client width and dpi with the expected columns and control size; with the
// 20-pixel left margin, the 488 row's two 219-pixel columns sit at x 20 and 249, a 10-pixel gap
// apart.
void TestTerminalWindow::layoutArithmetic_data() {
  QTest::addColumn<int>("clientWidth");
  QTest::addColumn<int>("dpi");
  QTest::addColumn<int>("columns");
  QTest::addColumn<int>("controlWidth");
  QTest::addColumn<int>("controlHeight");
  QTest::newRow("488 wide: two columns") << 488 << 96 << 2 << 219 << 20;
  QTest::newRow("300 wide: one column") << 300 << 96 << 1 << 260 << 20;
  // A third column appears at 660, where the controls shrink to 200 and the columns start at 20,
  // 230 and 440.
  QTest::newRow("660 wide: three columns") << 660 << 96 << 3 << 200 << 20;
  // A width of 219 fits no full column, yet the form still gets one, 40 pixels narrower than the
  // client width, as in the 300 row.
  QTest::newRow("narrower than a column: still one") << 219 << 96 << 1 << 179 << 20;
  QTest::newRow("truncation toward zero") << 445 << 96 << 2 << 198 << 20;
  // Only the height follows the dpi: at 120 it is 24 instead of 20, while the width and columns
  // match the 96-dpi row for 488.
  QTest::newRow("other resolution: taller controls") << 488 << 120 << 2 << 219 << 24;
}

// Calls the layout function on its own, with no window involved; the left margin is the same 20 in
// every row.
void TestTerminalWindow::layoutArithmetic() {
  QFETCH(int, clientWidth);
  QFETCH(int, dpi);
  const auto layout = quorvel::terminal::ComputeCommandLayout(clientWidth, dpi);
  QTEST(layout.columns, "columns");
  QTEST(layout.controlWidth, "controlWidth");
  QTEST(layout.controlHeight, "controlHeight");
  QCOMPARE(layout.left, 20);
}

// Labels go left to right through the columns, then to the next row 55 pixels lower (15, 70, 125);
// notesTop is where the notes label starts, as builtFormFollowsTheLayout confirms on a real form.
void TestTerminalWindow::placementOfFieldsAndNotes_data() {
  QTest::addColumn<int>("clientWidth");
  QTest::addColumn<int>("fields");
  QTest::addColumn<QList<QPoint>>("labels");
  QTest::addColumn<int>("notesTop");
  QTest::newRow("5 fields in 2 columns")
      << 488 << 5
      << QList<QPoint>{{20, 15}, {249, 15}, {20, 70}, {249, 70}, {20, 125}} << 180;
  QTest::newRow("3 fields in 1 column")
      << 300 << 3 << QList<QPoint>{{20, 15}, {20, 70}, {20, 125}} << 235;
  QTest::newRow("4 fields in 3 columns")
      << 660 << 4 << QList<QPoint>{{20, 15}, {230, 15}, {440, 15}, {20, 70}} << 125;
}

// PlaceCommandFields takes the layout computed at 96 dpi and a field count, and the label points
// are compared in placement order.
void TestTerminalWindow::placementOfFieldsAndNotes() {
  QFETCH(int, clientWidth);
  QFETCH(int, fields);
  const auto layout = quorvel::terminal::ComputeCommandLayout(clientWidth, 96);
  const auto placement = quorvel::terminal::PlaceCommandFields(layout, std::size_t(fields));
  QTEST(QList<QPoint>(placement.labels.begin(), placement.labels.end()), "labels");
  QTEST(placement.notesTop, "notesTop");
}

// Checks that a real form matches the arithmetic above: the client width is forced to 488 first,
// so the positions are those of the "5 fields in 2 columns" row.
void TestTerminalWindow::builtFormFollowsTheLayout() {
  TFormChildTerminalWindow& window = OpenWindow();
  QVERIFY(SetFormClientWidth(window, 488));
  Select("Sales", "Open");
  QCOMPARE(window.Form().FieldCount(), std::size_t(5));
  // Control heights follow layoutArithmetic: 20 at 96 dpi and 24 at the other resolution it
  // checks.
  const int height = window.logicalDpiY() == 96 ? 20 : 24;
  const QList<QPoint> labels{{20, 15}, {249, 15}, {20, 70}, {249, 70}, {20, 125}};
  for (std::size_t i = 0; i < 5; ++i) {
    QCOMPARE(window.Form().FieldLabel(i)->pos(), labels[int(i)]);
    QCOMPARE(window.Form().FieldLabel(i)->text(), QString("Field%1").arg(i + 1));
    // Each control sits 18 pixels below its label with the layout's width of 219, so Field3's
    // control starts at (20, 88).
    QCOMPARE(window.Form().FieldControl(i)->geometry(),
             QRect(labels[int(i)].x(), labels[int(i)].y() + 18, 219, height));
  }
  QVERIFY(window.Form().NotesLabel() != nullptr);
  QCOMPARE(window.Form().NotesLabel()->text(), QString("Notes"));
  // The notes label takes the placement row's notesTop, and the memo again sits 18 pixels below
  // it.
  QCOMPARE(window.Form().NotesLabel()->pos(), QPoint(20, 180));
  // At least 20 pixels a line, and the whole text in view.
  const QRect notes = window.Form().NotesMemo()->geometry();
  // 448 is the 488-pixel client width less the 20-pixel margin on each side.
  QCOMPARE(notes.topLeft(), QPoint(20, 198));
  QCOMPARE(notes.width(), 448);
  QVERIFY(notes.height() >= 40);
  // SampleFile's Notes value becomes two lines: the comma splits them and the quotes are dropped.
  QCOMPARE(window.Form().NotesMemo()->toPlainText(), QString("first line\nsecond"));
  QVERIFY(!window.Form().NotesMemo()->verticalScrollBar()->isVisible());
  const QPlainTextEdit* memo = window.Form().NotesMemo();
  QVERIFY(memo->viewport()->height() >= 2 * memo->fontMetrics().lineSpacing());
  // Read-only, not editable, and readable: at least 4.5:1 against its background.
  QVERIFY(memo->isReadOnly());
  // Rules out both the tab and the strong focus policies, so the memo is skipped by Tab.
  QVERIFY(memo->focusPolicy() != Qt::TabFocus && memo->focusPolicy() != Qt::StrongFocus);
  const auto luminance = [](const QColor& color) {
    // sRGB channels are linearised and weighted into relative luminance; the ratio adds 0.05 to
    // both sides, so black text on white gives 1.05 / 0.05 = 21, and 4.5 is the lowest accepted
    // value.
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
  };
  const double text = luminance(memo->palette().color(QPalette::Active, QPalette::Text));
  const double base = luminance(memo->palette().color(QPalette::Active, QPalette::Base));
  const double contrast = (std::max(text, base) + 0.05) / (std::min(text, base) + 0.05);
  QVERIFY2(contrast >= 4.5, qPrintable(QString::number(contrast)));
  // The tooltip is the field's hint, which FieldValues always makes "hint of " plus the caption.
  QCOMPARE(window.Form().FieldControl(0)->toolTip(), QString("hint of Field1"));

  // A page lower than the form scrolls up and down only.
  Select("Sales", "Kinds");
  window.resize(window.width(), 180);
  Select("Sales", "Open");
  // The scroll bar's visibility can settle after the form is built, hence QTRY; the controls fit
  // the width, so no horizontal bar appears.
  QTRY_VERIFY(CommandScrollBox(window)->verticalScrollBar()->isVisible());
  QVERIFY(!CommandScrollBox(window)->horizontalScrollBar()->isVisible());
}

// Field indexes follow SampleFile's Kinds list: 0 amount, 1 read only, 2 and 3 the two drop-downs,
// 4 the list, 5 date, 6 time and 7 boolean.
void TestTerminalWindow::controlKindsAndTheirSettings() {
  TFormChildTerminalWindow& window = OpenWindow();
  Select("Sales", "Kinds");
  QCOMPARE(window.Form().FieldCount(), std::size_t(8));
  // qobject_cast yields nullptr for the date and time editors, so combo is only used on the
  // combo-box fields.
  auto combo = [&](std::size_t i) { return qobject_cast<TFieldTypeComboBox*>(window.Form().FieldControl(i)); };

  QVERIFY(combo(0) != nullptr);
  QCOMPARE(combo(0)->Style(), TFieldTypeComboBox::TStyle::Simple);
  QCOMPARE(int(combo(0)->FldType()), 2);
  QCOMPARE(combo(0)->MaxLength(), 12);
  QVERIFY(combo(0)->Required());

  // Index 2 is the third field, so its items come from CL3 "X,Y"; CL5 feeds index 4 in the same
  // way.
  QCOMPARE(combo(2)->Style(), TFieldTypeComboBox::TStyle::DropDown);
  QCOMPARE(combo(2)->Text(), QString("X"));  // the first item replaces the default text
  QCOMPARE(combo(2)->count(), 2);
  QCOMPARE(combo(2)->itemText(1), QString("Y"));
  QCOMPARE(combo(3)->Text(), QString("ABC"));  // no items: the default text stays
  QCOMPARE(combo(4)->Style(), TFieldTypeComboBox::TStyle::DropDownList);
  // A drop-down list cannot be edited, and its text is the first of CL5's items.
  QVERIFY(!combo(4)->isEditable());
  QCOMPARE(combo(4)->Text(), QString("P"));

  auto* date = qobject_cast<QDateEdit*>(window.Form().FieldControl(5));
  QVERIFY(date != nullptr);
  // QDateEdit and QTimeEdit both derive from QDateTimeEdit, so the two casts tell the date editor
  // apart from the time editor.
  QVERIFY(qobject_cast<QTimeEdit*>(window.Form().FieldControl(5)) == nullptr);
  QCOMPARE(date->date(), QDate::currentDate());
  QVERIFY(qobject_cast<QTimeEdit*>(window.Form().FieldControl(6)) != nullptr);
  // FieldEntry reads the control back into the value that would be sent; the date's year is
  // today's because the editor starts on the current date.
  const auto entry = window.Form().FieldEntry(5);
  QCOMPARE(entry.date.Year, QDate::currentDate().year());

  // Boolean with its own maximum length 5: the implied limit 1 is replaced.
  QCOMPARE(combo(7)->MaxLength(), 5);
  // The label's buddy is its control, so the caption's access key, such as the A of &Amount, moves
  // focus to it.
  QVERIFY(window.Form().FieldLabel(0)->buddy() == window.Form().FieldControl(0));
}

// In the Kinds command field 0 is required and field 1 is read-only, so each check sets one
// against the other.
void TestTerminalWindow::requiredCaptionsAreMaroonReadOnlyControlsDisabled() {
  TFormChildTerminalWindow& window = OpenWindow();
  Select("Sales", "Kinds");
  // Converted with ToQColor rather than written as RGB, so the comparison holds whatever value
  // clMaroon has.
  const QColor maroon = quorvel::widgets::ToQColor(quorvel::model::clMaroon);
  QCOMPARE(window.Form().FieldLabel(0)->palette().color(QPalette::WindowText), maroon);
  QVERIFY(window.Form().FieldLabel(1)->palette().color(QPalette::WindowText) != maroon);

  QWidget* readOnly = window.Form().FieldControl(1);
  QVERIFY(!readOnly->isEnabled());
  QCOMPARE(qobject_cast<TFieldTypeComboBox*>(readOnly)->Text(), QString("RO"));
  QCOMPARE(window.Form().FieldEntry(1).text, std::string("RO"));  // still sent
  QVERIFY(window.Form().FieldControl(0)->isEnabled());
}

// Close has an empty Commands list but a Notes value; with no fields, neither the notes label nor
// Send and Repeat are offered.
void TestTerminalWindow::commandWithoutFieldsShowsNoNotes() {
  TFormChildTerminalWindow& window = OpenWindow();
  Select("Sales", "Close");
  QCOMPARE(window.Form().FieldCount(), std::size_t(0));
  QVERIFY(window.Form().NotesLabel() == nullptr);
  QVERIFY(!window.findChild<QPushButton*>("ButtonSend")->isEnabled());
  QVERIFY(!window.findChild<QPushButton*>("ButtonRepeat")->isEnabled());
}

void TestTerminalWindow::quickSelectionChangesAreReportedAfterADelay() {
  // Walking through the tree with the keyboard: the change is reported after a
  // delay, for the node the user stops on.
  TFormChildTerminalWindow& window = OpenWindow();
  QTreeWidget* tree = window.TreeViewCommand();
  // Three changes with no event processing in between.
  tree->setCurrentItem(Node(window, "Sales", "Open"));
  tree->setCurrentItem(Node(window, "Sales", "Close"));
  tree->setCurrentItem(Node(window, "Sales", "Kinds"));
  QCOMPARE(window.Form().FieldCount(), std::size_t(0));  // nothing is built at once
  QTRY_COMPARE(window.Form().CurrentCommand(), TCommandTree::CommandSection(Node(window, "Sales", "Kinds")));
  // Eight fields are Kinds', not Open's five, so only the last node was built.
  QCOMPARE(window.Form().FieldCount(), std::size_t(8));
}

// QPointer turns null when its widget is deleted, which shows whether the form was rebuilt.
void TestTerminalWindow::selectingTheSameCommandDoesNotRebuild() {
  TFormChildTerminalWindow& window = OpenWindow();
  Select("Sales", "Open");
  const QPointer<QWidget> first = window.Form().FieldControl(0);
  qobject_cast<TFieldTypeComboBox*>(first.data())->SetText("typed");
  // Called directly to skip the delay; with the shown command passed again, the control and its
  // typed text survive.
  window.TreeViewCommandChange(Node(window, "Sales", "Open"));
  QVERIFY(!first.isNull());
  QCOMPARE(qobject_cast<TFieldTypeComboBox*>(first.data())->Text(), QString("typed"));

  Select("Sales", "Kinds");
  QVERIFY(first.isNull());  // another command: a new form
  Select("Sales", "Open");
  // Coming back builds a new form from the file, so the typed text is gone and the field's empty
  // default shows.
  QCOMPARE(qobject_cast<TFieldTypeComboBox*>(window.Form().FieldControl(0))->Text(), QString());
}

// A group node has no section, so selecting one empties the form, deletes its controls and
// withdraws Send and Repeat.
void TestTerminalWindow::selectingAGroupClearsTheForm() {
  TFormChildTerminalWindow& window = OpenWindow();
  Select("Sales", "Open");
  QVERIFY(window.findChild<QPushButton*>("ButtonSend")->isEnabled());
  const QPointer<QWidget> control = window.Form().FieldControl(0);
  Select("Reports");
  QVERIFY(window.Form().CurrentCommand().empty());
  QCOMPARE(window.Form().FieldCount(), std::size_t(0));
  QVERIFY(control.isNull());
  QVERIFY(window.Form().NotesLabel() == nullptr);
  QVERIFY(!window.findChild<QPushButton*>("ButtonSend")->isEnabled());
  QVERIFY(!window.findChild<QPushButton*>("ButtonRepeat")->isEnabled());
}

// The rows call Sales/Open a host command and Reports/Z, whose field has mode 1, a DGI command;
// Send needs that command's own port open, and Repeat is offered only for the host command.
void TestTerminalWindow::sendAvailability_data() {
  QTest::addColumn<QString>("command");
  QTest::addColumn<bool>("hostOpen");
  QTest::addColumn<bool>("dgiOpen");
  QTest::addColumn<bool>("send");
  QTest::addColumn<bool>("repeat");
  QTest::newRow("host command, host open") << "Open" << true << false << true << true;
  QTest::newRow("host command, only DGI open") << "Open" << false << true << false << false;
  QTest::newRow("DGI command, DGI open") << "Z" << false << true << true << false;
  QTest::newRow("DGI command, only host open") << "Z" << true << false << false << false;
}

// The ports are set before the window opens, so the first checks reflect their state when the
// command was selected.
void TestTerminalWindow::sendAvailability() {
  QFETCH(QString, command);
  QFETCH(bool, hostOpen);
  QFETCH(bool, dgiOpen);
  context_->settings.HostPortOpen = hostOpen;
  context_->settings.DgiPortOpen = dgiOpen;
  TFormChildTerminalWindow& window = OpenWindow();
  Select(command == "Z" ? "Reports" : "Sales", command);
  QTEST(window.findChild<QPushButton*>("ButtonSend")->isEnabled(), "send");
  QTEST(window.findChild<QPushButton*>("ButtonRepeat")->isEnabled(), "repeat");
  // The rule is applied again on request, with the ports' current state.
  context_->settings.HostPortOpen = !hostOpen;
  context_->settings.DgiPortOpen = !dgiOpen;
  window.ApplySendAvailability();
  QTEST(!window.findChild<QPushButton*>("ButtonSend")->isEnabled(), "send");
}

// Selecting ReportsX parses its Commands value, whose fourth item x is not a number.
void TestTerminalWindow::badNumberInARecordIsReported() {
  TFormChildTerminalWindow& window = OpenWindow();
  Select("Reports", "X");
  // The message says which file, section and key held the bad number.
  const QStringList texts = context_->prompts.MessageTexts();
  QCOMPARE(texts.size(), 1);
  QVERIFY2(texts.front().startsWith("'x' is not a valid integer value (file "), qPrintable(texts.front()));
  QVERIFY2(texts.front().endsWith(", section [ReportsX], key Commands)"), qPrintable(texts.front()));
  // One error prompt, no fields built and Send left off: a bad record yields no partial form.
  QCOMPARE(context_->prompts.shown.front().icon, quorvel::widgets::TPromptIcon::Error);
  QCOMPARE(window.Form().FieldCount(), std::size_t(0));
  QVERIFY(!window.findChild<QPushButton*>("ButtonSend")->isEnabled());
}

// Five fields over the cap of 70: the form keeps 70 of the 75.
void TestTerminalWindow::moreThanSeventyFieldsAreCapped() {
  TFormChildTerminalWindow& window =
      OpenWindow({"[Groups]", "G=", "[G]", "Many=", "[GMany]", Commands(SimpleFields(75))});
  Select("G", "Many");
  QCOMPARE(window.Form().FieldCount(), std::size_t(70));
}

// The three scripted answers are used one per InputText call, in order.
void TestTerminalWindow::inputTextIsCutTo25Characters() {
  TFormChildTerminalWindow& window = OpenWindow();
  context_->prompts.inputAnswers = {QString(30, 'a') + "bcde", std::nullopt, QString("short")};
  // Thirty a's followed by bcde make 34 characters, and the first 25 are all a.
  QCOMPARE(window.InputText("Caption"), QString(25, 'a'));
  QCOMPARE(window.InputText("Caption"), QString());  // Cancel
  QCOMPARE(window.InputText("Caption"), QString("short"));
  QCOMPARE(context_->prompts.shown.front().kind,
           quorvel::widgets::TScriptedPrompts::TKind::InputText);
  QCOMPARE(context_->prompts.shown.front().title, QString("Caption"));
  QCOMPARE(context_->prompts.shown.front().text, QString());  // starts empty
}

// A stored width is used as it is up to 222; 300 is cut to that bound.
void TestTerminalWindow::treeWidthComesFromAndGoesToTheSettings_data() {
  QTest::addColumn<uint>("stored");
  QTest::addColumn<int>("width");
  QTest::newRow("a stored width") << 180u << 180;
  QTest::newRow("at most 222") << 300u << 222;
}

void TestTerminalWindow::treeWidthComesFromAndGoesToTheSettings() {
  QFETCH(uint, stored);
  QFETCH(int, width);
  context_->settings.TVWidth = stored;
  TFormChildTerminalWindow& window = OpenWindow();
  // QTRY, because the tree's width settles only after the window's layout has run.
  QTRY_COMPARE(window.TreeViewCommand()->width(), width);
  // Destroying the window stores the width it showed, so the capped 222 replaces the stored 300.
  window_.reset();
  QCOMPARE(context_->settings.TVWidth, std::uint32_t(width));
}

void TestTerminalWindow::firstRunTreeShowsItsLongestName_data() {
  QTest::addColumn<QString>("command");
  QTest::newRow("short names") << "Open";
  QTest::newRow("a longer name") << "Open receipt";
  QTest::newRow("a name beyond the bound") << "Open a receipt for a very long customer name";
}

// With no stored width the tree sizes itself to show its longest name, between 127 and 222 pixels.
void TestTerminalWindow::firstRunTreeShowsItsLongestName() {
  QFETCH(QString, command);
  context_->settings.TVWidth = 0;  // nothing stored yet
  // One group holding one command named by the row; its single field record only gives the command
  // a form.
  TFormChildTerminalWindow& window = OpenWindow(
      {"[Groups]", "Sales=", "[Sales]", command + "=", "[Sales" + command + "]",
       "Commands=0,\"&Command\",\"\",5,\"40\",0,2,1,1,0,0,0"});
  QTreeWidget* tree = window.TreeViewCommand();
  tree->expandAll();
  QTreeWidgetItem* node = tree->topLevelItem(0)->child(0)->child(0);
  QCOMPARE(node->text(0), command);
  // The name's right edge in viewport coordinates: the item's indented left plus the text's
  // advance.
  const int right = tree->visualItemRect(node).left() + tree->fontMetrics().horizontalAdvance(command);
  QTRY_VERIFY(tree->width() >= 127);
  QVERIFY(tree->width() <= 222);
  // Below the cap the whole name must fit; at the cap it may be cut.
  if (tree->width() < 222) QVERIFY2(right <= tree->viewport()->width(), qPrintable(QString::number(right)));
  const int shown = tree->width();
  // The width chosen on the first run is written back, so the next window starts from it.
  window_.reset();
  QCOMPARE(context_->settings.TVWidth, std::uint32_t(shown));  // and kept from now on
}

// The button panel belongs to the commands page: it hides on either answer page and comes back
// with the commands page.
void TestTerminalWindow::answerPagesHideTheButtons() {
  TFormChildTerminalWindow& window = OpenWindow();
  auto* pages = window.findChild<QTabWidget*>("PageControl");
  QWidget* buttons = window.findChild<QWidget*>("ButtonPanel");
  QCOMPARE(pages->count(), 3);
  QCOMPARE(pages->tabText(0), QString("Co&mmands"));
  QCOMPARE(pages->tabText(1), QString("Host &Answer"));
  QCOMPARE(pages->tabText(2), QString("F&iscal Answer"));
  QVERIFY(buttons->isVisible());
  pages->setCurrentIndex(1);
  QVERIFY(!buttons->isVisible());
  pages->setCurrentIndex(2);
  QVERIFY(!buttons->isVisible());
  // A click on the tree brings the commands page back.
  QTreeWidget* tree = window.TreeViewCommand();
  const QRect rootRect = tree->visualItemRect(tree->topLevelItem(0));
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rootRect.center());
  QCOMPARE(pages->currentIndex(), 0);
  QVERIFY(buttons->isVisible());
  pages->setCurrentIndex(1);
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(tree->viewport()->width() - 2,
                                                                 tree->viewport()->height() - 2));
  QCOMPARE(pages->currentIndex(), 0);  // also beside the nodes

  auto* send = window.findChild<QPushButton*>("ButtonSend");
  QCOMPARE(send->geometry(), QRect(124, 11, 75, 25));
  QCOMPARE(send->text(), QString("&Send"));
  QCOMPARE(window.findChild<QPushButton*>("ButtonRepeat")->toolTip(),
           QString("Send commands \"n\" times"));
  QCOMPARE(window.findChild<QPushButton*>("ButtonCancel")->geometry(), QRect(300, 11, 75, 25));
}

// close() returns false while closing is not allowed, and the window stays visible; after
// SetCloseAllowed(true) the same call succeeds.
void TestTerminalWindow::closeBoxOnlyMinimizes() {
  TFormChildTerminalWindow& window = OpenWindow();
  QVERIFY(!window.close());
  QVERIFY(window.isVisible());
  window.SetCloseAllowed(true);
  QVERIFY(window.close());
}

// Sending QStatusTipEvent directly has the same effect as the pointer entering the widget; the
// context records each hint the window passes on.
void TestTerminalWindow::hintsReachTheStatusPanel() {
  TFormChildTerminalWindow& window = OpenWindow();
  Select("Sales", "Open");
  QStatusTipEvent hover(window.Form().FieldControl(0)->statusTip());
  QApplication::sendEvent(window.Form().FieldControl(0), &hover);
  QCOMPARE(context_->hints, QStringList({"hint of Field1"}));
  QStatusTipEvent button(window.findChild<QPushButton*>("ButtonSend")->statusTip());
  QApplication::sendEvent(window.findChild<QPushButton*>("ButtonSend"), &button);
  // The button's hint is appended after the field's, so last() is checked.
  QCOMPARE(context_->hints.last(), QString("Send selected command"));
}

// Building a form lets no event through: what is queued meanwhile (the main window
// closing the file, say) finds the form whole, and runs after it.
void TestTerminalWindow::windowDestroyedWhileItsFormIsBuilt() {
  path_ = WriteTerminalFile(*folder_, "shop.qvl", SampleFile());
  // Created with new because the queued lambda deletes it; window_ stays empty, so cleanup does
  // not delete it a second time.
  auto* window = new TFormChildTerminalWindow(*context_, path_);
  window->show();
  const QPointer<TFormChildTerminalWindow> alive(window);
  std::optional<std::size_t> fieldsSeen;
  // Queued before the build starts, so it can only run once control returns to the event loop.
  QMetaObject::invokeMethod(
      window,
      [window, &fieldsSeen] {
        fieldsSeen = window->Form().FieldCount();
        delete window;
      },
      Qt::QueuedConnection);
  window->TreeViewCommandChange(Node(*window, "Sales", "Open"));
  // Still empty: the build returned without running the queued call.
  QVERIFY(!fieldsSeen);
  QCOMPARE(window->Form().CurrentCommand(), std::string("SalesOpen"));
  // QTRY runs the event loop; the lambda then sees the finished form with Open's five fields and
  // deletes the window, which nulls alive.
  QTRY_VERIFY(alive.isNull());
  QCOMPARE(fieldsSeen, std::optional<std::size_t>(5));
}

// Same shape as the test above, but the queued call selects Kinds instead of destroying the
// window.
void TestTerminalWindow::selectionChangedWhileAFormIsBuilt() {
  TFormChildTerminalWindow& window = OpenWindow();
  QTreeWidgetItem* open = Node(window, "Sales", "Open");
  QTreeWidgetItem* kinds = Node(window, "Sales", "Kinds");
  window.TreeViewCommand()->setCurrentItem(open);
  // The user picks another command while the first form is built; its change is
  // handled once that form stands.
  QMetaObject::invokeMethod(
      &window,
      [&window, kinds] {
        window.TreeViewCommand()->setCurrentItem(kinds);
        window.TreeViewCommandChange(kinds);
      },
      Qt::QueuedConnection);
  // Builds Open synchronously; the queued selection of Kinds waits until this returns.
  window.TreeViewCommandChange(open);
  QCOMPARE(window.Form().CurrentCommand(), std::string("SalesOpen"));
  QTRY_COMPARE(window.Form().CurrentCommand(), std::string("SalesKinds"));
  // Kinds' eight fields confirm that the second change was built, not dropped.
  QCOMPARE(window.Form().FieldCount(), std::size_t(8));
}

void TestTerminalWindow::tabGoesTreeFieldsButtonsAndAccessKeysDoNotClash() {
  // Captions whose keys the window's own controls hold: "Host &Answer", "&Send",
  // "&Repeat ...", "Co&mmands" and "&Cancel".
  QList<TFieldRecord> fields;
  // Each caption's key is one the window already uses: a from Host Answer, s from Send, r from
  // Repeat, m from Commands and c from Cancel.
  for (const char* caption : {"C&ashier", "Cu&stomer", "&Reason", "Co&mment", "&Cancel"}) {
    TFieldRecord field;
    field.caption = caption;
    fields << field;
  }
  // A minimal file around the five fields: one group holding one command.
  TFormChildTerminalWindow& window = OpenWindow({"[General]", "Protocol=1", "[Groups]", "Sales=", "[Sales]",
                                                "Open=", "[SalesOpen]", Commands(fields)});
  Select("Sales", "Open");

  // Every field keeps an access key, and no key is used twice in the window.
  QMap<QChar, QString> keys;
  QStringList clashes;
  // Records each caption's key and every caption whose key was taken before it; captions without a
  // key are passed over here, and the label loop checks for them separately.
  const auto add = [&](const QString& caption) {
    const QChar key = quorvel::widgets::AccessKeyOf(caption);
    if (key.isNull()) return;
    if (keys.contains(key)) clashes << keys.value(key) + " / " + caption;
    keys.insert(key, caption);
  };
  // Tab captions and button texts go in first, so a clashing field caption is reported against the
  // window's own control.
  QTabBar* tabs = window.findChild<QTabWidget*>("PageControl")->tabBar();
  for (int i = 0; i < tabs->count(); ++i) add(tabs->tabText(i));
  for (const char* name : {"ButtonSend", "ButtonRepeat", "ButtonCancel"})
    add(window.findChild<QPushButton*>(name)->text());
  QStringList captions;
  for (QLabel* label : window.Form().findChildren<QLabel*>()) {
    // Labels with a buddy are the field captions; the count of five checks that no others are
    // taken.
    if (label->buddy() == nullptr) continue;
    captions << label->text();
    QVERIFY2(!quorvel::widgets::AccessKeyOf(label->text()).isNull(), qPrintable(label->text()));
    add(label->text());
  }
  QCOMPARE(captions.size(), 5);
  QVERIFY2(clashes.isEmpty(), qPrintable(clashes.join(", ")));
  // The first two captions must have lost their original key, because Host &Answer and &Send hold
  // a and s.
  QVERIFY(captions.contains("C&ashier") == false && captions.contains("Cu&stomer") == false);
  // The caption's text is the same; only the key moved.
  QStringList shown;
  for (const QString& caption : captions) shown << quorvel::widgets::WithoutAccessKey(caption);
  shown.sort();
  QCOMPARE(shown, (QStringList{"Cancel", "Cashier", "Comment", "Customer", "Reason"}));

  // Tab: tree, the fields in order, Send, Repeat (Cancel is disabled while idle).
  QApplication::setActiveWindow(&window);
  window.TreeViewCommand()->setFocus(Qt::TabFocusReason);
  QList<QWidget*> expected{window.TreeViewCommand()};
  for (std::size_t i = 0; i < window.Form().FieldCount(); ++i) expected << window.Form().FieldControl(i);
  expected << window.findChild<QPushButton*>("ButtonSend") << window.findChild<QPushButton*>("ButtonRepeat");
  QList<QWidget*> visited{window.TreeViewCommand()};
  // Focus can land inside an expected control, as on an editable combo box's line edit; walking up
  // the parents credits it to that control, and any other widget is kept as is, so a stray stop
  // fails the comparison.
  const auto owner = [&expected](QWidget* widget) {
    for (QWidget* w = widget; w != nullptr; w = w->parentWidget())
      if (expected.contains(w)) return w;
    return widget;
  };
  for (int i = 1; i < expected.size(); ++i) {
    // One Tab for each widget after the tree, each press starting from wherever focus is now.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    visited << owner(QApplication::focusWidget());
  }
  QCOMPARE(visited, expected);
}

QTEST_MAIN(TestTerminalWindow)
#include "test_terminalwindow.moc"
