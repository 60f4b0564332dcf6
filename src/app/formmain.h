// SPDX-License-Identifier: MIT
#pragma once
// The main window: a multiple-document frame that exists for the whole run. It
// owns the settings record, the ports controller (the host and DGI controls), the
// plan controller, and while a terminal file is open its two child windows (terminal
// window and log window). The log window hears the ports' events as queued
// notifications; the terminal window, the plan window and a recording follow the
// controls themselves. Tests find the actions by their object names ("ActionNew").
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QPointer>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/logwindow.h"
#include "app/monitordialog.h"
#include "app/monitorwindow.h"
#include "app/plancontroller.h"
#include "app/portscontroller.h"
#include "model/settingsrecord.h"
#include "terminal/terminal.h"
#include "terminal/terminalcontext.h"

class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class QToolButton;

namespace quorvel::widgets {
class TPrompts;
}
namespace quorvel::app {

// Device paths that replace the host and DGI ports of the port map for one run
// (the demo points them at the emulator); the user's settings keep their own.
struct TRunPorts {
  std::string host;
  std::string dgi;
};

struct TFormMainOptions {
  // The command line after the program name; only the first entry counts.
  QStringList arguments;
  // Message boxes, prompts and file dialogs; nullptr: the real ones.
  widgets::TPrompts* prompts = nullptr;
  // What File > Monitor asks; nullptr: the real dialog.
  TMonitorQuestion* monitorQuestion = nullptr;
  // The settings store file; empty: the per-user store named after the executable.
  QString settingsFile;
  // Folder of the default terminal file "default.qvl"; empty: the executable's
  // folder, or the per-user data folder when that one cannot be written.
  QString programFolder;
  bool registerFileType = true;
  std::optional<TRunPorts> runPorts;
};

class TFormMain : public QMainWindow, public terminal::TTerminalContext {
  Q_OBJECT

 public:
  explicit TFormMain(TFormMainOptions options = {}, QWidget* parent = nullptr);
  ~TFormMain() override;

  // TTerminalContext
  model::TSettingsRecord& Settings() override { return settings_; }
  const model::TSettingsRecord& Settings() const { return settings_; }
  host::TFPHostControl& Host() override { return ports_->Host(); }
  dgi::TFPAuxControl& Dgi() override { return ports_->Dgi(); }
  TQtLoop& Loop() override { return ports_->Loop(); }
  widgets::TPrompts& Prompts() override { return *prompts_; }
  void SetStatusText(int panel, const QString& text) override;
  void ShowHint(const QString& hint) override;
  void EditFields(QWidget* owner, const std::string& fileName, const std::string& section,
                  const TFileChanged& changed) override;
  TOverwriteChoice ChooseOverwriteOrNew(QWidget* owner) override;
  void UndoChanged() override;
  void CommandSent(const TSentCommand& sent) override;

  QString StatusText(int panel) const;
  // How long a confirmation in panel 0 outlasts the hints of the toolbar and menus.
  static constexpr qint64 kConfirmationMilliseconds = 5000;
  const TPortsController& Ports() const { return *ports_; }
  TPlanController& Plans() const { return *plans_; }
  terminal::TFormChildTerminalWindow* TerminalWindow() const { return terminalWindow_; }
  TFormChildLogWindow* LogWindow() const { return logWindow_; }
  QMdiSubWindow* TerminalSubWindow() const { return terminalSub_; }
  QMdiSubWindow* LogSubWindow() const { return logSub_; }
  QMdiArea* MdiArea() const { return mdiArea_; }
  // The monitor window while one is open (one at a time).
  TFormChildMonitorWindow* MonitorWindow() const { return monitorWindow_; }
  bool TerminalFileOpen() const { return terminalWindow_ != nullptr; }
  // Where New writes the template.
  QString DefaultTerminalFile() const;

  // Opens `File` into a new terminal window and log window.
  void OpenTerminalFile();
  // What follows an OK of the preferences dialog: the host port reopened, the
  // protocol set, the DGI port reopened when open, the log told.
  void ApplyPreferences();

 protected:
  bool event(QEvent* event) override;
  // A plan under way is stopped first (teardown runs); the window closes after it.
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private slots:
  // Cut, Copy and Paste after the focused text control and the clipboard.
  void UpdateEditActions();

 private:
  void CreateActions();
  void CreateMenus();
  void CreateToolBar();
  QAction* ProxyOf(QAction* target, const char* name, const QString& text, const QString& hint);
  void CreateStatusBar();
  // Shows a hint in panel 0, where a confirmation younger than
  // kConfirmationMilliseconds comes back when the hint is empty.
  void ShowHintText(const QString& hint);
  void ActionNewExecute();
  void ActionOpenExecute();
  void ActionSaveAsExecute();
  void ActionCloseExecute();
  // Asks for the printer's port and the link, and opens the monitor window (or
  // brings the open one forward). Refusals are shown as error boxes.
  void ActionMonitorExecute();
  void ActionEditUndoExecute();
  void ActionEditCutExecute();
  void ActionEditCopyExecute();
  void ActionEditPasteExecute();
  void ActionWindowTileHorizontalExecute();
  void ActionWindowTileVerticalExecute();
  void ActionWindowMinimizeAllExecute();
  void ActionEditFixAnswerExecute();
  void ActionTestFixAnswerExecute();
  void ActionEditRCExecute();
  // What the table editors call after each change: the terminal window's Undo takes it.
  TFileChanged EditorChanged();
  void ActionResetPortsExecute();
  void ActionPreferencesExecute();
  void ActionAboutExecute();
  void ToolButtonFiscalClick();
  void PlanRunningChanged(bool running);
  void ShowPortOpened(bool opened, const QString& failure, const QString& unavailable);
  void LoadSettings();
  void ShowFiscalButton(bool portOn);
  void UpdatePortStatus();
  void ReadCommandLine(const QStringList& arguments);
  void FirstShown();
  void CloseTerminalWindows();
  void ReadGeneralSettings();
  // Writes the three [General] values into `File`; a refused write is reported.
  void WriteGeneralSettings();
  // Every action's enabled state after the window's state: a terminal file open, a plan
  // running (Send, Repeat, the editors and whatever reopens or resets the ports are off
  // then), the protocol, the terminal window's Undo.
  void UpdateActions();
  // Arranges the icons of the minimized child windows along the bottom.
  void ArrangeIcons();
  void ScheduleArrangeIcons();
  void FillWindowMenu();
  // A file dropped on the window (the first one of a drop).
  void OpenDroppedFile(const QString& path);
  QString SettingsFilePath() const;
  void Shutdown();
  QWidget* FocusedTextControl() const;
  // Runs `work`; what it throws (a file that cannot be read or written now) is shown
  // in an error box over `owner`. False then.
  bool Reported(QWidget* owner, const std::function<void()>& work);

  TFormMainOptions options_;
  std::unique_ptr<widgets::TPrompts> ownPrompts_;
  std::unique_ptr<TMonitorQuestion> ownMonitorQuestion_;
  TMonitorQuestion* monitorQuestion_ = nullptr;
  TMonitorRequest lastMonitorRequest_;
  widgets::TPrompts* prompts_ = nullptr;
  model::TSettingsRecord settings_;
  std::unique_ptr<TPortsController> ports_;
  TPlanController* plans_ = nullptr;

  // Actions, shared by menus and toolbar.
  QAction* actionNew_ = nullptr;
  QAction* actionOpen_ = nullptr;
  QAction* actionClose_ = nullptr;
  QAction* actionSaveAs_ = nullptr;
  QAction* actionMonitor_ = nullptr;
  QAction* actionExit_ = nullptr;
  QAction* actionEditUndo_ = nullptr;
  QAction* actionEditCut_ = nullptr;
  QAction* actionEditCopy_ = nullptr;
  QAction* actionEditPaste_ = nullptr;
  QAction* actionWindowCascade_ = nullptr;
  QAction* actionWindowTileHorizontal_ = nullptr;
  QAction* actionWindowTileVertical_ = nullptr;
  QAction* actionWindowMinimizeAll_ = nullptr;
  QAction* actionWindowArrange_ = nullptr;
  QAction* actionEditFixAnswer_ = nullptr;
  QAction* actionTestFixAnswer_ = nullptr;
  QAction* actionEditRC_ = nullptr;
  QAction* actionResetPorts_ = nullptr;
  QAction* actionPreferences_ = nullptr;
  QAction* actionAbout_ = nullptr;
  QToolButton* toolButtonFiscal_ = nullptr;
  QMenu* menuWindow_ = nullptr;
  QMenu* popupMenuMain_ = nullptr;

  QMdiArea* mdiArea_ = nullptr;
  std::array<QLabel*, 4> statusPanels_{};
  // The last confirmation of panel 0 and its age: hints pass over it for a while.
  QString confirmation_;
  QElapsedTimer confirmationAge_;
  QLabel* recordingPanel_ = nullptr;
  QPointer<terminal::TFormChildTerminalWindow> terminalWindow_;
  QPointer<TFormChildLogWindow> logWindow_;
  QPointer<QMdiSubWindow> terminalSub_;
  QPointer<QMdiSubWindow> logSub_;
  QPointer<TFormChildMonitorWindow> monitorWindow_;
  QPointer<QMdiSubWindow> monitorSub_;
  QPointer<QWidget> watchedTextControl_;
  bool firstShowDone_ = false;
  // The port errors met before the window was first shown: their boxes open once the
  // window is up and the remembered terminal file is loaded, in front of it.
  QStringList pendingPortErrors_;
  bool holdPortErrors_ = false;
  bool arrangeScheduled_ = false;
  bool shutDown_ = false;
};

}  // namespace quorvel::app
