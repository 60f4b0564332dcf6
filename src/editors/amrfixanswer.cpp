// SPDX-License-Identifier: MIT
#include "editors/amrfixanswer.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "editors/editorsupport.h"
#include "editors/editfixanswerrecord.h"
#include "model/errors.h"
#include "widgets/prompts.h"

namespace quorvel::editors {
// Edits the fixed-answer records of two sections of one file, each held in a TFixedAnswerSection
// in sections_, with index 0 for the fiscal tab and 1 for the printer tab. The current tab index
// picks the section, the grid and the rows through Tab, Section and Grid, so every handler works
// on the shown tab only. Add and Modify go through EditRecord, and Remove goes through
// ButtonRemoveClick. Each writes through the section and passes the result's bytes before and
// after to changed_ when the result reports a change. Showing a tab reloads that section from the
// file and redraws its grid, and the constructor does the same for the first tab.
TFormEditFixAnswer::TFormEditFixAnswer(const std::string& fileName, widgets::TPrompts& prompts, QWidget* parent,
                                       TChanged changed)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      prompts_(prompts),
      sections_{model::TFixedAnswerSection(fileName, std::string(model::kSectionFiscalAnswer)),
                model::TFixedAnswerSection(fileName, std::string(model::kSectionPrinterAnswer))},
      changed_(std::move(changed)) {
  setWindowTitle(tr("Edit fixed answer fields"));
  PageControl = new QTabWidget(this);
  TabSheetFiscalAnswer = new QWidget;
  TabSheetPrinterAnswer = new QWidget;
  StringGridFiscal = NewGrid(TabSheetFiscalAnswer, "StringGridFiscal", tr("Fiscal answer fields definitions"));
  StringGridPrinter = NewGrid(TabSheetPrinterAnswer, "StringGridPrinter", tr("Printer answer fields definitions"));
  PageControl->addTab(TabSheetFiscalAnswer, tr("&Fiscal"));
  PageControl->addTab(TabSheetPrinterAnswer, tr("&Printer"));
  PageControl->setTabToolTip(0, tr("Fiscal answer fields definitions"));
  PageControl->setTabToolTip(1, tr("Printer answer fields definitions"));

  ButtonAdd = NewDialogButton(this, tr("&Add"), tr("Add new answer record"), "ButtonAdd");
  ButtonModify = NewDialogButton(this, tr("&Modify"), tr("Modify selected answer record "), "ButtonModify");
  ButtonRemove = NewDialogButton(this, tr("&Remove"), tr("Remove selected answer record"), "ButtonRemove");
  ButtonClose = NewDialogButton(this, tr("&Close"), tr("Close dialog"), "ButtonClose");

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ButtonAdd);
  buttons->addWidget(ButtonModify);
  buttons->addWidget(ButtonRemove);
  buttons->addStretch();
  buttons->addWidget(ButtonClose);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PageControl);
  layout->addLayout(buttons);
  // The dialog takes the size its layout asks for, which follows the grids' fixed sizes.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(ButtonAdd, &QPushButton::clicked, this, &TFormEditFixAnswer::ButtonAddClick);
  connect(ButtonModify, &QPushButton::clicked, this, &TFormEditFixAnswer::ButtonModifyClick);
  connect(ButtonRemove, &QPushButton::clicked, this, &TFormEditFixAnswer::ButtonRemoveClick);
  connect(ButtonClose, &QPushButton::clicked, this, &TFormEditFixAnswer::ButtonCloseClick);
  for (QTableWidget* grid : {StringGridFiscal, StringGridPrinter})
    connect(grid, &QTableWidget::cellDoubleClicked, this, &TFormEditFixAnswer::StringGridDblClick);
  connect(PageControl, &QTabWidget::currentChanged, this, &TFormEditFixAnswer::PageControlChange);
  // The signal is connected after the tabs were added, so the first tab is loaded here by hand.
  PageControlChange(0);
}

// Builds a five-column, read-only grid with row selection inside page; its rows are set later by
// ShowRows.
QTableWidget* TFormEditFixAnswer::NewGrid(QWidget* page, const char* name, const QString& hint) {
  auto* grid = new QTableWidget(page);
  grid->setObjectName(QString::fromLatin1(name));
  LetTabLeaveGrid(*grid);
  grid->setToolTip(hint);
  grid->setAccessibleName(hint);
  grid->setColumnCount(5);
  grid->setHorizontalHeaderLabels({tr("Panel"), tr("Mask"), tr("Result"), tr("Text on true"), tr("Text color")});
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->verticalHeader()->hide();
  // Every caption whole and no horizontal scroll bar: the short columns as wide as
  // their captions and values, the text takes the rest.
  QHeaderView* header = grid->horizontalHeader();
  for (int column : {0, 1, 2, 4}) header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  header->setSectionResizeMode(3, QHeaderView::Stretch);
  // Wider where the captions need it in the window's language ("Texto si es verdadero").
  int captions = 2 * grid->frameWidth() + grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid);
  for (int column = 0; column < grid->columnCount(); ++column) captions += header->sectionSizeHint(column);
  grid->setFixedSize(std::max(560, captions), 280);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(grid);
  return grid;
}

// A tab index of -1, when no tab is current, counts as the fiscal tab.
int TFormEditFixAnswer::Tab() const { return std::max(0, PageControl->currentIndex()); }
QTableWidget* TFormEditFixAnswer::Grid() const { return Tab() == 0 ? StringGridFiscal : StringGridPrinter; }
const model::TFixedAnswerSection& TFormEditFixAnswer::Section() const {
  // Index 0 is the fiscal section and 1 the printer section, in the order sections_ is built.
  return sections_[static_cast<std::size_t>(Tab())];
}
model::TFixedAnswerSection& TFormEditFixAnswer::Section() { return sections_[static_cast<std::size_t>(Tab())]; }
// -1 counts as row 0; the callers check for an empty section first.
int TFormEditFixAnswer::CurrentRow() const { return std::max(0, Grid()->currentRow()); }

void TFormEditFixAnswer::PageControlChange(int) {
  // Reload re-reads the section, so the tab shows the file as it is now; the first row is
  // selected.
  Section().Reload();
  ShowRows(0);
}

void TFormEditFixAnswer::ShowRows(int row) {
  QTableWidget* grid = Grid();
  const auto& rows = Section().Rows();
  grid->clearContents();
  // Cleared, with at least one row kept, so an empty section shows one blank row.
  grid->setRowCount(std::max<int>(1, static_cast<int>(rows.size())));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const model::TFixedAnswerRow& record = rows[i];
    int column = 0;
    // Cells go in the header order: panel, mask, result, text, colour.
    for (const std::string* cell : {&record.Panel, &record.Mask, &record.Result, &record.Text, &record.Color})
      grid->setItem(static_cast<int>(i), column++, new QTableWidgetItem(FromBytes(*cell)));
  }
  const bool any = !rows.empty();
  ButtonModify->setEnabled(any);
  ButtonRemove->setEnabled(any);
  // The row asked for is clamped to the rows shown. E.g. after removing the last of three records,
  // row 2 becomes row 1.
  grid->selectRow(std::clamp(row, 0, grid->rowCount() - 1));
}

void TFormEditFixAnswer::EditRecord(int row) {
  // A new record starts with panel "0", an empty mask, result and text, and black.
  model::TFixedAnswerRow shown{"0", "", "", "", "clBlack"};
  model::TColor color = model::clBlack;
  if (row >= 0) {
    shown = Section().Rows().at(static_cast<std::size_t>(row));
    try {
      color = model::StringToColor(shown.Color);
    } catch (const model::TConvertError&) {
      color = model::clBlack;  // a hand-edited colour that is no colour: the user picks one
    }
  }
  TFormEditFixAnswerRecord dialog(FromBytes(shown.Panel), FromBytes(shown.Mask), FromBytes(shown.Result),
                                  FromBytes(shown.Text), color, this);
  // The title changes only for an existing record whose panel is "0"; other records keep the
  // dialog's own title.
  if (row >= 0 && shown.Panel == "0") dialog.setWindowTitle(tr("Modify answer record"));
  // Compares the dialog with the record as the dialog shows it: mask and result after PadHexWord,
  // the colour after parsing, so OK without edits writes nothing. A new record (row -1) never
  // counts as unchanged.
  const auto unchanged = [&] {
    const auto padded = [](const std::string& hex) { return FromBytes(model::PadHexWord(hex)); };
    return row >= 0 && dialog.Panel() == FromBytes(shown.Panel) && dialog.Mask() == padded(shown.Mask) &&
           dialog.Result() == padded(shown.Result) && dialog.Text() == FromBytes(shown.Text) &&
           dialog.Color() == color;
  };
  if (dialog.exec() == QDialog::Accepted && !unchanged()) {  // unchanged: nothing to write
    try {
      // An exception from building or writing the record is shown as an error, and the grid is not
      // redrawn.
      const model::TFixedAnswerRow record =
          model::MakeFixedAnswerRow(ToBytes(dialog.Panel()), ToBytes(dialog.Mask()), ToBytes(dialog.Result()),
                                    ToBytes(dialog.Text()), dialog.Color());
      if (row < 0) {
        Changed(Section().Add(record));
        // A new record is the last one, so it is selected after the redraw.
        row = static_cast<int>(Section().Rows().size()) - 1;
      } else {
        Changed(Section().Modify(static_cast<std::size_t>(row), record));
      }
      ShowRows(row);
    } catch (const std::exception& error) {
      widgets::ShowError(prompts_, this, QString::fromLatin1(error.what()));
    }
  }
  Grid()->setFocus();
}

void TFormEditFixAnswer::ButtonAddClick() { EditRecord(-1); }

void TFormEditFixAnswer::Changed(const model::TEditResult& result) {
  if (changed_ && result.Changed()) changed_(result.Before, result.After);
}

void TFormEditFixAnswer::ButtonModifyClick() {
  if (Section().Rows().empty()) return;
  EditRecord(CurrentRow());
}

void TFormEditFixAnswer::ButtonRemoveClick() {
  if (Section().Rows().empty()) return;
  const int row = CurrentRow();
  // The record is removed only after the user confirms with OK.
  if (prompts_.Message(this, widgets::TPromptIcon::Warning, tr(" W A R N I N G "),
                       tr("Do you wish to delete this field number?") + QLatin1Char(' ') + QString::number(row + 1),
                       widgets::TPromptButtons::OkCancel) == widgets::TPromptResult::Ok) {
    try {
      Changed(Section().Remove(static_cast<std::size_t>(row)));
      // Selects the record that moved up into this place, or the new last one.
      ShowRows(row);
    } catch (const std::exception& error) {
      widgets::ShowError(prompts_, this, QString::fromLatin1(error.what()));
    }
  }
  Grid()->setFocus();
}

void TFormEditFixAnswer::ButtonCloseClick() { accept(); }

void TFormEditFixAnswer::StringGridDblClick() {
  // On an empty section the only row is blank, so a double-click adds instead of modifying.
  if (Section().Rows().empty())
    ButtonAddClick();
  else
    ButtonModifyClick();
}

}  // namespace quorvel::editors
