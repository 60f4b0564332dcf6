// SPDX-License-Identifier: MIT
// The main window's Plan menu: recording a plan while sending by hand, and running
// a plan in the plan window.
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QSaveFile>

#include "app/formmain.h"
#include "app/pictures.h"
#include "app/settings.h"
#include "plan/planrecorder.h"
#include "widgets/prompts.h"

namespace quorvel::app {
namespace {

const QString kPlanFilter = QStringLiteral("Plans (*.plan.yaml *.yaml)");
const QString kPlanSuffix = QStringLiteral(".plan.yaml");

}  // namespace

void TFormMain::CreatePlanActions() {
  ActionPlanStartRecording = new QAction(QStringLiteral("Start recording"), this);
  ActionPlanStartRecording->setStatusTip(QStringLiteral("Record a plan: every command sent becomes a step"));
  ActionPlanStopRecording = new QAction(QStringLiteral("Stop recording..."), this);
  ActionPlanStopRecording->setStatusTip(QStringLiteral("Stop recording and write the plan to a file"));
  ActionPlanRun = new QAction(QStringLiteral("Run plan..."), this);
  ActionPlanRun->setStatusTip(QStringLiteral("Run a plan on the printer and watch it"));
  ActionPlanRecord = new QAction(QStringLiteral("Record plan"), this);
  ActionPlanRecord->setObjectName(QStringLiteral("ActionPlanRecord"));
  ActionPlanRecord->setCheckable(true);
  ActionPlanRecord->setIcon(PictureIcon(TPicture::Record));
  ActionPlanRecord->setToolTip(QStringLiteral("Record a plan"));
  ActionPlanRecord->setStatusTip(QStringLiteral("Record a plan: every command sent becomes a step"));
  connect(ActionPlanStartRecording, &QAction::triggered, this, &TFormMain::ActionPlanStartRecordingExecute);
  connect(ActionPlanStopRecording, &QAction::triggered, this, &TFormMain::ActionPlanStopRecordingExecute);
  connect(ActionPlanRun, &QAction::triggered, this, &TFormMain::ActionPlanRunExecute);
  connect(ActionPlanRecord, &QAction::triggered, this, [this](bool checked) {
    if (checked) {
      ActionPlanStartRecordingExecute();
    } else {
      ActionPlanStopRecordingExecute();
    }
    UpdatePlanActions();  // a cancelled stop leaves the button checked
  });
}

void TFormMain::UpdatePlanActions() {
  if (ActionPlanRecord == nullptr) return;
  const bool open = TerminalFileOpen();
  ActionPlanStartRecording->setEnabled(open && !Recording());
  ActionPlanStopRecording->setEnabled(Recording());
  ActionPlanRecord->setEnabled(open || Recording());
  ActionPlanRecord->setChecked(Recording());
  ActionPlanRun->setEnabled(open);
  ShowRecordingCount();
}

QString TFormMain::RecordingText() const {
  if (!recording_) return {};
  const int count = recording_->StepCount();
  return QStringLiteral("Recording: %1 %2").arg(count).arg(count == 1 ? QStringLiteral("step") : QStringLiteral("steps"));
}

void TFormMain::ShowRecordingCount() {
  if (recordingPanel_ == nullptr) return;
  recordingPanel_->setText(RecordingText());
  recordingPanel_->setVisible(Recording());
}

model::TGeneralSettings TFormMain::General() const {
  return {settings_.Protocol, settings_.InputDateFormat, settings_.OutputDateFormat};
}

void TFormMain::CommandSent(const TSentCommand& sent) {
  if (!recording_ || !terminalWindow_) return;
  recording_->Sent(terminalWindow_->TerminalFile(), sent, QDate::currentDate());
  ShowRecordingCount();
}

void TFormMain::ActionPlanStartRecordingExecute() {
  if (TerminalFileOpen() && !recording_) recording_.emplace();
  UpdatePlanActions();
}

bool TFormMain::ActionPlanStopRecordingExecute() {
  if (!recording_) return true;
  const QString terminalFile = PathText(settings_.File);
  const QString folder = QFileInfo(terminalFile).absolutePath();
  const std::optional<QString> chosen =
      prompts_->SaveFileName(this, QStringLiteral("Save plan"), folder, kPlanFilter, QStringLiteral("plan.yaml"));
  if (!chosen || chosen->isEmpty()) return false;
  QString target = QFileInfo(*chosen).absoluteFilePath();
  if (!target.endsWith(QStringLiteral(".yaml"))) target += kPlanSuffix;
  if (QFileInfo::exists(target) &&
      prompts_->Message(this, widgets::TPromptIcon::Warning, QStringLiteral("Save plan"),
                        QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(target),
                        widgets::TPromptButtons::YesNo) != widgets::TPromptResult::Yes)
    return false;
  if (!WriteRecordedPlan(target)) return false;
  recording_.reset();
  UpdatePlanActions();
  return true;
}

bool TFormMain::WriteRecordedPlan(const QString& path) {
  const QString terminal = QDir(QFileInfo(path).absolutePath()).relativeFilePath(PathText(settings_.File));
  const std::string text = plan::RecordedPlanText(terminal.toStdString(), recording_->Steps());
  // The file is replaced at once or not at all.
  QSaveFile file(path);
  if (file.open(QIODevice::WriteOnly) &&
      file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size()) &&
      file.commit())
    return true;
  widgets::ShowError(*prompts_, this, QStringLiteral("The plan could not be written to %1: %2").arg(path, file.errorString()));
  return false;
}

void TFormMain::ActionPlanRunExecute() {}

}  // namespace quorvel::app
