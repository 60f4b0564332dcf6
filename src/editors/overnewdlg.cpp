// SPDX-License-Identifier: MIT
#include "editors/overnewdlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "editors/editorsupport.h"
#include "widgets/dialogwindow.h"

namespace quorvel::editors {

// Each of the three buttons ends the dialog through done() with its own code, so exec() returns
// ResultOk for Overwrite, ResultYes for New and ResultCancel for Cancel.
TFormOverwriteNewCommand::TFormOverwriteNewCommand(QWidget* owner) : QDialog(owner, widgets::kSmallDialogFlags) {
  setObjectName(QStringLiteral("FormOverwriteNewCommand"));
  setWindowTitle(tr("Warning"));

  auto* picture = new QLabel;
  picture->setObjectName(QStringLiteral("ImageWarning"));
  const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(size, size));
  auto* text = new QLabel(tr("Command already exists, choose action"));
  text->setObjectName(QStringLiteral("LabelText"));

  struct TButton {
    QPushButton** button;
    const char* name;
    const char* caption;
    const char* hint;
    int result;
  };
  // QT_TR_NOOP only marks the strings for translation; tr() translates them when each button is
  // made.
  const TButton entries[] = {
      {&buttonOver_, "ButtonOver", QT_TR_NOOP("&Overwrite"), QT_TR_NOOP("Overwrite command name"), ResultOk},
      {&buttonNew_, "ButtonNew", QT_TR_NOOP("&New"), QT_TR_NOOP("New command name"), ResultYes},
      {&buttonCancel_, "ButtonCancel", QT_TR_NOOP("&Cancel"), QT_TR_NOOP("Cancel paste"), ResultCancel},
  };
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (const TButton& entry : entries) {
    // The buttons start without a parent; they come into the dialog when the layout holding them
    // is set on it below.
    QPushButton* button = NewDialogButton(nullptr, tr(entry.caption), tr(entry.hint), entry.name);
    const int result = entry.result;
    // The lambda captures the result by value, so each button keeps its own code after the loop
    // moves on.
    connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
    buttons->addWidget(button);
    *entry.button = button;
  }
  // Enter chooses Cancel, wherever the focus is.
  buttonCancel_->setDefault(true);
  buttonCancel_->setFocus();

  auto* message = new QHBoxLayout;
  message->addWidget(picture);
  message->addWidget(text, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(message);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Esc and the close box land here and end with ResultCancel, the same code as the Cancel button,
// instead of QDialog's Rejected.
void TFormOverwriteNewCommand::reject() { done(ResultCancel); }

}  // namespace quorvel::editors
