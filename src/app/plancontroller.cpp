// SPDX-License-Identifier: MIT
#include "app/plancontroller.h"

#include <QAction>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QRect>

#include <algorithm>

#include "app/pictures.h"
#include "app/settings.h"
#include "plan/planlint.h"
#include "plan/planreader.h"
#include "plan/planrecorder.h"
#include "platform/outputfile.h"
#include "terminal/terminal.h"
#include "widgets/prompts.h"

namespace quorvel::app {
namespace {

// Marked for translation but kept untranslated here; each use passes it through tr() in the
// controller's context.
const char kPlanFilter[] = QT_TRANSLATE_NOOP("quorvel::app::TPlanController", "Plans (*.plan.yaml *.yaml)");
// Suffix of a recorded plan. StopRecording proposes and enforces it, with plain ".yaml" also
// offered.
const QString kPlanSuffix = QStringLiteral(".plan.yaml");

// Chooses the singular text for exactly one step, so 0 and any count above 1 read "%1 steps".
QString StepCountText(int count) {
  return count == 1 ? TPlanController::tr("1 step") : TPlanController::tr("%1 steps").arg(count);
}

}  // namespace

TPlanController::TPlanController(terminal::TTerminalContext& context, TPortsController& ports, QMdiArea& area,
                                 TTerminalWindowOf terminalWindow, QObject* parent)
    : QObject(parent), context_(context), ports_(ports), area_(area), terminalWindow_(std::move(terminalWindow)) {
  // Every action is parented to the controller, so Qt deletes the actions with it. The object name
  // gives each one a stable identity.
  const auto action = [this](const char* name, const QString& text, const QString& hint) {
    auto* created = new QAction(text, this);
    created->setObjectName(QString::fromLatin1(name));
    created->setStatusTip(hint);
    return created;
  };
  const QString recordHint = tr("Record a plan: every command sent becomes a step");
  actionStartRecording_ = action("ActionPlanStartRecording", tr("&Start recording"), recordHint);
  actionStopRecording_ = action("ActionPlanStopRecording", tr("Sto&p recording..."),
                                tr("Stop recording and write the plan to a file"));
  actionDiscardRecording_ = action("ActionPlanDiscardRecording", tr("&Discard recording..."),
                                   tr("Stop recording and throw the recorded steps away"));
  actionRun_ = action("ActionPlanRun", tr("&Run plan..."), tr("Run a plan on the printer and watch it"));
  actionRecord_ = action("ActionPlanRecord", tr("Record plan"), recordHint);
  actionRecord_->setCheckable(true);
  actionRecord_->setIcon(PictureIcon(TPicture::Record));
  actionRecord_->setToolTip(tr("Record a plan"));
  connect(actionStartRecording_, &QAction::triggered, this, &TPlanController::StartRecording);
  connect(actionStopRecording_, &QAction::triggered, this, &TPlanController::StopRecording);
  connect(actionDiscardRecording_, &QAction::triggered, this, &TPlanController::DiscardRecording);
  connect(actionRun_, &QAction::triggered, this, &TPlanController::ChooseAndRunPlan);
  // The toolbar button starts a recording when it becomes checked and stops one when it becomes
  // unchecked.
  connect(actionRecord_, &QAction::triggered, this, [this](bool checked) {
    if (checked) {
      StartRecording();
    } else {
      StopRecording();
    }
    // Qt has already flipped the check state. UpdateActions resets it from Recording(), so a
    // cancelled save dialog leaves the button checked and a refused start leaves it unchecked.
    UpdateActions();  // a cancelled stop leaves the button checked
  });
  UpdateActions();
}

TPlanController::~TPlanController() { CloseWindow(); }

void TPlanController::FillMenu(QMenu& menu) const {
  menu.addAction(actionStartRecording_);
  menu.addAction(actionStopRecording_);
  menu.addAction(actionDiscardRecording_);
  menu.addSeparator();
  menu.addAction(actionRun_);
}

QWidget* TPlanController::Owner() const { return area_.window(); }

// Called whenever the open file, the recording or the run changes. It asks terminalWindow_ afresh
// each time rather than caching the window.
void TPlanController::UpdateActions() {
  const bool open = terminalWindow_() != nullptr;
  actionStartRecording_->setEnabled(open && !Recording());
  actionStopRecording_->setEnabled(Recording());
  actionDiscardRecording_->setEnabled(Recording());
  // The record button stays usable while recording even with no file open, so the recording can
  // still be stopped.
  actionRecord_->setEnabled(open || Recording());
  actionRecord_->setChecked(Recording());
  actionRun_->setEnabled(open && !Running());
  emit RecordingChanged(RecordingText());
}

// ---- Recording ----

QString TPlanController::RecordingText() const {
  if (!recording_) return {};
  const int count = recording_->StepCount();
  return (count == 1 ? tr("Recording: %1 step") : tr("Recording: %1 steps")).arg(count);
}

// Commands sent while not recording, or with no terminal window to decode them against, are
// ignored.
void TPlanController::CommandSent(const terminal::TTerminalContext::TSentCommand& sent) {
  terminal::TFormChildTerminalWindow* terminal = terminalWindow_();
  if (!recording_ || terminal == nullptr) return;
  recording_->Sent(terminal->TerminalFile(), sent, QDate::currentDate());
  emit RecordingChanged(RecordingText());
}

void TPlanController::StartRecording() {
  // Returns through UpdateActions so the toggle button falls back to unchecked when a start is
  // refused.
  if (terminalWindow_() == nullptr || recording_) return UpdateActions();
  TPlanRecording::TDecoding decoding;
  // Both callbacks are evaluated when an answer arrives, not now. That way they see the window and
  // the settings current at that moment, and a closed window yields nullptr.
  decoding.file = [this]() -> const model::TIniMemory* {
    terminal::TFormChildTerminalWindow* terminal = terminalWindow_();
    return terminal != nullptr ? &terminal->TerminalFile() : nullptr;
  };
  decoding.general = [this]() -> model::TGeneralSettings {
    const model::TSettingsRecord& settings = context_.Settings();
    return {settings.Protocol, settings.InputDateFormat, settings.OutputDateFormat};
  };
  // Building the recording subscribes it to the host and DGI controls; reset() in EndRecording
  // ends those subscriptions.
  recording_.emplace(ports_.Host(), ports_.Dgi(), std::move(decoding));
  UpdateActions();
}

void TPlanController::EndRecording() {
  recording_.reset();
  UpdateActions();
}

bool TPlanController::StopRecording() {
  if (!recording_) return true;
  widgets::TPrompts& prompts = context_.Prompts();
  // An empty recording ends without a save dialog and counts as success, so SettleRecording and
  // the toggle button go on.
  if (recording_->StepCount() == 0) {
    widgets::ShowInformation(prompts, Owner(),
                             tr("No command was sent while recording: there is no plan to save.\n"
                                "The recording ends without a file."),
                             tr("Save plan"));
    EndRecording();
    return true;
  }
  // Example: terminal file /x/shop.ini gives completeBaseName "shop", which proposes
  // /x/shop.plan.yaml.
  const QFileInfo terminalFile(PathText(context_.Settings().File));
  // Proposed: the terminal file's name with the plan's extension, in its folder.
  const QString proposed = terminalFile.absoluteDir().filePath(terminalFile.completeBaseName() + kPlanSuffix);
  const std::optional<QString> chosen = widgets::AskFileToSave(
      prompts, Owner(), {tr("Save plan"), proposed, tr(kPlanFilter), kPlanSuffix, QStringLiteral(".yaml")});
  // On a cancel or a failed write the recording is kept, and the caller gets false.
  if (!chosen) return false;
  const QString target = *chosen;
  if (!WriteRecordedPlan(target)) return false;
  // The count is read before EndRecording destroys the recording.
  const int steps = recording_->StepCount();
  EndRecording();
  context_.SetStatusText(0, tr("Plan of %1 saved to %2").arg(StepCountText(steps), target));
  return true;
}

void TPlanController::DiscardRecording() {
  if (!recording_) return;
  const int steps = recording_->StepCount();
  // A recording with no steps is discarded without asking.
  if (steps > 0 &&
      context_.Prompts().Message(Owner(), widgets::TPromptIcon::Warning, tr(" W A R N I N G "),
                                 tr("Discard the recording of %1?").arg(StepCountText(steps)),
                                 widgets::TPromptButtons::YesNo) != widgets::TPromptResult::Yes)
    return;
  EndRecording();
  context_.SetStatusText(0, tr("Recording discarded"));
}

// Returns true only when the program may exit: the recording was empty, discarded, or saved. Save
// goes through StopRecording, so a cancelled save dialog also returns false.
bool TPlanController::SettleRecording() {
  if (!recording_) return true;
  if (recording_->StepCount() == 0) {
    EndRecording();  // nothing to lose
    return true;
  }
  const widgets::TPromptResult answer =
      context_.Prompts().Message(Owner(), widgets::TPromptIcon::Warning, tr("Exit"),
                                 tr("The plan being recorded (%1) is not saved yet.\n"
                                    "Save it before exiting?")
                                     .arg(StepCountText(recording_->StepCount())),
                                 widgets::TPromptButtons::SaveDiscardCancel);
  switch (answer) {
    case widgets::TPromptResult::Save: return StopRecording();
    case widgets::TPromptResult::Discard: EndRecording(); return true;
    default: return false;
  }
}

bool TPlanController::WriteRecordedPlan(const QString& path) {
  const QString terminal = QDir(QFileInfo(path).absolutePath()).relativeFilePath(PathText(context_.Settings().File));
  const std::string text = plan::RecordedPlanText(terminal.toStdString(), recording_->Steps());
  // The file is replaced at once or not at all.
  const int error = platform::ReplaceFile(QFile::encodeName(path).toStdString(), text);
  // ReplaceFile returns 0 on success; any other value is turned into text for the error box.
  if (error == 0) return true;
  widgets::ShowError(context_.Prompts(), Owner(),
                     tr("The plan could not be written to %1: %2")
                         .arg(path, QString::fromLocal8Bit(platform::OutputFailureText(error))));
  return false;
}

// ---- Running ----

void TPlanController::ChooseAndRunPlan() {
  if (terminalWindow_() == nullptr) return;
  const QString folder = QFileInfo(PathText(context_.Settings().File)).absolutePath();
  const std::optional<QString> chosen =
      context_.Prompts().OpenFileName(Owner(), tr("Run plan"), folder, tr(kPlanFilter));
  // An empty name is treated like a cancelled dialog.
  if (!chosen || chosen->isEmpty()) return;
  RunPlanFile(QFileInfo(*chosen).absoluteFilePath());
}

bool TPlanController::RunPlanFile(const QString& path) {
  widgets::TPrompts& prompts = context_.Prompts();
  // A plan is refused while another runs or while a hand-sent command awaits its answer, because
  // both would share the ports.
  if (Running()) {
    widgets::ShowError(prompts, Owner(), tr("A plan is running: stop it first."));
    return false;
  }
  if (ports_.CommandUnderWay()) {
    widgets::ShowError(prompts, Owner(), tr("A command is under way: wait for its answer first."));
    return false;
  }
  plan::TReadResult read = plan::ReadPlanFile(PathBytes(path));
  std::vector<plan::TProblem> problems = read.problems;
  // The checks run in turn, and each runs only when the one before found nothing. Lint runs only
  // on a plan that was read without problems.
  if (problems.empty()) problems = plan::LintPlanFile(read.plan);
  // The window has no limit of its own for a step repeated forever.
  if (problems.empty()) problems = plan::EndlessStepProblems(read.plan, false);
  if (!problems.empty()) {
    QString text = (problems.size() == 1 ? tr("The plan has %1 problem; nothing was sent.\n")
                                         : tr("The plan has %1 problems; nothing was sent.\n"))
                     .arg(problems.size());
    // Example: 23 problems list the first 20 lines, followed by "... and 3 more".
    constexpr std::size_t kShownProblems = 20;
    for (std::size_t i = 0; i < problems.size() && i < kShownProblems; ++i)
      text += u'\n' + QString::fromStdString(plan::ProblemLine(problems[i]));
    if (problems.size() > kShownProblems)
      text += tr("\n... and %1 more").arg(problems.size() - kShownProblems);
    widgets::ShowError(prompts, Owner(), text);
    return false;
  }
  std::unique_ptr<model::TIniMemory> terminal;
  try {
    // Loading the terminal file may throw; its message is shown and nothing starts.
    terminal = std::make_unique<model::TIniMemory>(read.plan.terminalPath);
  } catch (const std::exception& error) {
    widgets::ShowError(prompts, Owner(), QString::fromLocal8Bit(error.what()));
    return false;
  }
  // The window takes ownership of the plan and the terminal file, and runs over the same loop,
  // host and DGI controls as the main window.
  auto* window = new TFormChildPlanWindow(std::move(read.plan), std::move(terminal),
                                          {ports_.Loop(), ports_.Host(), ports_.Dgi()}, prompts);
  ShowPlanWindow(window);
  // The connection and SetRunning(true) come before Start. A RunFinished emitted during Start is
  // therefore heard and leaves running_ false.
  connect(window, &TFormChildPlanWindow::RunFinished, this, &TPlanController::RunFinished);
  SetRunning(true);
  window->Start();
  return true;
}

void TPlanController::ShowPlanWindow(TFormChildPlanWindow* window) {
  if (planSub_) {
    // The window of the last run gives its place to the new one: the sub-window, and
    // with it its size, place and maximised state, stays, and so do the others'.
    QWidget* last = planSub_->widget();
    // The old widget is detached before it is deleted, so the sub-window survives the swap.
    planSub_->setWidget(nullptr);
    delete last;
    planSub_->setWidget(window);
    planSub_->setWindowTitle(window->windowTitle());
  } else {
    const QMdiSubWindow* active = area_.activeSubWindow();
    const bool maximized = active != nullptr && active->isMaximized();
    planSub_ = area_.addSubWindow(window);
    // Closing the sub-window deletes it, and planSub_ becomes null. The next run then creates a
    // fresh sub-window.
    planSub_->setAttribute(Qt::WA_DeleteOnClose, true);
    if (maximized) {
      planSub_->showMaximized();
    } else {
      // A first window takes 90 percent of the viewport, from its top-left corner.
      planSub_->setGeometry(QRect(QPoint(0, 0), area_.viewport()->size() * 0.9));
      planSub_->show();
    }
  }
  planWindow_ = window;
  // The size is first capped to the viewport, so the clamp's upper bound is never negative.
  // Example: in an 800x600 area, a 500x400 window at (450, 300) moves to (300, 200).
  if (!planSub_->isMaximized()) {
    // Stop and the summary stay in view: the window lies inside the area.
    const QRect area(QPoint(0, 0), area_.viewport()->size());
    QRect place = planSub_->geometry();
    place.setSize(place.size().boundedTo(area.size()));
    place.moveTo(std::clamp(place.x(), 0, area.width() - place.width()),
                 std::clamp(place.y(), 0, area.height() - place.height()));
    planSub_->setGeometry(place);
  }
  window->show();
  area_.setActiveSubWindow(planSub_);
}

void TPlanController::SetRunning(bool running) {
  running_ = running;
  UpdateActions();
  emit RunningChanged(running);
}

// The stored action is moved out and cleared before it is queued, so it runs once. Because the
// connection is queued, it runs after the current RunFinished handling returns.
void TPlanController::RunFinished() {
  SetRunning(false);
  if (!afterRun_) return;
  std::function<void()> action = std::move(afterRun_);
  afterRun_ = nullptr;
  QMetaObject::invokeMethod(this, std::move(action), Qt::QueuedConnection);
}

// The action waits in afterRun_ until the window reports RunFinished.
bool TPlanController::StopThen(std::function<void()> action) {
  if (!Running()) return false;
  afterRun_ = std::move(action);
  planWindow_->Stop();
  context_.SetStatusText(1, tr("Stopping the plan ..."));
  return true;
}

// The sub-window is deleted first. planWindow_ is a QPointer, so if the window went with its
// sub-window, the second delete sees null.
void TPlanController::CloseWindow() {
  delete planSub_.data();
  delete planWindow_.data();
}

}  // namespace quorvel::app
