// SPDX-License-Identifier: MIT
#include "app/comparewindow.h"

#include <QAction>

#include <QHeaderView>
#include <QLabel>
#include <QScrollArea>
#include <QSplitter>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/reportwords.h"
#include "report/pictures.h"
#include "report/reporttext.h"
#include "widgets/qttext.h"

namespace quorvel::app {
namespace {

// Converts with fromStdString, so the text is read as UTF-8.
QString Text(const std::string& text) { return QString::fromStdString(text); }

// The column count comes from the headers. The table is read-only, selects whole rows, has no row
// numbers and stretches its last column.
QTableWidget* Table(const QStringList& headers, QWidget* parent) {
  auto* table = new QTableWidget(0, static_cast<int>(headers.size()), parent);
  table->setHorizontalHeaderLabels(headers);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->verticalHeader()->hide();
  table->horizontalHeader()->setStretchLastSection(true);
  return table;
}

// Appends one row at the end. The default QColor is invalid, so no background is set. Cells fewer
// than the columns leave the rest empty, as in the 6-cell geometric mean row of the 10-column
// table.
void AddRow(QTableWidget* table, const QStringList& cells, const QColor& background = {}, bool grey = false) {
  const int row = table->rowCount();
  table->insertRow(row);
  for (int column = 0; column < cells.size(); ++column) {
    auto* item = new QTableWidgetItem(cells[column]);
    if (background.isValid()) item->setBackground(background);
    if (grey) item->setForeground(QColor(0x9E, 0x9E, 0x9E));
    table->setItem(row, column, item);
  }
}

}  // namespace

// The comparison is moved into comparison_, which everything below and both Fill methods read.
TFormCompare::TFormCompare(report::TComparison comparison, QWidget* parent)
    : QWidget(parent, Qt::Window), comparison_(std::move(comparison)) {
  setWindowTitle(tr("Comparison: %1 and %2").arg(Text(comparison_.sourceA), Text(comparison_.sourceB)));
  // The heading holds A and B lines, one Warning line per warning, the summary, and the
  // weak-timing note on a new line when there is one.
  QString heading = tr("A: %1\nB: %2\n").arg(Text(comparison_.sourceA), Text(comparison_.sourceB));
  for (const std::string& warning : comparison_.warnings) heading += tr("Warning: %1\n").arg(Text(warning));
  const report::TComparisonWords words = TReportWords::Comparison();
  heading += Text(report::ComparisonSummary(comparison_, words));
  if (const auto note = report::WeakTimingNote(comparison_, words)) heading += "\n" + Text(*note);
  summary_ = new QLabel(heading, this);
  summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  summary_->setWordWrap(true);

  answers_ = Table({tr("Change"), tr("Step"), tr("What"), tr("A"), tr("B"), tr("Status texts")}, this);
  answers_->setAccessibleName(tr("Changed answers"));
  // Ten columns; the last, unnamed one holds the direction text.
  timing_ = Table({tr("Command"), tr("n A"), tr("n B"), tr("median A"), tr("median B"), tr("change"), tr("p95 A"),
                   tr("p95 B"), tr("p (U test)"), QString()},
                  this);
  timing_->setAccessibleName(tr("Answer times per command"));
  // Both tables exist before either is filled.
  FillAnswers();
  FillTiming();

  auto* pictures = new QWidget;
  auto* picturesLayout = new QVBoxLayout(pictures);
  const report::TPictureWords pictureWords = TReportWords::Pictures();
  // One picture per timing row, in the table's order, each kept in pictures_.
  for (const report::TTimingRow& row : comparison_.timing) {
    auto* picture = new QSvgWidget(pictures);
    picture->load(QByteArray::fromStdString(
        report::CompareHistogramSvg(report::TimingPictureTitle(row, words), row.a, row.b, {}, pictureWords)));
    // Fixed at the SVG's own size, so the scroll area scrolls instead of squeezing the pictures.
    picture->setFixedSize(picture->renderer()->defaultSize());
    picture->setAccessibleName(Text(report::TimingPictureTitle(row, words)));
    picturesLayout->addWidget(picture);
    pictures_.push_back(picture);
  }
  picturesLayout->addStretch(1);
  auto* scroll = new QScrollArea(this);
  scroll->setWidget(pictures);

  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->addWidget(answers_);
  splitter->addWidget(timing_);
  splitter->addWidget(scroll);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(summary_);
  layout->addWidget(splitter, 1);
  resize(1000, 760);
  // Closed from the keyboard as a dialog is, and as a document window is.
  QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Close);
  for (const QKeySequence& key : {QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::Key_Escape)})
    if (!keys.contains(key)) keys << key;
  auto* close = new QAction(this);
  close->setShortcuts(keys);
  // The keys act anywhere in this window, not only in the focused widget.
  close->setShortcutContext(Qt::WindowShortcut);
  addAction(close);
  connect(close, &QAction::triggered, this, &QWidget::close);
}

void TFormCompare::FillAnswers() {
  for (const report::TAnswerChange& change : comparison_.changes) {
    // With a port, the step reads "[P] S" for port P and step S.
    const std::string step = change.port.empty() ? change.step : "[" + change.port + "] " + change.step;
    // A Missing change shows its command under What, and its detail in the B column instead of the
    // after value.
    const bool missing = change.kind == report::TChangeKind::Missing;
    QString kind = TReportWords::ChangeKind(change.kind);
    // An ignored change gets " (ignored)" after its kind and a grey row.
    if (change.ignored) kind += tr(" (ignored)");
    AddRow(answers_,
           {kind, Text(step), missing ? Text(change.command) : TReportWords::ChangeWhat(change),
            TReportWords::ChangeValue(change, change.before),
            TReportWords::ChangeValue(change, missing ? change.detail : change.after),
            change.kind == report::TChangeKind::Status ? Text(change.detail) : QString()},
           {}, change.ignored);
  }
  answers_->resizeColumnsToContents();
}

void TFormCompare::FillTiming() {
  // Durations use the desktop's decimal point.
  const auto ms = [](double value) { return Text(report::DurationText(value, widgets::DecimalPoint())); };
  const report::TComparisonWords words = TReportWords::Comparison();
  const auto percent = [&words](const std::optional<double>& change) {
    return Text(report::ChangePercentText(change, words.decimalPoint));
  };
  for (const report::TTimingRow& row : comparison_.timing) {
    const std::string direction = report::TimingDirection(row);
    // "slower" rows get a light red background and "faster" rows a light green one. Any other
    // direction gives an invalid QColor, so AddRow sets no background.
    const QColor background = direction == "slower"   ? QColor(0xFF, 0xF5, 0xF5)
                              : direction == "faster" ? QColor(0xF1, 0xF8, 0xE9)
                                                      : QColor();
    AddRow(timing_,
           {Text(row.command), QString::number(row.a.size()), QString::number(row.b.size()), ms(row.medianA),
            ms(row.medianB), percent(row.changePercent), ms(row.p95A), ms(row.p95B),
            Text(report::PValueText(row, words)), Text(report::TimingDirectionText(row, words))},
           background);
  }
  // The geometric mean row is added only when geomeanA is set. It then reads geomeanB as well.
  if (comparison_.geomeanA)
    AddRow(timing_, {tr("geometric mean"), QString(), QString(), ms(*comparison_.geomeanA),
                     ms(*comparison_.geomeanB), percent(comparison_.geomeanChangePercent)});
  // Columns are sized only after every row, the mean included, is in.
  timing_->resizeColumnsToContents();
}

}  // namespace quorvel::app
