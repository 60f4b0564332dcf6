// SPDX-License-Identifier: MIT
#pragma once
// The main window's plans: recording a plan while the user sends by hand, and running
// a plan file in the plan window over the window's ports. It owns the Plan menu's
// actions, the recording and the plan window, and tells the main window by signals
// when a run starts or ends and what the recording holds.
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

#include "app/planrecording.h"
#include "app/planwindow.h"
#include "app/portscontroller.h"
#include "terminal/terminalcontext.h"

class QAction;
class QMdiArea;
class QMdiSubWindow;
class QMenu;

namespace quorvel::terminal {
class TFormChildTerminalWindow;
}

namespace quorvel::app {

class TPlanController : public QObject {
  Q_OBJECT

 public:
  // The terminal window of the open file, nullptr while none is open.
  using TTerminalWindowOf = std::function<terminal::TFormChildTerminalWindow*()>;
  // `context` gives the settings, the prompts and the status panels; plans run over
  // `ports`; plan windows open in `area`. All three outlive the controller.
  TPlanController(terminal::TTerminalContext& context, TPortsController& ports, QMdiArea& area,
                  TTerminalWindowOf terminalWindow, QObject* parent = nullptr);
  ~TPlanController() override;  // a plan under way is stopped with its window

  // The Plan menu's items, and the toolbar's recording button (checked while recording).
  void FillMenu(QMenu& menu) const;
  QAction* RecordButton() const { return actionRecord_; }
  // The actions' enabled state after whether a terminal file is open.
  void UpdateActions();

  bool Recording() const { return recording_.has_value(); }
  const TPlanRecording* PlanRecording() const { return recording_ ? &*recording_ : nullptr; }
  // "Recording: N steps" while recording, else empty.
  QString RecordingText() const;
  // A command the terminal window sent: a step of the recording, if one is made.
  void CommandSent(const terminal::TTerminalContext::TSentCommand& sent);
  // Asks for the plan's file name and writes it; false (still recording) when the
  // user cancels or the file cannot be written. A recording without steps is not
  // written: a box says so and the recording ends.
  bool StopRecording();
  // Before the program ends: a recording with steps is saved, discarded, or kept
  // (Cancel, and false: the program goes on), as unsaved work is.
  bool SettleRecording();

  // The plan window (one at a time), and whether its plan is running on the ports.
  TFormChildPlanWindow* PlanWindow() const { return planWindow_; }
  QMdiSubWindow* PlanSubWindow() const { return planSub_; }
  bool Running() const { return running_; }
  // Opens, checks and runs a plan file in the plan window; false when it has problems
  // (listed in an error box, nothing sent) or cannot run now.
  bool RunPlanFile(const QString& path);
  // When a plan runs: stops it and does `action` once it is over (teardown done);
  // true then. False when no plan runs: the caller goes on itself.
  bool StopThen(std::function<void()> action);
  // Closes the plan window; a run under way ends first (teardown, while the ports are there).
  void CloseWindow();

 signals:
  // A run started or ended: while it runs, Send, Repeat, the editors and whatever
  // reopens or resets the ports are off.
  void RunningChanged(bool running);
  // The recording's text changed (empty: no recording).
  void RecordingChanged(const QString& text);

 private:
  void StartRecording();
  void DiscardRecording();
  void ChooseAndRunPlan();
  void EndRecording();
  // Writes the recorded plan to `path`; false after an error box.
  bool WriteRecordedPlan(const QString& path);
  // Shows the plan window of a new run where the last one stood (else maximised when
  // the active window is), inside the area.
  void ShowPlanWindow(TFormChildPlanWindow* window);
  void SetRunning(bool running);
  void RunFinished();
  QWidget* Owner() const;

  terminal::TTerminalContext& context_;
  TPortsController& ports_;
  QMdiArea& area_;
  TTerminalWindowOf terminalWindow_;
  QAction* actionStartRecording_ = nullptr;
  QAction* actionStopRecording_ = nullptr;
  QAction* actionDiscardRecording_ = nullptr;
  QAction* actionRun_ = nullptr;
  QAction* actionRecord_ = nullptr;
  std::optional<TPlanRecording> recording_;
  bool running_ = false;
  QPointer<TFormChildPlanWindow> planWindow_;
  QPointer<QMdiSubWindow> planSub_;
  std::function<void()> afterRun_;
};

}  // namespace quorvel::app
