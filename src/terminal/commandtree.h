// SPDX-License-Identifier: MIT
#pragma once
// The command tree of the terminal window, "Root" over the groups over their
// commands, and the editor of the file's structure: its context menu, Copy and
// Paste, drag and drop, the field list editor, and Undo. Every change is one
// operation of the model's edit layer; the tree then shows it and tells the window.
#include <QPoint>
#include <QTreeWidget>
#include <deque>
#include <functional>
#include <string>

#include "model/fileedit.h"

class QAction;
class QDrag;
class QMenu;
class QMimeData;
class QTimer;

namespace quorvel::model {
class TIniMemory;
}

namespace quorvel::terminal {

class TTerminalContext;

class TCommandTree : public QTreeWidget {
  Q_OBJECT

 public:
  enum class TNodeKind { Root, Group, Command };

  // The tree of `file` (which the window keeps and reloads); its boxes and the
  // editors it opens belong to `owner`.
  TCommandTree(TTerminalContext& context, const model::TIniMemory& file, QWidget* owner);

  static TNodeKind NodeKind(const QTreeWidgetItem* node);
  // The stored bytes of a group's or command's name.
  static std::string NodeName(const QTreeWidgetItem* node);
  // The command section of a command node ("" for other nodes and nullptr).
  static std::string CommandSection(const QTreeWidgetItem* node);
  // The node the menu works on: the selected one, or nullptr.
  QTreeWidgetItem* SelectedNode() const;
  // The width that shows the longest name of the tree whole, between `least` and
  // the tree's maximum width.
  int FittingWidth(int least) const;

  // Reads the tree from the file: groups in the order of "Groups", commands in the
  // order of their group's section; the root is expanded.
  void ReadTree();
  // Reads the tree again, keeping what was expanded and selected (by name); copies
  // and drags of nodes from before are forgotten.
  void RebuildTree();

  // ---- the context menu ----
  QMenu* TerminalWindowPopupMenu() const { return terminalWindowPopupMenu_; }
  // The context menu's item of that component name ("MenuItemGroupAdd", ...).
  QAction* MenuItem(const QString& name) const;
  // Sets the items' enabled states from the selected node, and the menu's first,
  // disabled line to its name, as before the menu opens.
  void TerminalWindowPopupMenuPopup();

  // ---- Copy and Paste, drag and drop ----
  QTreeWidgetItem* DragSourceNode() const { return dragSourceNode_; }
  // The node marked as where the drag under way would drop, or nullptr.
  QTreeWidgetItem* DropTargetNode() const { return dropTargetNode_; }
  QTreeWidgetItem* CopiedNode() const { return copiedNode_; }
  bool CopyPending() const { return copyPending_; }
  // How a started drag is carried out; tests replace QDrag::exec, which waits for a user.
  void SetDragRunner(std::function<void(QDrag&)> runner) { dragRunner_ = std::move(runner); }
  // The MIME type of a drag of a tree node; its data names the tree it started in.
  static QString NodeMimeType();

  // ---- Undo of the last editor operations (at most kUndoDepth) ----
  static constexpr std::size_t kUndoDepth = 50;
  bool CanUndo() const { return !undoSteps_.empty(); }
  // A change an editor made to the file (bytes before and after): Undo takes it back.
  void RecordUndo(const std::string& before, const std::string& after);
  // Whether `bytes` are what the last change recorded wrote.
  bool LastChangeWrote(const std::string& bytes) const;
  // Writes the bytes from before the last change back; a refusal is shown and the
  // step kept.
  void Undo();

 signals:
  // The selection settled on `node` (changes in quick succession tell once).
  void SelectionSettled(QTreeWidgetItem* node);
  // A click on the tree, on a node or beside the nodes.
  void Clicked();
  // An edit changed the file: the window reads it again.
  void FileEdited();
  // The selected command's name changed: its section is `section` now.
  void CommandRenamed(const std::string& section);
  // The field list editor closed on the command `section`; the file may have changed.
  void FieldsEdited(const std::string& section);
  // Undo wrote the file back: the window shows it again.
  void Undone();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The context menu's items (tests trigger them by name).
  void MenuItemGroupAddClick();
  void MenuItemGroupModifyClick();
  void MenuItemGroupRemoveClick();
  void MemuItemCommandAddClick();
  void MenuItemCommandModifyClick();
  void MenuItemCommandRemoveClick();
  void MenuItemEditFieldsClick();
  void MenuItemCopyCommandClick();
  void MenuItemPasteCommandClick();
  void MenuItemExpandallClick();
  void MenuItemCollapseallClick();
  void MenuItemExpandNodeClick();
  void MenuItemCollapseNodeClick();
  // That first line for a node (nullptr: none selected), as plain text (the menu item
  // doubles its "&"); also the menu's accessible name:
  // Group "Extras", Command "Read date" of "Extras", All groups.
  static QString NodeHeading(const QTreeWidgetItem* node);
  // What a drop of `source` onto `target` (or a paste) does.
  enum class TDropAction { None, DuplicateGroup, MergeGroup, CopyCommandToGroup };
  static TDropAction DropAction(const QTreeWidgetItem* source, const QTreeWidgetItem* target);

  void CreatePopupMenu();
  void ShowPopupMenu(const QPoint& at);
  bool TreeMouseEvent(QEvent* event);
  bool TreeDragEvent(QEvent* event);
  // The node a drag over the viewport at `position` would drop on, if the drop is accepted.
  QTreeWidgetItem* AcceptedDropTarget(const QMimeData* mime, const QPoint& position) const;
  void StartDrag();
  // Ends the view's part of the press that started a drag, and forgets the drag.
  void FinishViewPress();
  // Marks the node a drop would go to (nullptr: none).
  void ShowDropTarget(QTreeWidgetItem* target);
  // The whole row under `position` in viewport coordinates (a point where no row is).
  QRect RowRectAt(const QPoint& position) const;
  // Carries out a paste or a drop.
  void PasteOrDrop(QTreeWidgetItem* source, QTreeWidgetItem* target);
  void DuplicateGroup(QTreeWidgetItem* source);
  void MergeGroup(QTreeWidgetItem* source, QTreeWidgetItem* target);
  void CopyCommandToGroup(QTreeWidgetItem* source, QTreeWidgetItem* targetGroup);
  // Shows a refusal of the edit layer; nothing was written.
  void ShowRefusal(const std::exception& error);
  // A removed node takes the pending copy and the drag source with it.
  void ForgetNode(QTreeWidgetItem* node);
  // Rename and Remove of the selected node when it is of `kind`.
  void RenameNode(TNodeKind kind);
  void RemoveNode(TNodeKind kind);
  // Runs one operation of the edit layer; a refusal is shown and nothing changes.
  bool Edit(const std::function<model::TEditResult()>& operation);
  QString InputText(const QString& caption);

  TTerminalContext& context_;
  const model::TIniMemory& file_;
  QWidget* owner_;
  model::TTerminalFileEditor editor_;  // the edit layer on the file
  QTimer* selectionDelay_ = nullptr;
  QMenu* terminalWindowPopupMenu_ = nullptr;
  QTreeWidgetItem* dragSourceNode_ = nullptr;
  QTreeWidgetItem* copiedNode_ = nullptr;
  bool copyPending_ = false;
  QPoint dragStart_;
  bool dragArmed_ = false;
  bool endingDrag_ = false;  // the release FinishViewPress sends is no click
  QTreeWidgetItem* dropTargetNode_ = nullptr;
  std::function<void(QDrag&)> dragRunner_;
  struct TUndoStep {
    std::string Before;
    std::string After;
  };
  std::deque<TUndoStep> undoSteps_;
};

}  // namespace quorvel::terminal
