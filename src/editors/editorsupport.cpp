// SPDX-License-Identifier: MIT
#include "editors/editorsupport.h"

#include <QBoxLayout>
#include <QDialog>
#include <QPushButton>
#include <QTableWidget>

namespace quorvel::editors {

QPushButton* NewDialogButton(QWidget* parent, const QString& caption, const QString& hint, const char* name) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QString::fromLatin1(name));
  SetHint(button, hint);
  button->setAutoDefault(false);
  return button;
}

// With tab key navigation off, Tab and Backtab move focus to the next widget instead of stepping
// through the cells.
void LetTabLeaveGrid(QTableWidget& grid) { grid.setTabKeyNavigation(false); }

void LayOutRecordDialog(QDialog& dialog, QLayout* fields, std::initializer_list<QPushButton*> buttons) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  for (QPushButton* button : buttons) row->addWidget(button);
  // Constructed with the dialog, this layout becomes the dialog's layout and takes over `fields`
  // and the button row added to it.
  auto* layout = new QVBoxLayout(&dialog);
  layout->addLayout(fields);
  layout->addLayout(row);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace quorvel::editors
