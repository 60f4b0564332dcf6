// SPDX-License-Identifier: MIT
// The command tree as the editor of the terminal file: its context menu and
// the items' states, the name prompts, Copy and Paste, drag and drop, the
// field list editor's return, and Undo. Every test works on a real file and
// checks both what the file holds and what the tree shows.
#include <QAccessible>
#include <QAction>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

#include "model/answertables.h"
#include "model/extinifile.h"
#include "model/fieldrecords.h"
#include "model/fileedit.h"
#include "terminal/terminal.h"
#include "terminaltestcontext.h"
#include "widgets/accessiblenames.h"

using quorvel::terminal::TCommandTree;
using quorvel::terminal::TFormChildTerminalWindow;
using quorvel::terminal::TTerminalContext;
using quorvel::terminal::test::TTestContext;
using quorvel::terminal::test::WriteTerminalFile;
using quorvel::widgets::TPromptResult;
using TChoice = TTerminalContext::TOverwriteChoice;

namespace {

// Exercises the command tree's editing through the calls that the user's actions end in: menu
// actions triggered by object name after the popup handler has set their states, a drag runner in
// place of the system drag loop, and the window's Undo. TTestContext scripts every prompt answer,
// overwrite choice and field-editor result in advance and records what was shown, so each test
// reads as a dialogue with its answers given up front. ShopFile is the common starting file.
// Bytes, Keys and TreeText read the outcome back as raw bytes, as key lists through TIniFile, and
// as a one-line picture of the tree.
QStringList ShopFile() {
  return {
      "[General]", "Protocol=0",
      "[Groups]", "Sales=", "Reports=",
      "[Sales]", "Open=", "Close=",
      "[SalesOpen]", "Commands=0,\"Amount\",\"\",2,\"\",0,12,1,0,10,2,0", "Answers=", "CL1=\"A,B\"", "Notes=\"n\"",
      "[SalesClose]", "Commands=", "Answers=",
      "[Reports]", "Z=",
      "[ReportsZ]", "Commands=", "Answers=",
  };
}

// Reads the whole file; a file that cannot be opened gives an empty array.
QByteArray Bytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// The tree as text: "Group(Command,Command)" per group.
QString TreeText(const TFormChildTerminalWindow& window) {
  QStringList groups;
  QTreeWidgetItem* root = window.TreeViewCommand()->topLevelItem(0);
  // ShopFile gives "Sales(Open,Close) Reports(Z)", and a group without commands shows as "Name()".
  for (int g = 0; g < root->childCount(); ++g) {
    QStringList commands;
    for (int c = 0; c < root->child(g)->childCount(); ++c) commands << root->child(g)->child(c)->text(0);
    groups << root->child(g)->text(0) + "(" + commands.join(',') + ")";
  }
  return groups.join(' ');
}

// Key names of a section in file order, read fresh from disk; an absent section gives an empty
// list, which shows that a section was removed or renamed.
QStringList Keys(const QString& path, const std::string& section) {
  QStringList keys;
  for (const std::string& key : quorvel::model::TIniFile(path.toStdString()).ReadSectionKeys(section)) {
    keys << QString::fromStdString(key);
  }
  return keys;
}

}  // namespace

// Same per-test layout as the window tests: a fresh folder, context and window for each test, with
// the window torn down first.
class TestTreeEditor : public QObject {
  Q_OBJECT

 private slots:
  // Installed once before any test; menuStatesFollowTheSelectedNode reads the menu's accessible
  // names and descriptions.
  void initTestCase() { quorvel::widgets::InstallAccessibleNames(*QCoreApplication::instance()); }
  void init();
  void cleanup();

  void menuHoldsItsItemsAndCaptions();
  void menuStatesFollowTheSelectedNode_data();
  void menuStatesFollowTheSelectedNode();
  void groupAddRenameRemove();
  void commandAddRenameRemove();
  void refusedNamesLeaveFileAndTreeUnchanged_data();
  void refusedNamesLeaveFileAndTreeUnchanged();
  void emptyOrCancelledPromptDoesNothing();
  void renamingFollowsTheShownCommand();
  void pasteActsByTargetAndSource_data();
  void pasteActsByTargetAndSource();
  void pastingACommandIntoItsOwnGroupAsksFirst();
  void mergingAsksForEachCommandTheTargetHas();
  void removedNodeDropsThePendingCopy();
  void dropsFollowTheAcceptanceTable_data();
  void dropsFollowTheAcceptanceTable();
  void dragFromElsewhereIsRefused();
  void dragStartsAfterFifteenPixels();
  void clickAfterADropSelectsTheClickedNode();
  void dragCarriesTheNodeUnderThePressAndLeavesTheSelection();
  void dropTargetIsMarkedAndEveryRowAnswersForItself();
  void editFieldsRebuildsTheCommandPage();
  void undoPutsThePreviousBytesBack();
  void undoRefusesAFileChangedElsewhere();
  void undoKeepsTheLastFiftySteps();
  void expandAndCollapse();
  void followsAChangeByAnotherProgram();
  void aTableEditorsChangeIsItsOwnAndCanBeUndone();

 private:
  std::unique_ptr<QTemporaryDir> folder_;
  std::unique_ptr<TTestContext> context_;
  std::unique_ptr<TFormChildTerminalWindow> window_;
  QString path_;

  TFormChildTerminalWindow& Open(const QStringList& lines = ShopFile());
  QTreeWidgetItem* Node(const QString& group = QString(), const QString& command = QString()) const;
  void Select(QTreeWidgetItem* node);
  // Reads the state as last set by the popup handler, which Select runs.
  bool Enabled(const char* item) const { return window_->TreeViewCommand()->MenuItem(item)->isEnabled(); }
  void Trigger(const char* item) { window_->TreeViewCommand()->MenuItem(item)->trigger(); }
  // Copies `source` and pastes it onto `target`.
  void CopyPaste(QTreeWidgetItem* source, QTreeWidgetItem* target);
  // Sends a drag of `source` over `target` and returns whether it was accepted;
  // with `drop`, drops it there as well.
  bool DragOver(QTreeWidgetItem* source, QTreeWidgetItem* target, bool drop, const QByteArray& origin = {});
};

// Unlike the window tests, the port settings are left untouched; only the file and the tree matter
// here.
void TestTreeEditor::init() {
  folder_ = std::make_unique<QTemporaryDir>();
  QVERIFY(folder_->isValid());
  context_ = std::make_unique<TTestContext>();
}

// The window goes first, since it is built on the context and reads its file from the folder.
void TestTreeEditor::cleanup() {
  window_.reset();
  context_.reset();
  folder_.reset();
}

// expandAll makes every row visible: collapsed children have empty visual rectangles, and the
// clicks and drags below aim at row centres.
TFormChildTerminalWindow& TestTreeEditor::Open(const QStringList& lines) {
  path_ = WriteTerminalFile(*folder_, "shop.qvl", lines);
  window_ = std::make_unique<TFormChildTerminalWindow>(*context_, path_);
  window_->resize(900, 600);
  window_->show();
  window_->TreeViewCommand()->expandAll();
  return *window_;
}

// An empty group name returns the root, which stands for the All groups node; otherwise the first
// matching group, then command, or nullptr.
QTreeWidgetItem* TestTreeEditor::Node(const QString& group, const QString& command) const {
  QTreeWidgetItem* root = window_->TreeViewCommand()->topLevelItem(0);
  if (group.isEmpty()) return root;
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

// The popup handler recomputes the menu's heading and item states for the selection, so it is run
// as the menu would run it before items are read or triggered; nullptr clears the selection
// instead.
void TestTreeEditor::Select(QTreeWidgetItem* node) {
  if (node == nullptr) {
    window_->TreeViewCommand()->clearSelection();
  } else {
    window_->TreeViewCommand()->setCurrentItem(node);
  }
  window_->TreeViewCommand()->TerminalWindowPopupMenuPopup();
}

// The copy stays pending after the paste, as pasteActsByTargetAndSource checks, so a later paste
// can reuse it.
void TestTreeEditor::CopyPaste(QTreeWidgetItem* source, QTreeWidgetItem* target) {
  Select(source);
  Trigger("MenuItemCopyCommand");
  Select(target);
  Trigger("MenuItemPasteCommand");
}

bool TestTreeEditor::DragOver(QTreeWidgetItem* source, QTreeWidgetItem* target, bool drop, const QByteArray& origin) {
  QTreeWidget* tree = window_->TreeViewCommand();
  // A nullptr target aims 5 pixels in from the viewport's bottom-left corner, which lies below the
  // last row of the expanded ShopFile tree.
  const QPoint at = target != nullptr ? tree->visualItemRect(target).center() : QPoint(5, tree->viewport()->height() - 5);
  // The drag starts where the left button went down on `source`; like QDrag::exec, the
  // runner carries the pointer over the target and drops there before it returns.
  bool started = false, accepted = false;
  // The runner takes the place of QDrag::exec: it copies the drag's MIME data so that an origin
  // can overwrite the node format, then replays enter, move and, if the move was accepted and a
  // drop was asked for, a drop at the target.
  window_->TreeViewCommand()->SetDragRunner([&](QDrag& drag) {
    started = true;
    QMimeData mime;
    for (const QString& format : drag.mimeData()->formats()) mime.setData(format, drag.mimeData()->data(format));
    // Any non-empty origin replaces what the tree put there, so the tree sees a node that did not
    // start in it.
    if (!origin.isEmpty()) mime.setData(TCommandTree::NodeMimeType(), origin);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(tree->viewport(), &enter);
    QDragMoveEvent over(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(tree->viewport(), &over);
    // Acceptance is read from the move event, and the drop is sent only after an accepted move, so
    // a refused target never gets a drop.
    accepted = over.isAccepted();
    if (accepted && drop) {
      QDropEvent dropEvent(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, {});
      QApplication::sendEvent(tree->viewport(), &dropEvent);
      accepted = dropEvent.isAccepted();
    }
  });
  const QPoint from = tree->visualItemRect(source).center();
  QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, from);
  // A hand moves a few pixels before it crosses the threshold.
  for (const QPoint step : {QPoint(4, 0), QPoint(20, 0)}) {
    QMouseEvent move(QEvent::MouseMove, from + step, tree->viewport()->mapToGlobal(from + step), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(tree->viewport(), &move);
  }
  // The drag took the button's release: the view gets none.
  return started && accepted;
}

// Select(nullptr) first, so the heading reads No node selected; submenu entries are indented by
// two spaces and separators skipped, so the list shows structure and captions together.
void TestTreeEditor::menuHoldsItsItemsAndCaptions() {
  Open();
  Select(nullptr);
  QStringList captions;
  const QList<QAction*> top = window_->TreeViewCommand()->TerminalWindowPopupMenu()->actions();
  for (QAction* action : top) {
    if (action->isSeparator()) continue;
    captions << action->text();
    if (action->menu() != nullptr) {
      for (QAction* sub : action->menu()->actions()) captions << "  " + sub->text();
    }
  }
  QCOMPARE(captions, (QStringList{"No node selected", "&Group", "  &Add", "  Re&name", "  &Remove", "Co&mmand",
                                  "  &Add", "  Re&name", "  &Remove", "&Edit fields", "&Copy", "&Paste", "&Undo",
                                  "&Nodes", "  &Expand all", "  &Collapse all", "  E&xpand node", "  C&ollapse node"}));
  QVERIFY(!window_->TreeViewCommand()->MenuItem("MenuItemCopyCommand")->icon().isNull());
  QVERIFY(!window_->TreeViewCommand()->MenuItem("MenuItemPasteCommand")->icon().isNull());
  // Copy and Paste start disabled.
  QVERIFY(!Enabled("MenuItemCopyCommand"));
  QVERIFY(!Enabled("MenuItemPasteCommand"));
}

// Each row copies a group, a command or nothing, then selects a node, and gives the expected
// enabled states of seven items along with the menu's heading.
void TestTreeEditor::menuStatesFollowTheSelectedNode_data() {
  QTest::addColumn<QString>("copied");    // "", "group" or "command"
  QTest::addColumn<QString>("selected");  // "none", "root", "group", "command"
  // Group menu, its Rename/Remove, Command menu, its Rename/Remove, Edit fields, Copy, Paste.
  QTest::addColumn<QString>("states");
  QTest::addColumn<QString>("heading");  // the menu's first line
  QTest::newRow("none") << "" << "none" << "1 0 0 0 0 0 0" << "No node selected";
  QTest::newRow("root") << "" << "root" << "1 0 0 0 0 0 0" << "All groups";
  QTest::newRow("group") << "" << "group" << "1 1 1 0 0 1 0" << "Group \"Reports\"";
  QTest::newRow("command") << "" << "command" << "0 0 1 1 1 1 0" << "Command \"Z\" of \"Reports\"";
  // A pending group copy enables Paste on the root and a pending command copy does not, matching
  // the paste table, where a command onto the root changes nothing.
  QTest::newRow("root, group copied") << "group" << "root" << "1 0 0 0 0 0 1" << "All groups";
  QTest::newRow("root, command copied") << "command" << "root" << "1 0 0 0 0 0 0" << "All groups";
  QTest::newRow("group, command copied") << "command" << "group" << "1 1 1 0 0 1 1" << "Group \"Reports\"";
  QTest::newRow("command, group copied") << "group" << "command" << "0 0 1 1 1 1 1" << "Command \"Z\" of \"Reports\"";
  // Selecting nothing drops the pending group copy, which the end of the test confirms through
  // CopyPending.
  QTest::newRow("nothing selected drops the copy") << "group" << "none" << "1 0 0 0 0 0 0" << "No node selected";
}

void TestTreeEditor::menuStatesFollowTheSelectedNode() {
  QFETCH(QString, copied);
  QFETCH(QString, selected);
  QFETCH(QString, states);
  QFETCH(QString, heading);
  Open();
  // CopyPaste pastes Sales onto itself, which may prompt about commands that already exist; those
  // prompts are cleared so they are not counted later.
  if (copied == "group") CopyPaste(Node("Sales"), Node("Sales")), context_->prompts.shown.clear();
  if (copied == "command") {
    Select(Node("Sales", "Open"));
    Trigger("MenuItemCopyCommand");
  }
  // Reports and its Z are chosen so that the selected node differs from Sales/Close, the row the
  // context menu is requested over.
  QTreeWidgetItem* node = selected == "root"      ? Node()
                          : selected == "group"   ? Node("Reports")
                          : selected == "command" ? Node("Reports", "Z")
                                                  : nullptr;
  Select(node);
  // The right button over another node: the menu still names the selected one.
  QTreeWidget* tree = window_->TreeViewCommand();
  // Emits the signal directly, with a position over Sales/Close rather than over the selected
  // node.
  emit tree->customContextMenuRequested(tree->visualItemRect(Node("Sales", "Close")).center());
  QMenu* menu = window_->TreeViewCommand()->TerminalWindowPopupMenu();
  QTRY_VERIFY(menu->isVisible());
  QCOMPARE(menu->actions().front()->text(), heading);
  QVERIFY(!menu->actions().front()->isEnabled());
  // The heading is passed by (disabled): a screen reader hears the node in the menu's
  // name and in the description of the first item it can land on.
  QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(menu);
  QVERIFY(spoken != nullptr);
  QCOMPARE(spoken->text(QAccessible::Name), heading);
  QAccessibleInterface* first = nullptr;
  // The first item a reader can land on: a menu item that is not disabled, which passes over the
  // heading.
  for (int i = 0; i < spoken->childCount() && first == nullptr; ++i) {
    QAccessibleInterface* item = spoken->child(i);
    if (item->role() == QAccessible::MenuItem && !item->state().disabled) first = item;
  }
  QVERIFY(first != nullptr);
  QCOMPARE(first->text(QAccessible::Description), heading);
  QCOMPARE(spoken->child(0)->text(QAccessible::Name), heading);
  QVERIFY(spoken->child(0)->state().disabled);
  QCOMPARE(first->parent()->object(), menu);
  // Only that first item carries the heading as its description, so it is spoken once, not on
  // every item.
  for (int i = 1; i < spoken->childCount(); ++i)
    if (spoken->child(i) != first) QVERIFY(spoken->child(i)->text(QAccessible::Description).isEmpty());
  menu->hide();
  QStringList actual;
  for (const char* item : {"MenuItemGroupPopUp", "MenuItemGroupModify", "MenuItemCommandPopUp",
                           "MenuItemCommandModify", "MenuItemEditFields", "MenuItemCopyCommand",
                           "MenuItemPasteCommand"}) {
    actual << (Enabled(item) ? "1" : "0");
  }
  QCOMPARE(actual.join(' '), states);
  // Remove follows Rename in each submenu, so only the Rename items appear in the states string.
  QCOMPARE(Enabled("MenuItemGroupRemove"), Enabled("MenuItemGroupModify"));
  QCOMPARE(Enabled("MenuItemCommandRemove"), Enabled("MenuItemCommandModify"));
  // In every row both Add items stay enabled.
  QVERIFY(Enabled("MenuItemGroupAdd"));
  QVERIFY(Enabled("MemuItemCommandAdd"));
  if (selected == "none") QVERIFY(!window_->TreeViewCommand()->CopyPending());
}

void TestTreeEditor::groupAddRenameRemove() {
  Open();
  // A name of 30 characters is stored as its first 25.
  context_->prompts.inputAnswers = {QString("Z").repeated(30), QString("Shop")};
  Select(Node());
  Trigger("MenuItemGroupAdd");
  QCOMPARE(context_->prompts.shown.at(0).title, QString("Add a new group"));
  const QString cut = QString("Z").repeated(25);
  // The cut name is appended to Groups and shown last under the still-expanded root.
  QCOMPARE(Keys(path_, "Groups"), (QStringList{"Sales", "Reports", cut}));
  QCOMPARE(TreeText(*window_), "Sales(Open,Close) Reports(Z) " + cut + "()");
  QVERIFY(window_->TreeViewCommand()->topLevelItem(0)->isExpanded());

  // Rename keeps the node's place; the file lists the group last.
  Select(Node("Sales"));
  Trigger("MenuItemGroupModify");
  QCOMPARE(context_->prompts.shown.at(1).title, QString("Rename group \"Sales\""));
  QCOMPARE(TreeText(*window_), "Shop(Open,Close) Reports(Z) " + cut + "()");
  QCOMPARE(Keys(path_, "Groups"), (QStringList{"Reports", cut, "Shop"}));
  // The renamed group's command sections keep their keys in the same order and with the same
  // values, CL1 included.
  QCOMPARE(Keys(path_, "ShopOpen"), (QStringList{"Commands", "Answers", "CL1", "Notes"}));
  QVERIFY(Keys(path_, "SalesOpen").isEmpty());
  QCOMPARE(window_->TerminalFile().ReadValue("ShopOpen", "CL1", ""), std::string("\"A,B\""));

  // Remove asks first.
  context_->prompts.messageAnswers = {TPromptResult::Cancel, TPromptResult::Ok};
  Select(Node("Shop"));
  Trigger("MenuItemGroupRemove");
  QCOMPARE(context_->prompts.shown.at(2).text, QString("Are you sure you want to delete group \"Shop\" ?"));
  QCOMPARE(context_->prompts.shown.at(2).title, QString(" W A R N I N G "));
  // The first answer, Cancel, leaves all three groups; the second trigger meets Ok and removes the
  // group with its command sections.
  QCOMPARE(Keys(path_, "Groups").size(), 3);
  Trigger("MenuItemGroupRemove");
  QCOMPARE(Keys(path_, "Groups"), (QStringList{"Reports", cut}));
  QVERIFY(Keys(path_, "ShopClose").isEmpty());
  QCOMPARE(TreeText(*window_), "Reports(Z) " + cut + "()");
}

// Add with a command selected targets that command's group; the new section holds only empty
// Commands and Answers keys.
void TestTreeEditor::commandAddRenameRemove() {
  Open();
  context_->prompts.inputAnswers = {QString("Void"), QString("Refund")};
  Select(Node("Sales", "Close"));  // the command's group is the target
  Trigger("MemuItemCommandAdd");
  QCOMPARE(context_->prompts.shown.at(0).title, QString("Add a new command"));
  QCOMPARE(Keys(path_, "Sales"), (QStringList{"Open", "Close", "Void"}));
  QCOMPARE(Keys(path_, "SalesVoid"), (QStringList{"Commands", "Answers"}));
  QCOMPARE(TreeText(*window_), QString("Sales(Open,Close,Void) Reports(Z)"));

  Select(Node("Sales", "Open"));
  Trigger("MenuItemCommandModify");
  QCOMPARE(context_->prompts.shown.at(1).title, QString("Rename command \"Open\""));
  // As with groups, the renamed key moves to the end of Sales while the tree keeps Refund in
  // Open's place, and the section keeps all four keys.
  QCOMPARE(Keys(path_, "Sales"), (QStringList{"Close", "Void", "Refund"}));
  QCOMPARE(Keys(path_, "SalesRefund"), (QStringList{"Commands", "Answers", "CL1", "Notes"}));
  QCOMPARE(TreeText(*window_), QString("Sales(Refund,Close,Void) Reports(Z)"));

  context_->prompts.messageAnswers = {TPromptResult::Ok};
  Select(Node("Sales", "Refund"));
  Trigger("MenuItemCommandRemove");
  QCOMPARE(context_->prompts.shown.at(2).text, QString("Are you sure you want to delete command \"Refund\" ?"));
  QCOMPARE(Keys(path_, "Sales"), (QStringList{"Close", "Void"}));
  QVERIFY(Keys(path_, "SalesRefund").isEmpty());
  QCOMPARE(TreeText(*window_), QString("Sales(Close,Void) Reports(Z)"));
}

// Each row picks a menu item, the selected node and the typed name; the message column is the
// exact text, or empty where the file layer's own words apply and only the count of messages is
// compared.
void TestTreeEditor::refusedNamesLeaveFileAndTreeUnchanged_data() {
  QTest::addColumn<QString>("item");
  QTest::addColumn<QString>("node");  // group or group/command selected
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("message");  // empty: the layer's own words
  QTest::newRow("group exists in another case") << "MenuItemGroupAdd" << "Sales" << "REPORTS" << "Group already exists";
  // general meets the [General] section; the REPORTS row shows that names are matched without
  // regard to case.
  QTest::newRow("fixed section name") << "MenuItemGroupAdd" << "Sales" << "general" << "Group already exists";
  QTest::newRow("rename to own name in another case") << "MenuItemGroupModify" << "Sales" << "sales"
                                                       << "Group already exists";
  QTest::newRow("command exists") << "MemuItemCommandAdd" << "Sales" << "close" << "The command already exists";
  // Renaming to the same name is refused as well, for a command in the same case and for a group
  // in another case.
  QTest::newRow("rename command to its own name") << "MenuItemCommandModify" << "Sales/Open" << "Open"
                                                  << "The command already exists";
  QTest::newRow("equals sign") << "MenuItemGroupAdd" << "Sales" << "a=b" << "";
  QTest::newRow("bracket") << "MemuItemCommandAdd" << "Sales" << "x]" << "";
  QTest::newRow("leading blank") << "MenuItemCommandModify" << "Sales/Open" << " Open2" << "";
  QTest::newRow("section of another pair") << "MemuItemCommandAdd" << "Sal" << "esOpen" << "";
  QTest::newRow("return code table") << "MenuItemGroupAdd" << "Sales" << "Return codes" << "Group already exists";
}

// A refusal shows exactly one message, changes neither the bytes nor the tree, and leaves no step
// to undo.
void TestTreeEditor::refusedNamesLeaveFileAndTreeUnchanged() {
  QFETCH(QString, item);
  QFETCH(QString, node);
  QFETCH(QString, name);
  QFETCH(QString, message);
  // Group "Sal" with command "esOpen" would name the section of Sales/Open.
  QStringList lines = ShopFile();
  // Adds group Sal to [Groups] right after Reports, with no section of its own.
  lines.insert(lines.indexOf("Reports=") + 1, "Sal=");
  Open(lines);
  const QByteArray before = Bytes(path_);
  const QString tree = TreeText(*window_);
  context_->prompts.inputAnswers = {name};
  // section splits "Sales/Open" into group and command; a plain group name gives an empty command
  // and so selects the group node.
  Select(Node(node.section('/', 0, 0), node.section('/', 1, 1)));
  window_->TreeViewCommand()->MenuItem(item)->trigger();
  const QStringList shown = context_->prompts.MessageTexts();
  QCOMPARE(shown.size(), 1);
  if (!message.isEmpty()) QCOMPARE(shown.at(0), message);
  QCOMPARE(Bytes(path_), before);
  QCOMPARE(TreeText(*window_), tree);
  QVERIFY(!window_->CanUndo());
}

// The first answer, an empty name, goes to the rename; the second, std::nullopt, cancels the
// command add. Neither shows a message or writes.
void TestTreeEditor::emptyOrCancelledPromptDoesNothing() {
  Open();
  const QByteArray before = Bytes(path_);
  context_->prompts.inputAnswers = {QString(), std::nullopt};
  Select(Node("Sales"));
  Trigger("MenuItemGroupModify");
  Trigger("MemuItemCommandAdd");
  QVERIFY(context_->prompts.MessageTexts().isEmpty());
  QCOMPARE(Bytes(path_), before);
}

// The form showed SalesOpen before the rename; afterwards the renamed node builds ShopOpen with
// its one field, so the form reads the new section.
void TestTreeEditor::renamingFollowsTheShownCommand() {
  Open();
  window_->TreeViewCommand()->setCurrentItem(Node("Sales", "Open"));
  QTRY_COMPARE(window_->Form().CurrentCommand(), std::string("SalesOpen"));
  context_->prompts.inputAnswers = {QString("Shop")};
  Select(Node("Sales"));
  Trigger("MenuItemGroupModify");
  window_->TreeViewCommand()->setCurrentItem(Node("Shop", "Open"));
  QTRY_COMPARE(window_->Form().CurrentCommand(), std::string("ShopOpen"));
  QCOMPARE(window_->Form().FieldCount(), std::size_t(1));
}

// Sources and targets are written as group or group/command, an empty target being the root; each
// row gives the tree expected after one copy and paste.
void TestTreeEditor::pasteActsByTargetAndSource_data() {
  QTest::addColumn<QString>("source");
  QTest::addColumn<QString>("target");
  QTest::addColumn<QString>("tree");
  // A group pasted onto the root is duplicated under its name with the suffix 1.
  QTest::newRow("group onto root duplicates") << "Sales" << "" << "Sales(Open,Close) Reports(Z) Sales1(Open,Close)";
  // Merging adds Reports' Z to Sales and leaves Reports as it was.
  QTest::newRow("group onto group merges") << "Reports" << "Sales" << "Sales(Open,Close,Z) Reports(Z)";
  QTest::newRow("command onto group") << "Sales/Open" << "Reports" << "Sales(Open,Close) Reports(Z,Open)";
  QTest::newRow("command onto command copies into its group") << "Sales/Open" << "Reports/Z"
                                                              << "Sales(Open,Close) Reports(Z,Open)";
  QTest::newRow("command onto root does nothing") << "Sales/Open" << "" << "Sales(Open,Close) Reports(Z)";
  QTest::newRow("group onto command does nothing") << "Sales" << "Reports/Z" << "Sales(Open,Close) Reports(Z)";
}

void TestTreeEditor::pasteActsByTargetAndSource() {
  QFETCH(QString, source);
  QFETCH(QString, target);
  QFETCH(QString, tree);
  Open();
  CopyPaste(Node(source.section('/', 0, 0), source.section('/', 1, 1)),
            Node(target.section('/', 0, 0), target.section('/', 1, 1)));
  QCOMPARE(TreeText(*window_), tree);
  // The file says the same when it is read again.
  TFormChildTerminalWindow reread(*context_, path_);
  QCOMPARE(TreeText(reread), tree);
  // A copied command keeps its list key CL1 with the value unchanged.
  if (tree.contains("Reports(Z,Open)")) {
    QCOMPARE(window_->TerminalFile().ReadValue("ReportsOpen", "CL1", ""), std::string("\"A,B\""));
  }
  if (tree.contains("Sales1")) QCOMPARE(Keys(path_, "Sales1Open"), (QStringList{"Commands", "Answers", "CL1", "Notes"}));
  // The pending copy stays for another paste.
  QVERIFY(window_->TreeViewCommand()->CopyPending());
}

// Pasting Open into Sales finds the name taken and asks for a choice; New asks for a name, and
// close is taken too (case aside), so the choice is asked twice before Open2 is accepted.
void TestTreeEditor::pastingACommandIntoItsOwnGroupAsksFirst() {
  Open();
  Select(Node("Sales", "Open"));
  Trigger("MenuItemCopyCommand");
  Select(Node("Sales"));
  // New with a name that exists too, then a free one.
  context_->overwriteChoices = {TChoice::New, TChoice::New};
  context_->prompts.inputAnswers = {QString("close"), QString("Open2")};
  Trigger("MenuItemPasteCommand");
  QCOMPARE(context_->overwriteAsked, 2);
  QCOMPARE(context_->prompts.shown.at(0).title, QString("Input text:"));
  QCOMPARE(TreeText(*window_), QString("Sales(Open,Close,Open2) Reports(Z)"));
  QCOMPARE(Keys(path_, "SalesOpen2"), (QStringList{"Commands", "Answers", "CL1", "Notes"}));
  // Overwrite onto itself changes nothing; Cancel and an empty name abandon.
  const QByteArray before = Bytes(path_);
  // The three pastes consume Overwrite, Cancel and New in turn, and the last one meets an empty
  // name.
  context_->overwriteChoices = {TChoice::Overwrite, TChoice::Cancel, TChoice::New};
  context_->prompts.inputAnswers = {QString()};
  Trigger("MenuItemPasteCommand");
  Trigger("MenuItemPasteCommand");
  Trigger("MenuItemPasteCommand");
  QCOMPARE(Bytes(path_), before);
  QCOMPARE(TreeText(*window_), QString("Sales(Open,Close,Open2) Reports(Z)"));
}

// Extra already has Open, with its own CL7 key, and a command New that Sales lacks.
void TestTreeEditor::mergingAsksForEachCommandTheTargetHas() {
  QStringList lines = ShopFile();
  lines.insert(lines.indexOf("Reports=") + 1, "Extra=");
  lines << "[Extra]" << "Open=" << "New=" << "[ExtraOpen]" << "Commands=" << "CL7=\"x\"" << "[ExtraNew]"
        << "Commands=";
  Open(lines);
  // Sales into Extra: Open exists (overwrite: CL7 of the destination stays), Close is new.
  context_->prompts.messageAnswers = {TPromptResult::Ok};
  CopyPaste(Node("Sales"), Node("Extra"));
  QCOMPARE(context_->prompts.MessageTexts(), QStringList{"\"Open\" command already exists, ovewrite?"});
  QCOMPARE(TreeText(*window_), QString("Sales(Open,Close) Reports(Z) Extra(Open,New,Close)"));
  // The overwritten section keeps CL7 where it was and gains the Sales keys after it.
  QCOMPARE(Keys(path_, "ExtraOpen"), (QStringList{"Commands", "CL7", "Answers", "CL1", "Notes"}));
  // Cancel skips the command.
  context_->prompts.messageAnswers = {TPromptResult::Cancel};
  const QByteArray before = Bytes(path_);
  // Reports onto itself finds Z already there; Cancel skips it, and nothing is written.
  CopyPaste(Node("Reports"), Node("Reports"));
  QCOMPARE(Bytes(path_), before);
}

// Removing the group that holds the copied command clears both the pending copy and the pointer to
// it, so Paste stays off elsewhere.
void TestTreeEditor::removedNodeDropsThePendingCopy() {
  Open();
  Select(Node("Sales", "Open"));
  Trigger("MenuItemCopyCommand");
  QVERIFY(window_->TreeViewCommand()->CopyPending());
  context_->prompts.messageAnswers = {TPromptResult::Ok};
  Select(Node("Sales"));
  Trigger("MenuItemGroupRemove");
  QVERIFY(!window_->TreeViewCommand()->CopyPending());
  QVERIFY(window_->TreeViewCommand()->CopiedNode() == nullptr);
  Select(Node("Reports"));
  QVERIFY(!Enabled("MenuItemPasteCommand"));
}

// Acceptance mirrors the paste table, except that a command dropped on a command of another group
// is taken into that group; the root dropped on a group is refused.
void TestTreeEditor::dropsFollowTheAcceptanceTable_data() {
  QTest::addColumn<QString>("source");
  QTest::addColumn<QString>("target");  // "-" for empty space
  QTest::addColumn<bool>("accepted");
  QTest::addColumn<QString>("tree");
  const QString unchanged = "Sales(Open,Close) Reports(Z)";
  QTest::newRow("root onto group") << "" << "Sales" << false << unchanged;
  QTest::newRow("group onto root") << "Sales" << "" << true << "Sales(Open,Close) Reports(Z) Sales1(Open,Close)";
  QTest::newRow("group onto group") << "Reports" << "Sales" << true << "Sales(Open,Close,Z) Reports(Z)";
  QTest::newRow("group onto command") << "Reports" << "Sales/Open" << false << unchanged;
  QTest::newRow("command onto root") << "Sales/Open" << "" << false << unchanged;
  QTest::newRow("command onto group") << "Sales/Open" << "Reports" << true << "Sales(Open,Close) Reports(Z,Open)";
  QTest::newRow("command onto a command of another group") << "Reports/Z" << "Sales/Close" << true
                                                           << "Sales(Open,Close,Z) Reports(Z)";
  QTest::newRow("empty space") << "Sales/Open" << "-" << false << unchanged;
}

void TestTreeEditor::dropsFollowTheAcceptanceTable() {
  QFETCH(QString, source);
  QFETCH(QString, target);
  QFETCH(bool, accepted);
  QFETCH(QString, tree);
  Open();
  QTreeWidgetItem* targetNode =
      target == "-" ? nullptr : Node(target.section('/', 0, 0), target.section('/', 1, 1));
  QCOMPARE(DragOver(Node(source.section('/', 0, 0), source.section('/', 1, 1)), targetNode, true), accepted);
  QCOMPARE(TreeText(*window_), tree);
}

// An origin that is not this tree's node data makes even a command onto a group, otherwise
// accepted, be refused, and the file keeps its bytes.
void TestTreeEditor::dragFromElsewhereIsRefused() {
  Open();
  const QByteArray before = Bytes(path_);
  QVERIFY(!DragOver(Node("Sales", "Open"), Node("Reports"), true, "12345"));
  QCOMPARE(Bytes(path_), before);
}

// DragOver sends no release, so this click is the first full press and release after the drop, and
// it must select the new Sales1.
void TestTreeEditor::clickAfterADropSelectsTheClickedNode() {
  Open();
  QVERIFY(DragOver(Node("Sales"), Node(), true));
  QTreeWidgetItem* copy = Node("Sales1");
  QVERIFY(copy != nullptr);
  QTreeWidget* tree = window_->TreeViewCommand();
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(copy).center());
  QCOMPARE(window_->TreeViewCommand()->SelectedNode(), copy);  // what the context menu will act on
}

void TestTreeEditor::dragCarriesTheNodeUnderThePressAndLeavesTheSelection() {
  Open();
  QTreeWidget* tree = window_->TreeViewCommand();
  QTreeWidgetItem* open = Node("Sales", "Open");
  const QPoint from = tree->visualItemRect(open).center();
  // Straight down, just short of the threshold: over the next row already.
  const QPoint below = from + QPoint(0, 14);
  // Confirms that the point really lies over another row.
  QVERIFY(tree->itemAt(below) != open);
  QTreeWidgetItem* carried = nullptr;
  QTreeWidgetItem* selectedDuringDrag = nullptr;
  window_->TreeViewCommand()->SetDragRunner([&](QDrag&) {
    carried = window_->TreeViewCommand()->DragSourceNode();
    selectedDuringDrag = window_->TreeViewCommand()->SelectedNode();
  });
  const auto moveTo = [&](QPoint to) {
    QMouseEvent move(QEvent::MouseMove, to, tree->viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(tree->viewport(), &move);
  };
  // The press, then a move of 14 pixels, still short of 15, leave Open selected.
  QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, from);
  moveTo(below);
  QCOMPARE(window_->TreeViewCommand()->SelectedNode(), open);
  // 16 pixels cross the threshold: the runner sees the pressed row as the drag source and finds
  // the selection unchanged, during the drag and after it.
  moveTo(from + QPoint(0, 16));
  QCOMPARE(carried, open);
  QCOMPARE(selectedDuringDrag, open);
  QCOMPARE(window_->TreeViewCommand()->SelectedNode(), open);
}

// The runner drives one drag over three targets and out again, recording for each step whether it
// was accepted, the rectangle that acceptance covers, and which node is marked.
void TestTreeEditor::dropTargetIsMarkedAndEveryRowAnswersForItself() {
  Open();
  QTreeWidget* tree = window_->TreeViewCommand();
  struct TOver {
    bool accepted;
    QRect answerRect;
    QTreeWidgetItem* marked;
  };
  std::vector<TOver> seen;
  window_->TreeViewCommand()->SetDragRunner([&](QDrag& drag) {
    // The drag enters over its own source row before moving on.
    QDragEnterEvent enter(tree->visualItemRect(Node("Sales", "Open")).center(), Qt::CopyAction, drag.mimeData(),
                          Qt::LeftButton, {});
    QApplication::sendEvent(tree->viewport(), &enter);
    // A command over a group (taken), over the root (refused), then over a group again.
    for (QTreeWidgetItem* target : {Node("Reports"), Node(), Node("Reports")}) {
      const QPoint at = tree->visualItemRect(target).center();
      QDragMoveEvent over(at, Qt::CopyAction, drag.mimeData(), Qt::LeftButton, {});
      QApplication::sendEvent(tree->viewport(), &over);
      // answerRect is the area Qt treats as answered by this acceptance; it must not reach the
      // root row, or Qt would not ask again when the pointer moves there.
      seen.push_back({over.isAccepted(), over.answerRect(), window_->TreeViewCommand()->DropTargetNode()});
    }
    QDragLeaveEvent leave;
    QApplication::sendEvent(tree->viewport(), &leave);
    // After the leave event no node is marked any longer.
    seen.push_back({false, {}, window_->TreeViewCommand()->DropTargetNode()});
  });
  const QPoint from = tree->visualItemRect(Node("Sales", "Open")).center();
  QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, from);
  // A single 20-pixel move starts the drag, and the runner does the rest.
  QMouseEvent move(QEvent::MouseMove, from + QPoint(20, 0), tree->viewport()->mapToGlobal(from + QPoint(20, 0)),
                   Qt::NoButton, Qt::LeftButton, {});
  QApplication::sendEvent(tree->viewport(), &move);
  QCOMPARE(seen.size(), std::size_t(4));
  QVERIFY(seen[0].accepted);
  QCOMPARE(seen[0].marked, Node("Reports"));
  QVERIFY(seen[0].answerRect.contains(tree->visualItemRect(Node("Reports"))));
  QVERIFY(!seen[0].answerRect.intersects(tree->visualItemRect(Node())));  // the root row is asked again
  QVERIFY(!seen[1].accepted);
  QVERIFY(seen[1].marked == nullptr);
  QVERIFY(seen[2].accepted);
  QVERIFY(seen[3].marked == nullptr);
  QCOMPARE(Node("Reports")->background(0), QBrush());  // the mark is gone with the drag
}

// The distances used fit a Manhattan length of 15: 7 + 7 = 14 starts nothing and 8 + 7 = 15 starts
// the drag, while a straight 14 or 16 do the same in
// dragCarriesTheNodeUnderThePressAndLeavesTheSelection.
void TestTreeEditor::dragStartsAfterFifteenPixels() {
  Open();
  QTreeWidget* tree = window_->TreeViewCommand();
  int started = 0;
  window_->TreeViewCommand()->SetDragRunner([&](QDrag&) { ++started; });
  const QPoint from = tree->visualItemRect(Node("Sales", "Open")).center();
  const auto moveTo = [&](QPoint to) {
    QMouseEvent move(QEvent::MouseMove, to, tree->viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(tree->viewport(), &move);
  };
  QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, from);
  // The press alone records the source node, before any move.
  QCOMPARE(window_->TreeViewCommand()->DragSourceNode(), Node("Sales", "Open"));
  moveTo(from + QPoint(7, 7));
  QCOMPARE(started, 0);
  moveTo(from + QPoint(8, 7));
  QCOMPARE(started, 1);
  // Released so that the next press starts clean.
  QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, from);
  // A press on empty space starts nothing.
  const QPoint empty(5, tree->viewport()->height() - 5);
  QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, empty);
  moveTo(empty + QPoint(0, -30));
  // With no node under the press, even a 30-pixel move starts no drag.
  QCOMPARE(started, 1);
}

// The scripted field editor writes two fields to the given section and reports the bytes before
// and after through the callback the window passes in; the window answers by rebuilding the shown
// form and recording an undo step.
void TestTreeEditor::editFieldsRebuildsTheCommandPage() {
  Open();
  context_->editFields = [](const std::string& fileName, const std::string& section,
                            const TTerminalContext::TFileChanged& changed) {
    quorvel::model::TCommandField a;
    a.Caption = "First";
    quorvel::model::TCommandField b;
    b.Caption = "Second";
    const auto written = quorvel::model::TTerminalFileEditor(fileName).WriteCommandFields(section, {a, b});
    changed(written.Before, written.After);
  };
  window_->TreeViewCommand()->setCurrentItem(Node("Sales", "Close"));
  QTRY_COMPARE(window_->Form().CurrentCommand(), std::string("SalesClose"));
  // Close starts without fields; after Edit fields the same command shows two without being
  // selected again.
  QCOMPARE(window_->Form().FieldCount(), std::size_t(0));
  Select(Node("Sales", "Close"));
  Trigger("MenuItemEditFields");
  QCOMPARE(context_->editedSections, QStringList{"SalesClose"});
  QCOMPARE(window_->Form().CurrentCommand(), std::string("SalesClose"));
  QCOMPARE(window_->Form().FieldCount(), std::size_t(2));
  QVERIFY(window_->CanUndo());
  // Undo writes the earlier bytes back, and the form is rebuilt with no fields.
  window_->Undo();
  QTRY_COMPARE(window_->Form().CurrentCommand(), std::string("SalesClose"));
  QCOMPARE(window_->Form().FieldCount(), std::size_t(0));
}

// Two steps, a rename and a paste, are undone one at a time, first through the window and then
// through the menu.
void TestTreeEditor::undoPutsThePreviousBytesBack() {
  Open();
  const QByteArray original = Bytes(path_);
  context_->prompts.inputAnswers = {QString("Shop")};
  Select(Node("Sales"));
  Trigger("MenuItemGroupModify");
  const QByteArray afterRename = Bytes(path_);
  CopyPaste(Node("Shop", "Open"), Node("Reports"));
  QVERIFY(window_->CanUndo());
  QVERIFY(context_->undoChanges > 0);
  window_->Undo();
  QCOMPARE(Bytes(path_), afterRename);
  // After the first undo the tree is read from the file again, so Shop now follows Reports, as it
  // does in Groups.
  QCOMPARE(TreeText(*window_), QString("Reports(Z) Shop(Open,Close)"));
  // The menu offers it too.
  Select(Node("Reports"));
  QVERIFY(Enabled("MenuItemUndo"));
  Trigger("MenuItemUndo");
  QCOMPARE(Bytes(path_), original);
  QCOMPARE(TreeText(*window_), QString("Sales(Open,Close) Reports(Z)"));
  // With both steps gone, Undo is off in the window and in the menu.
  QVERIFY(!window_->CanUndo());
  Select(Node("Reports"));
  QVERIFY(!Enabled("MenuItemUndo"));
}

// The file gains a section the window did not write; Undo then shows one message and writes
// nothing, so both that change and the added Shop stay.
void TestTreeEditor::undoRefusesAFileChangedElsewhere() {
  Open();
  context_->prompts.inputAnswers = {QString("Shop")};
  Select(Node());
  Trigger("MenuItemGroupAdd");
  QFile file(path_);
  QVERIFY(file.open(QIODevice::Append));
  file.write("[Elsewhere]\r\nKey=1\r\n");
  file.close();
  const QByteArray changed = Bytes(path_);
  window_->Undo();
  QCOMPARE(context_->prompts.MessageTexts().size(), 1);
  QCOMPARE(Bytes(path_), changed);
  QCOMPARE(TreeText(*window_), QString("Sales(Open,Close) Reports(Z) Shop()"));
}

// 52 additions with 50 steps kept: undoing everything removes G2 to G51, and the first two
// additions stay.
void TestTreeEditor::undoKeepsTheLastFiftySteps() {
  Open();
  for (int i = 0; i < 52; ++i) context_->prompts.inputAnswers.push_back(QString("G%1").arg(i));
  Select(Node());
  for (int i = 0; i < 52; ++i) Trigger("MenuItemGroupAdd");
  int undone = 0;
  while (window_->CanUndo()) {
    window_->Undo();
    ++undone;
  }
  QCOMPARE(undone, 50);
  QCOMPARE(Keys(path_, "Groups"), (QStringList{"Sales", "Reports", "G0", "G1"}));
}

// Triggered before any Select: Collapse all needs no selected node.
void TestTreeEditor::expandAndCollapse() {
  QStringList lines = ShopFile();
  Open(lines);
  QTreeWidget* tree = window_->TreeViewCommand();
  Trigger("MenuItemCollapseall");
  QVERIFY(!tree->topLevelItem(0)->isExpanded());
  Select(Node());
  Trigger("MenuItemExpandNode");
  QVERIFY(Node()->isExpanded());
  QVERIFY(!Node("Sales")->isExpanded());  // one level only
  Trigger("MenuItemExpandall");
  QVERIFY(Node("Sales")->isExpanded());
  Select(Node("Sales"));
  Trigger("MenuItemCollapseNode");
  QVERIFY(!Node("Sales")->isExpanded());
  QVERIFY(Node()->isExpanded());
}

// The sh script writes its first argument to a .new file beside the path and renames it over the
// file; the extra "sh" fills $0, so $1 and $2 are the content and the path.
void TestTreeEditor::followsAChangeByAnotherProgram() {
  Open();
  Select(Node("Sales", "Open"));
  // Another program replaces the file by rename, as an editor or a script saving it does.
  QProcess writer;
  writer.start("sh", {"-c", "printf '%s' \"$1\" > \"$2.new\" && mv \"$2.new\" \"$2\"", "sh",
                      "[Groups]\r\nSales=\r\nReports=\r\nShop=\r\n[Sales]\r\nOpen=\r\n"
                      "[SalesOpen]\r\nCommands=\r\nAnswers=\r\n",
                      path_});
  QVERIFY(writer.waitForFinished());
  // QTRY waits for the file watch to notice and reload; the status panel's second slot shows the
  // reload text, and the selected node survives.
  QTRY_COMPARE(TreeText(*window_), QString("Sales(Open) Reports() Shop()"));
  QCOMPARE(context_->status.value(1), QString(TFormChildTerminalWindow::kTextReloaded));
  QCOMPARE(window_->TreeViewCommand()->currentItem(), Node("Sales", "Open"));
  // The watch goes on after the replacement: a change in place is seen too.
  context_->status.clear();
  // The append goes to the same path after the rename, so it is seen only if the watch was set
  // again on the new file.
  writer.start("sh", {"-c", "printf '[Reports]\\r\\nZ=\\r\\n' >> \"$1\"", "sh", path_});
  QVERIFY(writer.waitForFinished());
  QTRY_COMPARE(TreeText(*window_), QString("Sales(Open) Reports(Z) Shop()"));
  QCOMPARE(context_->status.value(1), QString(TFormChildTerminalWindow::kTextReloaded));
}

// A return-code table writes the file itself and hands its before and after bytes to RecordUndo,
// so the change lands on the window's undo stack.
void TestTreeEditor::aTableEditorsChangeIsItsOwnAndCanBeUndone() {
  Open();
  const QByteArray before = Bytes(path_);
  // The user reads an answer meanwhile: the page stays.
  auto* pages = window_->findChild<QTabWidget*>(QStringLiteral("PageControl"));
  pages->setCurrentWidget(&window_->AnswerPage());
  quorvel::model::TReturnCodeTable table(path_.toStdString());
  const quorvel::model::TEditResult result = table.Add("7", "Paper out");
  window_->RecordUndo(result.Before, result.After);
  // The watch reports the change, and the window reads it back without a word.
  QTRY_COMPARE(QByteArray::fromStdString(window_->TerminalFile().Bytes()), Bytes(path_));
  // The reload shows no reload notice and keeps the answer page current.
  QVERIFY(context_->status.value(1) != QString(TFormChildTerminalWindow::kTextReloaded));
  QCOMPARE(pages->currentWidget(), &window_->AnswerPage());
  QVERIFY(window_->CanUndo());
  window_->Undo();
  // Undo restores the original bytes without any message.
  QCOMPARE(Bytes(path_), before);
  QVERIFY(context_->prompts.MessageTexts().isEmpty());
}

QTEST_MAIN(TestTreeEditor)
#include "test_treeeditor.moc"
