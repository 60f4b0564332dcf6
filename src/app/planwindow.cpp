// SPDX-License-Identifier: MIT
#include "app/planwindow.h"

#include <QAbstractTableModel>
#include <QCloseEvent>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QSplitter>
#include <QStyle>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "app/comparewindow.h"
#include "app/reportwords.h"
#include "host/fiscalcontrol.h"
#include "model/commandform.h"
#include "report/compare.h"
#include "report/pictures.h"
#include "report/reports.h"
#include "report/reporttext.h"
#include "widgets/fixedfont.h"
#include "widgets/prompts.h"
#include "widgets/qttext.h"

namespace quorvel::app {

using TStepState = TFormChildPlanWindow::TStepState;

namespace {

// Delay of the single-shot pictures timer: every step that finishes while it is pending shares the
// one DrawPictures call it triggers.
constexpr int kPictureIntervalMs = 500;
// Period of the clock timer that reruns ShowProgress during a run; ElapsedText shows tenths, so at
// 200 ms the last digit moves in steps of about two.
constexpr int kClockIntervalMs = 200;
// The background of what failed in an answer.
const QString kFailedMark = QStringLiteral("#FFCDD2");

// Byte strings from the plan and the run go through report::ReadableText before becoming a
// QString; HtmlEscaped builds on this for the answer pane.
QString Text(const std::string& bytes) { return QString::fromStdString(report::ReadableText(bytes)); }

// A finished state takes the colour the reports give its matching outcome, so the list and the
// reports agree. Waiting and Running have no outcome and get their own colours. Black is returned
// only for a value outside the enum.
QColor StateColor(TStepState state) {
  switch (state) {
    case TStepState::Waiting: return QColor(0x9E, 0x9E, 0x9E);
    case TStepState::Running: return QColor(0x15, 0x65, 0xC0);
    case TStepState::Passed: return QColor(report::OutcomeColor(plan::TStepOutcome::Passed));
    case TStepState::Failed: return QColor(report::OutcomeColor(plan::TStepOutcome::Failed));
    case TStepState::Skipped: return QColor(report::OutcomeColor(plan::TStepOutcome::Skipped));
    case TStepState::Flaky: return QColor(report::OutcomeColor(plan::TStepOutcome::Flaky));
    case TStepState::Interrupted: return QColor(report::OutcomeColor(plan::TStepOutcome::Interrupted));
  }
  return Qt::black;
}

// A round mark in the state's colour; a running step's is hollow, a failed one's crossed.
QIcon StateIcon(TStepState state) {
  // A transparent 14x14 pixmap, so only the circle shows over the alternating row colours.
  QPixmap pixmap(14, 14);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor color = StateColor(state);
  // The outline is a darker shade of the fill colour; darker(130) divides its brightness by 1.3.
  p.setPen(QPen(color.darker(130), 1.2));
  p.setBrush(state == TStepState::Running ? QBrush(Qt::white) : QBrush(color));
  p.drawEllipse(QRectF(1.5, 1.5, 11, 11));
  if (state == TStepState::Running) {
    p.setBrush(color);
    // Qt angles are in sixteenths of a degree. The pie starts at 12 o'clock and sweeps 180 degrees
    // clockwise, so the right half of the white disc is filled.
    p.drawPie(QRectF(1.5, 1.5, 11, 11), 90 * 16, -180 * 16);
  }
  if (state == TStepState::Failed) {
    // A white cross on the filled disc, corner to corner of the inner 5x5 square.
    p.setPen(QPen(Qt::white, 1.8));
    p.drawLine(QPointF(4.5, 4.5), QPointF(9.5, 9.5));
    p.drawLine(QPointF(9.5, 4.5), QPointF(4.5, 9.5));
  }
  return QIcon(pixmap);
}

// Maps each outcome one-to-one onto a state. Waiting and Running never come from an outcome, and
// an out-of-range outcome is shown as Failed.
TStepState StateOf(plan::TStepOutcome outcome) {
  switch (outcome) {
    case plan::TStepOutcome::Passed: return TStepState::Passed;
    case plan::TStepOutcome::Failed: return TStepState::Failed;
    case plan::TStepOutcome::Skipped: return TStepState::Skipped;
    case plan::TStepOutcome::Flaky: return TStepState::Flaky;
    case plan::TStepOutcome::Interrupted: return TStepState::Interrupted;
  }
  return TStepState::Failed;
}

// Minutes, seconds and tenths. For example, 75340 ms gives 75340/60000 = 1, (75 % 60) = 15 and 753
// % 10 = 3, so "1:15.3" when the decimal point is '.'. Minutes do not wrap at the hour: 3700000 ms
// shows 61 minutes.
QString ElapsedText(qint64 ms) {
  return QStringLiteral("%1:%2%3%4")
      .arg(ms / 60000)
      .arg((ms / 1000) % 60, 2, 10, QLatin1Char('0'))
      .arg(QLatin1Char(widgets::DecimalPoint()))
      .arg((ms / 100) % 10);
}

// For byte strings placed inside the answer pane's HTML: made readable first, then escaped.
QString HtmlEscaped(const std::string& bytes) { return Text(bytes).toHtmlEscaped(); }

}  // namespace

// The rows of the step list: one per step the run reports, filled as steps finish.
// A model, not items: a plan of ten thousand steps costs one vector.
class TStepListModel : public QAbstractTableModel {
 public:
  // One list row, already converted for display. time stays empty until the step finishes, and
  // also for a skipped step. A non-empty message replaces the command as the tooltip.
  struct TRow {
    QString name;
    QString command;
    TStepState state = TStepState::Waiting;
    QString time;
    QString message;
  };
  // ColumnCount is the number of columns, not a column itself.
  enum TColumn { ColumnNumber, ColumnName, ColumnState, ColumnTime, ColumnCount };

  explicit TStepListModel(std::vector<TRow> rows, QObject* parent)
      : QAbstractTableModel(parent), rows_(std::move(rows)) {
    // One icon is painted per state, in enum order, so icons_ can be indexed by the state's value;
    // this relies on Interrupted being the last enumerator. Painting once here spares data() from
    // painting on each call.
    for (int s = 0; s <= static_cast<int>(TStepState::Interrupted); ++s) icons_.push_back(StateIcon(static_cast<TStepState>(s)));
  }

  int rowCount(const QModelIndex& parent = {}) const override {
    // A flat table: only the invisible root has rows.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : ColumnCount; }

  QVariant data(const QModelIndex& index, int role) const override {
    // An invalid or stale index from a view gets an empty value instead of reading past rows_.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const TRow& row = rows_[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole) {
      switch (index.column()) {
        // Numbers are 1-based, the same numbering StepDone receives from the engine.
        case ColumnNumber: return index.row() + 1;
        case ColumnName: return row.name;
        case ColumnState: return TFormChildPlanWindow::StateName(row.state);
        case ColumnTime: return row.time;
        default: return {};
      }
    }
    // The state icon is shown in the name column; the state column shows only the coloured word.
    if (role == Qt::DecorationRole && index.column() == ColumnName)
      return icons_[static_cast<std::size_t>(row.state)];
    if (role == Qt::ForegroundRole && index.column() == ColumnState) return StateColor(row.state);
    // A screen reader on the step's name hears its state as well.
    if (role == Qt::AccessibleTextRole && index.column() == ColumnName)
      return TFormChildPlanWindow::tr("%1, %2").arg(row.name, TFormChildPlanWindow::StateName(row.state));
    // The tooltip applies to every column of the row.
    if (role == Qt::ToolTipRole) return row.message.isEmpty() ? row.command : row.message;
    // Number and time are right-aligned so their digits line up.
    if (role == Qt::TextAlignmentRole && (index.column() == ColumnNumber || index.column() == ColumnTime))
      return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    // Only horizontal display text is given; the vertical header is hidden by CreateWidgets.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
      case ColumnNumber: return QStringLiteral("#");
      case ColumnName: return TFormChildPlanWindow::tr("Step");
      case ColumnState: return TFormChildPlanWindow::tr("State");
      case ColumnTime: return TFormChildPlanWindow::tr("Time");
      default: return {};
    }
  }

  // Uses at(), so a bad row throws std::out_of_range, whereas SetRow and SetState ignore one.
  const TRow& Row(int row) const { return rows_.at(static_cast<std::size_t>(row)); }
  // Replaces the whole row and signals all of its columns, since name, state and time may all have
  // changed.
  void SetRow(int row, TRow value) {
    if (row < 0 || row >= rowCount()) return;
    rows_[static_cast<std::size_t>(row)] = std::move(value);
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
  }
  // Only the state changes, but both the name column (its icon) and the state column depend on it,
  // so the whole row is signalled.
  void SetState(int row, TStepState state) {
    if (row < 0 || row >= rowCount()) return;
    rows_[static_cast<std::size_t>(row)].state = state;
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
  }

 private:
  std::vector<TRow> rows_;
  std::vector<QIcon> icons_;
};

// Translated names; CreateWidgets also measures them to size the state column, and the model uses
// them for the accessible text.
QString TFormChildPlanWindow::StateName(TStepState state) {
  switch (state) {
    case TStepState::Waiting: return tr("waiting");
    case TStepState::Running: return tr("running");
    case TStepState::Passed: return tr("passed");
    case TStepState::Failed: return tr("failed");
    case TStepState::Skipped: return tr("skipped");
    case TStepState::Flaky: return tr("flaky");
    case TStepState::Interrupted: return tr("interrupted");
  }
  return {};
}

// An outcome is named through its state, so it reads exactly as the State column shows it.
QString TFormChildPlanWindow::OutcomeName(plan::TStepOutcome outcome) { return StateName(StateOf(outcome)); }

// The engine is created from the members after the moves, because the parameters `plan` and
// `terminal` are moved-from by then.
TFormChildPlanWindow::TFormChildPlanWindow(plan::TPlan plan, std::unique_ptr<model::TIniMemory> terminal,
                                           const plan::TBorrowedControls& controls, widgets::TPrompts& prompts,
                                           QWidget* parent)
    : QWidget(parent), plan_(std::move(plan)), terminal_(std::move(terminal)), prompts_(prompts) {
  setObjectName(QStringLiteral("PlanWindow"));
  // plan_ and terminal_ are declared before engine_, so they are already set here, and they are
  // destroyed after it.
  engine_ = std::make_unique<plan::TPlanEngine>(plan_, *terminal_, controls);
  // May be empty; the title then has no bracketed port.
  portName_ = controls.host.LastDevicePath();
  // The printer it runs on, as the reports name it.
  setWindowTitle(portName_.empty() ? tr("Plan %1").arg(QString::fromStdString(plan_.name))
                                   : tr("Plan %1 [%2]").arg(QString::fromStdString(plan_.name), Text(portName_)));
  // Every planned step starts as Waiting; total_ is their count and sets the progress range and
  // the "of N".
  std::vector<TStepListModel::TRow> rows;
  for (const plan::TPlannedStep& step : engine_->PlannedSteps())
    rows.push_back({Text(step.name), Text(step.command), TStepState::Waiting, {}, {}});
  total_ = static_cast<int>(rows.size());
  model_ = new TStepListModel(std::move(rows), this);
  // Gathers the start line of every setup, main and teardown step, keyed by the file its mark
  // names. Steps with no file are left out. Each list is sorted so StepText can binary-search the
  // next step's start.
  for (const auto* list : {&plan_.setup, &plan_.steps, &plan_.teardown})
    for (const plan::TStep& step : *list)
      if (step.mark.file) stepStarts_[*step.mark.file].push_back(step.mark.line);
  for (auto& [file, starts] : stepStarts_) std::sort(starts.begin(), starts.end());
  // Until Finished replaces it with the engine's result, suite_ holds only this heading.
  suite_.planName = plan_.name;
  suite_.planPath = plan_.path;
  suite_.terminalPath = plan_.terminalPath;
  suite_.port = portName_;
  // CreateWidgets must come first: ShowProgress writes to progressLabel_. Before a run elapsed_ is
  // invalid, so the label shows the step count.
  CreateWidgets();
  ShowProgress();
}

TFormChildPlanWindow::~TFormChildPlanWindow() = default;

void TFormChildPlanWindow::CreateWidgets() {
  auto* top = new QVBoxLayout;
  progress_ = new QProgressBar(this);
  // With an empty plan the range stays 0..1 instead of 0..0, which QProgressBar would show as a
  // busy indicator.
  progress_->setRange(0, std::max(total_, 1));
  progress_->setValue(0);
  // The bar shows no text; progressLabel_ carries the words.
  progress_->setTextVisible(false);
  progress_->setAccessibleName(tr("Plan progress"));
  progressLabel_ = new QLabel(this);
  progressLabel_->setObjectName(QStringLiteral("PlanProgress"));
  buttonStop_ = new QPushButton(tr("&Stop"), this);
  buttonStop_->setToolTip(tr("Stop the run: the exchange under way is cancelled, teardown runs"));
  buttonSaveReport_ = new QPushButton(tr("Save &report..."), this);
  buttonSaveReport_->setToolTip(tr("Write the run as an HTML page, as JUnit XML or as a JSON run report"));
  buttonCompare_ = new QPushButton(tr("&Compare with report..."), this);
  buttonCompare_->setToolTip(tr("What changed from a saved JSON run report to this run"));
  // Two rows, so that a narrow pane cuts nothing: the bar with the summary (wrapped when
  // the room is short), then the buttons at their whole width.
  progressLabel_->setWordWrap(true);
  auto* progressRow = new QHBoxLayout;
  progressRow->addWidget(progress_, 1);
  progressRow->addWidget(progressLabel_);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->addStretch(1);
  for (QPushButton* button : {buttonStop_, buttonSaveReport_, buttonCompare_}) {
    // Fixed size policy keeps each button at its full text width when the pane narrows.
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    buttonRow->addWidget(button);
  }
  top->addLayout(progressRow);
  top->addLayout(buttonRow);
  connect(buttonStop_, &QPushButton::clicked, this, &TFormChildPlanWindow::Stop);
  connect(buttonSaveReport_, &QPushButton::clicked, this, &TFormChildPlanWindow::SaveReport);
  connect(buttonCompare_, &QPushButton::clicked, this, &TFormChildPlanWindow::CompareWithReport);

  stepList_ = new QTableView(this);
  stepList_->setModel(model_);
  stepList_->setAccessibleName(tr("Plan steps"));
  // One whole row at a time, so ShowStep always has exactly one step to show.
  stepList_->setSelectionBehavior(QAbstractItemView::SelectRows);
  stepList_->setSelectionMode(QAbstractItemView::SingleSelection);
  stepList_->verticalHeader()->hide();
  // Fixed row height from the font, for the same reason as the fixed column widths below.
  stepList_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  // Only the name column stretches; the other three get fixed widths.
  stepList_->horizontalHeader()->setSectionResizeMode(TStepListModel::ColumnName, QHeaderView::Stretch);
  // Fixed widths: a column sized to its contents would measure every row at each change.
  stepList_->setColumnWidth(TStepListModel::ColumnNumber, fontMetrics().horizontalAdvance(QString::number(total_)) + 16);
  // The widest state name in the window's language whole, beside its icon.
  int stateWidth = 0;
  // Goes through the states in the same enum order the model's icon loop uses.
  for (int s = 0; s <= static_cast<int>(TStepState::Interrupted); ++s)
    stateWidth = std::max(stateWidth, fontMetrics().horizontalAdvance(StateName(static_cast<TStepState>(s))));
  stepList_->setColumnWidth(TStepListModel::ColumnState, stateWidth + style()->pixelMetric(QStyle::PM_SmallIconSize) + 24);
  stepList_->setColumnWidth(TStepListModel::ColumnTime, 80);
  stepList_->setShowGrid(false);
  stepList_->setAlternatingRowColors(true);
  // Keyboard moves and clicks both change the current row, and SelectStep goes through the same
  // signal, so the panes always follow the current row.
  connect(stepList_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) { ShowStep(current); });

  // A 9-point fixed-width font for the three text panes, so byte columns and plan indentation line
  // up.
  const QFont fixed = widgets::FixedWidthFontInPoints(9);
  // Read-only, unwrapped panes; callers adjust wrapping afterwards.
  const auto textPane = [this, &fixed](const QString& name) {
    auto* edit = new QPlainTextEdit(this);
    edit->setObjectName(name);
    edit->setReadOnly(true);
    edit->setFont(fixed);
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    return edit;
  };
  expected_ = textPane(QStringLiteral("PlanExpected"));
  got_ = textPane(QStringLiteral("PlanGot"));
  // Only "Got" wraps to the pane width, since messages and errors can be one long line; the plan
  // text and frames keep their lines whole.
  got_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  frames_ = textPane(QStringLiteral("PlanFrames"));
  expected_->setPlaceholderText(tr("Select a step: what the plan expects of it"));
  got_->setPlaceholderText(tr("... and what came back"));
  // A QTextBrowser, because ShowStep fills the answer pane with HTML.
  answer_ = new QTextBrowser(this);
  answer_->setObjectName(QStringLiteral("PlanAnswer"));

  // Wraps a pane under a bold title, and makes the pane the title's buddy.
  const auto titled = [this](const QString& title, QWidget* content) {
    auto* box = new QWidget(this);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* label = new QLabel(title, box);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    label->setBuddy(content);  // its access key moves the focus into the pane
    layout->addWidget(label);
    layout->addWidget(content, 1);
    return box;
  };
  // Expected and Got sit side by side, above the answer and then the frames.
  auto* compare = new QSplitter(Qt::Horizontal, this);
  compare->addWidget(titled(tr("E&xpected"), expected_));
  compare->addWidget(titled(tr("&Got"), got_));
  auto* stepPane = new QSplitter(Qt::Vertical, this);
  stepPane->addWidget(compare);
  stepPane->addWidget(titled(tr("&Answer"), answer_));
  stepPane->addWidget(titled(tr("Fra&mes"), frames_));

  auto* pictures = new QWidget(this);
  auto* picturesLayout = new QVBoxLayout(pictures);
  // The order here must match the svgs array in DrawPictures, which loads pictures_[i] from
  // svgs[i].
  for (const char* name : {"PlanTimeline", "PlanLatency", "PlanStatusTimeline"}) {
    auto* picture = new QSvgWidget(pictures);
    picture->setObjectName(QString::fromLatin1(name));
    // Left-aligned, so a picture with a fixed size is neither stretched nor centred.
    picturesLayout->addWidget(picture, 0, Qt::AlignLeft);
    pictures_.push_back(picture);
  }
  picturesLayout->addStretch(1);
  auto* picturesScroll = new QScrollArea(this);
  picturesScroll->setWidget(pictures);
  // The inner widget follows the viewport's width, which PicturesWidth reads back.
  picturesScroll->setWidgetResizable(true);
  picturesScroll->setBackgroundRole(QPalette::Base);
  // Resizes of the viewport reach eventFilter, which redraws the pictures for a new width.
  picturesScroll->viewport()->installEventFilter(this);
  picturesScroll_ = picturesScroll;

  auto* tabs = new QTabWidget(this);
  tabs->setObjectName(QStringLiteral("PlanTabs"));
  tabs->addTab(stepPane, tr("S&tep"));
  tabs->addTab(picturesScroll, tr("P&ictures"));

  auto* split = new QSplitter(Qt::Horizontal, this);
  split->addWidget(stepList_);
  split->addWidget(tabs);
  // The 2:3 stretch applies only when the splitter later grows or shrinks; the initial split comes
  // from setSizes below.
  split->setStretchFactor(0, 2);
  split->setStretchFactor(1, 3);
  // The list as wide as its longest step name needs (up to 80 characters), against
  // room enough for the step's panes; the splitter shares the width in that ratio.
  int longest = 0;
  for (int row = 0; row < model_->rowCount(); ++row)
    longest = std::max(longest, fontMetrics().horizontalAdvance(model_->Row(row).name));
  // For example, a longest name of 300 px with an average character width of 7 px gives min(300,
  // 560) + 40 = 340 px.
  const int nameWidth = std::min(longest, fontMetrics().averageCharWidth() * 80) + 40;  // with its state mark
  int otherColumns = 0;
  for (int column : {TStepListModel::ColumnNumber, TStepListModel::ColumnState, TStepListModel::ColumnTime})
    otherColumns += stepList_->columnWidth(column);
  // If the splitter's real width differs from this sum, Qt shares it out in the same proportion.
  split->setSizes({nameWidth + otherColumns, 520});

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(split, 1);

  // A repeating timer that refreshes the clock; Start starts it and Finished stops it.
  clockTimer_ = new QTimer(this);
  clockTimer_->setInterval(kClockIntervalMs);
  connect(clockTimer_, &QTimer::timeout, this, &TFormChildPlanWindow::ShowProgress);
  // Single-shot: SchedulePictures starts it only when it is idle, so a burst of finished steps
  // leads to one drawing.
  picturesTimer_ = new QTimer(this);
  picturesTimer_->setSingleShot(true);
  picturesTimer_->setInterval(kPictureIntervalMs);
  connect(picturesTimer_, &QTimer::timeout, this, &TFormChildPlanWindow::DrawPictures);
  // Both buttons stay off until a run has finished, since suite_ holds only the heading before
  // then.
  buttonSaveReport_->setEnabled(false);
  buttonCompare_->setEnabled(false);
  // A first drawing from the heading-only suite; a later viewport resize redraws it for the pane's
  // real width.
  DrawPictures();
}

// Ignores a second Start while running. running_ is set first so that Suite() reads the engine's
// progress from here on.
void TFormChildPlanWindow::Start() {
  if (running_ || !engine_) return;
  running_ = true;
  elapsed_.start();
  clockTimer_->start();
  buttonStop_->setEnabled(true);
  buttonSaveReport_->setEnabled(false);
  buttonCompare_->setEnabled(false);
  // The first row is marked running before the engine starts; StepDone moves the mark forward.
  // With no rows, SetState ignores row 0.
  model_->SetState(0, TStepState::Running);
  plan::TEngineOptions options;
  options.portName = portName_;
  // Step results come straight from the engine's callback.
  options.stepDone = [this](const plan::TStepResult& step, int number, int total) { StepDone(step, number, total); };
  // The end is queued onto the event loop, so Finished and its TakeResult never run inside the
  // engine's own call stack.
  options.finished = [this] { QMetaObject::invokeMethod(this, &TFormChildPlanWindow::Finished, Qt::QueuedConnection); };
  // Shows "Step 1 of N" before the engine gets control.
  ShowProgress();
  engine_->Start(options);
}

void TFormChildPlanWindow::Stop() {
  // Stop outside a run does nothing, so the button and closeEvent can both call it freely.
  if (!running_) return;
  engine_->Cancel();
  progressLabel_->setText(progressLabel_->text() + tr(" - stopping"));
}

// `number` is 1-based: step 3 of 5 fills row 2, marks row 3 as running and sets the bar to 3. A
// skipped step gets no time.
void TFormChildPlanWindow::StepDone(const plan::TStepResult& step, int number, int total) {
  const int row = number - 1;
  const TStepState state = StateOf(step.outcome);
  model_->SetRow(row, {Text(step.name), Text(step.command), state,
                       step.outcome == plan::TStepOutcome::Skipped ? QString()
                                                                   : QString::fromStdString(report::DurationText(step.durationMs, widgets::DecimalPoint())),
                       Text(step.message)});
  // After the last step there is no next row to mark.
  if (number < total) model_->SetState(number, TStepState::Running);
  progress_->setValue(number);
  // The panes are refreshed only if the user is looking at the row that just finished.
  if (stepList_->currentIndex().row() == row) ShowStep(stepList_->currentIndex());
  SchedulePictures();
}

void TFormChildPlanWindow::Finished() {
  // Guards against a second or stray queued call after the run has already ended.
  if (!running_) return;

  running_ = false;
  clockTimer_->stop();
  // running_ is cleared first, so from here on Suite() returns suite_, which now holds the whole
  // result.
  suite_ = engine_->TakeResult();
  buttonStop_->setEnabled(false);
  buttonSaveReport_->setEnabled(true);
  buttonCompare_->setEnabled(true);
  ShowProgress();
  // The first failure is what the user looks at next.
  for (int row = 0; row < model_->rowCount(); ++row) {
    if (model_->Row(row).state != TStepState::Failed) continue;
    // Selecting the row runs ShowStep through currentRowChanged, but only if the current row
    // actually changes.
    SelectStep(row);
    break;
  }
  // The last pictures in an event of their own: each part stays short for the loop.
  picturesTimer_->stop();
  QMetaObject::invokeMethod(this, &TFormChildPlanWindow::DrawPictures, Qt::QueuedConnection);
  emit RunFinished();
  // Set by closeEvent when the user closed the window during the run; this time the close goes
  // through.
  if (closeAfterRun_) close();
}

void TFormChildPlanWindow::ShowProgress() {
  const plan::TSuiteResult& suite = Suite();
  const int done = static_cast<int>(suite.steps.size());
  // Before the first run the time is 0; during a run it is wall time since Start; afterwards it is
  // the suite's recorded duration.
  const qint64 ms = elapsed_.isValid() ? (running_ ? elapsed_.elapsed() : static_cast<qint64>(suite.durationMs)) : 0;
  QString text;
  if (running_) {
    // With 4 of 10 done this reads "Step 5 of 10". The min keeps it at 10 once all are done while
    // the run has not yet ended.
    text = tr("Step %1 of %2   %3").arg(std::min(done + 1, total_)).arg(total_).arg(ElapsedText(ms));
  } else if (elapsed_.isValid()) {
    // Each count in its own plural form; a flaky step passed in the end.
    const auto count = [&suite](plan::TStepOutcome outcome) { return static_cast<int>(suite.Count(outcome)); };
    QStringList counts{tr("%n passed", nullptr, count(plan::TStepOutcome::Passed) + count(plan::TStepOutcome::Flaky)),
                       tr("%n failed", nullptr, count(plan::TStepOutcome::Failed)),
                       tr("%n skipped", nullptr, count(plan::TStepOutcome::Skipped))};
    // Interrupted steps are counted only when there are any.
    if (const int interrupted = count(plan::TStepOutcome::Interrupted); interrupted > 0)
      counts << tr("%n interrupted", nullptr, interrupted);
    text = counts.join(QStringLiteral(", ")) + QStringLiteral("   ") + ElapsedText(ms);
    if (suite.interrupted) text += tr("   the run was stopped");
  } else {
    // Before any run: "1 step" or "N steps", with the form chosen by total_.
    text = (total_ == 1 ? tr("%1 step") : tr("%1 steps")).arg(total_);
  }
  progressLabel_->setText(text);
}

int TFormChildPlanWindow::StepRows() const { return model_->rowCount(); }

// Like StepName, this goes through Row() and throws for a row outside the list.
TStepState TFormChildPlanWindow::StepState(int row) const { return model_->Row(row).state; }

QString TFormChildPlanWindow::StepName(int row) const { return model_->Row(row).name; }

// Column 0 of the row; the view's currentRowChanged then shows the step.
void TFormChildPlanWindow::SelectStep(int row) { stepList_->setCurrentIndex(model_->index(row, 0)); }

std::string TFormChildPlanWindow::StepText(const std::string& file, int line) {
  auto found = planLines_.find(file);
  if (found == planLines_.end()) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string text; std::getline(in, text);) lines.push_back(text);
    found = planLines_.emplace(file, std::move(lines)).first;
  }
  const std::vector<std::string>& lines = found->second;
  // operator[] gives an empty list for a file with no recorded starts, so the text runs to the end
  // of the file or to the first margin line.
  const std::vector<int>& starts = stepStarts_[file];
  const auto next = std::upper_bound(starts.begin(), starts.end(), line);
  const int end = next == starts.end() ? static_cast<int>(lines.size()) : *next - 1;
  std::string text;
  for (int n = line; n <= end && n <= static_cast<int>(lines.size()); ++n) {
    const std::string& current = lines[static_cast<std::size_t>(n - 1)];
    // A list or key at the left margin ends the step (teardown:, steps:, ...).
    if (n > line && !current.empty() && current.front() != ' ' && current.front() != '-' && current.front() != '#') break;
    text += current + '\n';
  }
  return text;
}

void TFormChildPlanWindow::ShowStep(const QModelIndex& index) {
  const int row = index.row();
  const plan::TSuiteResult& suite = Suite();
  // A step not yet finished has no result: it shows its planned command and state. An invalid
  // index (row -1) clears both panes.
  if (row < 0 || row >= static_cast<int>(suite.steps.size())) {
    const bool known = row >= 0 && row < model_->rowCount();
    expected_->setPlainText(known ? model_->Row(row).command : QString());
    got_->setPlainText(known ? StateName(model_->Row(row).state) : QString());
    answer_->clear();
    frames_->clear();
    return;
  }
  const plan::TStepResult& step = suite.steps[static_cast<std::size_t>(row)];
  // The plan's own text (UTF-8, line breaks kept), not the printer's bytes.
  expected_->setPlainText(tr("%1, line %2\n\n%3")
                              .arg(QFileInfo(QString::fromStdString(step.planFile)).fileName())
                              .arg(step.planLine)
                              .arg(QString::fromUtf8(StepText(step.planFile, step.planLine))));
  QString got = QStringLiteral("%1 %2").arg(StateName(StateOf(step.outcome))).arg(Text(step.name));
  if (!step.message.empty()) got += QStringLiteral("\n\n%1").arg(Text(step.message));
  if (!step.error.empty()) got += tr("\nerror: %1").arg(Text(step.error));
  // Attempts are shown only when the step was tried more than once.
  if (step.attempts > 1) got += tr("\nattempts: %1").arg(step.attempts);
  if (step.outcome != plan::TStepOutcome::Skipped)
    got += tr("\ntime: %1").arg(QString::fromStdString(report::DurationText(step.durationMs, widgets::DecimalPoint())));
  got_->setPlainText(got);

  const plan::TDecodedAnswer& answer = step.answer;
  QString html;
  // The answer pane has three forms: no answer, raw DGI frames, or the decoded fields with the
  // failed one marked.
  if (!answer.answered) {
    html = QStringLiteral("<p><i>%1</i></p>").arg(tr("No answer."));
  } else if (answer.dgi) {
    for (const std::string& frame : answer.dgiFrames) html += QStringLiteral("<p><tt>%1</tt></p>").arg(HtmlEscaped(frame));
  } else {
    // What failed in the answer is marked, in colour and in words.
    const QString failed = QString::fromStdString(step.failedPart);
    const auto marked = [&failed](const QString& part, const QString& shown) {
      return failed == part ? QStringLiteral("<span style=\"background-color:%1\">&#x2717; %2</span>").arg(kFailedMark, shown)
                            : shown;
    };
    // QString::arg with several strings fills %1 to %4 in order.
    html += QStringLiteral("<p>%1 &nbsp; %2 &nbsp; %3 %4</p>")
                .arg(marked(QStringLiteral("printer"), tr("Printer answer = <b>%1</b>")
                                                           .arg(QString::fromStdString(report::WordText(answer.printerWord)))),
                     marked(QStringLiteral("fiscal"), tr("Fiscal answer = <b>%1</b>")
                                                          .arg(QString::fromStdString(report::WordText(answer.fiscalWord)))),
                     marked(QStringLiteral("return code"), tr("Return code = <b>%1</b>").arg(answer.returnCode)),
                     HtmlEscaped(answer.returnCodeDescription));
    html += QStringLiteral("<p>");
    for (const plan::TPanelRecord& panel : answer.panels) {
      const QColor background(QString::fromStdString(report::CssColor(panel.color)));
      // White text on a background with lightness below 128, black otherwise, so panel text stays
      // readable on any colour.
      const QString ink = background.lightness() < 128 ? QStringLiteral("#FFFFFF") : QStringLiteral("#000000");
      html += QStringLiteral("<span style=\"background-color:%1; color:%2\">&nbsp;%3&nbsp;</span> ")
                  .arg(background.name(), ink, HtmlEscaped(panel.text));
    }
    std::vector<std::string> captions;
    for (const plan::TAnswerValue& value : answer.values) captions.push_back(value.caption);
    // No value's index when nothing in the answer failed.
    const std::size_t failedValue =
        failed.isEmpty() ? answer.values.size()
                         : model::FindFieldByCaption(captions, step.failedPart).index.value_or(answer.values.size());
    // Captions right-aligned against their values, both in the same line height.
    html += QStringLiteral("</p><table cellspacing=\"0\" cellpadding=\"2\">");
    for (std::size_t i = 0; i < answer.values.size(); ++i) {
      const bool isFailed = failedValue == i;
      // Multi-argument arg maps its arguments to %1..%4 by number, not by their place in the
      // string: caption to %1, value to %2, row style to %3, mark to %4.
      html += QStringLiteral("<tr%3><td align=\"right\" valign=\"middle\">%4%1</td>"
                             "<td valign=\"middle\"><b>%2</b></td></tr>")
                  .arg(HtmlEscaped(answer.values[i].caption), HtmlEscaped(answer.values[i].value),
                       isFailed ? QStringLiteral(" style=\"background-color:%1\"").arg(kFailedMark) : QString(),
                       isFailed ? QStringLiteral("&#x2717; ") : QString());
    }
    html += QStringLiteral("</table>");
  }
  answer_->setHtml(html);
  QString frames;
  for (const std::string& line : report::FrameLines(step)) frames += Text(line) + u'\n';
  // An empty frame list is explained only when exchanges took place; a step with no exchange shows
  // an empty pane.
  frames_->setPlainText(frames.isEmpty() && !step.exchanges.empty() ? tr("(frames not kept)") : frames);
}

void TFormChildPlanWindow::SchedulePictures() {
  // A pending timer is not restarted, so the first request fixes when the drawing happens and
  // later ones within the delay add nothing.
  if (!picturesTimer_->isActive()) picturesTimer_->start();
}

bool TFormChildPlanWindow::eventFilter(QObject* watched, QEvent* event) {
  // Only viewport resizes that change the usable width trigger a redraw; a change in height alone
  // does not.
  if (picturesScroll_ != nullptr && watched == picturesScroll_->viewport() && event->type() == QEvent::Resize &&
      PicturesWidth() != picturesWidth_)
    SchedulePictures();
  // The event is always passed on, never consumed.
  return QWidget::eventFilter(watched, event);
}

// The pane's width inside its margins.
int TFormChildPlanWindow::PicturesWidth() const {
  // 720 is used while there is no pane; max(1, ...) keeps the width positive for a hidden or tiny
  // viewport.
  if (picturesScroll_ == nullptr) return 720;
  const QMargins margins = picturesScroll_->widget()->layout()->contentsMargins();
  return std::max(1, picturesScroll_->viewport()->width() - margins.left() - margins.right());
}

void TFormChildPlanWindow::DrawPictures() {
  const plan::TSuiteResult& suite = Suite();
  // The width is recorded before drawing, so eventFilter can compare against it.
  picturesWidth_ = PicturesWidth();
  // Drawn for the pane's width; in a pane narrower than the narrowest drawing they are
  // shown shrunk to fit, never behind a horizontal scroll.
  const report::TPictureSize size{picturesWidth_};
  const report::TPictureWords words = TReportWords::Pictures();
  const std::string svgs[] = {report::TimelineSvg(suite, size, words), report::LatencyHistogramSvg(suite, size, words),
                              report::StatusTimelineSvg(suite, size, words)};
  for (std::size_t i = 0; i < pictures_.size(); ++i) {
    pictures_[i]->load(QByteArray::fromStdString(svgs[i]));
    QSize shown = pictures_[i]->renderer()->defaultSize();
    // Only a wider drawing is scaled down, keeping its aspect ratio: 900x200 in a 600 px pane
    // becomes 600x133. Narrower drawings keep their own size.
    if (shown.width() > picturesWidth_) shown.scale(picturesWidth_, shown.height(), Qt::KeepAspectRatio);
    pictures_[i]->setFixedSize(shown);
  }
  ++pictureUpdates_;
}

bool TFormChildPlanWindow::SaveReport() {
  // Refused during a run, when suite_ holds only the heading.
  if (running_) return false;
  // Proposed: the plan's name as an HTML page, beside the plan.
  const QString proposed = QFileInfo(QString::fromStdString(plan_.path))
                               .absoluteDir()
                               .filePath(QString::fromStdString(plan_.name) + QStringLiteral(".html"));
  const std::optional<QString> chosen = widgets::AskFileToSave(
      prompts_, this,
      {tr("Save report"), proposed, tr("HTML report (*.html);;JUnit XML (*.xml);;JSON run report (*.json)"),
       QStringLiteral(".html"), {}});
  if (!chosen) return false;
  const QString path = *chosen;
  plan::TRunResult run;
  // Wrapped in a one-suite run, since the writers take a whole run.
  run.suites.push_back(suite_);  // a copy: the window keeps showing it
  std::ostringstream text;
  // Compared case-insensitively; any other suffix, or none, writes HTML.
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == QStringLiteral("xml")) {
    report::WriteJUnit(run, text);
  } else if (suffix == QStringLiteral("json")) {
    report::WriteJson(run, text);
  } else {
    report::WriteHtml(run, text);
  }
  const std::string bytes = text.str();
  // QSaveFile replaces the target only on commit, after every byte has been written, so a failed
  // write leaves an existing file as it was.
  QSaveFile file(path);
  if (file.open(QIODevice::WriteOnly) &&
      file.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size()) &&
      file.commit())
    return true;
  widgets::ShowError(prompts_, this, tr("The report could not be written to %1: %2").arg(path, file.errorString()));
  return false;
}

TFormCompare* TFormChildPlanWindow::ComparisonWindow() const { return comparison_.data(); }

bool TFormChildPlanWindow::CompareWithReport() {
  if (running_) return false;
  const QString folder = QFileInfo(QString::fromStdString(plan_.path)).absolutePath();
  const std::optional<QString> chosen =
      prompts_.OpenFileName(this, tr("Compare with report"), folder, tr("JSON run report (*.json)"));
  // An empty name is treated as a cancel.
  if (!chosen || chosen->isEmpty()) return false;
  plan::TRunResult run;
  run.suites.push_back(suite_);
  try {
    const report::TDigestRun saved = report::ReadRunReport(chosen->toStdString());
    report::TComparison comparison =
        report::CompareRuns(saved, report::DigestOfRun(run, tr("this run").toStdString()), {});
    // comparison_ is a QPointer: if the user closed the last window, WA_DeleteOnClose has deleted
    // it and the pointer is null, so only an open window is deleted here.
    delete comparison_;
    comparison_ = new TFormCompare(std::move(comparison), this);
    comparison_->setAttribute(Qt::WA_DeleteOnClose);
    // Centred over the main window, not at the screen's corner.
    const QRect over = window()->frameGeometry();
    // Centres the new window on the frame of the top-level window holding this one.
    comparison_->move(over.center() - QPoint(comparison_->width() / 2, comparison_->height() / 2));
    comparison_->show();
    return true;
  } catch (const std::runtime_error& error) {  // not a run report, or no port in common
    widgets::ShowError(prompts_, this, QString::fromStdString(error.what()), tr("Compare with report"));
    return false;
  }
}

void TFormChildPlanWindow::closeEvent(QCloseEvent* event) {
  // The close is refused for now: Stop cancels the run, and Finished calls close() again once
  // running_ is false, which then reaches QWidget::closeEvent.
  if (running_) {
    closeAfterRun_ = true;
    Stop();
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

}  // namespace quorvel::app
