// SPDX-License-Identifier: MIT
#include "app/logview.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <climits>
#include <cmath>

#include "widgets/fixedfont.h"
#include "widgets/qtcolors.h"

namespace quorvel::app {

namespace {

// The low 28 bits of an entry's packed word hold its byte count; kMaxBytes is the largest value
// this mask keeps, so a clamped length always fits.
constexpr std::uint32_t kLengthMask = (std::uint32_t{1} << 28) - 1;
// The source sits in bits 28 and 29; readers mask it with 3 after the shift.
constexpr int kSourceShift = 28;
// Bit 30 marks an entry shown as hexadecimal text.
constexpr std::uint32_t kHexBit = std::uint32_t{1} << 30;
// A frame's worth of time between two catch-ups of the screen.
constexpr qint64 kFrameMs = 16;
// Entries indexed per turn of the event loop while the whole index is rebuilt
// (after a change of width): a few milliseconds' work.
constexpr std::uint64_t kIndexBudget = 1'000'000;

// Bytes of hexadecimal text on the first line and on each later one: a byte
// takes three characters, and the blank after the last byte of a line may
// pass the edge.
std::uint64_t FirstHexBytes(int firstColumns) {
  // The first line loses the nine-character prefix but gains one column, because the blank after
  // its last byte may pass the edge. For example, 80 columns give room 72, so 24 bytes fit: 9 + 72
  // characters, the last of them a blank. With fewer than 3 columns of room, the first line holds
  // the prefix alone.
  const int room = firstColumns - int(kLogPrefixLength) + 1;
  return room >= 3 ? std::uint64_t(room / 3) : 0;
}
// For example, 70 columns hold (70 + 1) / 3 = 23 bytes. At least 1 byte is allowed even on a
// narrower line, so Rows never divides by zero.
std::uint64_t NextHexBytes(int nextColumns) { return std::uint64_t(std::max(1, (nextColumns + 1) / 3)); }

// The view as a screen reader sees it: a read-only, multi-line text holding its
// newest entries (TLogView::AccessibleText), with the cursor after the newest one.
class TLogViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  // The role is an editable text, but state() below marks it read-only, so readers treat it as a
  // text field they may only read.
  explicit TLogViewAccessible(TLogView* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

  // This hands out the text interface so a reader can query characters; every other interface
  // comes from QAccessibleWidget.
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
  }

  // No text selection is reported: the view's selection of whole entries is not passed to the
  // screen reader, and the setters below ignore requests.
  void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  // The cursor stands after the last character, that is, after the newest entry.
  int cursorPosition() const override { return characterCount(); }
  void setCursorPosition(int) override {}
  // Offsets are clamped so that out-of-range requests give an empty or shortened string. For
  // example, (5, 2) becomes (5, 5), which is empty.
  QString text(int startOffset, int endOffset) const override {
    const QString all = View().AccessibleText();
    startOffset = std::clamp(startOffset, 0, int(all.size()));
    endOffset = std::clamp(endOffset, startOffset, int(all.size()));
    return all.mid(startOffset, endOffset - startOffset);
  }
  using QAccessibleWidget::text;
  // This is cheap after the first call, because AccessibleText caches its result until the log
  // changes.
  int characterCount() const override { return int(View().AccessibleText().size()); }
  // There is no per-character geometry, and -1 tells the reader there is no character at any
  // point.
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int offset, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = offset;
    return {};
  }

 private:
  // widget() is the TLogView passed to the constructor, which the factory checked was a widget.
  const TLogView& View() const { return *static_cast<const TLogView*>(widget()); }
};

// The factory matches the class name including its namespace and returns nullptr for every other
// object. It is installed once, from the first TLogView constructed.
QAccessibleInterface* LogViewAccessibleFactory(const QString& className, QObject* object) {
  if (className == QLatin1String("quorvel::app::TLogView") && object != nullptr && object->isWidgetType())
    return new TLogViewAccessible(static_cast<TLogView*>(object));
  return nullptr;
}

}  // namespace

// The string is grown once and then written in place, three characters per byte. For example, byte
// 0x1F becomes "1F ".
void AppendHexText(std::string& text, std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const std::size_t start = text.size();
  text.resize(start + 3 * bytes.size());
  char* out = text.data() + start;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    *out++ = kDigits[byte >> 4];
    *out++ = kDigits[byte & 0x0F];
    *out++ = ' ';
  }
}

// A value outside the three sources gets nine blanks, so every prefix is kLogPrefixLength long.
std::string_view LogPrefix(TLogSource source) {
  switch (source) {
    case TLogSource::Host: return "HOST --> ";
    case TLogSource::Printer: return "FP   --> ";
    case TLogSource::Dgi: return "FISCAL-> ";
  }
  return "         ";
}

QFont LogViewFont() { return widgets::FixedWidthFontInPoints(8); }

// ---- TLogEntries ----

void TLogEntries::Add(TLogSource source, std::uint32_t color, TLogText kind, std::string_view bytes) {
  // Longer input is cut to kMaxBytes so that the length fits the 28-bit field.
  const std::size_t length = std::min(bytes.size(), kMaxBytes);
  TMeta meta{0, 0, color,
             std::uint32_t(length) | (std::uint32_t(source) << kSourceShift) | (kind == TLogText::Hex ? kHexBit : 0)};
  // An empty entry takes no chunk space; its chunk and offset stay 0 and Bytes returns empty
  // without reading chunks_.
  if (length > 0) {
    // An entry is never split across chunks, so Bytes can return one contiguous view. When the
    // last chunk lacks room, its unused tail stays unused and a new chunk starts.
    if (chunks_.empty() || chunks_.back().capacity - chunks_.back().used < length) {
      TChunk chunk;
      // An entry larger than 1 MiB gets a chunk sized to it alone.
      chunk.capacity = std::max(kChunkBytes, length);
      // The bytes are left uninitialised; only the used part of each chunk is ever read.
      chunk.bytes = std::make_unique_for_overwrite<char[]>(chunk.capacity);
      chunks_.push_back(std::move(chunk));
    }
    TChunk& chunk = chunks_.back();
    std::copy_n(bytes.data(), length, chunk.bytes.get() + chunk.used);
    // Moving a TChunk into the vector moves only its pointer, so views into earlier chunks stay
    // valid until Clear.
    meta.chunk = std::uint32_t(chunks_.size() - 1);
    meta.offset = std::uint32_t(chunk.used);
    chunk.used += length;
  }
  // A new block of 4096 metas starts at each multiple of kBlockEntries. Blocks are never
  // reallocated, so Meta references stay put as entries are added.
  if (count_ % kBlockEntries == 0) blocks_.push_back(std::make_unique_for_overwrite<TMeta[]>(kBlockEntries));
  blocks_.back()[count_ % kBlockEntries] = meta;
  ++count_;
}

void TLogEntries::Clear() {
  // Swapped out, so that the memory goes back at once.
  std::vector<std::unique_ptr<TMeta[]>>().swap(blocks_);
  // Swapping with an empty vector frees the capacity, which clear() would keep.
  std::vector<TChunk>().swap(chunks_);
  count_ = 0;
}

TLogSource TLogEntries::Source(std::uint64_t entry) const {
  // The source is decoded from bits 28 and 29 of the packed word.
  return TLogSource((Meta(entry).lengthAndKind >> kSourceShift) & 3);
}

std::uint32_t TLogEntries::Color(std::uint64_t entry) const { return Meta(entry).color; }

TLogText TLogEntries::Kind(std::uint64_t entry) const {
  return (Meta(entry).lengthAndKind & kHexBit) != 0 ? TLogText::Hex : TLogText::Plain;
}

// A zero length returns before indexing chunks_, which may be empty.
std::string_view TLogEntries::Bytes(std::uint64_t entry) const {
  const TMeta& meta = Meta(entry);
  const std::size_t length = meta.lengthAndKind & kLengthMask;
  if (length == 0) return {};
  return {chunks_[meta.chunk].bytes.get() + meta.offset, length};
}

// Text gives the whole entry unwrapped, as it is copied; wrapping for the screen is TLogWrap's
// work.
std::string TLogEntries::Text(std::uint64_t entry) const {
  std::string text(LogPrefix(Source(entry)));
  const std::string_view bytes = Bytes(entry);
  if (Kind(entry) == TLogText::Hex) {
    text.reserve(text.size() + 3 * bytes.size());
    AppendHexText(text, bytes);
  } else {
    text += bytes;
  }
  return text;
}

// ---- TLogWrap ----

std::uint64_t TLogWrap::Rows(TLogText kind, std::size_t length) const {
  // Hex example: 80 and 70 columns give 24 and 23 bytes per line, so 50 bytes take 1 + ceil(26 /
  // 23) = 3 lines. When the first line holds 0 bytes, every byte goes to continuation lines.
  if (kind == TLogText::Hex) {
    const std::uint64_t first = FirstHexBytes(firstColumns);
    const std::uint64_t next = NextHexBytes(nextColumns);
    if (length <= first) return 1;
    return 1 + (length - first + next - 1) / next;
  }
  // Plain text counts the prefix as part of the first line. For example, 200 bytes make 209
  // characters; with 80 and 70 columns that is 1 + ceil(129 / 70) = 3 lines.
  const std::uint64_t first = std::uint64_t(std::max(1, firstColumns));
  const std::uint64_t next = std::uint64_t(std::max(1, nextColumns));
  const std::uint64_t total = kLogPrefixLength + length;
  if (total <= first) return 1;
  return 1 + (total - first + next - 1) / next;
}

// RowText must cut each line exactly where Rows counts it, or painted lines and the row index
// would disagree.
std::string TLogWrap::RowText(TLogSource source, TLogText kind, std::string_view bytes, std::uint64_t row) const {
  std::string text;
  if (kind == TLogText::Hex) {
    const std::uint64_t first = FirstHexBytes(firstColumns);
    const std::uint64_t next = NextHexBytes(nextColumns);
    std::uint64_t begin = 0;
    std::uint64_t count = first;
    if (row == 0) {
      text = LogPrefix(source);
    } else {
      begin = first + (row - 1) * next;
      count = next;
    }
    if (begin < bytes.size()) AppendHexText(text, bytes.substr(begin, count));
    return text;
  }
  const std::uint64_t first = std::uint64_t(std::max(1, firstColumns));
  const std::uint64_t next = std::uint64_t(std::max(1, nextColumns));
  const std::string whole = std::string(LogPrefix(source)) + std::string(bytes);
  // The same arithmetic as Rows, applied to the prefixed text: line r covers characters [first +
  // (r - 1) * next, + next).
  const std::uint64_t begin = row == 0 ? 0 : first + (row - 1) * next;
  if (begin < whole.size()) text = whole.substr(begin, row == 0 ? first : next);
  return text;
}

// ---- TLogView ----

TLogView::TLogView(QWidget* parent) : QAbstractScrollArea(parent) {
  // The function-local static installs the accessibility factory once per process, however many
  // views are made.
  static const bool factoryInstalled = [] {
    QAccessible::installFactory(LogViewAccessibleFactory);
    return true;
  }();
  (void)factoryInstalled;
  // Scroll bars that are always shown keep the viewport's width from changing as content grows,
  // and wrapping depends on that width.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setFocusPolicy(Qt::StrongFocus);
  setFont(LogViewFont());
  // Each timeout indexes up to kIndexBudget entries. While the index is incomplete it re-arms with
  // 0 ms, so a full rebuild after a resize is spread over event-loop turns. The scroll bar is
  // synced only once indexedRows_ is final.
  refreshTimer_.setSingleShot(true);
  connect(&refreshTimer_, &QTimer::timeout, this, [this] {
    sinceRefresh_.restart();
    if (IndexSome(kIndexBudget)) {
      SyncScrollBar();
    } else {
      refreshTimer_.start(0);  // the rest of a rebuilt index in the next turn
    }
    viewport()->update();
    TellScreenReader();
  });
  // The scroll bar drives top_ through ScrollBarMoved; the syncing_ flag keeps the view's own
  // updates from looping back.
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &TLogView::ScrollBarMoved);
  sinceRefresh_.start();
  // This derives character width, line height and wrap from the font set just above.
  UpdateMetrics();
}

// The entry is stored at once. Its indexing, the scroll bar and painting wait for the refresh
// timer, and changes_ invalidates the accessible text.
void TLogView::Append(TLogSource source, std::uint32_t color, TLogText kind, std::string_view bytes) {
  entries_.Add(source, color, kind, bytes);
  ++changes_;
  ScheduleRefresh();
}

// The row index, top position and selection are reset together, since they all refer to entry
// numbers that no longer exist. The refresh runs at once instead of waiting for a frame.
void TLogView::Clear() {
  entries_.Clear();
  ++changes_;
  std::vector<std::uint64_t>().swap(blockRowStart_);
  indexedEntries_ = 0;
  indexedRows_ = 0;
  top_ = {};
  following_ = true;
  selAnchor_ = selCurrent_ = -1;
  Refresh();
}

// The indent changes only nextColumns. UpdateWrap rebuilds the index when that changes the wrap.
void TLogView::SetHangingIndent(double pixels) {
  indent_ = pixels;
  UpdateWrap();
  viewport()->update();
}

std::uint64_t TLogView::RowsOf(std::uint64_t entry) const {
  // Nothing is cached per entry: the height is recomputed from the kind and length under the
  // current wrap.
  return wrap_.Rows(entries_.Kind(entry), entries_.Bytes(entry).size());
}

void TLogView::UpdateMetrics() {
  const QFontMetricsF metrics(font());
  // The widest character that an entry can hold, so that no line passes the
  // edge even where the font in use is not quite fixed-width.
  double widest = 1.0;
  // All printable ASCII characters are measured, ' ' through '~'.
  for (char c = ' '; c <= '~'; ++c) widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(c)));
  charWidth_ = widest;
  // Line height is at least 1 pixel, because PageRows and EntryAt divide by it.
  lineHeight_ = std::max(1, int(std::ceil(metrics.lineSpacing())));
  ascent_ = int(std::ceil(metrics.ascent()));
  UpdateWrap();
}

void TLogView::UpdateWrap() {
  // Example: an 568-pixel viewport less two 4-pixel margins gives 560; at 7 pixels per character
  // that is 80 first columns, and with a 64-pixel indent floor(496 / 7) = 70 next columns.
  const double width = double(viewport()->width() - 2 * kMargin);
  TLogWrap wrap;
  wrap.firstColumns = std::max(1, int(std::floor(width / charWidth_)));
  wrap.nextColumns = std::max(1, int(std::floor((width - indent_) / charWidth_)));
  // An unchanged wrap keeps the existing index, so a height-only resize costs nothing here.
  if (wrap == wrap_) return;
  wrap_ = wrap;
  // Every entry's height changes: the index is built again, a slice per turn.
  blockRowStart_.clear();
  indexedEntries_ = 0;
  indexedRows_ = 0;
  // The top entry may now take fewer lines, so its line is clamped to stay inside it.
  if (top_.entry < entries_.Count()) top_.row = std::min(top_.row, RowsOf(top_.entry) - 1);
  ScheduleRefresh();
}

bool TLogView::IndexSome(std::uint64_t budget) {
  const std::uint64_t end = std::min(entries_.Count(), indexedEntries_ + budget);
  for (; indexedEntries_ < end; ++indexedEntries_) {
    // blockRowStart_[b] is the number of rows before entry b * kIndexBlock, recorded as the index
    // reaches that entry. New entries extend the index from where it stopped.
    if (indexedEntries_ % kIndexBlock == 0) blockRowStart_.push_back(indexedRows_);
    indexedRows_ += RowsOf(indexedEntries_);
  }
  return indexedEntries_ == entries_.Count();
}

void TLogView::CompleteIndex() { IndexSome(UINT64_MAX); }

std::uint64_t TLogView::RowOf(std::uint64_t entry) {
  // Rows come from the block's start plus the heights of at most kIndexBlock - 1 earlier entries.
  // An entry past the index gives the total row count.
  CompleteIndex();
  if (entry >= indexedEntries_) return indexedRows_;
  const std::uint64_t block = entry / kIndexBlock;
  std::uint64_t row = blockRowStart_[block];
  for (std::uint64_t e = block * kIndexBlock; e < entry; ++e) row += RowsOf(e);
  return row;
}

TLogView::TPosition TLogView::PositionOfRow(std::uint64_t row) {
  CompleteIndex();
  if (indexedEntries_ == 0) return {};
  // upper_bound finds the first block starting after `row`; the block before it holds that row.
  // For example, starts {0, 1500, 3100} and row 2000 give block 1, and the walk begins at entry
  // 1024.
  const auto after = std::upper_bound(blockRowStart_.begin(), blockRowStart_.end(), row);
  const auto block = std::uint64_t(std::max<std::ptrdiff_t>(0, after - blockRowStart_.begin() - 1));
  TPosition position{block * kIndexBlock, 0};
  std::uint64_t start = blockRowStart_[block];
  for (;;) {
    const std::uint64_t rows = RowsOf(position.entry);
    if (start + rows > row || position.entry + 1 >= indexedEntries_) {
      // The inner min avoids unsigned underflow. The outer min clamps a row past the end to the
      // last entry's last line.
      position.row = std::min(row - std::min(row, start), rows - 1);
      return position;
    }
    start += rows;
    ++position.entry;
  }
}

TLogView::TPosition TLogView::BackFrom(TPosition position, std::uint64_t rows) const {
  // Each step back across an entry costs one row. Example: from {5, 1}, going back 3 rows with
  // entry 4 two lines tall reaches {5, 0}, then {4, 1}, then {4, 0}. The walk stops at {0, 0}.
  while (rows > 0) {
    if (position.row >= rows) {
      position.row -= rows;
      break;
    }
    rows -= position.row;
    position.row = 0;
    if (position.entry == 0) break;
    --position.entry;
    --rows;
    position.row = RowsOf(position.entry) - 1;
  }
  return position;
}

// This counts whole lines that fit, at least 1.
int TLogView::PageRows() const { return std::max(1, viewport()->height() / lineHeight_); }

TLogView::TPosition TLogView::PaintTop() {
  const std::uint64_t count = entries_.Count();
  if (count == 0) return {};
  // While following, or when top_ points past the entries, the top is computed so the newest
  // entry's last line lands on the page's bottom line.
  if (!following_ && top_.entry < count) return top_;
  const TPosition last{count - 1, RowsOf(count - 1) - 1};
  return BackFrom(last, std::uint64_t(PageRows() - 1));
}

std::uint64_t TLogView::TopEntry() { return PaintTop().entry; }

void TLogView::SyncScrollBar() {
  QScrollBar* bar = verticalScrollBar();
  const auto page = std::uint64_t(PageRows());
  // Scroll bar values are rows, and the maximum is the top row of the last page. QScrollBar takes
  // int, so the range is capped at INT_MAX.
  const std::uint64_t maxRow = indexedRows_ > page ? indexedRows_ - page : 0;
  // While this flag is set, ScrollBarMoved ignores the value changes made here.
  syncing_ = true;
  bar->setSingleStep(1);
  bar->setPageStep(int(page));
  bar->setRange(0, int(std::min<std::uint64_t>(maxRow, INT_MAX)));
  if (!following_) {
    const std::uint64_t row = RowOf(top_.entry) + top_.row;
    // A view whose top is at (or past) the last page shows the end: it follows it.
    if (row >= maxRow) {
      following_ = true;
    } else {
      bar->setValue(int(std::min<std::uint64_t>(row, INT_MAX)));
    }
  }
  if (following_) bar->setValue(bar->maximum());
  syncing_ = false;
}

void TLogView::ScrollBarMoved(int value) {
  if (syncing_) return;
  // Dragging to the maximum resumes following; any other value fixes top_ at that row.
  if (value >= verticalScrollBar()->maximum()) {
    following_ = true;
  } else {
    following_ = false;
    top_ = PositionOfRow(std::uint64_t(value));
  }
  viewport()->update();
}

// Painting works from top_ rather than from shifted pixels, so a scroll only needs a repaint.
void TLogView::scrollContentsBy(int, int) { viewport()->update(); }

void TLogView::ScheduleRefresh() {
  // A pending timer already covers this call, so a burst of Appends costs one refresh. Otherwise
  // it fires one frame after the last refresh; for example, 10 ms after it, the timer is set to 6
  // ms.
  if (refreshTimer_.isActive()) return;
  const qint64 since = sinceRefresh_.elapsed();
  refreshTimer_.start(since >= kFrameMs ? 0 : int(kFrameMs - since));
}

void TLogView::Refresh() {
  // This is the synchronous form of the timer's work, with the whole index built at once.
  refreshTimer_.stop();
  sinceRefresh_.restart();
  CompleteIndex();
  SyncScrollBar();
  viewport()->update();
  TellScreenReader();
}

QString TLogView::AccessibleText() const {
  // The all-ones initial value of accessibleChanges_ makes the first call build the text.
  if (accessibleChanges_ == changes_) return accessibleText_;
  // From the newest entry back, while there is room; only the newest may be cut.
  std::vector<std::string> lines;
  std::size_t length = 0;
  // The walk goes newest first. It stops at kAccessibleEntries lines, or when the next line and
  // its line feed would pass kAccessibleCharacters; the newest entry is always taken.
  for (std::uint64_t entry = entries_.Count(); entry > 0 && lines.size() < kAccessibleEntries;) {
    --entry;
    const bool hex = entries_.Kind(entry) == TLogText::Hex;
    std::string_view bytes = entries_.Bytes(entry);
    const std::size_t needed = kLogPrefixLength + bytes.size() * (hex ? 3 : 1) + 1;
    if (!lines.empty() && length + needed > kAccessibleCharacters) break;
    // Only the newest line can be longer than the limit, so it is cut. For hex, (100000 - 9) / 3 =
    // 33330 bytes remain.
    bytes = bytes.substr(0, (kAccessibleCharacters - kLogPrefixLength) / (hex ? 3 : 1));
    std::string line(LogPrefix(entries_.Source(entry)));
    if (hex) {
      AppendHexText(line, bytes);
    } else {
      line += bytes;
    }
    length += line.size() + 1;
    lines.push_back(std::move(line));
  }
  std::string text;
  text.reserve(length);
  // Lines are collected newest first, so they are reversed here so the newest ends the text.
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    if (!text.empty()) text += '\n';
    text += *line;
  }
  // Latin-1 maps each byte to one character, so character offsets equal byte offsets.
  accessibleText_ = QString::fromLatin1(text.data(), qsizetype(text.size()));
  accessibleChanges_ = changes_;
  return accessibleText_;
}

void TLogView::TellScreenReader() {
  if (!QAccessible::isActive()) return;
  const QString text = AccessibleText();
  if (text == toldText_) return;
  // When the new text only extends the old, just the tail is announced as inserted at the old end.
  // Otherwise, such as when old lines drop off the front or after Clear, the whole text is
  // reported as replaced.
  if (text.startsWith(toldText_)) {
    QAccessibleTextInsertEvent inserted(this, int(toldText_.size()), text.mid(toldText_.size()));
    QAccessible::updateAccessibility(&inserted);
  } else {
    QAccessibleTextUpdateEvent updated(this, 0, toldText_, text);
    QAccessible::updateAccessibility(&updated);
  }
  toldText_ = text;
}

QColor TLogView::EntryColor(std::uint64_t entry) const {
  const QColor color = widgets::ToQColor(entries_.Color(entry));
  // An invalid converted colour falls back to the palette's text colour.
  return color.isValid() ? color : palette().color(QPalette::Text);
}

std::vector<TLogView::TScreenRow> TLogView::ScreenRows() {
  std::vector<TScreenRow> rows;
  const std::uint64_t count = entries_.Count();
  TPosition position = PaintTop();
  // One screen row is produced per lineHeight_ from PaintTop, until the viewport is full or the
  // entries run out.
  for (int y = 0; y < viewport()->height() && position.entry < count; y += lineHeight_) {
    TScreenRow row;
    row.entry = position.entry;
    row.row = position.row;
    // Continuation lines start at the hanging indent, rounded to whole pixels.
    row.x = kMargin + (position.row == 0 ? 0 : int(std::lround(indent_)));
    row.y = y;
    const std::string text = wrap_.RowText(entries_.Source(position.entry), entries_.Kind(position.entry),
                                           entries_.Bytes(position.entry), position.row);
    row.text = QString::fromLatin1(text.data(), qsizetype(text.size()));
    row.color = EntryColor(position.entry);
    rows.push_back(std::move(row));
    if (++position.row >= RowsOf(position.entry)) {
      ++position.entry;
      position.row = 0;
    }
  }
  return rows;
}

void TLogView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.setFont(font());
  const QBrush highlight = palette().brush(QPalette::Highlight);
  const QColor highlightedText = palette().color(QPalette::HighlightedText);
  const std::uint64_t first = SelectionFirst();
  const std::uint64_t last = SelectionLast();
  for (const TScreenRow& row : ScreenRows()) {
    // Selection covers whole entries: every line of a selected entry is filled across the full
    // width.
    if (HasSelection() && row.entry >= first && row.entry <= last) {
      painter.fillRect(QRect(0, row.y, viewport()->width(), lineHeight_), highlight);
      painter.setPen(highlightedText);
    } else {
      painter.setPen(row.color);
    }
    // drawText places the baseline, so the ascent is added to the row's top edge.
    painter.drawText(QPointF(row.x, row.y + ascent_), row.text);
  }
}

void TLogView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // A width change may rewrap; the scheduled refresh also updates the scroll bar's page step for
  // the new height.
  UpdateWrap();
  ScheduleRefresh();  // the page size of the scroll bar
}

void TLogView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    // A new font changes the character width and line height, so the wrap and index may change
    // too.
    UpdateMetrics();
    viewport()->update();
  }
}

// ---- Selection ----

std::uint64_t TLogView::SelectionFirst() const {
  return HasSelection() ? std::uint64_t(std::min(selAnchor_, selCurrent_)) : 0;
}

std::uint64_t TLogView::SelectionLast() const {
  return HasSelection() ? std::uint64_t(std::max(selAnchor_, selCurrent_)) : 0;
}

void TLogView::SelectEntries(std::uint64_t anchor, std::uint64_t current) {
  const std::uint64_t count = entries_.Count();
  if (count == 0) return;
  // Both ends are clamped to the last entry; on an empty log nothing is selected.
  selAnchor_ = std::int64_t(std::min(anchor, count - 1));
  selCurrent_ = std::int64_t(std::min(current, count - 1));
  viewport()->update();
}

void TLogView::SelectAll() {
  if (entries_.Count() > 0) SelectEntries(0, entries_.Count() - 1);
}

QString TLogView::SelectedText() const {
  if (!HasSelection()) return QString();
  std::string text;
  // Each selected entry contributes its unwrapped text, with line feeds between entries and none
  // after the last.
  for (std::uint64_t entry = SelectionFirst(); entry <= SelectionLast(); ++entry) {
    if (entry != SelectionFirst()) text += '\n';
    text += entries_.Text(entry);
  }
  return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

void TLogView::Copy() {
  if (HasSelection()) QGuiApplication::clipboard()->setText(SelectedText());
}

void TLogView::EnsureVisible(std::uint64_t entry) {
  const TPosition top = PaintTop();
  const auto page = std::uint64_t(PageRows());
  // An entry above the page, or a top entry scrolled partly out of view, becomes the first line on
  // screen. That stops following.
  if (entry < top.entry || (entry == top.entry && top.row > 0)) {
    following_ = false;
    top_ = {entry, 0};
  } else {
    // The line below the page, counted from the top.
    TPosition below = top;
    std::uint64_t lines = page;
    // This walks `page` lines down from the top, across entry heights, to find the first line
    // below the page.
    while (lines > 0 && below.entry < entries_.Count()) {
      const std::uint64_t left = RowsOf(below.entry) - below.row;
      if (lines < left) {
        below.row += lines;
        lines = 0;
      } else {
        lines -= left;
        ++below.entry;
        below.row = 0;
      }
    }
    const bool entryEndsOnPage = entry < below.entry && (entry + 1 < below.entry || below.row == 0);
    if (!entryEndsOnPage) {
      following_ = false;
      // This puts the entry's last line on the page's bottom line.
      top_ = BackFrom({entry, RowsOf(entry) - 1}, page - 1);
    }
  }
  // The scroll bar and screen are updated at once, so they match the new top_.
  Refresh();
}

void TLogView::MoveCurrent(std::int64_t delta, bool extend) {
  const std::uint64_t count = entries_.Count();
  if (count == 0) return;
  // With no current entry yet, the move starts at the top entry and delta is ignored. Home and End
  // pass ±count, which the clamp turns into the first or last entry.
  std::int64_t current = selCurrent_ >= 0 ? selCurrent_ + delta : std::int64_t(TopEntry());
  current = std::clamp<std::int64_t>(current, 0, std::int64_t(count - 1));
  // Shift keeps the existing anchor; otherwise the selection collapses to the new current entry.
  SelectEntries(extend && HasSelection() ? std::uint64_t(selAnchor_) : std::uint64_t(current), std::uint64_t(current));
  EnsureVisible(std::uint64_t(current));
}

bool TLogView::EntryAt(const QPoint& pos, std::uint64_t* entry) {
  const std::uint64_t count = entries_.Count();
  if (count == 0 || pos.y() < 0) return false;
  TPosition position = PaintTop();
  // This steps down one screen line per lineHeight_ from the top, across entry boundaries.
  for (int line = pos.y() / lineHeight_; line > 0 && position.entry < count; --line) {
    if (++position.row >= RowsOf(position.entry)) {
      ++position.entry;
      position.row = 0;
    }
  }
  if (position.entry >= count) return false;
  *entry = position.entry;
  return true;
}

void TLogView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    Copy();
    return;
  }
  if (event->matches(QKeySequence::SelectAll)) {
    SelectAll();
    return;
  }
  const bool extend = (event->modifiers() & Qt::ShiftModifier) != 0;
  // Page keys move by as many entries as the page has lines, not by lines.
  const auto page = std::int64_t(PageRows());
  const auto count = std::int64_t(entries_.Count());
  switch (event->key()) {
    case Qt::Key_Up: MoveCurrent(-1, extend); return;
    case Qt::Key_Down: MoveCurrent(1, extend); return;
    case Qt::Key_PageUp: MoveCurrent(-page, extend); return;
    case Qt::Key_PageDown: MoveCurrent(page, extend); return;
    case Qt::Key_Home: MoveCurrent(-count, extend); return;
    case Qt::Key_End: MoveCurrent(count, extend); return;
    default: break;
  }
  QAbstractScrollArea::keyPressEvent(event);
}

void TLogView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(event);
    return;
  }
  std::uint64_t entry = 0;
  // A click below the last entry clears the selection.
  if (!EntryAt(event->position().toPoint(), &entry)) {
    selAnchor_ = selCurrent_ = -1;
    viewport()->update();
    return;
  }
  // Shift extends only an existing selection; otherwise the click selects just that entry.
  const bool extend = (event->modifiers() & Qt::ShiftModifier) != 0 && HasSelection();
  SelectEntries(extend ? std::uint64_t(selAnchor_) : entry, entry);
}

void TLogView::mouseMoveEvent(QMouseEvent* event) {
  if ((event->buttons() & Qt::LeftButton) == 0 || !HasSelection()) return;
  QPoint pos = event->position().toPoint();
  // Dragging past an edge scrolls a line at a time.
  if (pos.y() < 0) {
    // triggerAction changes the value and so runs ScrollBarMoved, which moves top_ before EntryAt
    // reads it.
    verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    pos.setY(0);
  } else if (pos.y() >= viewport()->height()) {
    verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    pos.setY(viewport()->height() - 1);
  }
  // This is the default used when the pointer is below the last entry, since EntryAt then leaves
  // `entry` unchanged.
  std::uint64_t entry = entries_.Count() - 1;
  EntryAt(pos, &entry);
  SelectEntries(std::uint64_t(selAnchor_), entry);
}

}  // namespace quorvel::app
