// SPDX-License-Identifier: MIT
#include "editors/amrcmdansfields.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QHeaderView>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "editors/editanswerrecord.h"
#include "editors/editcommandrecord.h"
#include "editors/editorsupport.h"
#include "model/commandform.h"
#include "model/convert.h"
#include "model/extinifile.h"
#include "widgets/accesskeys.h"
#include "widgets/prompts.h"
#include "widgets/qttext.h"

namespace quorvel::editors {

namespace {

// Shows the command fields and the answer fields of one section of the file in two grids on two
// tabs, and edits them through record dialogs. Each grid row is filled from commands_ or answers_,
// which LoadCommands and LoadAnswers re-read from editor_. Every Add, Modify and Remove goes
// through Change, which runs the edit on editor_, reports the file's bytes before and after to
// changed_ when they differ, and then reloads the shown page even when the edit fails. The
// selection is set after Change returns, so it rests on the reloaded lists. TDialogRecordDialogs
// opens the record dialogs proper; the editor itself calls them only through the dialogs_
// reference it is given.
constexpr int kHeaderHeight = 24;
constexpr int kRowHeight = 20;

// Builds a one-row, read-only grid with row selection and no row header. Each column listed in
// widths gets at least its given pixel width and at least its heading's text width plus the
// margin, so a translated heading is not cut. Columns beyond widths keep the default width. The
// grid has no parent here; the caller's layout takes it.
QTableWidget* MakeGrid(const QString& name, const QString& hint, const QStringList& headers,
                       const std::vector<int>& widths, bool resizable) {
  auto* grid = new QTableWidget(1, static_cast<int>(headers.size()));
  grid->setObjectName(name);
  LetTabLeaveGrid(*grid);
  SetHint(grid, hint);
  grid->setAccessibleName(widgets::ShortHint(hint));
  grid->setHorizontalHeaderLabels(headers);
  grid->verticalHeader()->hide();
  grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  grid->verticalHeader()->setDefaultSectionSize(kRowHeight);
  grid->horizontalHeader()->setFixedHeight(kHeaderHeight);
  // Only the commands' grid passes resizable; the answers' grid keeps widths the user cannot drag.
  grid->horizontalHeader()->setSectionResizeMode(resizable ? QHeaderView::Interactive : QHeaderView::Fixed);
  grid->horizontalHeader()->setHighlightSections(false);
  // At least as wide as its heading in the window's language.
  const QFontMetrics metrics = grid->horizontalHeader()->fontMetrics();
  // Four header margins of room: with a header margin of 4, the heading gets 16 pixels beyond its
  // text.
  const int margin = 4 * grid->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, grid->horizontalHeader());
  for (std::size_t column = 0; column < widths.size(); ++column) {
    const int heading = metrics.horizontalAdvance(headers.value(static_cast<qsizetype>(column))) + margin;
    // E.g. a heading 110 pixels wide plus a 16-pixel margin gives 126, which beats a given width
    // of 90.
    grid->setColumnWidth(static_cast<int>(column), std::max(widths[column], heading));
  }
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  return grid;
}

// Reuses the cell's item when it has one, so reloading a list keeps the items and only changes
// their text; a new item is made only for a cell that has none.
void SetCell(QTableWidget* grid, int row, int column, const QString& text) {
  auto* item = grid->item(row, column);
  if (item == nullptr) {
    grid->setItem(row, column, new QTableWidgetItem(text));
  } else {
    item->setText(text);
  }
}

// An empty list shows as one empty data row.
void ShowRows(QTableWidget* grid, int fields) {
  // The kept row is cleared cell by cell, since setRowCount(1) keeps a row 0 that may still hold
  // the old first field's text.
  if (fields == 0) {
    grid->setRowCount(1);
    for (int column = 0; column < grid->columnCount(); ++column) SetCell(grid, 0, column, QString());
  } else {
    // Rows beyond fields are dropped; the rows kept keep their items until the caller fills them
    // again.
    grid->setRowCount(fields);
  }
}

// The file's words for flags, text types and controls, as the grid shows them: in
// English as the file has them, in another language put in its words.
[[maybe_unused]] const char* const kGridWords[] = {
    QT_TRANSLATE_NOOP("FieldGridWords", "Yes"),          QT_TRANSLATE_NOOP("FieldGridWords", "No"),
    QT_TRANSLATE_NOOP("FieldGridWords", "AlphaNumeric"), QT_TRANSLATE_NOOP("FieldGridWords", "Alpha"),
    QT_TRANSLATE_NOOP("FieldGridWords", "Currency"),     QT_TRANSLATE_NOOP("FieldGridWords", "Numeric"),
    QT_TRANSLATE_NOOP("FieldGridWords", "Decimal"),      QT_TRANSLATE_NOOP("FieldGridWords", "Hexa"),
    QT_TRANSLATE_NOOP("FieldGridWords", "Binary"),       QT_TRANSLATE_NOOP("FieldGridWords", "Boolean"),
    QT_TRANSLATE_NOOP("FieldGridWords", "Date"),         QT_TRANSLATE_NOOP("FieldGridWords", "Time"),
    QT_TRANSLATE_NOOP("FieldGridWords", "Simple"),       QT_TRANSLATE_NOOP("FieldGridWords", "DropDown"),
    QT_TRANSLATE_NOOP("FieldGridWords", "DropDownList"),
};
// Looks the file's English word up in the FieldGridWords context; a word with no translation, or
// one not among kGridWords, comes back as given.
QString GridWord(const std::string& word) {
  return QCoreApplication::translate("FieldGridWords", word.c_str());
}

// A column narrower than what it shows widens to show it whole (never narrows).
void FitNarrowColumns(QTableWidget* grid) {
  for (int column = 0; column < grid->columnCount(); ++column) {
    const int before = grid->columnWidth(column);
    grid->resizeColumnToContents(column);
    // resizeColumnToContents may narrow a column below the width MakeGrid set; the max with before
    // keeps that width. E.g. before 90 and contents 60 give 90; contents 140 give 140.
    grid->setColumnWidth(column, std::max(before, grid->columnWidth(column)));
  }
}

// The flag goes to YesNoName as 1 or 0, and its word is translated like the file's other words.
QString YesNo(bool flag) { return GridWord(model::YesNoName(flag ? 1 : 0)); }

}  // namespace

// ---- the real record dialogs ----

std::optional<TCommandRecord> TDialogRecordDialogs::EditCommandRecord(QWidget* owner, int fieldNumber,
                                                                      bool first, int mode,
                                                                      const TCommandRecord* stored) {
  // With a stored record, the dialog opens on that field, its items and its notes. Without one, it
  // opens empty. Cancel gives nullopt; OK gives the dialog's field, item lines and note lines.
  std::unique_ptr<TFormEditCommandRecord> dialog;
  if (stored != nullptr) {
    dialog = std::make_unique<TFormEditCommandRecord>(owner, fieldNumber, stored->Field, stored->Items,
                                                      stored->Notes);
  } else {
    dialog = std::make_unique<TFormEditCommandRecord>(owner, first);
    // Only a later field takes the given mode; the first field's dialog keeps whatever mode it
    // starts with.
    if (!first) dialog->SetMode(mode);
  }
  if (dialog->exec() != QDialog::Accepted) return std::nullopt;
  return TCommandRecord{dialog->Field(), dialog->ItemLines(), dialog->NoteLines()};
}

std::optional<model::TAnswerField> TDialogRecordDialogs::EditAnswerRecord(QWidget* owner, int fieldNumber,
                                                                          const model::TAnswerField* stored) {
  // Opens on a copy of the stored field with its number, or empty for a new field; nullopt on
  // cancel.
  std::unique_ptr<TFormEditAnswerRecord> dialog =
      stored != nullptr ? std::make_unique<TFormEditAnswerRecord>(owner, fieldNumber, *stored)
                        : std::make_unique<TFormEditAnswerRecord>(owner);
  if (dialog->exec() != QDialog::Accepted) return std::nullopt;
  return dialog->Field();
}

// ---- the editor ----

TFormEditCmdAns::TFormEditCmdAns(QWidget* owner, const std::string& fileName, const std::string& section,
                                 widgets::TPrompts& prompts, TRecordDialogs& dialogs, TChanged changed)
    : QDialog(owner),
      fileName_(fileName),
      section_(section),
      prompts_(prompts),
      dialogs_(dialogs),
      changed_(std::move(changed)),
      editor_(fileName) {
  setObjectName(QStringLiteral("FormEditCmdAns"));
  // Named as the command tree and plans name it, not by its section.
  const auto command = model::CommandOfSection(model::TIniFile(fileName_), section_);
  // When the section names no command, the title carries no names.
  setWindowTitle(command ? tr("Edit fields of %1/%2").arg(FromBytes(command->first), FromBytes(command->second))
                         : tr("Edit fields"));

  // Thirteen headings and thirteen widths, in the order FillCommandRow fills its cells; a column
  // added here needs its cell there at the same place.
  gridCommands_ = MakeGrid(QStringLiteral("StringGridCommands"), tr("Commands fields"),
                           {tr("Field number"), tr("Mode"), tr("Caption"), tr("Hint"), tr("Text type"),
                            tr("Default text"), tr("Control type"), tr("Max length"), tr("Required"),
                            tr("Read only"), tr("Min length"), tr("Decimal digits"), tr("AutoIncrement")},
                           {90, 90, 90, 90, 90, 90, 90, 90, 119, 109, 87, 97, 100}, true);
  // The last column takes any width left over in the grid.
  gridCommands_->horizontalHeader()->setStretchLastSection(true);
  // Four columns in the order FillAnswerRow fills them, with fixed widths.
  gridAnswers_ = MakeGrid(QStringLiteral("StringGridAnswers"), tr("Answer Fields"),
                          {tr("Field number"), tr("Caption"), tr("Text type"), tr("Format")},
                          {90, 136, 166, 197}, false);

  pageControl_ = new QTabWidget;
  pageControl_->setObjectName(QStringLiteral("PageControl"));
  tabSheetCommands_ = new QWidget;
  tabSheetCommands_->setObjectName(QStringLiteral("TabSheetCommands"));
  (new QVBoxLayout(tabSheetCommands_))->addWidget(gridCommands_);
  tabSheetAnswers_ = new QWidget;
  tabSheetAnswers_->setObjectName(QStringLiteral("TabSheetAnswers"));
  (new QVBoxLayout(tabSheetAnswers_))->addWidget(gridAnswers_);
  pageControl_->addTab(tabSheetCommands_, tr("C&ommands"));
  pageControl_->addTab(tabSheetAnswers_, tr("A&nswers"));

  // Each entry writes its new button into the member its pointer names, so all four members are
  // set before the connects below use them.
  struct TButton {
    QPushButton** button;
    const char* name;
    const char* caption;
    const char* hint;
  };
  // Captions and hints are only marked for translation here; tr translates them when each button
  // is made.
  const TButton entries[] = {
      {&buttonAdd_, "ButtonAdd", QT_TR_NOOP("&Add"), QT_TR_NOOP("Add record")},
      {&buttonModify_, "ButtonModify", QT_TR_NOOP("&Modify"), QT_TR_NOOP("Modify record")},
      {&buttonRemove_, "ButtonRemove", QT_TR_NOOP("&Remove"), QT_TR_NOOP("Remove record")},
      {&buttonClose_, "ButtonClose", QT_TR_NOOP("&Close"), QT_TR_NOOP("Close dialog")},
  };
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (const TButton& entry : entries) {
    QPushButton* button = NewDialogButton(nullptr, tr(entry.caption), tr(entry.hint), entry.name);
    buttons->addWidget(button);
    *entry.button = button;
  }
  buttonClose_->setDefault(true);  // Enter closes; Esc closes as the dialog's reject
  connect(buttonAdd_, &QPushButton::clicked, this, &TFormEditCmdAns::ButtonAddClick);
  connect(buttonModify_, &QPushButton::clicked, this, &TFormEditCmdAns::ButtonModifyClick);
  connect(buttonRemove_, &QPushButton::clicked, this, &TFormEditCmdAns::ButtonRemoveClick);
  connect(buttonClose_, &QPushButton::clicked, this, &TFormEditCmdAns::ButtonCloseClick);
  // The lambdas drop the clicked row and column; GridDoubleClick works from the grid's current
  // row.
  connect(gridCommands_, &QTableWidget::cellDoubleClicked, this, [this] { GridDoubleClick(); });
  connect(gridAnswers_, &QTableWidget::cellDoubleClicked, this, [this] { GridDoubleClick(); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pageControl_, 1);
  layout->addLayout(buttons);
  // Wide enough for every column of the commands' list, as far as the screen allows.
  int columns = 0;
  for (int column = 0; column < gridCommands_->columnCount(); ++column) columns += gridCommands_->columnWidth(column);
  const QRect screen = (owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen())->availableGeometry();
  // Summed before loading, so widening by FitNarrowColumns is not counted. E.g. columns summing
  // 1200 on a 1920-pixel screen give min(1260, 1728) = 1260; on a 1280-pixel screen they give
  // 1152. The height is always 420.
  resize(std::min(columns + 60, screen.width() * 9 / 10), 420);

  // Both lists load now. Only the load for the shown page sets the Modify and Remove buttons, and
  // the commands' page is the first tab, so LoadCommands sets them.
  LoadAnswers();
  LoadCommands();
  pageControl_->setCurrentWidget(tabSheetCommands_);
  // Every page shown re-reads its list from the file.
  connect(pageControl_, &QTabWidget::currentChanged, this, [this] { LoadShownPage(); });
  gridCommands_->setFocus();
}

bool TFormEditCmdAns::OnCommandsPage() const { return pageControl_->currentWidget() == tabSheetCommands_; }

QTableWidget* TFormEditCmdAns::ShownGrid() const { return OnCommandsPage() ? gridCommands_ : gridAnswers_; }

void TFormEditCmdAns::LoadShownPage() {
  if (OnCommandsPage()) {
    LoadCommands();
  } else {
    LoadAnswers();
  }
}

// Add stays enabled; Modify and Remove only when the shown list has a field.
void TFormEditCmdAns::SetRowButtons(bool hasFields) {
  buttonModify_->setEnabled(hasFields);
  buttonRemove_->setEnabled(hasFields);
}

void TFormEditCmdAns::ShowError(const QString& text) { widgets::ShowError(prompts_, this, text); }

// Re-reads the section's command fields, so commands_ and the grid follow the file, not the last
// dialog. The buttons change only while this page is shown, so loading the hidden page cannot
// disable them for the other page.
void TFormEditCmdAns::LoadCommands() {
  commands_ = editor_.ReadCommandFields(section_);
  ShowRows(gridCommands_, static_cast<int>(commands_.size()));
  for (std::size_t i = 0; i < commands_.size(); ++i) FillCommandRow(static_cast<int>(i), commands_[i]);
  FitNarrowColumns(gridCommands_);
  if (OnCommandsPage()) SetRowButtons(!commands_.empty());
}

// The same as LoadCommands for the answer fields; the buttons change only while the answers' page
// is shown.
void TFormEditCmdAns::LoadAnswers() {
  answers_ = editor_.ReadAnswerFields(section_);
  ShowRows(gridAnswers_, static_cast<int>(answers_.size()));
  for (std::size_t i = 0; i < answers_.size(); ++i) FillAnswerRow(static_cast<int>(i), answers_[i]);
  FitNarrowColumns(gridAnswers_);
  if (!OnCommandsPage()) SetRowButtons(!answers_.empty());
}

// Column 0 shows row + 1, the field number that ModifyCommandField and RemoveCommandField take.
// The caption loses its access-key marker, the hint shows only its short part, and the words for
// text and control types go through GridWord.
void TFormEditCmdAns::FillCommandRow(int row, const model::TCommandField& field) {
  const QString cells[] = {
      QString::number(row + 1),
      FromBytes(model::ModeName(field.Mode)),
      widgets::WithoutAccessKey(FromBytes(field.Caption)),
      widgets::ShortHint(FromBytes(field.Hint)),
      GridWord(model::TextTypeName(field.TextType)),
      FromBytes(field.DefaultText),
      GridWord(model::ControlTypeName(field.ControlType)),
      QString::number(field.MaxLength),
      YesNo(field.Required),
      YesNo(field.ReadOnly),
      QString::number(field.MinLength),
      QString::number(field.Decimals),
      YesNo(field.AutoIncrement),
  };
  for (int column = 0; column < static_cast<int>(std::size(cells)); ++column) {
    SetCell(gridCommands_, row, column, cells[column]);
  }
  // The caption as the form shows it and the hint's short part; both as stored in the tooltip.
  gridCommands_->item(row, 2)->setToolTip(FromBytes(field.Caption));
  gridCommands_->item(row, 3)->setToolTip(FromBytes(field.Hint));
}

void TFormEditCmdAns::FillAnswerRow(int row, const model::TAnswerField& field) {
  SetCell(gridAnswers_, row, 0, QString::number(row + 1));
  SetCell(gridAnswers_, row, 1, FromBytes(field.Caption));
  SetCell(gridAnswers_, row, 2, GridWord(model::TextTypeName(field.Type)));
  // The format column shows decimals only for a currency field; every other type shows 0, whatever
  // Decimals holds.
  SetCell(gridAnswers_, row, 3, QString::number(field.Type == model::kTextCurrency ? field.Decimals : 0));
}

// Runs one edit of the file and returns whether it went through. changed_ is called only when the
// file's bytes differ, so an edit that writes the same bytes leaves no undo step. The shown page
// reloads on success and on failure, so commands_ and answers_ match the file before the caller
// sets the selection.
bool TFormEditCmdAns::Change(const std::function<model::TEditResult()>& change) {
  bool done = false;
  try {
    const model::TEditResult result = change();
    if (changed_ && result.Before != result.After) changed_(result.Before, result.After);
    done = true;
  } catch (const std::exception& error) {
    // The layer's refusal (a limit, a record that cannot be read, a refused write): nothing was written.
    ShowError(QString::fromLatin1(error.what()));
  }
  LoadShownPage();
  return done;
}

// ---- Add ----

void TFormEditCmdAns::ButtonAddClick() {
  if (OnCommandsPage()) {
    AddCommand();
  } else {
    AddAnswer();
  }
  // Focus goes back to the grid whether or not a field was added.
  ShownGrid()->setFocus();
}

void TFormEditCmdAns::AddCommand() {
  const bool first = commands_.empty();
  // The first field takes the host mode, and each later field starts with the first field's mode.
  // E.g. with three fields of mode M, the dialog opens as number 4 in mode M.
  const int mode = first ? model::kModeHost : commands_.front().Mode;
  const std::optional<TCommandRecord> record =
      dialogs_.EditCommandRecord(this, static_cast<int>(commands_.size()) + 1, first, mode, nullptr);
  if (!record) return;
  Change([&] { return editor_.AddCommandField(section_, *record); });
  // After the reload in Change, the new field is the last row: three fields become four and row 3
  // is selected. When the add fails, the list keeps its size and its last row is selected.
  gridCommands_->setCurrentCell(static_cast<int>(commands_.size()) - 1, 0);
}

void TFormEditCmdAns::AddAnswer() {
  const std::optional<model::TAnswerField> field =
      dialogs_.EditAnswerRecord(this, static_cast<int>(answers_.size()) + 1, nullptr);
  if (!field) return;
  Change([&] { return editor_.AddAnswerField(section_, *field); });
  // As for commands, the new answer field is the last row after the reload.
  gridAnswers_->setCurrentCell(static_cast<int>(answers_.size()) - 1, 0);
}

// ---- Modify ----

void TFormEditCmdAns::ButtonModifyClick() {
  QTableWidget* grid = ShownGrid();
  // No current row (-1) counts as row 0. A row past the list, such as the empty row of an empty
  // list, does nothing.
  const int row = std::max(0, grid->currentRow());
  if (OnCommandsPage()) {
    if (static_cast<std::size_t>(row) < commands_.size()) ModifyCommand(row);
  } else {
    if (static_cast<std::size_t>(row) < answers_.size()) ModifyAnswer(row);
  }
  grid->setFocus();
}

void TFormEditCmdAns::ModifyCommand(int row) {
  const int number = row + 1;
  TCommandRecord stored;
  stored.Field = commands_[static_cast<std::size_t>(row)];
  stored.Items = editor_.ReadItemList(section_, number);
  // Only the first field carries the section's notes; the dialogs of other fields get none.
  if (number == 1) stored.Notes = editor_.ReadNotes(section_);
  const std::optional<TCommandRecord> record = dialogs_.EditCommandRecord(this, number, number == 1,
                                                                          stored.Field.Mode, &stored);
  if (!record) return;
  // The field is written back under the same number, and the same row is selected after the
  // reload.
  Change([&] { return editor_.ModifyCommandField(section_, number, *record); });
  gridCommands_->setCurrentCell(row, 0);
}

void TFormEditCmdAns::ModifyAnswer(int row) {
  const model::TAnswerField stored = answers_[static_cast<std::size_t>(row)];
  // The dialog opens on this field as number row + 1; cancel leaves the file as it is.
  const std::optional<model::TAnswerField> field = dialogs_.EditAnswerRecord(this, row + 1, &stored);
  if (!field) return;
  Change([&] { return editor_.ModifyAnswerField(section_, row + 1, *field); });
  gridAnswers_->setCurrentCell(row, 0);
}

// ---- Remove ----

void TFormEditCmdAns::ButtonRemoveClick() {
  QTableWidget* grid = ShownGrid();
  const bool commands = OnCommandsPage();
  const std::size_t count = commands ? commands_.size() : answers_.size();
  const int row = std::max(0, grid->currentRow());
  // Nothing happens without a real field under the current row, e.g. on the empty row of an empty
  // list.
  if (static_cast<std::size_t>(row) >= count) return;
  const int number = row + 1;
  const widgets::TPromptResult answer =
      prompts_.Message(this, widgets::TPromptIcon::Warning, tr(" W A R N I N G "),
                       tr("Do you wish to delete this field number? %1").arg(number),
                       widgets::TPromptButtons::OkCancel);
  // Any answer but OK returns focus and changes nothing.
  if (answer != widgets::TPromptResult::Ok) {
    grid->setFocus();
    return;
  }
  if (commands) {
    Change([&] { return editor_.RemoveCommandField(section_, number); });
  } else {
    Change([&] { return editor_.RemoveAnswerField(section_, number); });
  }
  const std::size_t left = commands ? commands_.size() : answers_.size();
  // Counted after the reload, so the same row now holds the next field, or the new last row when
  // the last field went. E.g. removing row 4 of 5 leaves 4 fields and selects row 3; removing row
  // 1 selects row 1, which now holds the old third field.
  if (left > 0) grid->setCurrentCell(std::min(row, static_cast<int>(left) - 1), 0);
  grid->setFocus();
}

// Close only accepts; each edit was already written when it was made.
void TFormEditCmdAns::ButtonCloseClick() { accept(); }

void TFormEditCmdAns::GridDoubleClick() {
  // On an empty list only the blank row is shown, so a double-click adds; otherwise it edits the
  // current row.
  const bool hasFields = OnCommandsPage() ? !commands_.empty() : !answers_.empty();
  if (hasFields) {
    ButtonModifyClick();
  } else {
    ButtonAddClick();
  }
}

}  // namespace quorvel::editors
