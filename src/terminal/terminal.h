// SPDX-License-Identifier: MIT
#pragma once
// The terminal window of the open terminal file: the command tree on the left,
// the input form of the selected command, the two answer pages, and the Send,
// Repeat and Cancel buttons below them.
#include <QPoint>
#include <QString>
#include <QFileSystemWatcher>
#include <QTimer>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/fieldrecords.h"
#include "model/inimemory.h"
#include "model/sendtext.h"
#include "model/fileedit.h"
#include "model/terminalfile.h"
#include "platform/signal.h"

class QAction;
class QDrag;
class QFrame;
class QMenu;
class QMimeData;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSplitter;
class QTabWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace quorvel::model {
class TExchange;
struct TExchangeResult;
}  // namespace quorvel::model

namespace quorvel::terminal {

class TTerminalContext;

// Where the command form puts its controls; computed each time a form is built.
struct TCommandLayout {
  int columns = 1;
  int left = 20;
  int controlWidth = 200;
  int controlHeight = 20;
};
// The layout for a scroll box of `clientWidth` pixels on a screen of `dpi`.
TCommandLayout ComputeCommandLayout(int clientWidth, int dpi);

// Positions of the caption labels, in order; each control stands 18 below its label.
struct TFormPlacement {
  std::vector<QPoint> labels;
  int notesTop = 0;  // the notes label's top, if the command has notes
};
TFormPlacement PlaceCommandFields(const TCommandLayout& layout, std::size_t fieldCount);

class TFormChildTerminalWindow : public QWidget {
  Q_OBJECT

 public:
  enum class TNodeKind { Root, Group, Command };

  // Builds the window for the terminal file `fileName` (which need not exist:
  // a missing file reads as empty).
  TFormChildTerminalWindow(TTerminalContext& context, const QString& fileName,
                           QWidget* parent = nullptr);
  // Stores the tree's width into TVWidth.
  ~TFormChildTerminalWindow() override;

  const QString& FileName() const { return fileName_; }
  // Command section of the command whose form is shown; empty when none.
  const std::string& CurrentCommand() const { return currentCommand_; }
  const model::TCommandDefinition& CommandDefinition() const { return commandDefinition_; }
  const model::TIniMemory& TerminalFile() const { return *terminalFile_; }
  QTreeWidget* TreeViewCommand() const { return treeViewCommand_; }
  static TNodeKind NodeKind(const QTreeWidgetItem* node);
  // The command section of a command node ("" for other nodes).
  static std::string CommandSection(const QTreeWidgetItem* node);

  // The form's input controls, one per command field (TFieldTypeComboBox or a
  // date or time picker), and what the user has entered in them.
  std::size_t FieldCount() const { return fieldWidgets_.size(); }
  QWidget* FieldControl(std::size_t index) const { return fieldWidgets_.at(index).control; }
  QLabel* FieldLabel(std::size_t index) const { return fieldWidgets_.at(index).label; }
  model::TFieldEntry FieldEntry(std::size_t index) const;
  QLabel* NotesLabel() const { return notesLabel_; }
  QPlainTextEdit* NotesMemo() const { return notesMemo_; }
  const TCommandLayout& CommandLayout() const { return commandLayout_; }

  // The prompt "Input text:" with this caption; the answer cut to 25
  // characters, Cancel gives the empty text.
  QString InputText(const QString& caption);

  // Reloads the in-memory copy and reads the fixed-answer tables again.
  void ReloadFile();
  void ClearCommandForm();
  // Reads the command definition of `section`; a record that cannot be read
  // is reported in an error box and leaves a command without fields.
  void LoadCommandDefinition(const std::string& section);
  void BuildCommandForm(const std::string& section);
  // Sizes the command form to the page: as wide as the page (no less than the
  // controls and margin need), the right margin giving way to a vertical scroll bar.
  void SizeCommandForm();
  // Send and Repeat by the selected command's mode and the ports' state.
  void ApplySendAvailability();
  // While something else uses the ports (a plan runs), Send, Repeat and the tree (and
  // with it the editors it opens) are off.
  void SetSendingLocked(bool locked);
  bool SendingLocked() const { return sendingLocked_; }
  QPushButton* ButtonSend() const { return buttonSend_; }
  QPushButton* ButtonRepeat() const { return buttonRepeat_; }

  // Closing by the close box only minimizes the window; the owner sets this
  // before it really closes it.
  void SetCloseAllowed(bool allowed) { closeAllowed_ = allowed; }

  // ---- Send, Repeat and Cancel ----
  // "Reset serial ports": the answer of the command under way is not shown (an
  // error ending it still is), a repetition stops, a Send waiting for the port drops.
  void StopWaiting();

  // ---- Editing the tree (its context menu, Copy and Paste, drag and drop, Undo) ----
  QMenu* TerminalWindowPopupMenu() const { return terminalWindowPopupMenu_; }
  // The context menu's item of that component name ("MenuItemGroupAdd", ...).
  QAction* MenuItem(const QString& name) const;
  // Sets the items' enabled states from the selected node, and the menu's first,
  // disabled line to its name, as before the menu opens.
  void TerminalWindowPopupMenuPopup();
  // That first line for a node (nullptr: none selected), "&" doubled:
  // Group "Extras", Command "Read date" of "Extras", All groups.
  static QString NodeHeading(const QTreeWidgetItem* node);
  // The node the menu works on: the selected one, or nullptr.
  QTreeWidgetItem* SelectedNode() const;
  QTreeWidgetItem* DragSourceNode() const { return dragSourceNode_; }
  // The node marked as where the drag under way would drop, or nullptr.
  QTreeWidgetItem* DropTargetNode() const { return dropTargetNode_; }
  QTreeWidgetItem* CopiedNode() const { return copiedNode_; }
  bool CopyPending() const { return copyPending_; }
  // What a drop of `source` onto `target` (or a paste) does.
  enum class TDropAction { None, DuplicateGroup, MergeGroup, CopyCommandToGroup };
  static TDropAction DropAction(const QTreeWidgetItem* source, const QTreeWidgetItem* target);
  // How a started drag is carried out; tests replace QDrag::exec, which waits for a user.
  void SetDragRunner(std::function<void(QDrag&)> runner) { dragRunner_ = std::move(runner); }
  // The MIME type of a drag of a tree node; its data names the window it started in.
  static QString NodeMimeType();

  // Called when the terminal file changed on disk (the window watches it, also
  // through a replacement by rename). When it no longer holds what the window last
  // read, another program changed it: the copy, the tree and the form are read
  // again, the selected node kept where it still exists, and status panel 1 says
  // kTextReloaded. The window's own changes, read back already, pass unnoticed.
  void FollowFileOnDisk();
  static constexpr const char* kTextReloaded = QT_TR_NOOP("Reloaded: the file was changed by another program");
  // The status boxes' captions; the word follows in hexadecimal.
  static constexpr const char* kFiscalCaption = QT_TR_NOOP("Fiscal answer = ");
  static constexpr const char* kPrinterCaption = QT_TR_NOOP("Printer answer = ");

  // Undo of the last editor operations of this window (at most 50).
  static constexpr std::size_t kUndoDepth = 50;
  bool CanUndo() const { return !undoSteps_.empty(); }
  // A change an editor made to the file (bytes before and after): Undo takes it
  // back, and the window knows it as its own when the file's watch reports it.
  void RecordUndo(const std::string& before, const std::string& after);
  void Undo();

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

  // ---- Answer page ----
  void ShowAnswer(std::uint16_t fiscalStatus, std::uint16_t printerStatus,
                  const std::vector<std::string>& values, std::uint16_t returnCode);
  // The two words decoded as ShowAnswer shows them, each status box's title saying it
  // is a test, not the printer's answer.
  void ShowTestAnswer(std::uint16_t fiscalStatus, std::uint16_t printerStatus);
  void ClearStatusPanels();

 public slots:
  // Send and Repeat hand the command over and return; the window shows how its
  // exchange ended (answer page, error box, "Ready") when it ends. A port busy with
  // another command is waited for without blocking: the command goes once it is free.
  void ButtonSendClick();
  void ButtonRepeatClick();
  void ButtonCancelClick();
  void MemoFiscalAnswerDblClick();

  // The delayed selection change of the tree (also callable directly).
  void TreeViewCommandChange(QTreeWidgetItem* node);

 protected:
  // The long part of the hint under the pointer goes to the main window's status panel 0.
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct TFieldWidgets {
    QLabel* label = nullptr;
    QWidget* control = nullptr;
  };

  void CreateWidgets();
  void CreateButtonPanel(QWidget* panelMain);
  void ReadTree();
  void ReadFixedAnswerTables();
  void PageControlChange(int index);
  void TreeViewCommandClick();
  QWidget* CreateFieldControl(const model::TCommandField& field, const std::string& section,
                              std::size_t fieldIndex, QWidget* form);
  void CreateNotes(const std::string& section, int top, QWidget* form);

  // Editing the tree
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
  // Carries out a paste or a drop; false when it did nothing.
  void PasteOrDrop(QTreeWidgetItem* source, QTreeWidgetItem* target);
  void DuplicateGroup(QTreeWidgetItem* source);
  void MergeGroup(QTreeWidgetItem* source, QTreeWidgetItem* target);
  void CopyCommandToGroup(QTreeWidgetItem* source, QTreeWidgetItem* targetGroup);
  // Shows a refusal of the edit layer; nothing was written.
  void ShowRefusal(const std::exception& error);
  // A removed node takes the pending copy and the drag source with it.
  void ForgetNode(QTreeWidgetItem* node);
  // After a rename: the current command's section follows its new name.
  void FollowRename();
  // Runs one operation of the edit layer; a refusal is shown and nothing changes.
  bool Edit(const std::function<model::TEditResult()>& operation);
  // Reads the tree again from the in-memory copy, keeping what was expanded and selected.
  void RebuildTree();
  // The width that shows the longest name of the tree whole, within the tree's bounds:
  // the tree pane's width until the user sets one.
  int FittingTreeWidth() const;
  // After the file changed under the window: reloads it and builds tree and form again.
  void ShowFileAgain();
  // Watches the file's path again (a replacement by rename ends the watch).
  void WatchFile();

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

  TTerminalContext& context_;
  QString fileName_;
  model::TTerminalFileEditor editor_;  // the edit layer on this file
  std::unique_ptr<model::TIniMemory> terminalFile_;
  QFileSystemWatcher* fileWatcher_ = nullptr;
  QTimer* fileSettle_ = nullptr;
  static constexpr int kFileSettleMilliseconds = 50;
  std::string currentCommand_;
  model::TCommandDefinition commandDefinition_;
  std::vector<TFieldWidgets> fieldWidgets_;
  QLabel* notesLabel_ = nullptr;
  QPlainTextEdit* notesMemo_ = nullptr;
  TCommandLayout commandLayout_;
  QRect commandFormUsed_;  // what the form's labels, controls and notes cover
  int treeWidth_ = 127;  // kept while shown, stored into TVWidth at the end
  bool closeAllowed_ = false;
  bool sendingLocked_ = false;

  // Widgets.
  QTreeWidget* treeViewCommand_ = nullptr;
  QTimer* treeChangeDelay_ = nullptr;
  QSplitter* splitter_ = nullptr;
  QWidget* panelMain_ = nullptr;
  QTabWidget* pageControl_ = nullptr;
  QWidget* tabSheetCommand_ = nullptr;
  QScrollArea* scrollBoxCommand_ = nullptr;
  QWidget* commandForm_ = nullptr;  // the scroll box's content
  QWidget* tabSheetAnswer_ = nullptr;
  QScrollArea* scrollBoxAnswer_ = nullptr;
  QWidget* answerForm_ = nullptr;  // the answer scroll box's content
  QGroupBox* groupBoxFiscalAnswer_ = nullptr;
  QGroupBox* groupBoxPrinterAnswer_ = nullptr;
  QFrame* bevelSeparator_ = nullptr;
  QWidget* tabSheetFiscalAnswer_ = nullptr;
  QPlainTextEdit* memoFiscalAnswer_ = nullptr;
  QWidget* buttonPanel_ = nullptr;
  QPushButton* buttonSend_ = nullptr;
  QPushButton* buttonRepeat_ = nullptr;
  QPushButton* buttonCancel_ = nullptr;

  // Fixed-answer tables of the two status words, read at creation and by ReloadFile.
  model::TFixedAnswerTable fiscalAnswers_;
  model::TFixedAnswerTable printerAnswers_;

  // Send, Repeat and Cancel
  enum class TPort { Host, Dgi };
  void SetStatus(const QString& text);
  bool IsDgiCommand() const;
  bool PortBusy(TPort port) const;
  bool PortIdle(TPort port) const;
  // Calls `then` once `port` is not busy: at once when it is not, else after the
  // event that ends the exchange under way. Cancel and the next wait drop it.
  void WhenPortIdle(TPort port, std::function<void()> then);
  void LookAgainAtPort(TPort port);
  // The form's fields as wire bytes; on bad input the box, purge, focus and "Error".
  std::optional<std::vector<std::string>> WireFields(int repetition, bool purgeDgi);
  void RefuseInput(std::size_t field, bool purgeDgi);
  // Starts the exchange of `fields`; false (shown, nothing sent) when the control refused.
  bool StartExchange(std::vector<std::string> fields, bool dgi, bool purgeDgi);
  void SendNow(const std::string& section, TPort port);
  void NextRepetition();
  void RepeatNow();
  void StopRepeat(const QString& status, bool purge);
  // The command is over: the tree back, the buttons by the availability rule.
  void GiveControlsBack();
  void ExchangeEnded();
  void ShowHostAnswer(const model::TExchangeResult& result);
  void DgiAnswered(const model::TExchangeResult& result);
  void ShowExchangeFailure(const model::TExchangeResult& result);
  void ShowDgiAnswer(const std::string& answer);
  // Tells the context what the command form handed to the port.
  void ReportSent(int repeat, int repetition);
  std::unique_ptr<model::TExchange> exchange_;  // the command under way, if any
  platform::TConnection exchangeAnswers_;       // a DGI exchange's answer frames, shown as they come
  std::function<void()> whenIdle_;              // what waits for the busy port
  platform::TConnections portWatch_;
  bool commandInProgress_ = false;  // its answer is shown when it ends
  bool cancelRequested_ = false;
  int repeatCount_ = 0;             // 0: no repetition under way
  int repetition_ = 0;              // the repetition under way, from 1
  std::string repeatSection_;
  std::string sentCommand_;   // section of the last host command handed over

  // Answer page
  struct TAnswerRowWidgets {
    QLabel* label = nullptr;
    QWidget* box = nullptr;
  };
  int BuildStatusBox(QGroupBox* box, const char* caption, std::uint16_t word,
                     const model::TFixedAnswerTable& table, std::vector<QLabel*>& panels,
                     const char* panelName);
  void BuildAnswerRows(const std::vector<std::string>& values, std::uint16_t returnCode);
  void DestroyAnswerRows();
  // Places the boxes, panels, separator and rows of the shown answer for the
  // current client width of ScrollBoxAnswer; again whenever that width changes.
  void LayOutAnswerPage();
  void PlaceAnswerWidgets(int width);
  std::vector<QLabel*> fiscalPanels_;   // built panels of the fiscal-status word
  std::vector<QLabel*> printerPanels_;  // ... and of the printer-status word
  std::vector<TAnswerRowWidgets> answerRows_;
  // The panel counts of the shown answer: the boxes keep their height when
  // ClearStatusPanels removes the panels, so the rows below stay in place.
  int fiscalPanelCount_ = 0;
  int printerPanelCount_ = 0;
  bool answerPageBuilt_ = false;
  bool layingOutAnswerPage_ = false;
};

}  // namespace quorvel::terminal
