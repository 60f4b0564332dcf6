// SPDX-License-Identifier: MIT
#include "app/monitorwindow.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "model/answerdecode.h"
#include "model/decodedanswer.h"
#include "model/errors.h"
#include "model/terminalfile.h"
#include "model/textnumbers.h"
#include "platform/serialport.h"
#include "app/capturesave.h"
#include "widgets/fixedfont.h"
#include "widgets/prompts.h"
#include "widgets/qtcolors.h"
#include "widgets/qttext.h"

namespace quorvel::app {

using monitor::TDirection;
using monitor::TLineEvent;
using monitor::TRowKind;
using monitor::TTransactionRow;

namespace {

// How often the statistics are brought up to date while transactions come in.
constexpr int kStatisticsIntervalMs = 500;
// How many bytes of the line one turn of the event loop decodes and lists at most.
constexpr std::size_t kSliceBytes = std::size_t{64} << 10;
// Space, middle dot, space: it joins the status texts in CellText and is drawn between runs by
// TStatusDelegate, so the plain text and the painted text read the same.
const QString kSeparator = QStringLiteral(" \u00B7 ");

QString Text(std::string_view text) { return QString::fromLocal8Bit(text.data(), static_cast<int>(text.size())); }
QString Text(const std::string& text) { return QString::fromLocal8Bit(text); }

QString Milliseconds(double ms) { return widgets::DecimalText(ms, 1); }

// An empty path means no terminal file, and nullopt then makes every later lookup fall back to
// numbers. Otherwise the file is read in place from the local 8-bit path, and whatever that
// constructor throws leaves the window's constructor.
std::optional<model::TIniMemory> LoadFile(const QString& path) {
  if (path.isEmpty()) return std::nullopt;
  return std::optional<model::TIniMemory>(std::in_place, path.toLocal8Bit().toStdString());
}

// options.file points into the optional that the window owns. That is why file_ is declared before
// options_ in the window: it must be built first and must stay in place while the options are in
// use. Without a file the options stay default.
monitor::TMonitorOptions OptionsFor(const std::optional<model::TIniMemory>& file) {
  monitor::TMonitorOptions options;
  if (file) {
    options.file = &*file;
    options.general = model::ReadGeneral(*file);
  }
  return options;
}

// Paints the status texts of a cell one after the other, each in its colour.
class TStatusDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The background is drawn with the text cleared, so the style paints selection and alternating
  // colours but not the joined text. The runs are then drawn over it.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    QStyle* style = background.widget ? background.widget->style() : nullptr;
    if (style) style->drawControl(QStyle::CE_ItemViewItem, &background, painter, background.widget);
    // The pointer refers into the model's statusRuns_ cache. It is nullptr for unanswered rows and
    // other columns, because data gives an empty QVariant there.
    const auto* runs = index.data(TTransactionModel::kStatusRunsRole).value<const std::vector<TStatusRun>*>();
    if (runs == nullptr) return;
    painter->save();
    painter->setClipRect(option.rect);
    const QFontMetrics metrics(option.font);
    int x = option.rect.left() + 3;
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    // Drawing stops once x passes the right edge, and the clip rect cuts a run that is only partly
    // visible.
    for (std::size_t i = 0; i < runs->size() && x < option.rect.right(); ++i) {
      const TStatusRun& run = (*runs)[i];
      // Every run but the last carries the separator, so the advance below already includes it.
      const QString text = i + 1 < runs->size() ? run.text + kSeparator : run.text;
      // On a selected row every run uses HighlightedText so it stays readable on the highlight. A
      // run with an invalid colour, such as the numeric fallback, uses the palette's Text.
      painter->setPen(selected || !run.color.isValid() ? option.palette.color(selected ? QPalette::HighlightedText
                                                                                        : QPalette::Text)
                                                         : run.color);
      const QRect area(x, option.rect.top(), option.rect.right() - x, option.rect.height());
      painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter, text);
      x += metrics.horizontalAdvance(text);
    }
    painter->restore();
  }
};

}  // namespace

// ---- The table model ----

TTransactionModel::TTransactionModel(const monitor::TTransactionStore& store, const model::TIniReader* file,
                                     QObject* parent)
    : QAbstractTableModel(parent), store_(store), file_(file) {}

// rows_, not store_.Count(): the view learns of new rows only through Sync's beginInsertRows, so
// the store may briefly hold more rows than the model reports.
int TTransactionModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int TTransactionModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant TTransactionModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case ColumnTime: return tr("Time");
    case ColumnCommand: return tr("Command");
    case ColumnReturnCode: return tr("Return code");
    case ColumnStatus: return tr("Status");
    case ColumnLatency: return tr("Latency, ms");
    default: return {};
  }
}

// Each call reads the row from the store again; nothing per row is kept in the model. The rows_
// guard covers rows the store has that Sync has not yet announced.
QVariant TTransactionModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_) return {};
  const TTransactionRow row = store_.Row(static_cast<std::size_t>(index.row()));
  switch (role) {
    case Qt::DisplayRole: return CellText(row, index.column());
    // The status column has no tooltip; its delegate paints coloured runs instead.
    case Qt::ToolTipRole:  // the whole text where a narrow column cuts it
      return index.column() == ColumnStatus ? QVariant() : QVariant(CellText(row, index.column()));
    case kStatusRunsRole:
      if (index.column() != ColumnStatus || !row.answered) return {};
      // A pointer to a std::map value stays valid while later pairs are inserted, because map
      // nodes do not move.
      return QVariant::fromValue(&StatusRuns(row.fiscal, row.printer));
    case Qt::ForegroundRole: {
      // Stray rows, rows with a bad checksum and rows with NAKs are red in every column. A nonzero
      // return code colours only its own column.
      const bool troubled = row.kind == TRowKind::Stray || row.kind == TRowKind::BadChecksum || row.naks > 0 ||
                            (row.answered && row.returnCode != 0 && index.column() == ColumnReturnCode);
      return troubled ? QVariant(QColor(Qt::darkRed)) : QVariant();
    }
    case Qt::TextAlignmentRole:
      return index.column() == ColumnLatency ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    default: return {};
  }
}

// Stray and BadChecksum rows return early, so they never get the NAK or busy suffixes. For
// example, an exchange with command "X", naks 2 and busy 0 gives "X  NAK×2".
QString TTransactionModel::CellText(const TTransactionRow& row, int column) const {
  switch (column) {
    case ColumnTime: return Text(monitor::TimeOfDay(row.time));
    case ColumnCommand: {
      QString text;
      switch (row.kind) {
        case TRowKind::Exchange: text = Text(row.command); break;
        case TRowKind::Answer: text = tr("(answer without its command)"); break;
        case TRowKind::Stray:
          return tr("stray %1").arg(Text(model::WithHex(monitor::DirectionName(row.direction),
                                                          std::string(row.commandBytes))));
        case TRowKind::BadChecksum:
          return tr("bad checksum %1").arg(QString::fromLatin1(monitor::DirectionName(row.direction)));
      }
      if (row.naks > 0) text += tr("  NAK×%1").arg(row.naks);
      if (row.busy > 0) text += tr("  busy×%1").arg(row.busy);
      return text;
    }
    case ColumnReturnCode:
      // Only an Exchange row is waiting for an answer; unanswered rows of other kinds stay blank.
      if (!row.answered) return row.kind == TRowKind::Exchange ? tr("(no answer yet)") : QString();
      return ReturnCodeText(row.returnCode);
    case ColumnStatus: {
      if (!row.answered) return {};
      QStringList texts;
      for (const TStatusRun& run : StatusRuns(row.fiscal, row.printer)) texts << run.text;
      return texts.join(kSeparator);
    }
    case ColumnLatency: return row.latencyMs ? Milliseconds(*row.latencyMs) : QString();
    default: return {};
  }
}

// The two words are packed into one key with fiscal in the high half: fiscal 0x0012 and printer
// 0x0003 give 0x00120003. Each pair is decoded once. A decode that throws, or one that matches
// nothing, becomes a single uncoloured run "fiscal=0012 printer=0003".
const std::vector<TStatusRun>& TTransactionModel::StatusRuns(std::uint16_t fiscal, std::uint16_t printer) const {
  const std::uint32_t key = (std::uint32_t{fiscal} << 16) | printer;
  auto found = statusRuns_.find(key);
  if (found != statusRuns_.end()) return found->second;
  std::vector<TStatusRun> runs;
  bool decoded = false;
  if (file_ != nullptr) {
    try {
      for (const model::TDecodedPanel& panel : model::DecodeStatusPanels(*file_, fiscal, printer))
        runs.push_back({Text(panel.text), widgets::ToQColor(panel.color)});
      decoded = true;
    } catch (const std::exception&) {
      runs.clear();  // a record the window cannot read: the words as numbers
    }
  }
  if (!decoded || runs.empty())
    runs.push_back({tr("fiscal=%1 printer=%2").arg(Text(model::Hex4(fiscal)), Text(model::Hex4(printer))),
                    QColor()});
  // The returned reference is into a map node, so it stays valid while later pairs are added.
  return statusRuns_.emplace(key, std::move(runs)).first->second;
}

// The description comes from the terminal file when there is one; otherwise an empty description
// is passed. Each code is formatted once and cached like the status runs.
const QString& TTransactionModel::ReturnCodeText(std::uint16_t code) const {
  auto found = returnCodeTexts_.find(code);
  if (found != returnCodeTexts_.end()) return found->second;
  QString text = Text(model::ReturnCodeText(code, file_ != nullptr ? model::ReadReturnCodeDescription(*file_, code) : ""));
  return returnCodeTexts_.emplace(code, text).first->second;
}

// The count is clamped to INT32_MAX because Qt counts rows in int. dataChanged covers only rows
// the view already knows (below old); newer rows are announced by the insert. Example: old 10,
// changed 8..12 and count 15 give dataChanged for rows 8..9, then an insert of rows 10..14.
void TTransactionModel::Sync(std::size_t firstChanged, std::size_t lastChanged) {
  const int count = static_cast<int>(std::min<std::size_t>(store_.Count(), INT32_MAX));
  const std::size_t old = static_cast<std::size_t>(rows_);
  if (firstChanged <= lastChanged && firstChanged < old) {
    const int last = static_cast<int>(std::min(lastChanged, old - 1));
    emit dataChanged(index(static_cast<int>(firstChanged), 0), index(last, ColumnCount - 1));
  }
  if (count > rows_) {
    beginInsertRows({}, rows_, count - 1);
    rows_ = count;
    endInsertRows();
  }
}

// ---- The window ----

TFormChildMonitorWindow::TFormChildMonitorWindow(const TMonitorRequest& request,
                                                 std::unique_ptr<platform::TSerialPort> printer, int bitsPerSecond,
                                                 QWidget* parent)
    : QWidget(parent),
      request_(request),
      file_(LoadFile(request.file)),
      options_(OptionsFor(file_)),
      session_(options_, false) {
  setWindowTitle(tr("Monitor %1").arg(request.link));
  // The host's traffic is recorded through capturedLine_ into capture_, which "Save capture…"
  // writes out. capturedLine_ is declared after capture_ and request_, so both exist when it is
  // built.
  session_.Host().CaptureTo(&capturedLine_);
  CreateControls();
  // Single shot, and Feed starts it only when idle: during a flood the statistics are rebuilt at
  // most once per interval.
  statisticsTimer_.setSingleShot(true);
  statisticsTimer_.setInterval(kStatisticsIntervalMs);
  connect(&statisticsTimer_, &QTimer::timeout, this, &TFormChildMonitorWindow::RefreshStatistics);
  // With no printer, forwarder_ stays null: TakeLineEvents returns at once, Running is false and
  // Stop does nothing. The wake-up callback posts a queued call, so TakeLineEvents runs on the
  // window's thread.
  if (printer) {
    // Last: from here on the forwarding thread may post wake-ups to this window.
    forwarder_ = std::make_unique<monitor::TForwarderThread>(
        request.link.toLocal8Bit().toStdString(), std::move(printer), bitsPerSecond,
        [this] { QMetaObject::invokeMethod(this, &TFormChildMonitorWindow::TakeLineEvents, Qt::QueuedConnection); });
  }
  ShowState();
}

TFormChildMonitorWindow::~TFormChildMonitorWindow() {
  // Before the members go: the forwarding thread uses the queue and posts to this window.
  forwarder_.reset();
}

void TFormChildMonitorWindow::CreateControls() {
  state_ = new QLabel(this);
  state_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  stop_ = new QPushButton(tr("&Stop"), this);
  stop_->setToolTip(tr("Stop forwarding and remove the link"));
  connect(stop_, &QPushButton::clicked, this, &TFormChildMonitorWindow::Stop);
  saveCapture_ = new QPushButton(tr("Save &capture…"), this);
  saveCapture_->setObjectName(QStringLiteral("ButtonSaveCapture"));
  saveCapture_->setToolTip(tr("Save what crossed the line as a capture for Wireshark"));
  // Prompts set by SetPrompts take precedence; otherwise a real dialog object lives only for this
  // click. Confirmed is emitted only when a path came back.
  connect(saveCapture_, &QPushButton::clicked, this, [this] {
    widgets::TDialogPrompts dialogs;
    const QString saved = AskAndSaveCapture(prompts_ ? *prompts_ : dialogs, this, capture_, request_.file);
    if (!saved.isEmpty()) emit Confirmed(saved);
  });
  auto* top = new QHBoxLayout;
  top->addWidget(state_, 1);
  top->addWidget(saveCapture_);
  top->addWidget(stop_);

  // nullptr when no terminal file was named: return codes and status words are then shown as
  // numbers.
  model_ = new TTransactionModel(store_, file_ ? &*file_ : nullptr, this);
  table_ = new QTableView(this);
  table_->setModel(model_);
  table_->setAccessibleName(tr("Transactions"));
  table_->setItemDelegateForColumn(TTransactionModel::ColumnStatus, new TStatusDelegate(table_));
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setWordWrap(false);
  table_->setShowGrid(false);
  table_->setAlternatingRowColors(true);
  table_->verticalHeader()->hide();
  // Fixed row heights: the view never measures rows it does not show.
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Row height is the font height plus 4 pixels; the statistics table reuses this value so both
  // tables line up.
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 4);
  QHeaderView* columns = table_->horizontalHeader();
  columns->setSectionResizeMode(QHeaderView::Interactive);
  columns->setStretchLastSection(false);
  // Widths are counted in digit widths so they follow the font; for example, the time column holds
  // 17 digits.
  const int digit = table_->fontMetrics().horizontalAdvance(QLatin1Char('0'));
  table_->setColumnWidth(TTransactionModel::ColumnTime, digit * 17);
  table_->setColumnWidth(TTransactionModel::ColumnCommand, digit * 26);
  table_->setColumnWidth(TTransactionModel::ColumnReturnCode, digit * 30);
  table_->setColumnWidth(TTransactionModel::ColumnLatency, digit * 11);
  // The status texts take what the other columns leave.
  columns->setSectionResizeMode(TTransactionModel::ColumnStatus, QHeaderView::Stretch);
  // Any change of the current row, by mouse or keyboard, rebuilds the details pane.
  connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          &TFormChildMonitorWindow::ShowSelected);

  details_ = new QPlainTextEdit(this);
  details_->setAccessibleName(tr("Transaction details"));
  details_->setReadOnly(true);
  details_->setLineWrapMode(QPlainTextEdit::NoWrap);
  details_->setFont(widgets::FixedWidthFontInPoints(9));
  details_->setPlaceholderText(tr("Select a transaction to see its fields and frames."));

  // Six columns: command, count, errors, p50, p95, and max shown as the 100th percentile.
  statistics_ = new QTableWidget(0, 6, this);
  statistics_->setHorizontalHeaderLabels({tr("Command"), tr("Count"), tr("Errors"), tr("p50, ms"), tr("p95, ms"),
                                          tr("max, ms")});
  statistics_->setAccessibleName(tr("Statistics per command"));
  statistics_->verticalHeader()->hide();
  statistics_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  statistics_->verticalHeader()->setDefaultSectionSize(table_->verticalHeader()->defaultSectionSize());
  statistics_->setShowGrid(false);
  statistics_->setAlternatingRowColors(true);
  statistics_->setSelectionMode(QAbstractItemView::NoSelection);
  statistics_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  statistics_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  for (int column = 1; column < 6; ++column)
    statistics_->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);

  // The details take three parts of the width and the statistics two; vertically, the table takes
  // three parts and the lower half two.
  auto* lower = new QSplitter(Qt::Horizontal, this);
  lower->addWidget(details_);
  lower->addWidget(statistics_);
  lower->setStretchFactor(0, 3);
  lower->setStretchFactor(1, 2);
  auto* split = new QSplitter(Qt::Vertical, this);
  split->addWidget(table_);
  split->addWidget(lower);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addLayout(top);
  layout->addWidget(split, 1);
  resize(900, 560);
}

// A new batch is taken from the forwarder only once the held one is fully listed. Each slice takes
// at least one event, even one larger than kSliceBytes, and stops before the total passes it.
// Events of 40, 30 and 10 KiB give a first slice of 40 KiB (40+30 > 64), then one of 40 KiB. The
// chain of queued calls ends when Take comes back empty.
void TFormChildMonitorWindow::TakeLineEvents() {
  if (!forwarder_) return;
  if (takenNext_ == taken_.size()) {
    taken_ = forwarder_->Take();
    takenNext_ = 0;
    // Empty: the forwarder wakes the window with its next event.
    if (taken_.empty()) return;
  }
  std::vector<TLineEvent> slice;
  std::size_t bytes = 0;
  while (takenNext_ < taken_.size() && (slice.empty() || bytes + taken_[takenNext_].bytes.size() <= kSliceBytes)) {
    bytes += taken_[takenNext_].bytes.size();
    slice.push_back(std::move(taken_[takenNext_++]));
  }
  Feed(std::move(slice));
  // The rest, and whatever arrived meanwhile (its wake-up may have been this call).
  QMetaObject::invokeMethod(this, &TFormChildMonitorWindow::TakeLineEvents, Qt::QueuedConnection);
}

// atEnd is read before rows are added, so the view follows new rows only if the user was already
// at the bottom. SIZE_MAX and 0 mean no existing row has changed yet.
void TFormChildMonitorWindow::Feed(std::vector<TLineEvent> events) {
  if (events.empty()) return;
  const bool atEnd = table_->verticalScrollBar()->value() == table_->verticalScrollBar()->maximum();
  const std::size_t before = store_.Count();
  std::size_t firstChanged = SIZE_MAX;
  std::size_t lastChanged = 0;
  for (const TLineEvent& event : events) {
    switch (event.kind) {
      case TLineEvent::TKind::Chunk: {
        session_.Host().Chunk(event.direction, event.time, event.bytes, decoded_);
        for (const monitor::TMonitorEvent& shown : decoded_) {
          // Add's result with added false marks an existing row that was updated; only those widen
          // the changed range.
          const auto change = store_.Add(shown);
          if (change && !change->added) {
            firstChanged = std::min(firstChanged, change->row);
            lastChanged = std::max(lastChanged, change->row);
          }
        }
        break;
      }
      case TLineEvent::TKind::Speed:
        ShowNote(tr("the application set %1 bit/s").arg(event.bitsPerSecond));
        break;
      case TLineEvent::TKind::Opened: ShowNote(tr("the application opened the link")); break;
      case TLineEvent::TKind::Closed:
        session_.Host().ApplicationClosed();
        ShowNote(tr("the application closed the link"));
        break;
      case TLineEvent::TKind::Lost:
        session_.Host().Lost();
        lostBytes_ += event.lostBytes;
        break;
      case TLineEvent::TKind::PrinterClosed:
        printerClosed_ = true;
        ShowNote(tr("the printer's line was closed"));
        break;
    }
  }
  // The range is clipped to rows that existed before this call, because Sync announces appended
  // rows by insertion. Sync(1, 0) is an empty range: the call only inserts.
  if (firstChanged < before) model_->Sync(firstChanged, std::min(lastChanged, before - 1));
  else model_->Sync(1, 0);
  if (atEnd && store_.Count() > before) table_->scrollToBottom();
  // The details are rebuilt only when the current row is in the changed range.
  const QModelIndex current = table_->currentIndex();
  if (current.isValid() && static_cast<std::size_t>(current.row()) >= firstChanged &&
      static_cast<std::size_t>(current.row()) <= lastChanged)
    ShowSelected();
  if (!statisticsTimer_.isActive()) statisticsTimer_.start();
  // Stop calls Feed again with the remaining events. After it, Running is false, so this line does
  // not call Stop a second time.
  if (printerClosed_ && forwarder_ && forwarder_->Running()) Stop();
  ShowState();
}

// After the forwarder stops, the unlisted part of taken_ and whatever Take still returns are fed
// in a single call, not in slices. taken_ is emptied, so a TakeLineEvents call that is already
// queued finds nothing held and goes to Take.
void TFormChildMonitorWindow::Stop() {
  if (!forwarder_ || !forwarder_->Running()) return;
  forwarder_->Stop();
  // Everything told before the stop is listed now, all at once.
  std::vector<TLineEvent> rest(std::make_move_iterator(taken_.begin() + static_cast<std::ptrdiff_t>(takenNext_)),
                               std::make_move_iterator(taken_.end()));
  taken_.clear();
  takenNext_ = 0;
  for (TLineEvent& event : forwarder_->Take()) rest.push_back(std::move(event));
  Feed(std::move(rest));
  ShowState();
}

// The note shows up at the next ShowState.
void TFormChildMonitorWindow::ShowNote(const QString& note) { lastNote_ = note; }

// There are three states: forwarding, stopped with a forwarder (link removed), or never
// forwarding. The Stop button is enabled only while running.
void TFormChildMonitorWindow::ShowState() {
  QString text;
  if (Running())
    text = tr("Monitoring: the application opens %1 (%2), the printer is on %3")
               .arg(request_.link, Text(forwarder_->SlaveName()), request_.printer);
  else if (forwarder_)
    text = tr("Stopped; the link %1 is removed").arg(request_.link);
  else
    text = tr("Not forwarding");
  text += (store_.Count() == 1 ? tr(" — %1 row") : tr(" — %1 rows")).arg(store_.Count());
  if (!lastNote_.isEmpty()) text += tr("; last: %1").arg(lastNote_);
  if (lostBytes_ > 0) text += tr("; %1 bytes not shown (the window fell behind)").arg(lostBytes_);
  state_->setText(text);
  stop_->setEnabled(Running());
}

QString TFormChildMonitorWindow::StatusText() const { return state_->text(); }

// The row count follows the decoder's statistics. set creates an item on first use (right-aligned
// after the command column) and calls setText only when the text differs, which avoids needless
// repaints.
void TFormChildMonitorWindow::RefreshStatistics() {
  const auto& all = session_.Host().Decoder().Statistics();
  statistics_->setRowCount(static_cast<int>(all.size()));
  const auto set = [this](int row, int column, const QString& text) {
    QTableWidgetItem* item = statistics_->item(row, column);
    if (item == nullptr) {
      item = new QTableWidgetItem;
      if (column > 0) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      statistics_->setItem(row, column, item);
    }
    if (item->text() != text) item->setText(text);
  };
  for (std::size_t i = 0; i < all.size(); ++i) {
    const monitor::TCommandStatistics& command = all[i];
    const int row = static_cast<int>(i);
    // Percentiles sort the latencies: only for commands whose count changed.
    const bool changed = statistics_->item(row, 1) == nullptr ||
                         statistics_->item(row, 1)->text() != QString::number(command.count) ||
                         statistics_->item(row, 2)->text() != QString::number(command.errors);
    set(row, 0, Text(command.command));
    set(row, 1, QString::number(command.count));
    set(row, 2, QString::number(command.errors));
    if (!changed) continue;
    // Percentiles sort a copy of the latencies; an empty list leaves the three cells blank.
    std::vector<double> sorted = command.latenciesMs;
    std::sort(sorted.begin(), sorted.end());
    set(row, 3, sorted.empty() ? QString() : Milliseconds(monitor::Percentile(sorted, 50)));
    set(row, 4, sorted.empty() ? QString() : Milliseconds(monitor::Percentile(sorted, 95)));
    set(row, 5, sorted.empty() ? QString() : Milliseconds(monitor::Percentile(sorted, 100)));
  }
}

// A row index past the store gives an empty list. The answer's time is the command's time plus its
// latency, or the same time when there is no latency.
QStringList TFormChildMonitorWindow::DetailLines(std::size_t rowIndex) const {
  QStringList lines;
  if (rowIndex >= store_.Count()) return lines;
  const TTransactionRow row = store_.Row(rowIndex);
  // Decoded again from the kept frames, by a decoder of its own: the session's decoder
  // keeps its state and its statistics.
  monitor::TMonitorDecoder decoder(options_);
  std::vector<monitor::TMonitorEvent> events;
  const auto answerTime =
      row.time + std::chrono::duration_cast<monitor::TTimePoint::duration>(
                     std::chrono::duration<double, std::milli>(row.latencyMs.value_or(0.0)));
  if (!row.commandBytes.empty()) decoder.Feed(row.direction, row.time, row.commandBytes, events);
  if (!row.answerBytes.empty()) decoder.Feed(TDirection::PrinterToHost, answerTime, row.answerBytes, events);
  // Each frame decoded, then its bytes as they travelled.
  for (monitor::TMonitorEvent& event : events) {
    // The stored latency is copied in so the pane shows the same figure as the table's Latency
    // column.
    if (event.kind == monitor::TEventKind::Final) event.latencyMs = row.latencyMs;
    for (const std::string& line : monitor::EventLines(event)) lines << Text(line);
    lines << Text(model::WithHex("  bytes", event.bytes));
  }
  if (row.naks > 0) lines << tr("NAKs while it was open: %1").arg(row.naks);
  if (row.busy > 0) lines << tr("busy reports: %1").arg(row.busy);
  return lines;
}

QString TFormChildMonitorWindow::DetailsText() const { return details_->toPlainText(); }

// With no current row the pane is cleared, so its placeholder text shows.
void TFormChildMonitorWindow::ShowSelected() {
  const QModelIndex current = table_->currentIndex();
  details_->setPlainText(current.isValid() ? DetailLines(static_cast<std::size_t>(current.row())).join(QLatin1Char('\n'))
                                           : QString());
}

}  // namespace quorvel::app
