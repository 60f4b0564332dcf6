// SPDX-License-Identifier: MIT
#include "terminal/commandtree.h"

#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QShortcut>
#include <QStyle>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <functional>

#include "model/errors.h"
#include "model/terminalfile.h"
#include "model/fileedit.h"
#include "model/inimemory.h"
#include "terminal/terminalcontext.h"
#include "widgets/accessiblenames.h"
#include "widgets/dialogwindow.h"
#include "widgets/prompts.h"
#include "widgets/qttext.h"

namespace quorvel::terminal {

using widgets::FromBytes;
using widgets::ToBytes;

namespace {

// Item data of the nodes: the stored bytes of the group or command name, shown as Latin-1.
constexpr int kNameRole = Qt::UserRole;

// The shown text is only for display; NodeName reads the bytes back from kNameRole, so edits and
// lookups use the stored name.
void SetNodeName(QTreeWidgetItem* node, const std::string& name) {
  node->setText(0, FromBytes(name));
  node->setData(0, kNameRole, QByteArray::fromStdString(name));
}

QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, const std::string& name) {
  auto* node = new QTreeWidgetItem(parent);
  SetNodeName(node, name);
  return node;
}

// A drag starts when the pointer has moved this far with the left button held.
constexpr int kDragDistance = 15;
// The widest the tree may become; FittingWidth never asks for more.
constexpr int kMaxTreeWidth = 222;
constexpr int kTreeIndent = 19;
// currentItemChanged restarts the single-shot timer, so a run of changes closer than 50 ms apart,
// as when arrow keys repeat, ends in one SelectionSettled carrying the item current at the end.
constexpr int kSelectionDelayMs = 50;

// Marked for translation here and translated by tr() where the warning box is shown.
const char kWarningTitle[] = QT_TRANSLATE_NOOP("quorvel::terminal::TCommandTree", " W A R N I N G ");

}  // namespace

TCommandTree::TCommandTree(TTerminalContext& context, const model::TIniMemory& file, QWidget* owner)
    : context_(context), file_(file), owner_(owner), editor_(file.FileName()) {
  setObjectName(QStringLiteral("TreeViewCommand"));
  setAccessibleName(tr("Command tree"));
  setHeaderHidden(true);
  setIndentation(kTreeIndent);
  setMouseTracking(true);  // hot tracking
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setMinimumWidth(1);
  setMaximumWidth(kMaxTreeWidth);
  // The selection stays visible when the tree loses the focus.
  QPalette treePalette = palette();
  // Inactive colours copied from active ones.
  treePalette.setColor(QPalette::Inactive, QPalette::Highlight,
                       treePalette.color(QPalette::Active, QPalette::Highlight));
  treePalette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                       treePalette.color(QPalette::Active, QPalette::HighlightedText));
  setPalette(treePalette);
  selectionDelay_ = new QTimer(this);
  selectionDelay_->setSingleShot(true);
  selectionDelay_->setInterval(kSelectionDelayMs);
  connect(selectionDelay_, &QTimer::timeout, this, [this] { emit SelectionSettled(currentItem()); });
  // The overload without arguments restarts the timer with its 50 ms interval.
  connect(this, &QTreeWidget::currentItemChanged, selectionDelay_, qOverload<>(&QTimer::start));
  // Any click on the tree, on a node or beside the nodes, counts as a click on it.
  viewport()->installEventFilter(this);
  CreatePopupMenu();
}

// The root is created without the role, so its name is empty.
std::string TCommandTree::NodeName(const QTreeWidgetItem* node) {
  return node->data(0, kNameRole).toByteArray().toStdString();
}

// Counts parents: the top-level item is the root, its children are groups, anything deeper is a
// command.
TCommandTree::TNodeKind TCommandTree::NodeKind(const QTreeWidgetItem* node) {
  int depth = 0;
  for (const QTreeWidgetItem* up = node->parent(); up != nullptr; up = up->parent()) ++depth;
  if (depth == 0) return TNodeKind::Root;
  return depth == 1 ? TNodeKind::Group : TNodeKind::Command;
}

std::string TCommandTree::CommandSection(const QTreeWidgetItem* node) {
  if (node == nullptr || NodeKind(node) != TNodeKind::Command) return std::string();
  // Empty for a missing node, the root or a group; for a command it joins the parent group's name
  // and its own.
  return model::CommandSectionName(NodeName(node->parent()), NodeName(node));
}

// The tree is read from the in-memory copy: the INI layer would read the whole file
// once per group, far too slow for a file of thousands of commands.
void TCommandTree::ReadTree() {
  // clear() deletes every item; RebuildTree drops the copy and drag pointers before calling it.
  clear();
  // The only top-level item: every group is its child, and topLevelItem(0) elsewhere means this
  // node.
  auto* root = new QTreeWidgetItem(this, {tr("Root")});
  for (const std::string& group : model::ReadGroups(file_)) {
    QTreeWidgetItem* groupNode = AddNode(root, group);
    for (const std::string& command : model::ReadGroupCommands(file_, group)) AddNode(groupNode, command);
  }
  // The root opens at once; the groups start closed.
  root->setExpanded(true);
}

int TCommandTree::FittingWidth(int least) const {
  // Every name as the tree shows it once its group is open (indent, icon, text and
  // the item's margins), the frame, and room for a vertical scroll bar.
  const QFontMetrics metrics = fontMetrics();
  // The focus frame margin plus one pixel on each side, plus four.
  const int margins = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 4;
  int names = 0;
  // Recurses through all items, closed groups included, so the width does not change when a group
  // is opened.
  std::function<void(const QTreeWidgetItem*, int)> measure = [&](const QTreeWidgetItem* node, int depth) {
    const int icon = node->icon(0).isNull() ? 0 : iconSize().width() + 4;
    names = std::max(names, depth * indentation() + icon + metrics.horizontalAdvance(node->text(0)) + margins);
    for (int i = 0; i < node->childCount(); ++i) measure(node->child(i), depth + 1);
  };
  // A decorated root indents the top-level item by one level too.
  const int rootDepth = rootIsDecorated() ? 1 : 0;
  for (int i = 0; i < topLevelItemCount(); ++i) measure(topLevelItem(i), rootDepth);
  const int chrome = 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
  // Example: names 180 wide and 20 of frame and bar give 200; 260 would be held at the maximum of
  // 222, and anything under `least` is raised to it.
  return std::clamp(names + chrome, least, maximumWidth());
}

QString TCommandTree::InputText(const QString& caption) {
  return widgets::InputText(context_.Prompts(), owner_, caption);
}

bool TCommandTree::eventFilter(QObject* watched, QEvent* event) {
  if (watched != viewport()) return QTreeWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonRelease:
      // TreeMouseEvent only disarms a drag on release; the release still reaches the view.
      TreeMouseEvent(event);
      // The synthetic release FinishViewPress sends after a drag sets endingDrag_, so it counts as
      // no click.
      if (!endingDrag_) emit Clicked();
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
      // Presses and moves the drag logic claims never reach the view.
      if (TreeMouseEvent(event)) return true;
      break;
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
      // Every drag event on the viewport is answered here, so the view's own drop handling never
      // runs.
      return TreeDragEvent(event);
    default: break;
  }
  return QTreeWidget::eventFilter(watched, event);
}

QString TCommandTree::NodeMimeType() {
  // A marker type only; its payload is the tree's address, checked in AcceptedDropTarget.
  return QStringLiteral("application/x-quorvel-command-node");
}

// ---- the context menu ----

void TCommandTree::CreatePopupMenu() {
  terminalWindowPopupMenu_ = new QMenu(this);
  terminalWindowPopupMenu_->setObjectName(QStringLiteral("TerminalWindowPopupMenu"));
  // The action is reparented from the menu to the tree so MenuItem finds it among the tree's
  // direct children.
  auto item = [this](QMenu* menu, const char* name, const QString& caption, void (TCommandTree::*handler)()) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    action->setParent(this);  // found by name whichever submenu holds it
    menu->addAction(action);
    connect(action, &QAction::triggered, this, handler);
    return action;
  };
  // Menu and menu action share a name; the action moves to the tree so MenuItem can enable or
  // disable the whole submenu by that name.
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
  heading->setObjectName(QStringLiteral("MenuItemSelectedNode"));
  heading->setParent(this);
  heading->setEnabled(false);
  terminalWindowPopupMenu_->addSeparator();
  QMenu* group = submenu("MenuItemGroupPopUp", tr("&Group"));
  item(group, "MenuItemGroupAdd", tr("&Add"), &TCommandTree::MenuItemGroupAddClick);
  item(group, "MenuItemGroupModify", tr("Re&name"), &TCommandTree::MenuItemGroupModifyClick);
  item(group, "MenuItemGroupRemove", tr("&Remove"), &TCommandTree::MenuItemGroupRemoveClick);
  QMenu* command = submenu("MenuItemCommandPopUp", tr("Co&mmand"));
  item(command, "MemuItemCommandAdd", tr("&Add"), &TCommandTree::MemuItemCommandAddClick);
  item(command, "MenuItemCommandModify", tr("Re&name"), &TCommandTree::MenuItemCommandModifyClick);
  item(command, "MenuItemCommandRemove", tr("&Remove"), &TCommandTree::MenuItemCommandRemoveClick);
  terminalWindowPopupMenu_->addSeparator();
  item(terminalWindowPopupMenu_, "MenuItemEditFields", tr("&Edit fields"), &TCommandTree::MenuItemEditFieldsClick);
  terminalWindowPopupMenu_->addSeparator();
  QAction* copy = item(terminalWindowPopupMenu_, "MenuItemCopyCommand", tr("&Copy"),
                       &TCommandTree::MenuItemCopyCommandClick);
  copy->setIcon(QIcon::fromTheme(QStringLiteral("edit-copy"), style()->standardIcon(QStyle::SP_FileIcon)));
  // Copy, Paste and Undo start disabled; TerminalWindowPopupMenuPopup enables them each time the
  // menu opens.
  copy->setEnabled(false);
  QAction* paste = item(terminalWindowPopupMenu_, "MenuItemPasteCommand", tr("&Paste"),
                        &TCommandTree::MenuItemPasteCommandClick);
  paste->setIcon(widgets::PasteIcon());
  paste->setEnabled(false);
  QAction* undo = item(terminalWindowPopupMenu_, "MenuItemUndo", tr("&Undo"), &TCommandTree::Undo);
  // Shown in the menu; the main window's Edit menu answers Ctrl+Z everywhere.
  undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
  // This key acts only while the tree itself has the focus.
  undo->setShortcutContext(Qt::WidgetShortcut);
  undo->setIcon(QIcon::fromTheme(QStringLiteral("edit-undo"), style()->standardIcon(QStyle::SP_ArrowBack)));
  undo->setEnabled(false);
  terminalWindowPopupMenu_->addSeparator();
  QMenu* nodes = submenu("MenuItemNodesCommand", tr("&Nodes"));
  item(nodes, "MenuItemExpandall", tr("&Expand all"), &TCommandTree::MenuItemExpandallClick);
  item(nodes, "MenuItemCollapseall", tr("&Collapse all"), &TCommandTree::MenuItemCollapseallClick);
  item(nodes, "MenuItemExpandNode", tr("E&xpand node"), &TCommandTree::MenuItemExpandNodeClick);
  item(nodes, "MenuItemCollapseNode", tr("C&ollapse node"), &TCommandTree::MenuItemCollapseNodeClick);

  // The first item a reader lands on says the node in its description.
  const std::function<void(QMenu*)> describe = [&describe](QMenu* menu) {
    for (QAction* action : menu->actions()) {
      action->setProperty(widgets::kDescribedMenuItem, true);
      if (QMenu* sub = action->menu<QMenu*>()) describe(sub);
    }
  };
  describe(terminalWindowPopupMenu_);
  setContextMenuPolicy(Qt::CustomContextMenu);
  // The position comes in viewport coordinates, which ShowPopupMenu maps to the screen.
  connect(this, &QWidget::customContextMenuRequested, this, &TCommandTree::ShowPopupMenu);
  // From the keyboard the menu opens on the current node.
  for (const QKeySequence& key : {QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu)}) {
    auto* shortcut = new QShortcut(key, this, nullptr, nullptr, Qt::WidgetShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
      const QTreeWidgetItem* node = currentItem();
      const QRect place = node != nullptr ? visualItemRect(node) : QRect();
      // With no current node the menu opens at the viewport's top-left corner.
      ShowPopupMenu(place.isValid() ? place.center() : QPoint(0, 0));
    });
  }
  setAcceptDrops(true);
  // The viewport receives the drag events; the filter installed in the constructor handles them
  // there.
  viewport()->setAcceptDrops(true);
}

QAction* TCommandTree::MenuItem(const QString& name) const {
  // Only direct children of the tree: actions are found by object name, whichever menu shows them.
  return findChild<QAction*>(name, Qt::FindDirectChildrenOnly);
}

QTreeWidgetItem* TCommandTree::SelectedNode() const {
  const QList<QTreeWidgetItem*> selected = selectedItems();
  // The first selected item, or null when nothing is selected.
  return selected.isEmpty() ? nullptr : selected.front();
}

void TCommandTree::ShowPopupMenu(const QPoint& at) {
  TerminalWindowPopupMenuPopup();
  terminalWindowPopupMenu_->popup(viewport()->mapToGlobal(at));
}

void TCommandTree::TerminalWindowPopupMenuPopup() {
  QTreeWidgetItem* node = SelectedNode();
  const auto set = [this](const char* name, bool enabled) { MenuItem(QString::fromLatin1(name))->setEnabled(enabled); };
  if (node == nullptr) {
    // With nothing selected, a pending copy is dropped.
    copyPending_ = false;
    copiedNode_ = nullptr;
  }
  const bool root = node != nullptr && NodeKind(node) == TNodeKind::Root;
  const bool group = node != nullptr && NodeKind(node) == TNodeKind::Group;
  const bool command = node != nullptr && NodeKind(node) == TNodeKind::Command;
  // The root takes only a group; a group or a command takes either.
  const bool paste = root ? copyPending_ && copiedNode_ != nullptr && NodeKind(copiedNode_) == TNodeKind::Group
                          : node != nullptr && copyPending_;
  set("MenuItemGroupPopUp", !command);
  set("MenuItemGroupModify", group);
  set("MenuItemGroupRemove", group);
  set("MenuItemCommandPopUp", group || command);
  set("MenuItemCommandModify", command);
  set("MenuItemCommandRemove", command);
  set("MenuItemEditFields", command);
  set("MenuItemCopyCommand", group || command);
  set("MenuItemPasteCommand", paste);
  set("MenuItemGroupAdd", true);
  set("MemuItemCommandAdd", true);
  set("MenuItemUndo", CanUndo());
  // The heading is disabled (it does nothing), so keyboards and screen readers pass
  // it by: the menu's name and the first item a reader lands on say the node too.
  const QString heading = NodeHeading(node);
  // Ampersands are doubled so a name's "&" shows as itself and does not become an access key.
  MenuItem(QStringLiteral("MenuItemSelectedNode"))->setText(QString(heading).replace(u'&', QStringLiteral("&&")));
  terminalWindowPopupMenu_->setAccessibleName(heading);
  // Only the first enabled, non-separator top-level entry carries the heading, and the rest lose
  // any left from an earlier opening; with the root selected that is the Group submenu.
  for (QAction* action : terminalWindowPopupMenu_->actions()) action->setWhatsThis({});
  for (QAction* action : terminalWindowPopupMenu_->actions()) {
    if (action->isEnabled() && !action->isSeparator()) {
      action->setWhatsThis(heading);
      break;
    }
  }
}

QString TCommandTree::NodeHeading(const QTreeWidgetItem* node) {
  QString text;
  if (node == nullptr) {
    text = tr("No node selected");
  } else {
    switch (NodeKind(node)) {
      case TNodeKind::Root: text = tr("All groups"); break;
      // Uses the shown text of the node and, for a command, of its group.
      case TNodeKind::Group: text = tr("Group \"%1\"").arg(node->text(0)); break;
      case TNodeKind::Command:
        text = tr("Command \"%1\" of \"%2\"").arg(node->text(0), node->parent()->text(0));
        break;
    }
  }
  return text;
}

// ---- helpers ----

void TCommandTree::ShowRefusal(const std::exception& error) {
  widgets::ShowError(context_.Prompts(), owner_, QString::fromLatin1(error.what()));
}

void TCommandTree::RecordUndo(const std::string& before, const std::string& after) {
  // A step that left the bytes unchanged is not recorded.
  if (before == after) return;
  undoSteps_.push_back({before, after});
  while (undoSteps_.size() > kUndoDepth) undoSteps_.pop_front();
  MenuItem(QStringLiteral("MenuItemUndo"))->setEnabled(true);
  context_.UndoChanged();
}

void TCommandTree::ForgetNode(QTreeWidgetItem* node) {
  // True for the node itself and anything beneath it, so removing a group also forgets a copied or
  // dragged command inside it.
  const auto within = [node](const QTreeWidgetItem* item) {
    for (; item != nullptr; item = item->parent()) {
      if (item == node) return true;
    }
    return false;
  };
  if (within(copiedNode_)) {
    copiedNode_ = nullptr;
    copyPending_ = false;
  }
  if (within(dragSourceNode_)) dragSourceNode_ = nullptr;
  if (within(dropTargetNode_)) dropTargetNode_ = nullptr;
}

// Runs one file edit; an exception is shown as an error box and nothing is recorded; on success
// the file's bytes before and after become an undo step.
bool TCommandTree::Edit(const std::function<model::TEditResult()>& operation) {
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

void TCommandTree::MenuItemGroupAddClick() {
  // Adding a group does not depend on the selection: a new group always goes under the root.
  QTreeWidgetItem* root = topLevelItem(0);
  const std::string name = ToBytes(InputText(tr("Add a new group")));
  if (!name.empty() && Edit([&] { return editor_.AddGroup(name); })) {
    // The node is added only after the file accepted the name.
    AddNode(root, name);
    emit FileEdited();
  }
  // Opens the root even when the input was cancelled or refused.
  root->setExpanded(true);
}

void TCommandTree::MenuItemGroupModifyClick() { RenameNode(TNodeKind::Group); }

void TCommandTree::MenuItemGroupRemoveClick() { RemoveNode(TNodeKind::Group); }

// ---- commands ----

void TCommandTree::MemuItemCommandAddClick() {
  QTreeWidgetItem* node = SelectedNode();
  if (node == nullptr || NodeKind(node) == TNodeKind::Root) return;
  // On a command node the new command goes into that command's group.
  QTreeWidgetItem* group = NodeKind(node) == TNodeKind::Group ? node : node->parent();
  const std::string name = ToBytes(InputText(tr("Add a new command")));
  if (name.empty() || !Edit([&] { return editor_.AddCommand(NodeName(group), name); })) return;
  AddNode(group, name);
  group->setExpanded(true);
  emit FileEdited();
}

void TCommandTree::MenuItemCommandModifyClick() { RenameNode(TNodeKind::Command); }

void TCommandTree::MenuItemCommandRemoveClick() { RemoveNode(TNodeKind::Command); }

void TCommandTree::RenameNode(TNodeKind kind) {
  QTreeWidgetItem* node = SelectedNode();
  // Nothing happens unless the selected node is of the kind the menu item names.
  if (node == nullptr || NodeKind(node) != kind) return;
  const bool group = kind == TNodeKind::Group;
  const std::string oldName = NodeName(node);
  const QString caption = group ? tr("Rename group \"%1\"") : tr("Rename command \"%1\"");
  const std::string name = ToBytes(InputText(caption.arg(FromBytes(oldName))));
  if (name.empty() || !Edit([&] {
        return group ? editor_.RenameGroup(oldName, name)
                     : editor_.RenameCommand(NodeName(node->parent()), oldName, name);
      })) {
    return;
  }
  SetNodeName(node, name);
  emit FileEdited();
  // Sends the current node's section, which is empty unless it is a command;
  // TCommandForm::FollowRename ignores an empty one.
  emit CommandRenamed(CommandSection(currentItem()));
}

void TCommandTree::RemoveNode(TNodeKind kind) {
  QTreeWidgetItem* node = SelectedNode();
  if (node == nullptr || NodeKind(node) != kind) return;
  const bool group = kind == TNodeKind::Group;
  const std::string name = NodeName(node);
  const QString question = group ? tr("Are you sure you want to delete group \"%1\" ?")
                                 : tr("Are you sure you want to delete command \"%1\" ?");
  const widgets::TPromptResult answer =
      context_.Prompts().Message(owner_, widgets::TPromptIcon::Warning, tr(kWarningTitle),
                                 question.arg(FromBytes(name)), widgets::TPromptButtons::OkCancel);
  // Cancelling the question writes nothing.
  if (answer != widgets::TPromptResult::Ok || !Edit([&] {
        return group ? editor_.RemoveGroup(name) : editor_.RemoveCommand(NodeName(node->parent()), name);
      })) {
    return;
  }
  // Stored pointers into the node and its children are cleared before delete frees them.
  ForgetNode(node);
  delete node;
  emit FileEdited();
}

// ---- the field list editor ----

void TCommandTree::MenuItemEditFieldsClick() {
  QTreeWidgetItem* node = SelectedNode();
  const std::string section = CommandSection(node);
  // Only a command opens the editor.
  if (section.empty()) return;
  // The editor is modal: the window outlives it.
  context_.EditFields(owner_, file_.FileName(), section,
                      [this](const std::string& before, const std::string& after) { RecordUndo(before, after); });
  // Emitted after the modal editor has closed.
  emit FieldsEdited(section);
}

// ---- Copy and Paste ----

void TCommandTree::MenuItemCopyCommandClick() {
  QTreeWidgetItem* node = SelectedNode();
  if (node == nullptr || NodeKind(node) == TNodeKind::Root) return;
  // The node itself is remembered, not its name; ForgetNode, RebuildTree and a menu opened with
  // nothing selected clear it.
  copiedNode_ = node;
  copyPending_ = true;
}

void TCommandTree::MenuItemPasteCommandClick() {
  QTreeWidgetItem* target = SelectedNode();
  if (!copyPending_ || copiedNode_ == nullptr || target == nullptr) return;
  // The node selected now is the paste target.
  PasteOrDrop(copiedNode_, target);
}

TCommandTree::TDropAction TCommandTree::DropAction(const QTreeWidgetItem* source,
                                                                           const QTreeWidgetItem* target) {
  // Example: group onto the root duplicates it, group onto a group merges it, command onto a group
  // or command copies it into that group; the root as source, a group onto a command and a command
  // onto the root do nothing.
  if (source == nullptr || target == nullptr) return TDropAction::None;
  const TNodeKind from = NodeKind(source);
  const TNodeKind to = NodeKind(target);
  if (from == TNodeKind::Group && to == TNodeKind::Root) return TDropAction::DuplicateGroup;
  if (from == TNodeKind::Group && to == TNodeKind::Group) return TDropAction::MergeGroup;
  if (from == TNodeKind::Command && to != TNodeKind::Root) return TDropAction::CopyCommandToGroup;
  return TDropAction::None;
}

void TCommandTree::PasteOrDrop(QTreeWidgetItem* source, QTreeWidgetItem* target) {
  switch (DropAction(source, target)) {
    case TDropAction::DuplicateGroup: DuplicateGroup(source); break;
    case TDropAction::MergeGroup: MergeGroup(source, target); break;
    case TDropAction::CopyCommandToGroup:
      CopyCommandToGroup(source, NodeKind(target) == TNodeKind::Group ? target : target->parent());
      break;
    case TDropAction::None: break;
  }
  // Emitted for every paste or drop, including one that did nothing or was refused.
  emit FileEdited();
}

void TCommandTree::DuplicateGroup(QTreeWidgetItem* source) {
  model::TDuplicateResult duplicate;
  // The result is assigned inside the lambda so its new group and commands are known after Edit
  // returns.
  if (!Edit([&] { return duplicate = editor_.DuplicateGroup(NodeName(source)); })) return;
  // The duplicate and its commands are appended under the root.
  QTreeWidgetItem* group = AddNode(topLevelItem(0), duplicate.NewGroup);
  for (const std::string& command : duplicate.Commands) AddNode(group, command);
  group->setExpanded(true);
}

void TCommandTree::MergeGroup(QTreeWidgetItem* source, QTreeWidgetItem* target) {
  // Each command the target already has is overwritten only when the user says so.
  const auto ask = [this](const std::string& command) {
    const widgets::TPromptResult answer = context_.Prompts().Message(
        owner_, widgets::TPromptIcon::Warning, tr(kWarningTitle),
        tr("\"%1\" command already exists, ovewrite?").arg(FromBytes(command)),
        widgets::TPromptButtons::OkCancel);
    // Any answer but Ok keeps the existing command.
    return answer == widgets::TPromptResult::Ok ? model::TMergeChoice::Overwrite : model::TMergeChoice::Skip;
  };
  model::TMergeResult merge;
  if (Edit([&] { return merge = editor_.MergeGroup(NodeName(source), NodeName(target), ask); })) {
    // Only commands new to the target get nodes; overwritten ones already have theirs.
    for (const std::string& command : merge.Added) AddNode(target, command);
  }
  target->setExpanded(true);
}

void TCommandTree::CopyCommandToGroup(QTreeWidgetItem* source, QTreeWidgetItem* targetGroup) {
  // While the name is taken: overwrite it, try another name, or give up.
  const auto ask = [this](const std::string&) {
    switch (context_.ChooseOverwriteOrNew(owner_)) {
      case TTerminalContext::TOverwriteChoice::Overwrite: return model::TCopyChoice::Overwrite();
      case TTerminalContext::TOverwriteChoice::New:
        // The new name comes from an input box; a cancelled box gives an empty name.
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
  // A cancelled copy adds nothing; an overwritten command already has its node.
  if (copy.Cancelled || copy.Overwritten) return;
  QTreeWidgetItem* node = AddNode(targetGroup, copy.Name);
  targetGroup->setExpanded(true);
  node->setExpanded(true);
}

// ---- drag and drop ----

bool TCommandTree::TreeMouseEvent(QEvent* event) {
  auto* mouse = static_cast<QMouseEvent*>(event);
  // Returning true keeps the event from the view.
  if (event->type() == QEvent::MouseButtonPress) {
    // The right button opens the menu on the selected node without changing the selection.
    if (mouse->button() == Qt::RightButton) return true;
    if (mouse->button() == Qt::LeftButton) {
      QTreeWidgetItem* node = itemAt(mouse->position().toPoint());
      // Only a press on a node arms a drag; its node and point are remembered for the move that
      // passes the threshold.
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
  // Example: 10 pixels right and 5 down sum to 15 and start the drag.
  if ((mouse->position().toPoint() - dragStart_).manhattanLength() >= kDragDistance) {
    dragArmed_ = false;
    StartDrag();
    // Runs after the drag has finished, since StartDrag does not return until then.
    FinishViewPress();
  }
  return true;
}

void TCommandTree::FinishViewPress() {
  // The drag consumed the button's release, so the view still counts the button as
  // held since the press that started it, and would take the next click as part of
  // that press. A release where the press was ends it.
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(dragStart_),
                      QPointF(viewport()->mapToGlobal(dragStart_)), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  endingDrag_ = true;
  QCoreApplication::sendEvent(viewport(), &release);
  endingDrag_ = false;
  // The synthetic release also passed through eventFilter and disarmed the drag before the source
  // is dropped here.
  dragSourceNode_ = nullptr;
  ShowDropTarget(nullptr);
}

void TCommandTree::ShowDropTarget(QTreeWidgetItem* target) {
  // Resets the old node's background and paints the new one in the highlight colour lightened to
  // 160 percent.
  if (target == dropTargetNode_) return;
  if (dropTargetNode_ != nullptr) dropTargetNode_->setBackground(0, QBrush());
  dropTargetNode_ = target;
  if (target != nullptr) target->setBackground(0, palette().brush(QPalette::Highlight).color().lighter(160));
}

void TCommandTree::StartDrag() {
  auto* drag = new QDrag(this);
  auto* mime = new QMimeData;
  // The payload is this tree's address, so a drag from another window's tree is refused on
  // arrival.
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
  // When dragRunner_ is set it runs the drag instead of exec, and the drag is deleted here after
  // it returns.
  if (dragRunner_) {
    dragRunner_(*drag);
    delete drag;
  } else {
    // exec blocks until the drop is done; the drop arrives in TreeDragEvent while dragSourceNode_
    // still names the pressed node.
    drag->exec(Qt::CopyAction);
  }
}

QTreeWidgetItem* TCommandTree::AcceptedDropTarget(const QMimeData* mime, const QPoint& position) const {
  // Only a drag that started in this window's own tree.
  if (mime == nullptr || !mime->hasFormat(NodeMimeType()) ||
      mime->data(NodeMimeType()) != QByteArray::number(reinterpret_cast<quintptr>(this))) {
    return nullptr;
  }
  QTreeWidgetItem* target = itemAt(position);
  // A row whose node the source cannot be dropped on counts as no target.
  return DropAction(dragSourceNode_, target) == TDropAction::None ? nullptr : target;
}

QRect TCommandTree::RowRectAt(const QPoint& position) const {
  const QTreeWidgetItem* node = itemAt(position);
  // Off the nodes the answer covers only the pointer's pixel, so the next move is asked again.
  if (node == nullptr) return QRect(position, QSize(1, 1));
  QRect row = visualItemRect(node);
  // The whole width of the row, so the answer is not asked again while the pointer stays on it.
  row.setLeft(0);
  row.setRight(viewport()->width() - 1);
  return row;
}

bool TCommandTree::TreeDragEvent(QEvent* event) {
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
      // Each move is checked against the node now under the pointer.
      QTreeWidgetItem* target = AcceptedDropTarget(drag->mimeData(), position);
      const QRect row = RowRectAt(position);
      if (target != nullptr) {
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
      // The highlight goes before the edit, even for a refused drop.
      ShowDropTarget(nullptr);
      if (target == nullptr) {
        drop->ignore();
        return true;
      }
      drop->setDropAction(Qt::CopyAction);
      drop->accept();
      // FinishViewPress clears dragSourceNode_ only after the drag has returned, so it still names
      // the dragged node here.
      PasteOrDrop(dragSourceNode_, target);
      return true;
    }
    // Leaving the viewport removes the highlight.
    case QEvent::DragLeave: ShowDropTarget(nullptr); return true;
    default: return false;
  }
}

// ---- expanding and collapsing ----

void TCommandTree::MenuItemExpandallClick() { expandAll(); }

void TCommandTree::MenuItemCollapseallClick() { collapseAll(); }

void TCommandTree::MenuItemExpandNodeClick() {
  if (QTreeWidgetItem* node = SelectedNode()) node->setExpanded(true);
}

void TCommandTree::MenuItemCollapseNodeClick() {
  if (QTreeWidgetItem* node = SelectedNode()) node->setExpanded(false);
}

// ---- Undo ----

void TCommandTree::RebuildTree() {
  // What the user had open and selected, by name.
  std::vector<std::string> expanded;
  QTreeWidgetItem* root = topLevelItem(0);
  // Groups and the selected node are remembered by folded name, matched the same way after the
  // reread.
  for (int g = 0; root != nullptr && g < root->childCount(); ++g) {
    if (root->child(g)->isExpanded()) expanded.push_back(model::FoldIniName(NodeName(root->child(g))));
  }
  QTreeWidgetItem* current = currentItem();
  std::vector<std::string> selectedPath;
  // The path holds the group's name, then the command's; the root gives an empty path.
  for (QTreeWidgetItem* up = current; up != nullptr && up->parent() != nullptr; up = up->parent()) {
    selectedPath.insert(selectedPath.begin(), model::FoldIniName(NodeName(up)));
  }
  // With no tree yet, the root opens.
  const bool rootExpanded = root == nullptr || root->isExpanded();
  // Nodes from before are gone.
  copiedNode_ = nullptr;
  copyPending_ = false;
  dragSourceNode_ = nullptr;
  ReadTree();
  root = topLevelItem(0);
  root->setExpanded(rootExpanded);
  // Something was current: the root stands in until a group or command with the remembered name is
  // found, so a node that vanished selects its group or the root.
  QTreeWidgetItem* select = current != nullptr ? root : nullptr;
  for (int g = 0; g < root->childCount(); ++g) {
    QTreeWidgetItem* group = root->child(g);
    const std::string folded = model::FoldIniName(NodeName(group));
    if (std::find(expanded.begin(), expanded.end(), folded) != expanded.end()) group->setExpanded(true);
    if (!selectedPath.empty() && selectedPath[0] == folded) {
      select = group;
      // A command is matched only inside the group matched by the path's first name.
      for (int c = 0; selectedPath.size() > 1 && c < group->childCount(); ++c) {
        if (model::FoldIniName(NodeName(group->child(c))) == selectedPath[1]) select = group->child(c);
      }
    }
  }
  if (select != nullptr) setCurrentItem(select);
}

void TCommandTree::Undo() {
  if (undoSteps_.empty()) return;
  const TUndoStep step = undoSteps_.back();
  try {
    // Both the bytes the last edit wrote and those before it go to the editor; a failure keeps the
    // step and shows an error.
    editor_.RestoreBytes(step.After, step.Before);
  } catch (const std::exception& error) {
    ShowRefusal(error);
    return;
  }
  undoSteps_.pop_back();
  MenuItem(QStringLiteral("MenuItemUndo"))->setEnabled(CanUndo());
  // Undone lets the window reread the file that was just restored.
  emit Undone();
  context_.UndoChanged();
}

bool TCommandTree::LastChangeWrote(const std::string& bytes) const {
  // True only when `bytes` match what the newest undo step wrote; false with no steps.
  return !undoSteps_.empty() && undoSteps_.back().After == bytes;
}

}  // namespace quorvel::terminal

