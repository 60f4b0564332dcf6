// SPDX-License-Identifier: MIT
#include "terminal/commandform.h"

#include <QDateEdit>
#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStyle>
#include <QTextDocument>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "model/errors.h"
#include "model/inimemory.h"
#include "model/settingsrecord.h"
#include "model/terminalfile.h"
#include "terminal/terminalcontext.h"
#include "widgets/accesskeys.h"
#include "widgets/fieldtypecombobox.h"
#include "widgets/prompts.h"
#include "widgets/qtcolors.h"
#include "widgets/qttext.h"

namespace quorvel::terminal {

using widgets::FromBytes;
using widgets::SetHint;
using widgets::ToBytes;

namespace {

// Command form arithmetic.
constexpr int kColumnPitch = 220;
// Every control is at least this wide; ComputeCommandLayout adds to it an even share of whatever
// width the margins, gaps and base widths leave over.
constexpr int kBaseControlWidth = 200;
constexpr int kFormMargin = 20;
constexpr int kColumnGap = 10;
// Top of the first row of captions, and also the blank strip SizeCommandForm leaves below the
// lowest control.
constexpr int kFirstRowTop = 15;
// Vertical distance from one row's captions to the next row's, and from the last row to the notes.
constexpr int kRowPitch = 55;
constexpr int kLabelToControl = 18;
// The least height the notes memo gets per line of notes.
constexpr int kNotesLineHeight = 20;

// The two drop-down kinds keep their own style; every other control type that reaches here,
// kControlSimple included, becomes a simple combo box.
widgets::TFieldTypeComboBox::TStyle ComboStyle(int controlType) {
  switch (controlType) {
    case model::kControlDropDown: return widgets::TFieldTypeComboBox::TStyle::DropDown;
    case model::kControlDropDownList: return widgets::TFieldTypeComboBox::TStyle::DropDownList;
    default: return widgets::TFieldTypeComboBox::TStyle::Simple;
  }
}

}  // namespace

// One column per full 220 pixels, never fewer than one. Example: width 700 gives 3 columns and
// controlWidth 200 + (700 - 40 - 600 - 20) / 3 = 213, so 3 × 213 + 2 gaps + 2 margins = 699. With
// one column and a narrow viewport the share is negative: width 100 gives 200 - 140 = 60.
TCommandLayout ComputeCommandLayout(int clientWidth, int dpi) {
  TCommandLayout layout;
  layout.columns = std::max(1, clientWidth / kColumnPitch);
  const int n = layout.columns;
  layout.controlWidth =
      kBaseControlWidth +
      (clientWidth - 2 * kFormMargin - kBaseControlWidth * n - kColumnGap * (n - 1)) / n;
  layout.left = kFormMargin;
  // 20 pixels tall only at exactly 96 dpi; any other dpi gets 24.
  layout.controlHeight = dpi == 96 ? 20 : 24;
  return layout;
}

// Fills each row left to right and wraps after `columns` captions. Example: 3 columns of width 213
// and 4 fields give (20,15), (243,15), (466,15), then (20,70).
TFormPlacement PlaceCommandFields(const TCommandLayout& layout, std::size_t fieldCount) {
  TFormPlacement placement;
  int x = layout.left;
  int y = kFirstRowTop;
  int freeColumns = layout.columns;
  for (std::size_t i = 0; i < fieldCount; ++i) {
    placement.labels.emplace_back(x, y);
    // This caption took the row's last free column, so the next one starts a new row.
    if (freeColumns <= 1) {
      x = layout.left;
      y += kRowPitch;
      freeColumns = layout.columns;
    } else {
      x += layout.controlWidth + kColumnGap;
      --freeColumns;
    }
  }
  // One row pitch below the row y points at. After a full last row, y has already moved to an
  // empty row, so 3 fields in 3 columns and 4 fields both give 125; no fields gives 70.
  placement.notesTop = y + kRowPitch;
  return placement;
}

// ---- the page ----

TCommandForm::TCommandForm(TTerminalContext& context, const model::TIniMemory& file, TTakenKeys takenKeys,
                           QWidget* parent)
    : QWidget(parent), context_(context), file_(file), takenKeys_(std::move(takenKeys)) {
  setObjectName(QStringLiteral("TabSheetCommand"));
  // The scroll area takes ownership of commandForm_ and does not resize it; SizeCommandForm sets
  // its size by hand.
  scrollBoxCommand_ = new QScrollArea;
  scrollBoxCommand_->setObjectName(QStringLiteral("ScrollBoxCommand"));
  commandForm_ = new QWidget;
  commandForm_->setObjectName(QStringLiteral("CommandForm"));
  scrollBoxCommand_->setWidget(commandForm_);
  scrollBoxCommand_->viewport()->installEventFilter(this);  // its size fits the form
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scrollBoxCommand_);
}

bool TCommandForm::eventFilter(QObject* watched, QEvent* event) {
  // Refits the form only while one is built; with no fields commandFormUsed_ stays empty and the
  // form stays 0 by 0.
  if (event->type() == QEvent::Resize && watched == scrollBoxCommand_->viewport() && !commandFormUsed_.isEmpty()) {
    SizeCommandForm();
  }
  // The event goes on to the viewport: the filter only watches sizes and never consumes them.
  return QWidget::eventFilter(watched, event);
}

void TCommandForm::ShowCommand(const std::string& section) {
  ClearCommandForm();
  // Reset before reading, so a record that throws leaves an empty definition and not the last
  // command's fields.
  commandDefinition_ = {};
  try {
    commandDefinition_ = model::ReadCommandDefinition(file_, section);
  } catch (const model::TConvertError& error) {
    widgets::ShowError(context_.Prompts(), this, QString::fromLatin1(error.what()));
  }
  // Set even when the read failed; HasCommand is then false because the definition has no fields.
  currentCommand_ = section;
  BuildCommandForm(section);
  emit CommandChanged();
}

void TCommandForm::ShowNoCommand() {
  ClearCommandForm();
  currentCommand_.clear();
  commandDefinition_ = {};
  emit CommandChanged();
}

void TCommandForm::FollowRename(const std::string& section) {
  // Only the section name changes; the form stays as built, and a rename arriving with no command
  // shown, or an empty name, is ignored.
  if (!currentCommand_.empty() && !section.empty()) currentCommand_ = section;
}

std::vector<model::TFieldEntry> TCommandForm::FieldEntries() const {
  std::vector<model::TFieldEntry> entries;
  // Counts the built controls, which BuildCommandForm makes one per definition field.
  for (std::size_t i = 0; i < FieldCount(); ++i) entries.push_back(FieldEntry(i));
  return entries;
}

model::TWireFields TCommandForm::WireFields(int repetition) const {
  return model::BuildWireFields(commandDefinition_.Fields, FieldEntries(), context_.Settings().InputDateFormat,
                                repetition);
}

// ---- the form ----

void TCommandForm::ClearCommandForm() {
  // Hidden and without repaints while the widgets go, so the page does not flash half-emptied.
  scrollBoxCommand_->hide();
  commandForm_->setUpdatesEnabled(false);
  for (const TFieldWidgets& widgets : fieldWidgets_) {
    delete widgets.label;
    delete widgets.control;
  }
  fieldWidgets_.clear();
  // An empty rectangle stops eventFilter from refitting a form that no longer has content.
  commandFormUsed_ = {};
  delete notesLabel_;
  notesLabel_ = nullptr;
  delete notesMemo_;
  notesMemo_ = nullptr;
  // A form with no content leaves the scroll area nothing to scroll.
  commandForm_->resize(0, 0);
  commandForm_->setUpdatesEnabled(true);
  scrollBoxCommand_->show();
}

void TCommandForm::BuildCommandForm(const std::string& section) {
  scrollBoxCommand_->hide();
  commandForm_->setUpdatesEnabled(false);

  // The columns follow the viewport's width at build time; a later resize refits the form's size
  // but does not move the controls.
  const int clientWidth = scrollBoxCommand_->viewport()->width();
  const TCommandLayout layout = ComputeCommandLayout(clientWidth, logicalDpiY());
  const std::vector<model::TCommandField>& fields = commandDefinition_.Fields;
  const TFormPlacement placement = PlaceCommandFields(layout, fields.size());
  QRect used;
  // The file's captions get the access keys the menu bar, the pages and the buttons leave.
  QSet<QChar> takenKeys = takenKeys_();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const model::TCommandField& field = fields[i];
    const QPoint at = placement.labels[i];
    auto* label = new QLabel(widgets::CaptionWithFreeAccessKey(FromBytes(field.Caption), takenKeys), commandForm_);
    label->move(at);
    label->adjustSize();
    // The field's index goes along so drop-down items are read for the right field.
    QWidget* control = CreateFieldControl(field, section, i, commandForm_);
    control->setGeometry(at.x(), at.y() + kLabelToControl, layout.controlWidth,
                         layout.controlHeight);
    // The caption's access key moves the focus to its control.
    label->setBuddy(control);
    if (field.Required) {
      QPalette palette = label->palette();
      palette.setColor(QPalette::WindowText, widgets::ToQColor(model::clMaroon));
      label->setPalette(palette);
    }
    SetHint(control, FromBytes(field.Hint));
    // Starts from an empty QRect, which uniting simply replaces, so `used` ends as the bounding
    // box of every caption and control.
    used = used.united(label->geometry()).united(control->geometry());
    label->show();
    control->show();
    fieldWidgets_.push_back({label, control});
  }
  // CreateNotes may still create nothing when the command has no notes, leaving notesMemo_ null.
  if (!fields.empty()) CreateNotes(section, placement.notesTop, commandForm_);
  if (notesMemo_ != nullptr) used = used.united(notesMemo_->geometry());
  commandFormUsed_ = used;
  SizeCommandForm();

  commandForm_->setUpdatesEnabled(true);
  scrollBoxCommand_->show();
}

// Again whenever the page changes size: a window resized while the form was built
// (its new size still on its way) gets its form fitted when the size arrives.
void TCommandForm::SizeCommandForm() {
  const QRect& used = commandFormUsed_;
  // bottom() is inclusive, hence + 1; kFirstRowTop is added as the bottom margin. Example: a
  // control at y 88 and 20 tall has bottom 107, so the form is 123 tall.
  const int formHeight = used.isEmpty() ? 0 : used.bottom() + 1 + kFirstRowTop;
  // Never narrower than the viewport, nor than the rightmost widget plus the right margin.
  int formWidth = std::max(scrollBoxCommand_->viewport()->width(), used.right() + 1 + kFormMargin);
  if (formHeight > scrollBoxCommand_->viewport()->height()) {
    // The vertical scroll bar narrows the page: the right margin gives way to it
    // rather than bringing in a horizontal bar as well.
    const int bar = scrollBoxCommand_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scrollBoxCommand_);
    // Example: viewport 700, rightmost pixel 679 and a 16-pixel bar give max(680, 684) = 684.
    formWidth = std::max(used.right() + 1, formWidth - bar);
  }
  commandForm_->resize(formWidth, formHeight);
}

QWidget* TCommandForm::CreateFieldControl(const model::TCommandField& field,
                                                      const std::string& section,
                                                      std::size_t fieldIndex, QWidget* form) {
  QWidget* control = nullptr;
  // The pickers start at the current date or time; the field's default text applies only to combo
  // boxes.
  if (field.ControlType == model::kControlDate) {
    auto* picker = new QDateEdit(QDate::currentDate(), form);
    picker->setCalendarPopup(true);
    control = picker;
  } else if (field.ControlType == model::kControlTime) {
    auto* picker = new QTimeEdit(QTime::currentTime(), form);
    // A 24-hour clock with seconds: FieldEntry reads hour, minute and second back.
    picker->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    control = picker;
  } else {
    auto* combo = new widgets::TFieldTypeComboBox(form, ComboStyle(field.ControlType));
    combo->SetFldType(field.TextType);
    combo->SetText(FromBytes(field.DefaultText));
    combo->SetMaxLength(field.MaxLength);
    combo->SetRequired(field.Required);
    if (field.ControlType != model::kControlSimple) {
      // Only drop-down kinds get items, read from the section with 1-based field numbers (the
      // first field is 1).
      for (const std::string& item : model::ReadItemList(file_, section, static_cast<int>(fieldIndex) + 1)) {
        combo->addItem(FromBytes(item));
      }
      // With items, the first one is chosen; with none, an editable combo shows the default text
      // again.
      if (combo->count() > 0) {
        combo->setCurrentIndex(0);
      } else if (combo->isEditable()) {
        combo->setEditText(FromBytes(field.DefaultText));
      }
    }
    control = combo;
  }
  if (field.ReadOnly) {
    control->setEnabled(false);
    const QColor background = widgets::ToQColor(widgets::clInactiveCaptionText);
    QPalette palette = control->palette();
    // Disabled controls paint these roles, so the read-only background replaces the usual grey.
    for (const QPalette::ColorRole role : {QPalette::Base, QPalette::Button, QPalette::Window}) {
      palette.setColor(QPalette::Disabled, role, background);
    }
    // The value stays readable: it is sent like any other.
    for (const QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText}) {
      palette.setColor(QPalette::Disabled, role, palette.color(QPalette::Active, role));
    }
    control->setPalette(palette);
    // Without this the Window role's colour would not be painted behind the control.
    control->setAutoFillBackground(true);
  }
  return control;
}

// Creates nothing when the section has no notes; the label sits at the left margin and the memo
// below it spans the viewport less both margins.
void TCommandForm::CreateNotes(const std::string& section, int top, QWidget* form) {
  const std::vector<std::string> lines = model::ReadNotes(file_, section);
  if (lines.empty()) return;
  const int clientWidth = scrollBoxCommand_->viewport()->width();
  notesLabel_ = new QLabel(tr("Notes"), form);
  notesLabel_->setObjectName(QStringLiteral("LabelNotes"));
  notesLabel_->move(kFormMargin, top);
  notesLabel_->adjustSize();
  notesMemo_ = new QPlainTextEdit(form);
  notesMemo_->setObjectName(QStringLiteral("MemoNotes"));
  QStringList text;
  for (const std::string& line : lines) text << FromBytes(line);
  const QString joined = text.join(QLatin1Char('\n'));
  notesMemo_->setPlainText(joined);
  // At least a line pitch per line, and tall enough for the whole text as it wraps in
  // the desktop's font: a note never hides behind a scroll bar.
  const int width = clientWidth - 2 * kFormMargin;
  // Frame and document margin on both sides; the margin is rounded up so the measured text is
  // never cut short.
  const int chrome = 2 * (notesMemo_->frameWidth() + static_cast<int>(std::ceil(notesMemo_->document()->documentMargin())));
  // A rectangle too tall to be reached, with word wrap, measures the wrapped text's full height;
  // the width never drops below 1.
  const int textHeight = notesMemo_->fontMetrics()
                             .boundingRect(QRect(0, 0, std::max(width - chrome, 1), 1 << 20), Qt::TextWordWrap, joined)
                             .height();
  notesMemo_->setGeometry(kFormMargin, top + kLabelToControl, width,
                          std::max(kNotesLineHeight * static_cast<int>(lines.size()), textHeight + chrome + 2));
  notesMemo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Read, not edited: read-only rather than disabled, whose grey text is too faint to
  // read (1.6:1); the window's text colour on its background, out of the Tab order.
  notesMemo_->setReadOnly(true);
  // Out of the Tab order but still focusable by a click, so its text can be selected and copied.
  notesMemo_->setFocusPolicy(Qt::ClickFocus);
  QPalette notesPalette = notesMemo_->palette();
  notesPalette.setColor(QPalette::Base, notesPalette.color(QPalette::Window));
  notesPalette.setColor(QPalette::Text, notesPalette.color(QPalette::WindowText));
  notesMemo_->setPalette(notesPalette);
  // The "Notes" caption's access key, if it has one, reaches the memo.
  notesLabel_->setBuddy(notesMemo_);
  notesLabel_->show();
  notesMemo_->show();
}

model::TFieldEntry TCommandForm::FieldEntry(std::size_t index) const {
  model::TFieldEntry entry;
  QWidget* control = FieldControl(index);
  // The combo is tried first, then the time picker, then the date picker; any other widget yields
  // a default entry.
  if (auto* combo = qobject_cast<widgets::TFieldTypeComboBox*>(control)) {
    entry.text = ToBytes(combo->Text());
  } else if (auto* time = qobject_cast<QTimeEdit*>(control)) {
    const QTime picked = time->time();
    entry.time = {picked.hour(), picked.minute(), picked.second()};
  } else if (auto* date = qobject_cast<QDateEdit*>(control)) {
    const QDate picked = date->date();
    entry.date = {picked.year(), picked.month(), picked.day()};
  }
  return entry;
}

}  // namespace quorvel::terminal
