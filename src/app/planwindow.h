// SPDX-License-Identifier: MIT
#pragma once
// The plan window: a plan run on the main window's own ports, watched as it goes.
// The steps in a list with their state, a progress bar with the step under way and
// the time gone, Stop; for the selected step what the plan expected against what came
// back, the decoded answer and the frames; and the run's pictures (the same SVG the
// HTML report inlines), redrawn as steps finish. The engine moves on the Qt loop as
// the controls' events arrive: nothing in this window waits.
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/inimemory.h"
#include "plan/planengine.h"
#include "plan/planreader.h"
#include "plan/planresult.h"

class QLabel;
class QModelIndex;
class QPlainTextEdit;
class QScrollArea;
class QProgressBar;
class QPushButton;
class QSvgWidget;
class QTableView;
class QTextBrowser;
class QTimer;

namespace quorvel::widgets {
class TPrompts;
}

namespace quorvel::app {

class TFormCompare;
class TStepListModel;

class TFormChildPlanWindow : public QWidget {
  Q_OBJECT

 public:
  enum class TStepState { Waiting, Running, Passed, Failed, Skipped, Flaky, Interrupted };
  // "waiting", "running", "passed", ...
  static QString StateName(TStepState state);
  static QString OutcomeName(plan::TStepOutcome outcome);  // as the State column says it

  // `plan` must have passed its checks against `terminal` (its terminal file, read).
  TFormChildPlanWindow(plan::TPlan plan, std::unique_ptr<model::TIniMemory> terminal,
                       const plan::TBorrowedControls& controls, widgets::TPrompts& prompts, QWidget* parent = nullptr);
  ~TFormChildPlanWindow() override;

  // Starts the run; RunFinished follows when it is over (teardown included).
  void Start();
  // Cancels the exchange under way and skips the steps left; teardown still runs. A
  // second Stop ends teardown too.
  void Stop();
  bool Running() const { return running_; }
  // The steps finished so far (the whole suite once the run is over).
  const plan::TSuiteResult& Suite() const { return running_ ? engine_->Progress() : suite_; }

  int StepRows() const;
  TStepState StepState(int row) const;
  QString StepName(int row) const;
  void SelectStep(int row);

  // "Save report...": asks for a file name; ".xml" writes JUnit, ".json" the JSON run
  // report, anything else HTML. False when cancelled or refused (after an error box).
  bool SaveReport();
  // "Compare with report...": asks for a saved JSON run report and shows what changed
  // from it to the run on screen in a window of its own (ComparisonWindow). False when
  // cancelled, or after an error box for a file that is not a run report.
  bool CompareWithReport();
  // The last comparison's window while it is open.
  TFormCompare* ComparisonWindow() const;

  QTableView* StepList() const { return stepList_; }
  QProgressBar* Progress() const { return progress_; }
  QLabel* ProgressLabel() const { return progressLabel_; }
  QPushButton* ButtonStop() const { return buttonStop_; }
  QPushButton* ButtonSaveReport() const { return buttonSaveReport_; }
  QPushButton* ButtonCompare() const { return buttonCompare_; }
  QPlainTextEdit* ExpectedView() const { return expected_; }
  QPlainTextEdit* GotView() const { return got_; }
  QTextBrowser* AnswerView() const { return answer_; }
  QPlainTextEdit* FramesView() const { return frames_; }
  // The three pictures: timeline, answer times, status timeline.
  std::vector<QSvgWidget*> Pictures() const { return pictures_; }
  // How many times the pictures were drawn (they are drawn at most twice a second).
  int PictureUpdates() const { return pictureUpdates_; }

 signals:
  void RunFinished();

 protected:
  // The pictures are drawn again for the width of their pane when it changes.
  bool eventFilter(QObject* watched, QEvent* event) override;
  // A run under way is stopped first (teardown runs); the window closes after it.
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateWidgets();
  void StepDone(const plan::TStepResult& step, int number, int total);
  void Finished();
  void ShowProgress();
  void ShowStep(const QModelIndex& index);
  void DrawPictures();
  void SchedulePictures();
  // The plan's text of the step that starts at line `line` of `file`.
  std::string StepText(const std::string& file, int line);

  plan::TPlan plan_;
  std::unique_ptr<model::TIniMemory> terminal_;
  widgets::TPrompts& prompts_;
  std::unique_ptr<plan::TPlanEngine> engine_;
  plan::TSuiteResult suite_;  // before the run: its heading; after it: the whole suite
  std::string portName_;  // the host port's device, for the reports
  int total_ = 0;
  bool running_ = false;
  bool closeAfterRun_ = false;
  int pictureUpdates_ = 0;
  QElapsedTimer elapsed_;
  std::map<std::string, std::vector<std::string>> planLines_;  // by file
  std::map<std::string, std::vector<int>> stepStarts_;         // by file, sorted

  TStepListModel* model_ = nullptr;
  QTableView* stepList_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* progressLabel_ = nullptr;
  QPushButton* buttonStop_ = nullptr;
  QPushButton* buttonSaveReport_ = nullptr;
  QPushButton* buttonCompare_ = nullptr;
  QPointer<TFormCompare> comparison_;
  QPlainTextEdit* expected_ = nullptr;
  QPlainTextEdit* got_ = nullptr;
  QTextBrowser* answer_ = nullptr;
  QPlainTextEdit* frames_ = nullptr;
  std::vector<QSvgWidget*> pictures_;
  QScrollArea* picturesScroll_ = nullptr;
  int picturesWidth_ = 0;  // the width they were drawn for
  int PicturesWidth() const;
  QTimer* clockTimer_ = nullptr;
  QTimer* picturesTimer_ = nullptr;
};

}  // namespace quorvel::app
