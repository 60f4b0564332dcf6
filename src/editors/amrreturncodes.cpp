// SPDX-License-Identifier: MIT
#include "editors/amrreturncodes.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "editors/editorsupport.h"
#include "editors/editrcrecord.h"
#include "model/errors.h"
#include "widgets/prompts.h"

namespace quorvel::editors {
namespace {

// Both titles are marked with QT_TRANSLATE_NOOP under this class's context, so tr(kErrorTitle) and
// tr(kWarningTitle) inside the class find their translations at run time. The spaced letters are
// the shown text itself.
const char kErrorTitle[] = QT_TRANSLATE_NOOP("quorvel::editors::TFormEditReturnCode", " E R R O R ");
const char kWarningTitle[] = QT_TRANSLATE_NOOP("quorvel::editors::TFormEditReturnCode", " W A R N I N G ");

}  // namespace

// The members are built before the body runs, in their declared order: prompts_, then table_
// loaded from fileName, then changed_. The widgets that show table_ are made only afterwards.
TFormEditReturnCode::TFormEditReturnCode(const std::string& fileName, widgets::TPrompts& prompts, QWidget* parent,
                                         TChanged changed)
    : QDialog(parent), prompts_(prompts), table_(fileName), changed_(std::move(changed)) {
  // CreateControls has to come first. FormCreate calls ShowRows, which writes into StringGridRc
  // and the Modify and Remove buttons, and those pointers stay null until CreateControls creates
  // them.
  CreateControls();
  FormCreate();
}

void TFormEditReturnCode::CreateControls() {
  setWindowTitle(tr("Edit return codes"));
  StringGridRc = new QTableWidget(this);
  StringGridRc->setObjectName(QStringLiteral("StringGridRc"));
  LetTabLeaveGrid(*StringGridRc);
  StringGridRc->setToolTip(tr("Return code text descriptions"));
  StringGridRc->setAccessibleName(tr("Return codes"));
  StringGridRc->setColumnCount(2);
  StringGridRc->setSelectionBehavior(QAbstractItemView::SelectRows);
  StringGridRc->setSelectionMode(QAbstractItemView::SingleSelection);
  // Cells are never edited in place. Every change goes through the record dialog and table_, so
  // the grid only mirrors table_ as ShowRows last drew it.
  StringGridRc->setEditTriggers(QAbstractItemView::NoEditTriggers);
  StringGridRc->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  StringGridRc->verticalHeader()->hide();
  StringGridRc->setFixedSize(440, 260);

  ButtonAdd = NewDialogButton(this, tr("&Add"), tr("Add new return code"), "ButtonAdd");
  ButtonModify = NewDialogButton(this, tr("&Modify"), tr("Modify return code"), "ButtonModify");
  ButtonRemove = NewDialogButton(this, tr("&Remove"), tr("Remove return code"), "ButtonRemove");
  ButtonClose = NewDialogButton(this, tr("&Close"), tr("Close dialog"), "ButtonClose");
  // Enter therefore closes the dialog, because the other buttons made by NewDialogButton never
  // take Enter for themselves.
  ButtonClose->setDefault(true);

  auto* buttons = new QVBoxLayout;
  buttons->addWidget(ButtonAdd);
  buttons->addWidget(ButtonModify);
  buttons->addWidget(ButtonRemove);
  buttons->addStretch();
  buttons->addWidget(ButtonClose);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(StringGridRc);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(ButtonAdd, &QPushButton::clicked, this, &TFormEditReturnCode::ButtonAddClick);
  connect(ButtonModify, &QPushButton::clicked, this, &TFormEditReturnCode::ButtonModifyClick);
  connect(ButtonRemove, &QPushButton::clicked, this, &TFormEditReturnCode::ButtonRemoveClick);
  connect(ButtonClose, &QPushButton::clicked, this, &TFormEditReturnCode::ButtonCloseClick);
  // A double-click opens Add while the table is empty and Modify otherwise (see
  // StringGridRcDblClick).
  connect(StringGridRc, &QTableWidget::cellDoubleClicked, this, &TFormEditReturnCode::StringGridRcDblClick);
}

void TFormEditReturnCode::FormCreate() {
  StringGridRc->setHorizontalHeaderLabels({tr("R.C. number"), tr("Description text")});
  // The two widths come to 416 of the grid's fixed 440 pixels, which leaves room for the frame and
  // the vertical scroll bar that is always shown.
  StringGridRc->setColumnWidth(0, 90);
  StringGridRc->setColumnWidth(1, 326);
  ShowRows(0);
}

// The whole grid is redrawn from table_.Rows() on each call, not patched cell by cell. After any
// Add, Modify or Remove the rows therefore appear in the table's own order.
void TFormEditReturnCode::ShowRows(int row) {
  const auto& rows = table_.Rows();
  StringGridRc->clearContents();
  // At least one row is kept so that selectRow below always has a target. With 0 entries, rowCount
  // is 1 and clamp(row, 0, 0) gives 0.
  StringGridRc->setRowCount(std::max<int>(1, static_cast<int>(rows.size())));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    StringGridRc->setItem(static_cast<int>(i), 0, new QTableWidgetItem(FromBytes(rows[i].Code)));
    StringGridRc->setItem(static_cast<int>(i), 1, new QTableWidgetItem(FromBytes(rows[i].Description)));
  }
  const bool any = !rows.empty();
  // The blank row of an empty table has no entry behind it, so Modify and Remove are only enabled
  // while an entry exists.
  ButtonModify->setEnabled(any);
  ButtonRemove->setEnabled(any);
  // The clamp keeps the selection in range after a removal. Removing the last of 3 entries calls
  // ShowRows(2); with 2 rows left that clamps to 1, the new last row.
  StringGridRc->selectRow(std::clamp(row, 0, StringGridRc->rowCount() - 1));
}

// currentRow() is -1 when no cell is current, and the max turns that into 0. Callers check
// Rows().empty() before they index with the result.
int TFormEditReturnCode::CurrentRow() const { return std::max(0, StringGridRc->currentRow()); }

template <typename TChange>
void TFormEditReturnCode::Change(TChange change) {
  // A change that throws std::exception leaves the grid as it was, because ShowRows inside the
  // lambda is not reached, and it shows the message in an error box instead.
  try {
    QApplication::setOverrideCursor(Qt::BusyCursor);
    change();
    // The override cursor is restored on the success path here and in the catch on the failure
    // path, so each setOverrideCursor is matched once.
    QApplication::restoreOverrideCursor();
  } catch (const std::exception& error) {
    QApplication::restoreOverrideCursor();
    widgets::ShowError(prompts_, this, QString::fromLatin1(error.what()), tr(kErrorTitle));
  }
}

void TFormEditReturnCode::ButtonAddClick() {
  // Built without code or description, so the record dialog opens empty for a new entry.
  TFormRcRecord dialog(this, &prompts_);
  if (dialog.exec() == QDialog::Accepted) {
    Change([&] {
      Changed(table_.Add(ToBytes(dialog.Code()), ToBytes(dialog.Description())));
      // The new row is looked up by its code rather than taken as the last row, because Add
      // decides where the entry goes. If the code is not found, value_or(0) selects the first row.
      const auto row = table_.Find(ToBytes(dialog.Code()));
      ShowRows(static_cast<int>(row.value_or(0)));
    });
  }
  // Focus goes back to the grid on every path, including Cancel.
  StringGridRc->setFocus();
}

void TFormEditReturnCode::ButtonModifyClick() {
  // On an empty table the only row is the blank one. Without this return, Rows().at() would throw.
  if (table_.Rows().empty()) return;
  const int row = CurrentRow();
  const model::TReturnCodeEntry& entry = table_.Rows().at(static_cast<std::size_t>(row));
  TFormRcRecord dialog(FromBytes(entry.Code), FromBytes(entry.Description), this, &prompts_);
  // An accepted dialog that changed nothing writes nothing and calls no callback, so no empty Undo
  // step is recorded.
  if (dialog.exec() == QDialog::Accepted && dialog.Edited()) {  // unchanged: nothing to write
    Change([&] {
      Changed(table_.Modify(static_cast<std::size_t>(row), ToBytes(dialog.Code()), ToBytes(dialog.Description())));
      // The code may have been edited, so the entry is found again by its new code.
      const auto moved = table_.Find(ToBytes(dialog.Code()));
      ShowRows(static_cast<int>(moved.value_or(0)));
    });
  }
  StringGridRc->setFocus();
}

void TFormEditReturnCode::ButtonRemoveClick() {
  if (table_.Rows().empty()) return;
  const int row = CurrentRow();
  // The code is read before the prompt, because the question names it.
  const QString code = FromBytes(table_.Rows().at(static_cast<std::size_t>(row)).Code);
  if (prompts_.Message(this, widgets::TPromptIcon::Warning, tr(kWarningTitle),
                       tr("Do you wish to delete return code ") + code,
                       widgets::TPromptButtons::OkCancel) == widgets::TPromptResult::Ok) {
    Change([&] {
      Changed(table_.Remove(static_cast<std::size_t>(row)));
      // The same index now holds the entry that followed the removed one. ShowRows clamps it when
      // the last entry was removed.
      ShowRows(row);
    });
  }
  StringGridRc->setFocus();
}

// Close only accepts. Each change has already gone through table_ when it was made, so nothing is
// left to save.
void TFormEditReturnCode::ButtonCloseClick() { accept(); }

void TFormEditReturnCode::Changed(const model::TEditResult& result) {
  // The callback runs only when it was given and the result reports a change. It receives the
  // file's bytes before and after that one edit.
  if (changed_ && result.Changed()) changed_(result.Before, result.After);
}

// The blank row of an empty table leads to Add; any other row leads to Modify of the current row.
void TFormEditReturnCode::StringGridRcDblClick() {
  if (table_.Rows().empty())
    ButtonAddClick();
  else
    ButtonModifyClick();
}

}  // namespace quorvel::editors
