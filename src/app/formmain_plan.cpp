// SPDX-License-Identifier: MIT
// The main window's Plan menu: recording a plan while sending by hand, and running
// a plan in the plan window.
#include <QCloseEvent>
#include <QMdiSubWindow>
#include <QRect>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QToolButton>
#include <QSaveFile>

#include <algorithm>

#include "app/formmain.h"
#include "app/pictures.h"
#include "app/settings.h"
#include "dgi/fpauxcontrol.h"
#include "host/fiscalcontrol.h"
#include "plan/planlint.h"
#include "plan/planreader.h"
#include "plan/planrecorder.h"
#include "widgets/prompts.h"

namespace quorvel::app {
namespace {

const char kPlanFilter[] = QT_TRANSLATE_NOOP("quorvel::app::TFormMain", "Plans (*.plan.yaml *.yaml)");
const QString kPlanSuffix = QStringLiteral(".plan.yaml");

QString StepCountText(int count) {
  return count == 1 ? TFormMain::tr("1 step") : TFormMain::tr("%1 steps").arg(count);
}

}  // namespace

// Creates the Plan menu's five actions. Only Discard and the checkable Record toggle get object
// names, which is how tests find them. The toggle maps its checked state onto starting and
// stopping a recording.
void TFormMain::CreatePlanActions() {
  ActionPlanStartRecording = new QAction(tr("&Start recording"), this);
  ActionPlanStartRecording->setStatusTip(tr("Record a plan: every command sent becomes a step"));
  ActionPlanStopRecording = new QAction(tr("Sto&p recording..."), this);
  ActionPlanStopRecording->setStatusTip(tr("Stop recording and write the plan to a file"));
  ActionPlanDiscardRecording = new QAction(tr("&Discard recording..."), this);
  ActionPlanDiscardRecording->setObjectName(QStringLiteral("ActionPlanDiscardRecording"));
  ActionPlanDiscardRecording->setStatusTip(tr("Stop recording and throw the recorded steps away"));
  ActionPlanRun = new QAction(tr("&Run plan..."), this);
  ActionPlanRun->setStatusTip(tr("Run a plan on the printer and watch it"));
  ActionPlanRecord = new QAction(tr("Record plan"), this);
  ActionPlanRecord->setObjectName(QStringLiteral("ActionPlanRecord"));
  ActionPlanRecord->setCheckable(true);
  ActionPlanRecord->setIcon(PictureIcon(TPicture::Record));
  ActionPlanRecord->setToolTip(tr("Record a plan"));
  ActionPlanRecord->setStatusTip(tr("Record a plan: every command sent becomes a step"));
  connect(ActionPlanStartRecording, &QAction::triggered, this, &TFormMain::ActionPlanStartRecordingExecute);
  connect(ActionPlanStopRecording, &QAction::triggered, this, &TFormMain::ActionPlanStopRecordingExecute);
  connect(ActionPlanDiscardRecording, &QAction::triggered, this, &TFormMain::ActionPlanDiscardRecordingExecute);
  connect(ActionPlanRun, &QAction::triggered, this, &TFormMain::ActionPlanRunExecute);
  // Checking the toggle starts a recording; unchecking it stops one. Stopping can be cancelled in
  // the save dialog, so the checked state must be resynced afterwards.
  connect(ActionPlanRecord, &QAction::triggered, this, [this](bool checked) {
    if (checked) {
      ActionPlanStartRecordingExecute();
    } else {
      ActionPlanStopRecordingExecute();
    }
    UpdatePlanActions();  // a cancelled stop leaves the button checked
  });
  // Sets the initial enabled and checked states once the actions exist.
  UpdatePlanActions();
}

// Does nothing until CreatePlanActions has run. The Record toggle stays enabled while recording
// even if no terminal file is open, so a recording can always be stopped. Running a plan needs an
// open file and no plan under way.
void TFormMain::UpdatePlanActions() {
  if (ActionPlanRecord == nullptr) return;
  const bool open = TerminalFileOpen();
  ActionPlanStartRecording->setEnabled(open && !Recording());
  ActionPlanStopRecording->setEnabled(Recording());
  ActionPlanDiscardRecording->setEnabled(Recording());
  ActionPlanRecord->setEnabled(open || Recording());
  ActionPlanRecord->setChecked(Recording());
  ActionPlanRun->setEnabled(open && !PlanRunning());
  ShowRecordingCount();
}

// Empty when nothing is recorded; otherwise the singular or plural text, e.g. "Recording: 3
// steps".
QString TFormMain::RecordingText() const {
  if (!recording_) return {};
  const int count = recording_->StepCount();
  return (count == 1 ? tr("Recording: %1 step") : tr("Recording: %1 steps")).arg(count);
}

// The status panel is hidden whenever no recording exists.
void TFormMain::ShowRecordingCount() {
  if (recordingPanel_ == nullptr) return;
  recordingPanel_->setText(RecordingText());
  recordingPanel_->setVisible(Recording());
}

// Bundles the protocol and both date formats. The recording calls this through a lambda, so each
// step is decoded with the settings current at that moment.
model::TGeneralSettings TFormMain::General() const {
  return {settings_.Protocol, settings_.InputDateFormat, settings_.OutputDateFormat};
}

// Each command sent while recording becomes a step, stamped with today's date and tied to the open
// terminal file. Without a recording or a terminal window it is ignored.
void TFormMain::CommandSent(const TSentCommand& sent) {
  if (!recording_ || !terminalWindow_) return;
  recording_->Sent(terminalWindow_->TerminalFile(), sent, QDate::currentDate());
  ShowRecordingCount();
}

void TFormMain::ActionPlanStartRecordingExecute() {
  // The early return still resyncs the actions, so a toggle checked with no file open, or while
  // already recording, springs back.
  if (!TerminalFileOpen() || recording_) return UpdatePlanActions();
  TPlanRecording::TDecoding decoding;
  // Because terminalWindow_ is a QPointer, this lambda yields nullptr once the terminal window is
  // gone.
  decoding.file = [this]() -> const model::TIniMemory* {
    return terminalWindow_ ? &terminalWindow_->TerminalFile() : nullptr;
  };
  decoding.general = [this] { return General(); };
  recording_.emplace(*host_, *dgi_, std::move(decoding));
  UpdatePlanActions();
}

// Returns true when no recording is left: none existed, it was empty, or it was saved. Returns
// false when the user cancels or the write fails, and the recording is kept. SettleRecording
// relies on this to refuse an exit.
bool TFormMain::ActionPlanStopRecordingExecute() {
  if (!recording_) return true;
  // An empty recording is reported and dropped without asking for a file.
  if (recording_->StepCount() == 0) {
    widgets::ShowInformation(*prompts_, this,
                             tr("No command was sent while recording: there is no plan to save.\n"
                                "The recording ends without a file."),
                             tr("Save plan"));
    recording_.reset();
    UpdatePlanActions();
    return true;
  }
  // completeBaseName drops only the last suffix, so "shop.v2.ini" proposes "shop.v2.plan.yaml" in
  // the same folder.
  const QFileInfo terminalFile(PathText(settings_.File));
  // Proposed: the terminal file's name with the plan's extension, in its folder.
  const QString proposed = terminalFile.absoluteDir().filePath(terminalFile.completeBaseName() + kPlanSuffix);
  const std::optional<QString> chosen =
      prompts_->SaveFileName(this, tr("Save plan"), proposed, tr(kPlanFilter), QStringLiteral("plan.yaml"));
  if (!chosen || chosen->isEmpty()) return false;
  QString target = QFileInfo(*chosen).absoluteFilePath();
  // "run" becomes "run.plan.yaml", "run.yaml" is kept as it is, and "run.txt" becomes
  // "run.txt.plan.yaml".
  if (!target.endsWith(QStringLiteral(".yaml"))) target += kPlanSuffix;
  // Any answer but Yes abandons the save and keeps the recording.
  if (QFileInfo::exists(target) &&
      prompts_->Message(this, widgets::TPromptIcon::Warning, tr("Save plan"),
                        tr("%1 already exists.\nDo you want to replace it?").arg(target),
                        widgets::TPromptButtons::YesNo) != widgets::TPromptResult::Yes)
    return false;
  if (!WriteRecordedPlan(target)) return false;
  // The step count is read before reset destroys the recording, because the confirmation still
  // needs it.
  const int steps = recording_->StepCount();
  recording_.reset();
  UpdatePlanActions();
  SetStatusText(0, tr("Plan of %1 saved to %2").arg(StepCountText(steps), target));
  return true;
}

// An empty recording is discarded without asking. The warning title is a literal and is not
// translated.
void TFormMain::ActionPlanDiscardRecordingExecute() {
  if (!recording_) return;
  const int steps = recording_->StepCount();
  if (steps > 0 && prompts_->Message(this, widgets::TPromptIcon::Warning, QStringLiteral(" W A R N I N G "),
                                     tr("Discard the recording of %1?").arg(StepCountText(steps)),
                                     widgets::TPromptButtons::YesNo) != widgets::TPromptResult::Yes)
    return;
  recording_.reset();
  UpdatePlanActions();
  SetStatusText(0, tr("Recording discarded"));
}

// Called from closeEvent. True lets the close go on; false keeps the window open.
bool TFormMain::SettleRecording() {
  if (!recording_) return true;
  if (recording_->StepCount() == 0) {
    recording_.reset();  // nothing to lose
    UpdatePlanActions();
    return true;
  }
  const widgets::TPromptResult answer =
      prompts_->Message(this, widgets::TPromptIcon::Warning, tr("Exit"),
                        tr("The plan being recorded (%1) is not saved yet.\n"
                           "Save it before exiting?")
                            .arg(StepCountText(recording_->StepCount())),
                        widgets::TPromptButtons::SaveDiscardCancel);
  switch (answer) {
    // Save goes through the stop path, so a cancelled save dialog returns false and the exit is
    // refused.
    case widgets::TPromptResult::Save: return ActionPlanStopRecordingExecute();
    case widgets::TPromptResult::Discard:
      recording_.reset();
      UpdatePlanActions();
      return true;
    // Cancel, and any other answer, keeps both the window and the recording.
    default: return false;
  }
}

bool TFormMain::WriteRecordedPlan(const QString& path) {
  // The terminal file is stored relative to the plan's folder: a plan in /a/plans naming /a/t.ini
  // writes "../t.ini".
  const QString terminal = QDir(QFileInfo(path).absolutePath()).relativeFilePath(PathText(settings_.File));
  const std::string text = plan::RecordedPlanText(terminal.toStdString(), recording_->Steps());
  // The file is replaced at once or not at all.
  QSaveFile file(path);
  // All three steps must succeed, and a short write counts as failure. An uncommitted QSaveFile
  // leaves the old file untouched.
  if (file.open(QIODevice::WriteOnly) &&
      file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size()) &&
      file.commit())
    return true;
  widgets::ShowError(*prompts_, this, tr("The plan could not be written to %1: %2").arg(path, file.errorString()));
  return false;
}

void TFormMain::ActionPlanRunExecute() {
  if (!TerminalFileOpen()) return;
  // The open dialog starts in the terminal file's folder.
  const QString folder = QFileInfo(PathText(settings_.File)).absolutePath();
  const std::optional<QString> chosen = prompts_->OpenFileName(this, tr("Run plan"), folder, tr(kPlanFilter));
  if (!chosen || chosen->isEmpty()) return;
  RunPlanFile(QFileInfo(*chosen).absoluteFilePath());
}

// Refuses to run while a plan runs or either port is busy. Reading problems take precedence;
// linting runs only on a plan read without problems.
bool TFormMain::RunPlanFile(const QString& path) {
  if (PlanRunning()) {
    widgets::ShowError(*prompts_, this, tr("A plan is running: stop it first."));
    return false;
  }
  if (host_->State() == host::EFP_S_Busy || dgi_->State() == dgi::FEFP_S_Busy) {
    widgets::ShowError(*prompts_, this, tr("A command is under way: wait for its answer first."));
    return false;
  }
  // encodeName converts the path to the filesystem's local encoding.
  plan::TReadResult read = plan::ReadPlanFile(QFile::encodeName(path).toStdString());
  std::vector<plan::TProblem> problems = read.problems;
  if (problems.empty()) problems = plan::LintPlanFile(read.plan);
  if (!problems.empty()) {
    QString text = (problems.size() == 1 ? tr("The plan has %1 problem; nothing was sent.\n")
                                         : tr("The plan has %1 problems; nothing was sent.\n"))
                     .arg(problems.size());
    // With 25 problems, 20 lines are listed, followed by "... and 5 more".
    constexpr std::size_t kShownProblems = 20;
    for (std::size_t i = 0; i < problems.size() && i < kShownProblems; ++i)
      text += u'\n' + QString::fromStdString(plan::ProblemLine(problems[i]));
    if (problems.size() > kShownProblems)
      text += tr("\n... and %1 more").arg(problems.size() - kShownProblems);
    widgets::ShowError(*prompts_, this, text);
    return false;
  }
  std::unique_ptr<model::TIniMemory> terminal;
  try {
    // Loads the terminal file the plan names. A failure throws, and the error's text is shown.
    terminal = std::make_unique<model::TIniMemory>(read.plan.terminalPath);
  } catch (const std::exception& error) {
    widgets::ShowError(*prompts_, this, QString::fromLocal8Bit(error.what()));
    return false;
  }
  // The plan window takes the plan and the terminal file, and shares the loop and both controls.
  auto* window = new TFormChildPlanWindow(std::move(read.plan), std::move(terminal), {loop_, *host_, *dgi_}, *prompts_);
  ShowPlanWindow(window);
  // Connecting and marking the plan as running before Start means a run that finishes inside Start
  // still clears the running state.
  connect(window, &TFormChildPlanWindow::RunFinished, this, &TFormMain::PlanFinished);
  SetPlanRunning(true);
  window->Start();
  return true;
}

void TFormMain::ShowPlanWindow(TFormChildPlanWindow* window) {
  if (planSub_) {
    // The window of the last run gives its place to the new one: the sub-window, and
    // with it its size, place and maximised state, stays, and so do the others'.
    QWidget* last = planSub_->widget();
    // The old window is detached before it is deleted, and the new one goes into the same
    // sub-window.
    planSub_->setWidget(nullptr);
    delete last;
    planSub_->setWidget(window);
    planSub_->setWindowTitle(window->windowTitle());
  } else {
    const QMdiSubWindow* active = mdiArea_->activeSubWindow();
    // A new sub-window opens maximised when the active one is, matching the others.
    const bool maximized = active != nullptr && active->isMaximized();
    planSub_ = mdiArea_->addSubWindow(window);
    planSub_->setAttribute(Qt::WA_DeleteOnClose, true);
    if (maximized) {
      planSub_->showMaximized();
    } else {
      // Sized to 90% of the viewport at the top left, e.g. 1000x600 gives 900x540.
      planSub_->setGeometry(QRect(QPoint(0, 0), mdiArea_->viewport()->size() * 0.9));
      planSub_->show();
    }
  }
  planWindow_ = window;
  if (!planSub_->isMaximized()) {
    // Stop and the summary stay in view: the window lies inside the area.
    const QRect area(QPoint(0, 0), mdiArea_->viewport()->size());
    QRect place = planSub_->geometry();
    // The window is shrunk to fit, then moved inside the area. For an 800x600 area, a 300x200
    // window at x=700 moves to x=500.
    place.setSize(place.size().boundedTo(area.size()));
    place.moveTo(std::clamp(place.x(), 0, area.width() - place.width()),
                 std::clamp(place.y(), 0, area.height() - place.height()));
    planSub_->setGeometry(place);
  }
  window->show();
  mdiArea_->setActiveSubWindow(planSub_);
}

// A running plan locks manual sending and disables the port reset, the preferences and the fiscal
// button. Panel 1 shows the state.
void TFormMain::SetPlanRunning(bool running) {
  planRunning_ = running;
  if (terminalWindow_) terminalWindow_->SetSendingLocked(running);
  ActionResetPorts->setEnabled(!running);
  ActionPreferences->setEnabled(!running);
  ToolButtonFiscal->setEnabled(!running);
  SetStatusText(1, running ? tr("Running plan ...") : tr("Ready"));
  UpdateFileActions();
}

void TFormMain::PlanFinished() {
  SetPlanRunning(false);
  if (!afterPlan_) return;
  // The pending action is cleared before it is queued, so it can defer itself again. Queuing runs
  // it after the finish signal has returned.
  std::function<void()> action = std::move(afterPlan_);
  afterPlan_ = nullptr;
  QMetaObject::invokeMethod(this, std::move(action), Qt::QueuedConnection);
}

// Returns false when no plan runs, so the caller goes ahead at once. Otherwise it asks the plan to
// stop and keeps one pending action; a later call replaces the earlier one.
bool TFormMain::DeferWhilePlanRuns(std::function<void()> action) {
  if (!PlanRunning()) return false;
  afterPlan_ = std::move(action);
  planWindow_->Stop();
  SetStatusText(1, tr("Stopping the plan ..."));
  return true;
}

void TFormMain::closeEvent(QCloseEvent* event) {
  // While a plan runs, the close is ignored and re-issued once the plan stops. Only then is the
  // unsaved recording settled, so the plan's teardown always comes first.
  if (DeferWhilePlanRuns([this] { close(); })) {
    event->ignore();
    return;
  }
  if (!SettleRecording()) {
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

}  // namespace quorvel::app
