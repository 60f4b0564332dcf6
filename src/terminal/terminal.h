// SPDX-License-Identifier: MIT
#pragma once
// The terminal window of the open terminal file, composed of its parts: the command
// tree on the left, the command form, the host answer page and the fiscal answers in
// pages beside it, and the Send, Repeat and Cancel buttons below them, which hand
// the form's command to the send controller. The window wires the parts and shows
// what the controller tells.
#include <QSet>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <memory>
#include <string>

#include "model/inimemory.h"
#include "terminal/answerpage.h"
#include "terminal/commandform.h"
#include "terminal/commandtree.h"
#include "terminal/sendcontroller.h"

class QFileSystemWatcher;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTimer;

namespace quorvel::exchange {
struct TExchangeResult;
}  // namespace quorvel::exchange

namespace quorvel::terminal {

class TTerminalContext;

class TFormChildTerminalWindow : public QWidget {
  Q_OBJECT

 public:
  // Builds the window for the terminal file `fileName` (which need not exist:
  // a missing file reads as empty).
  TFormChildTerminalWindow(TTerminalContext& context, const QString& fileName, QWidget* parent = nullptr);
  // Stores the tree's width into TVWidth.
  ~TFormChildTerminalWindow() override;

  const QString& FileName() const { return fileName_; }
  const model::TIniMemory& TerminalFile() const { return *terminalFile_; }
  // The window's parts.
  TCommandTree* TreeViewCommand() const { return treeViewCommand_; }
  TCommandForm& Form() const { return *form_; }
  TAnswerPage& AnswerPage() const { return *answerPage_; }

  // The prompt "Input text:" with this caption; the answer cut to 25
  // characters, Cancel gives the empty text.
  QString InputText(const QString& caption, const QString& label = QString());

  // Reloads the in-memory copy and reads the fixed-answer tables again.
  void ReloadFile();
  // Send and Repeat by the selected command's mode and the ports' state.
  void ApplySendAvailability();
  // Tab goes tree, the form's fields, Send, Repeat, Cancel, then the page tabs.
  void ApplyTabOrder();
  // While something else uses the ports (a plan runs), Send, Repeat and the tree (and
  // with it the editors it opens) are off.
  void SetSendingLocked(bool locked);
  QPushButton* ButtonSend() const { return buttonSend_; }
  QPushButton* ButtonRepeat() const { return buttonRepeat_; }

  // "Reset serial ports": the answer of the command under way is not shown (an
  // error ending it still is), a repetition stops, a Send waiting for the port drops.
  void StopWaiting();

  // Closing by the close box only minimizes the window; the owner sets this
  // before it really closes it.
  void SetCloseAllowed(bool allowed) { closeAllowed_ = allowed; }

  // Called when the terminal file changed on disk (the window watches it, also
  // through a replacement by rename). When it no longer holds what the window last
  // read, another program changed it: the copy, the tree and the form are read
  // again, the selected node kept where it still exists, and status panel 1 says
  // kTextReloaded. The window's own changes, read back already, pass unnoticed.
  void FollowFileOnDisk();
  static constexpr const char* kTextReloaded = QT_TR_NOOP("Reloaded: the file was changed by another program");

  // Undo of the tree's last editor operations; a change recorded here is known as
  // the window's own when the file's watch reports it.
  bool CanUndo() const { return treeViewCommand_->CanUndo(); }
  void RecordUndo(const std::string& before, const std::string& after) { treeViewCommand_->RecordUndo(before, after); }
  void Undo() { treeViewCommand_->Undo(); }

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
  void CreateWidgets();
  void CreateButtonPanel(QWidget* panelMain);
  void CreateFiscalAnswerPage();
  void ConnectTree();
  void PageControlChange(int index);
  // Makes the commands page the current one and shows the form of `section` on it.
  void ShowCommand(const std::string& section);
  // The access keys the pages' captions leave to the window's menus, tabs and buttons.
  QSet<QChar> TakenAccessKeys(bool withButtons) const;
  // After the file changed under the window: reloads it and builds tree and form again.
  void ShowFileAgain();
  // Watches the file's path again (a replacement by rename ends the watch).
  void WatchFile();

  // How the window shows the send controller's work.
  void ConnectSendController();
  void SetStatus(const QString& text);
  void ShowAnswered(const exchange::TExchangeResult& result, bool dgi, bool awaited);
  void ShowExchangeFailure(const exchange::TExchangeResult& result);
  // The command is over: the tree back, the buttons by the availability rule.
  void GiveControlsBack();
  // Tells the context what the command form handed to the port.
  void ReportSent(int repeat, int repetition);

  TTerminalContext& context_;
  QString fileName_;
  std::unique_ptr<model::TIniMemory> terminalFile_;
  QFileSystemWatcher* fileWatcher_ = nullptr;
  QTimer* fileSettle_ = nullptr;
  static constexpr int kFileSettleMilliseconds = 50;
  int treeWidth_ = 127;  // kept while shown, stored into TVWidth at the end
  bool closeAllowed_ = false;
  bool sendingLocked_ = false;

  // The parts and the widgets around them.
  TCommandTree* treeViewCommand_ = nullptr;
  QSplitter* splitter_ = nullptr;
  QWidget* panelMain_ = nullptr;
  QTabWidget* pageControl_ = nullptr;
  TCommandForm* form_ = nullptr;
  TAnswerPage* answerPage_ = nullptr;
  TSendController* sendController_ = nullptr;
  QWidget* tabSheetFiscalAnswer_ = nullptr;
  QPlainTextEdit* memoFiscalAnswer_ = nullptr;
  QWidget* buttonPanel_ = nullptr;
  QPushButton* buttonSend_ = nullptr;
  QPushButton* buttonRepeat_ = nullptr;
  QPushButton* buttonCancel_ = nullptr;
};

}  // namespace quorvel::terminal
