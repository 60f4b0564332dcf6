// SPDX-License-Identifier: MIT
// The command tree as the editor of the terminal file's structure: its context
// menu, Copy and Paste, drag and drop, the field list editor, and Undo. Every
// change is one operation of the model's edit layer; the window then shows it.
#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QShortcut>
#include <QStyle>
#include <QTabWidget>
#include <QTreeWidget>
#include <algorithm>

#include "model/errors.h"
#include "model/terminalfile.h"
#include "model/fileedit.h"
#include "terminal/terminal.h"
#include "terminal/terminalcontext.h"
#include "terminal/treenodes.h"
#include "widgets/dialogwindow.h"
#include "widgets/prompts.h"

namespace quorvel::terminal {

namespace {

// A drag starts when the pointer has moved this far with the left button held.
constexpr int kDragDistance = 15;

// Spaced title of the remove and merge prompts; QT_TRANSLATE_NOOP files it under the window's
// context so that tr() at each prompt finds its translation.
const char kWarningTitle[] = QT_TRANSLATE_NOOP("quorvel::terminal::TFormChildTerminalWindow", " W A R N I N G ");

}  // namespace

// Every drag from this tree carries data of this format; AcceptedDropTarget refuses any drop whose
// data lacks it.
QString TFormChildTerminalWindow::NodeMimeType() {
  return QStringLiteral("application/x-quorvel-command-node");
}

// ---- the context menu ----

void TFormChildTerminalWindow::CreatePopupMenu() {
  // The menu is built once. Each action is named and made a direct child of the window so that
  // MenuItem finds it by name, whichever submenu shows it; TerminalWindowPopupMenuPopup sets what
  // is enabled each time the menu opens.
  terminalWindowPopupMenu_ = new QMenu(this);
  terminalWindowPopupMenu_->setObjectName(QStringLiteral("TerminalWindowPopupMenu"));
  // Making the window the parent of the action created by the menu is what lets findChild with
  // FindDirectChildrenOnly reach actions that sit in submenus.
  auto item = [this](QMenu* menu, const char* name, const QString& caption, void (TFormChildTerminalWindow::*handler)()) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    action->setParent(this);  // found by name whichever submenu holds it
    menu->addAction(action);
    connect(action, &QAction::triggered, this, handler);
    return action;
  };
  // The submenu's own action gets the same name and parent, so enabling it by name through
  // MenuItem turns the whole submenu entry on or off.
  auto submenu = [this](const char* name, const QString& caption) {
    QMenu* menu = terminalWindowPopupMenu_->addMenu(caption);
    menu->setObjectName(QString::fromLatin1(name));
    menu->menuAction()->setObjectName(QString::fromLatin1(name));
    menu->menuAction()->setParent(this);
    return menu;
  };
  // The right button does not change the selection: the first line names the node
  // every item below acts on.
  QAction* heading = terminalWindowPopupMenu_->addAction(QString());
  // The heading is disabled so it cannot be triggered; its text is set by NodeHeading each time
  // the menu opens.
  heading->setObjectName(QStringLiteral("MenuItemSelectedNode"));
  heading->setParent(this);
  heading->setEnabled(false);
  terminalWindowPopupMenu_->addSeparator();
  QMenu* group = submenu("MenuItemGroupPopUp", tr("&Group"));
  item(group, "MenuItemGroupAdd", tr("&Add"), &TFormChildTerminalWindow::MenuItemGroupAddClick);
  item(group, "MenuItemGroupModify", tr("Re&name"), &TFormChildTerminalWindow::MenuItemGroupModifyClick);
  item(group, "MenuItemGroupRemove", tr("&Remove"), &TFormChildTerminalWindow::MenuItemGroupRemoveClick);
  QMenu* command = submenu("MenuItemCommandPopUp", tr("Co&mmand"));
  // This object name must match, letter for letter, the one that TerminalWindowPopupMenuPopup
  // looks up, because MenuItem would otherwise return null and set() would dereference it.
  item(command, "MemuItemCommandAdd", tr("&Add"), &TFormChildTerminalWindow::MemuItemCommandAddClick);
  item(command, "MenuItemCommandModify", tr("Re&name"),
       &TFormChildTerminalWindow::MenuItemCommandModifyClick);
  item(command, "MenuItemCommandRemove", tr("&Remove"),
       &TFormChildTerminalWindow::MenuItemCommandRemoveClick);
  terminalWindowPopupMenu_->addSeparator();
  item(terminalWindowPopupMenu_, "MenuItemEditFields", tr("&Edit fields"),
       &TFormChildTerminalWindow::MenuItemEditFieldsClick);
  terminalWindowPopupMenu_->addSeparator();
  QAction* copy = item(terminalWindowPopupMenu_, "MenuItemCopyCommand", tr("&Copy"),
                       &TFormChildTerminalWindow::MenuItemCopyCommandClick);
  copy->setIcon(QIcon::fromTheme(QStringLiteral("edit-copy"), style()->standardIcon(QStyle::SP_FileIcon)));
  // Copy, Paste and Undo start disabled; TerminalWindowPopupMenuPopup enables them from the
  // selection, the copy state and the undo steps.
  copy->setEnabled(false);
  QAction* paste = item(terminalWindowPopupMenu_, "MenuItemPasteCommand", tr("&Paste"),
                        &TFormChildTerminalWindow::MenuItemPasteCommandClick);
  paste->setIcon(widgets::PasteIcon());
  paste->setEnabled(false);
  QAction* undo = item(terminalWindowPopupMenu_, "MenuItemUndo", tr("&Undo"), &TFormChildTerminalWindow::Undo);
  // Shown in the menu; the main window's Edit menu answers Ctrl+Z everywhere.
  undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
  undo->setShortcutContext(Qt::WidgetShortcut);
  undo->setIcon(QIcon::fromTheme(QStringLiteral("edit-undo"), style()->standardIcon(QStyle::SP_ArrowBack)));
  undo->setEnabled(false);
  terminalWindowPopupMenu_->addSeparator();
  QMenu* nodes = submenu("MenuItemNodesCommand", tr("&Nodes"));
  item(nodes, "MenuItemExpandall", tr("&Expand all"), &TFormChildTerminalWindow::MenuItemExpandallClick);
  item(nodes, "MenuItemCollapseall", tr("&Collapse all"),
       &TFormChildTerminalWindow::MenuItemCollapseallClick);
  item(nodes, "MenuItemExpandNode", tr("E&xpand node"), &TFormChildTerminalWindow::MenuItemExpandNodeClick);
  item(nodes, "MenuItemCollapseNode", tr("C&ollapse node"),
       &TFormChildTerminalWindow::MenuItemCollapseNodeClick);

  // With a custom policy the tree emits customContextMenuRequested with a point in viewport
  // coordinates, which ShowPopupMenu maps to global coordinates.
  treeViewCommand_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(treeViewCommand_, &QWidget::customContextMenuRequested, this, &TFormChildTerminalWindow::ShowPopupMenu);
  // From the keyboard the menu opens on the current node.
  for (const QKeySequence& key : {QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu)}) {
    // The keyboard shortcuts act only while the tree has focus. The menu opens at the centre of
    // the current node's row, or at the viewport's origin when there is no current node or its
    // rect is invalid, such as a node hidden inside a collapsed branch.
    auto* shortcut = new QShortcut(key, treeViewCommand_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
      const QTreeWidgetItem* node = treeViewCommand_->currentItem();
      const QRect place = node != nullptr ? treeViewCommand_->visualItemRect(node) : QRect();
      ShowPopupMenu(place.isValid() ? place.center() : QPoint(0, 0));
    });
  }
  // Drag events are delivered to the viewport, so it must accept drops as well as the tree.
  treeViewCommand_->setAcceptDrops(true);
  treeViewCommand_->viewport()->setAcceptDrops(true);
}

QAction* TFormChildTerminalWindow::MenuItem(const QString& name) const {
  // Returns null when no direct child has that name, so every name passed here must have been set
  // in CreatePopupMenu.
  return findChild<QAction*>(name, Qt::FindDirectChildrenOnly);
}

QTreeWidgetItem* TFormChildTerminalWindow::SelectedNode() const {
  // The menu acts on the first selected item, not on the current item; this is null when nothing
  // is selected.
  const QList<QTreeWidgetItem*> selected = treeViewCommand_->selectedItems();
  return selected.isEmpty() ? nullptr : selected.front();
}

void TFormChildTerminalWindow::ShowPopupMenu(const QPoint& at) {
  // The enabled states are refreshed before the menu is shown, so they match the selection at that
  // moment.
  TerminalWindowPopupMenuPopup();
  terminalWindowPopupMenu_->popup(treeViewCommand_->viewport()->mapToGlobal(at));
}

void TFormChildTerminalWindow::TerminalWindowPopupMenuPopup() {
  // With no node, only the group submenu and its Add are usable. At the root, only Paste of a
  // copied group is possible. A group allows rename, remove, the command submenu, Copy and Paste.
  // A command disables the group submenu and allows the command items, Edit fields, Copy and
  // Paste.
  QTreeWidgetItem* node = SelectedNode();
  const auto set = [this](const char* name, bool enabled) { MenuItem(QString::fromLatin1(name))->setEnabled(enabled); };
  bool groupMenu = true;
  bool groupItems = false;
  bool commandMenu = false;
  bool commandItems = false;
  bool fields = false;
  bool copy = false;
  bool paste = false;
  if (node == nullptr) {
    // Opening the menu with nothing selected also drops any pending copy.
    copyPending_ = false;
    copiedNode_ = nullptr;
  } else {
    switch (NodeKind(node)) {
      case TNodeKind::Root:
        // Only a group may be pasted onto the root, matching DropAction, where Group onto Root is
        // the only case that gives DuplicateGroup.
        paste = copyPending_ && copiedNode_ != nullptr && NodeKind(copiedNode_) == TNodeKind::Group;
        break;
      case TNodeKind::Group:
        groupItems = commandMenu = copy = true;
        paste = copyPending_;
        break;
      case TNodeKind::Command:
        groupMenu = false;
        commandMenu = commandItems = fields = copy = true;
        paste = copyPending_;
        break;
    }
  }
  set("MenuItemGroupPopUp", groupMenu);
  set("MenuItemGroupModify", groupItems);
  set("MenuItemGroupRemove", groupItems);
  set("MenuItemCommandPopUp", commandMenu);
  set("MenuItemCommandModify", commandItems);
  set("MenuItemCommandRemove", commandItems);
  set("MenuItemEditFields", fields);
  set("MenuItemCopyCommand", copy);
  set("MenuItemPasteCommand", paste);
  set("MenuItemGroupAdd", true);
  set("MemuItemCommandAdd", true);
  set("MenuItemUndo", CanUndo());
  // The heading is refreshed last, from the same node that the enabled states were computed from.
  MenuItem(QStringLiteral("MenuItemSelectedNode"))->setText(NodeHeading(node));
}

// For example, a command "A & B" in group "G" gives the text Command "A && B" of "G", which the
// menu shows as A & B with no access key.
QString TFormChildTerminalWindow::NodeHeading(const QTreeWidgetItem* node) {
  QString text;
  if (node == nullptr) {
    text = tr("No node selected");
  } else {
    switch (NodeKind(node)) {
      case TNodeKind::Root: text = tr("All groups"); break;
      case TNodeKind::Group: text = tr("Group \"%1\"").arg(node->text(0)); break;
      case TNodeKind::Command:
        // A command node always has its group as its parent, so parent() is not null here.
        text = tr("Command \"%1\" of \"%2\"").arg(node->text(0), node->parent()->text(0));
        break;
    }
  }
  // A name's "&" is shown, not taken as an access key.
  return text.replace(u'&', QStringLiteral("&&"));
}

// ---- helpers ----

void TFormChildTerminalWindow::ShowRefusal(const std::exception& error) {
  // The exception text is taken as Latin-1 and shown as the error box's message.
  widgets::ShowError(context_.Prompts(), this, QString::fromLatin1(error.what()));
}

// Each step keeps the whole file's bytes before and after one edit. An edit that leaves the bytes
// unchanged adds no step, and past kUndoDepth steps the oldest ones are dropped from the front.
void TFormChildTerminalWindow::RecordUndo(const std::string& before, const std::string& after) {
  if (before == after) return;
  undoSteps_.push_back({before, after});
  while (undoSteps_.size() > kUndoDepth) undoSteps_.pop_front();
  MenuItem(QStringLiteral("MenuItemUndo"))->setEnabled(true);
  // The context is told so that other Undo entries can refresh their state.
  context_.UndoChanged();
}

// Before a node is deleted, every stored pointer to it or to any node below it is cleared, found
// by walking up from each pointer. For example, after copying a command and then removing its
// group, the walk from the command reaches the group, so the copy is cancelled.
void TFormChildTerminalWindow::ForgetNode(QTreeWidgetItem* node) {
  for (QTreeWidgetItem* up = copiedNode_; up != nullptr; up = up->parent()) {
    if (up == node) {
      copiedNode_ = nullptr;
      copyPending_ = false;
      break;
    }
  }
  for (QTreeWidgetItem* up = dragSourceNode_; up != nullptr; up = up->parent()) {
    if (up == node) {
      dragSourceNode_ = nullptr;
      break;
    }
  }
  for (QTreeWidgetItem* up = dropTargetNode_; up != nullptr; up = up->parent()) {
    if (up == node) {
      dropTargetNode_ = nullptr;
      break;
    }
  }
}

// The name changes only while a command is shown and the current node still yields a section, so a
// rename made while no command was shown leaves currentCommand_ empty.
void TFormChildTerminalWindow::FollowRename() {
  // The form shows the current node's command; its section has a new name now.
  const std::string section = CommandSection(treeViewCommand_->currentItem());
  // currentCommand_ must follow the renamed section so that later steps look up the new name, not
  // the old one.
  if (!currentCommand_.empty() && !section.empty()) currentCommand_ = section;
}

// Every tree edit goes through here: the model operation runs first, and only if it returns
// without throwing is the undo step recorded and true returned. Callers change the tree nodes only
// after true.
bool TFormChildTerminalWindow::Edit(const std::function<model::TEditResult()>& operation) {
  model::TEditResult result;
  try {
    result = operation();
  } catch (const std::exception& error) {
    // A refused name or value, or a refused write: nothing was written.
    ShowRefusal(error);
    return false;
  }
  RecordUndo(result.Before, result.After);
  return true;
}

// ---- groups ----

void TFormChildTerminalWindow::MenuItemGroupAddClick() {
  // New groups always go under the single top-level node.
  QTreeWidgetItem* root = treeViewCommand_->topLevelItem(0);
  const std::string name = ToBytes(InputText(tr("Add a new group")));
  // An empty name, whether from a cancelled or a blank input, does nothing. The node is added only
  // after the file edit succeeds, and the file is then read again.
  if (!name.empty() && Edit([&] { return editor_.AddGroup(name); })) {
    AddNode(root, name);
    ReloadFile();
  }
  // The root is expanded even when the add was cancelled or refused.
  root->setExpanded(true);
}

void TFormChildTerminalWindow::MenuItemGroupModifyClick() {
  QTreeWidgetItem* node = SelectedNode();
  if (node == nullptr || NodeKind(node) != TNodeKind::Group) return;
  // The old name is taken before the prompt, because the model finds the group by it.
  const std::string oldName = NodeName(node);
  const std::string name =
      ToBytes(InputText(tr("Rename group \"%1\"").arg(FromBytes(oldName))));
  if (name.empty() || !Edit([&] { return editor_.RenameGroup(oldName, name); })) return;
  SetNodeName(node, name);
  ReloadFile();
  FollowRename();
}

void TFormChildTerminalWindow::MenuItemGroupRemoveClick() {
  QTreeWidgetItem* node = SelectedNode();
  if (node == nullptr || NodeKind(node) != TNodeKind::Group) return;
  const std::string name = NodeName(node);
  const widgets::TPromptResult answer = context_.Prompts().Message(
      this, widgets::TPromptIcon::Warning, tr(kWarningTitle),
      tr("Are you sure you want to delete group \"%1\" ?").arg(FromBytes(name)),
      widgets::TPromptButtons::OkCancel);
  // Nothing is removed unless the user confirms with OK and the model accepts the removal.
  if (answer != widgets::TPromptResult::Ok || !Edit([&] { return editor_.RemoveGroup(name); })) return;
  ForgetNode(node);
  // Deleting the item also removes it, and its command nodes, from the tree.
  delete node;
  ReloadFile();
}

// ---- commands ----

void TFormChildTerminalWindow::MemuItemCommandAddClick() {
  QTreeWidgetItem* node = SelectedNode();
  // On a command node, the new command goes into that command's group.
  if (node == nullptr || NodeKind(node) == TNodeKind::Root) return;
  QTreeWidgetItem* group = NodeKind(node) == TNodeKind::Group ? node : node->parent();
  const std::string name = ToBytes(InputText(tr("Add a new command")));
  // Nothing happens when the name is empty or the model refuses the command.
  if (name.empty() || !Edit([&] { return editor_.AddCommand(NodeName(group), name); })) return;
  AddNode(group, name);
  group->setExpanded(true);
  ReloadFile();
}

void TFormChildTerminalWindow::MenuItemCommandModifyClick() {
  QTreeWidgetItem* node = SelectedNode();
  if (node == nullptr || NodeKind(node) != TNodeKind::Command) return;
  const std::string oldName = NodeName(node);
  const std::string name =
      ToBytes(InputText(tr("Rename command \"%1\"").arg(FromBytes(oldName))));
  // The model finds the command by its group's name together with the old command name.
  if (name.empty() || !Edit([&] { return editor_.RenameCommand(NodeName(node->parent()), oldName, name); })) return;
  SetNodeName(node, name);
  ReloadFile();
  FollowRename();
}

void TFormChildTerminalWindow::MenuItemCommandRemoveClick() {
  QTreeWidgetItem* node = SelectedNode();
  if (node == nullptr || NodeKind(node) != TNodeKind::Command) return;
  const std::string name = NodeName(node);
  const widgets::TPromptResult answer = context_.Prompts().Message(
      this, widgets::TPromptIcon::Warning, tr(kWarningTitle),
      tr("Are you sure you want to delete command \"%1\" ?").arg(FromBytes(name)),
      widgets::TPromptButtons::OkCancel);
  // A command is removed only after OK and a successful edit.
  if (answer != widgets::TPromptResult::Ok ||
      !Edit([&] { return editor_.RemoveCommand(NodeName(node->parent()), name); })) {
    return;
  }
  // ForgetNode has to run before the delete, while the node's parent chain can still be walked.
  ForgetNode(node);
  delete node;
  ReloadFile();
}

// ---- the field list editor ----

void TFormChildTerminalWindow::MenuItemEditFieldsClick() {
  QTreeWidgetItem* node = SelectedNode();
  // Edit fields acts only on a node that yields a command section.
  const std::string section = CommandSection(node);
  if (section.empty()) return;
  // The editor is modal: the window outlives it.
  context_.EditFields(this, terminalFile_->FileName(), section,
                      [this](const std::string& before, const std::string& after) { RecordUndo(before, after); });
  // After the editor closes, the file is read again and the form is rebuilt from the new
  // definition: first cleared, then the definition loaded, then the Command tab shown and
  // currentCommand_ set, and only then the form built.
  ReloadFile();
  ClearCommandForm();
  LoadCommandDefinition(section);
  pageControl_->setCurrentWidget(tabSheetCommand_);
  currentCommand_ = section;
  BuildCommandForm(section);
}

// ---- Copy and Paste ----

void TFormChildTerminalWindow::MenuItemCopyCommandClick() {
  QTreeWidgetItem* node = SelectedNode();
  if (node == nullptr || NodeKind(node) == TNodeKind::Root) return;
  // Copy stores only a pointer and takes no contents. Paste works from the node's name at paste
  // time, so any edits made in between are carried along.
  copiedNode_ = node;
  copyPending_ = true;
}

void TFormChildTerminalWindow::MenuItemPasteCommandClick() {
  QTreeWidgetItem* target = SelectedNode();
  // Paste does nothing without a pending copy that still points at a node, or without a selected
  // target.
  if (!copyPending_ || copiedNode_ == nullptr || target == nullptr) return;
  PasteOrDrop(copiedNode_, target);
}

TFormChildTerminalWindow::TDropAction TFormChildTerminalWindow::DropAction(const QTreeWidgetItem* source,
                                                                           const QTreeWidgetItem* target) {
  // The source's kind and the target's kind choose the action. A group onto the root is
  // duplicated, a group onto a group is merged into it, and a command onto a group or a command is
  // copied into that group. Any other pair, such as the root as source, a group onto a command, or
  // a command onto the root, gives None.
  if (source == nullptr || target == nullptr) return TDropAction::None;
  const TNodeKind from = NodeKind(source);
  const TNodeKind to = NodeKind(target);
  if (from == TNodeKind::Group && to == TNodeKind::Root) return TDropAction::DuplicateGroup;
  if (from == TNodeKind::Group && to == TNodeKind::Group) return TDropAction::MergeGroup;
  if (from == TNodeKind::Command && to != TNodeKind::Root) return TDropAction::CopyCommandToGroup;
  return TDropAction::None;
}

void TFormChildTerminalWindow::PasteOrDrop(QTreeWidgetItem* source, QTreeWidgetItem* target) {
  switch (DropAction(source, target)) {
    case TDropAction::DuplicateGroup: DuplicateGroup(source); break;
    case TDropAction::MergeGroup: MergeGroup(source, target); break;
    case TDropAction::CopyCommandToGroup:
      // A command target stands for its parent group.
      CopyCommandToGroup(source, NodeKind(target) == TNodeKind::Group ? target : target->parent());
      break;
    case TDropAction::None: break;
  }
  // The file is read again in every case, even when the action was None or the edit was refused.
  ReloadFile();
}

void TFormChildTerminalWindow::DuplicateGroup(QTreeWidgetItem* source) {
  model::TDuplicateResult duplicate;
  // duplicate is assigned inside the operation so that the group name the model chose, and its
  // command list, can be read once Edit returns true.
  if (!Edit([&] { return duplicate = editor_.DuplicateGroup(NodeName(source)); })) return;
  QTreeWidgetItem* group = AddNode(treeViewCommand_->topLevelItem(0), duplicate.NewGroup);
  for (const std::string& command : duplicate.Commands) AddNode(group, command);
  group->setExpanded(true);
}

void TFormChildTerminalWindow::MergeGroup(QTreeWidgetItem* source, QTreeWidgetItem* target) {
  // Each command the target already has is overwritten only when the user says so.
  const auto ask = [this](const std::string& command) {
    const widgets::TPromptResult answer = context_.Prompts().Message(
        this, widgets::TPromptIcon::Warning, tr(kWarningTitle),
        tr("\"%1\" command already exists, ovewrite?").arg(FromBytes(command)),
        widgets::TPromptButtons::OkCancel);
    // Any answer other than OK skips that command.
    return answer == widgets::TPromptResult::Ok ? model::TMergeChoice::Overwrite : model::TMergeChoice::Skip;
  };
  model::TMergeResult merge;
  // Only the commands that the model reports as added get new nodes; overwritten ones already have
  // nodes in the target.
  if (Edit([&] { return merge = editor_.MergeGroup(NodeName(source), NodeName(target), ask); })) {
    for (const std::string& command : merge.Added) AddNode(target, command);
  }
  target->setExpanded(true);
}

void TFormChildTerminalWindow::CopyCommandToGroup(QTreeWidgetItem* source, QTreeWidgetItem* targetGroup) {
  // While the name is taken: overwrite it, try another name, or give up.
  const auto ask = [this](const std::string&) {
    // Overwrite keeps the name. New asks for another name, and an empty or cancelled input is
    // still passed to the model as the new name. Cancel gives up the copy.
    switch (context_.ChooseOverwriteOrNew(this)) {
      case TTerminalContext::TOverwriteChoice::Overwrite: return model::TCopyChoice::Overwrite();
      case TTerminalContext::TOverwriteChoice::New:
        return model::TCopyChoice::Rename(ToBytes(InputText(tr("Input text:"))));
      case TTerminalContext::TOverwriteChoice::Cancel: break;
    }
    return model::TCopyChoice::Cancel();
  };
  model::TCopyResult copy;
  if (!Edit([&] {
        return copy = editor_.CopyCommandToGroup(NodeName(source->parent()), NodeName(source), NodeName(targetGroup),
                                                 ask);
      })) {
    return;
  }
  // A cancelled copy adds nothing, and an overwritten one already has its node in the target
  // group.
  if (copy.Cancelled || copy.Overwritten) return;
  QTreeWidgetItem* node = AddNode(targetGroup, copy.Name);
  targetGroup->setExpanded(true);
  node->setExpanded(true);
}

// ---- drag and drop ----

bool TFormChildTerminalWindow::TreeMouseEvent(QEvent* event) {
  // Returning true keeps the event from the view. A left press on a node arms the drag, storing
  // the node and the press point; a press on empty space disarms it. Any release disarms it too.
  auto* mouse = static_cast<QMouseEvent*>(event);
  if (event->type() == QEvent::MouseButtonPress) {
    // The right button opens the menu on the selected node without changing the selection.
    if (mouse->button() == Qt::RightButton) return true;
    if (mouse->button() == Qt::LeftButton) {
      QTreeWidgetItem* node = treeViewCommand_->itemAt(mouse->position().toPoint());
      dragArmed_ = node != nullptr;
      if (node != nullptr) {
        dragSourceNode_ = node;
        dragStart_ = mouse->position().toPoint();
      }
    }
    return false;
  }
  if (event->type() == QEvent::MouseButtonRelease) {
    dragArmed_ = false;
    return false;
  }
  // A move with the left button held after a press on a node belongs to the drag
  // that may follow: the view never sees it, so it cannot select other nodes on
  // the way to the threshold and the drag carries the node under the press.
  if (!dragArmed_ || !(mouse->buttons() & Qt::LeftButton) || dragSourceNode_ == nullptr) return false;
  // The threshold uses the Manhattan length: a press at (10,10) followed by a move to (20,15)
  // gives 10 + 5 = 15, which starts the drag.
  if ((mouse->position().toPoint() - dragStart_).manhattanLength() >= kDragDistance) {
    dragArmed_ = false;
    StartDrag();
    // StartDrag returns only once the drag is over; the view's press state is then closed.
    FinishViewPress();
  }
  return true;
}

// The synthetic release is delivered at the press point; endingDrag_ is true only while it is
// being delivered. Afterwards the source is cleared and any highlight is removed.
void TFormChildTerminalWindow::FinishViewPress() {
  // The drag consumed the button's release, so the view still counts the button as
  // held since the press that started it, and would take the next click as part of
  // that press. A release where the press was ends it.
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(dragStart_),
                      QPointF(treeViewCommand_->viewport()->mapToGlobal(dragStart_)), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  endingDrag_ = true;
  QCoreApplication::sendEvent(treeViewCommand_->viewport(), &release);
  endingDrag_ = false;
  dragSourceNode_ = nullptr;
  ShowDropTarget(nullptr);
}

void TFormChildTerminalWindow::ShowDropTarget(QTreeWidgetItem* target) {
  // Only one node is highlighted at a time, and setting the same node again does nothing.
  if (target == dropTargetNode_) return;
  if (dropTargetNode_ != nullptr) dropTargetNode_->setBackground(0, QBrush());
  dropTargetNode_ = target;
  // The highlight is the palette's Highlight colour made 60% lighter, drawn in column 0 only.
  if (target != nullptr) target->setBackground(0, palette().brush(QPalette::Highlight).color().lighter(160));
}

void TFormChildTerminalWindow::StartDrag() {
  auto* drag = new QDrag(treeViewCommand_);
  auto* mime = new QMimeData;
  // The payload is the window's own address written as decimal text; AcceptedDropTarget compares
  // it with its own, so a drag coming from another terminal window is refused even though it has
  // the same format.
  mime->setData(NodeMimeType(), QByteArray::number(reinterpret_cast<quintptr>(this)));
  drag->setMimeData(mime);
  // A group drags several items, a command one; the root cannot be dropped anywhere.
  QStyle::StandardPixmap picture = QStyle::SP_FileIcon;
  switch (NodeKind(dragSourceNode_)) {
    case TNodeKind::Group: picture = QStyle::SP_DirIcon; break;
    case TNodeKind::Command: picture = QStyle::SP_FileIcon; break;
    case TNodeKind::Root: picture = QStyle::SP_BrowserStop; break;
  }
  drag->setPixmap(style()->standardIcon(picture).pixmap(16, 16));
  // When dragRunner_ is set, it runs the drag in place of exec, and the drag is then deleted here.
  if (dragRunner_) {
    dragRunner_(*drag);
    delete drag;
  } else {
    // Only the copy action is offered, so a dropped source node is never removed.
    drag->exec(Qt::CopyAction);
  }
}

// The result is not null only for data carrying this window's format and address, and only over a
// node for which DropAction, taken with the stored drag source, gives something other than None.
QTreeWidgetItem* TFormChildTerminalWindow::AcceptedDropTarget(const QMimeData* mime, const QPoint& position) const {
  // Only a drag that started in this window's own tree.
  if (mime == nullptr || !mime->hasFormat(NodeMimeType()) ||
      mime->data(NodeMimeType()) != QByteArray::number(reinterpret_cast<quintptr>(this))) {
    return nullptr;
  }
  QTreeWidgetItem* target = treeViewCommand_->itemAt(position);
  return DropAction(dragSourceNode_, target) == TDropAction::None ? nullptr : target;
}

// The accepted or refused area is the whole row under the pointer, across the viewport's full
// width. Off every node it is a 1x1 rect at the pointer, so the very next move is asked again.
QRect TFormChildTerminalWindow::RowRectAt(const QPoint& position) const {
  const QTreeWidgetItem* node = treeViewCommand_->itemAt(position);
  if (node == nullptr) return QRect(position, QSize(1, 1));
  QRect row = treeViewCommand_->visualItemRect(node);
  row.setLeft(0);
  row.setRight(treeViewCommand_->viewport()->width() - 1);
  return row;
}

// Each of these events is consumed by returning true, so the tree view's own drag and drop
// handling never runs; any other event goes on to the view.
bool TFormChildTerminalWindow::TreeDragEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      // Accepting the enter lets the moves come; each move decides on its own node.
      if (event->type() == QEvent::DragEnter && drag->mimeData()->hasFormat(NodeMimeType())) {
        drag->acceptProposedAction();
      }
      // The answer holds for the row under the pointer only, so that every row is
      // asked and the pointer shows a refusal over a node that takes no drop.
      const QPoint position = drag->position().toPoint();
      QTreeWidgetItem* target = AcceptedDropTarget(drag->mimeData(), position);
      const QRect row = RowRectAt(position);
      if (target != nullptr) {
        // The copy action is set on every accepted move, matching the only action the drag offers.
        drag->setDropAction(Qt::CopyAction);
        drag->accept(row);
      } else {
        drag->ignore(row);
      }
      ShowDropTarget(target);
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      QTreeWidgetItem* target = AcceptedDropTarget(drop->mimeData(), drop->position().toPoint());
      // The highlight is cleared before the drop is either refused or carried out.
      ShowDropTarget(nullptr);
      if (target == nullptr) {
        drop->ignore();
        return true;
      }
      drop->setDropAction(Qt::CopyAction);
      drop->accept();
      // PasteOrDrop makes the edit and then reads the file again.
      PasteOrDrop(dragSourceNode_, target);
      return true;
    }
    // Leaving the tree removes the highlight.
    case QEvent::DragLeave: ShowDropTarget(nullptr); return true;
    default: return false;
  }
}

// ---- expanding and collapsing ----

void TFormChildTerminalWindow::MenuItemExpandallClick() { treeViewCommand_->expandAll(); }

void TFormChildTerminalWindow::MenuItemCollapseallClick() { treeViewCommand_->collapseAll(); }

void TFormChildTerminalWindow::MenuItemExpandNodeClick() {
  // Expands or collapses only the selected node, not the nodes below it.
  if (QTreeWidgetItem* node = SelectedNode()) node->setExpanded(true);
}

void TFormChildTerminalWindow::MenuItemCollapseNodeClick() {
  if (QTreeWidgetItem* node = SelectedNode()) node->setExpanded(false);
}

// ---- Undo ----

void TFormChildTerminalWindow::RebuildTree() {
  // What the user had open and selected, by name.
  std::vector<std::string> expanded;
  // Expanded groups and the selected path are kept by their folded names, because ReadTree
  // replaces every node.
  QTreeWidgetItem* root = treeViewCommand_->topLevelItem(0);
  for (int g = 0; root != nullptr && g < root->childCount(); ++g) {
    if (root->child(g)->isExpanded()) expanded.push_back(model::FoldIniName(NodeName(root->child(g))));
  }
  QTreeWidgetItem* current = treeViewCommand_->currentItem();
  std::vector<std::string> selectedPath;
  // The walk stops below the root, so the path holds at most a group name and a command name.
  for (QTreeWidgetItem* up = current; up != nullptr && up->parent() != nullptr; up = up->parent()) {
    selectedPath.insert(selectedPath.begin(), model::FoldIniName(NodeName(up)));
  }
  // With no root before the read, the new root is expanded.
  const bool rootExpanded = root == nullptr || root->isExpanded();
  ReadTree();
  root = treeViewCommand_->topLevelItem(0);
  root->setExpanded(rootExpanded);
  // If something was selected, the fallback is the root. For example, with command Sale in group G
  // selected, an undo that removed Sale leaves G selected, and one that removed G leaves the root
  // selected.
  QTreeWidgetItem* select = current != nullptr ? root : nullptr;
  for (int g = 0; g < root->childCount(); ++g) {
    QTreeWidgetItem* group = root->child(g);
    const std::string folded = model::FoldIniName(NodeName(group));
    if (std::find(expanded.begin(), expanded.end(), folded) != expanded.end()) group->setExpanded(true);
    if (!selectedPath.empty() && selectedPath[0] == folded) {
      select = group;
      for (int c = 0; selectedPath.size() > 1 && c < group->childCount(); ++c) {
        if (model::FoldIniName(NodeName(group->child(c))) == selectedPath[1]) select = group->child(c);
      }
    }
  }
  if (select != nullptr) treeViewCommand_->setCurrentItem(select);
}

void TFormChildTerminalWindow::Undo() {
  // Undo with no steps does nothing.
  if (undoSteps_.empty()) return;
  const TUndoStep step = undoSteps_.back();
  try {
    // If the restore throws, the step stays on the list and the tree is left as it was. A
    // successful undo is not recorded as a step of its own, so nothing can be redone.
    editor_.RestoreBytes(step.After, step.Before);
  } catch (const std::exception& error) {
    ShowRefusal(error);
    return;
  }
  undoSteps_.pop_back();
  ShowFileAgain();
  MenuItem(QStringLiteral("MenuItemUndo"))->setEnabled(CanUndo());
  context_.UndoChanged();
}

void TFormChildTerminalWindow::ShowFileAgain() {
  // The tree is read again; node references from before are gone.
  copiedNode_ = nullptr;
  copyPending_ = false;
  dragSourceNode_ = nullptr;
  ReloadFile();
  // The form is built again for whatever node is selected after the tree is read again.
  ClearCommandForm();
  // The form and its definition are cleared before the tree is rebuilt, so Send availability is
  // computed with no command loaded.
  currentCommand_.clear();
  commandDefinition_ = {};
  ApplySendAvailability();
  RebuildTree();
  // The form is then built for whatever node RebuildTree made current.
  TreeViewCommandChange(treeViewCommand_->currentItem());
}

}  // namespace quorvel::terminal

