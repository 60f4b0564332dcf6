// SPDX-License-Identifier: MIT
#include "editors/editrcrecord.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include "editors/editorsupport.h"
#include "model/answertables.h"
#include "widgets/dialogwindow.h"
#include "widgets/fieldtypecombobox.h"
#include "widgets/prompts.h"

namespace quorvel::editors {

// Both constructors build the same controls; this one leaves openedCode_ and openedDescription_
// empty, so Edited() turns true as soon as either box holds any text.
TFormRcRecord::TFormRcRecord(QWidget* parent, widgets::TPrompts* prompts)
    : QDialog(parent, widgets::kSmallDialogFlags), prompts_(prompts) {
  CreateControls();
  setWindowTitle(tr("Add new return code"));
  // Sets Ok's state for the opening contents directly instead of waiting for a change signal to
  // fire.
  FieldTypeComboBoxRcNumberChange();
}

TFormRcRecord::TFormRcRecord(const QString& code, const QString& description, QWidget* parent,
                             widgets::TPrompts* prompts)
    : QDialog(parent, widgets::kSmallDialogFlags), prompts_(prompts), openedCode_(code),
      openedDescription_(description) {
  CreateControls();
  setWindowTitle(tr("Modify return code"));
  // A stored code longer than the box takes (a hand-edited file) is shown whole.
  FieldTypeComboBoxRcNumber->ShowStoredText(code);
  EditText->setText(description);
  FieldTypeComboBoxRcNumberChange();
}

// Compares the live texts with the opened ones, so typing a change and then typing it back counts
// as not edited.
bool TFormRcRecord::Edited() const { return Code() != openedCode_ || Description() != openedDescription_; }

void TFormRcRecord::reject() {
  if (Edited()) {
    widgets::TDialogPrompts boxes;
    // With no prompts given, a local TDialogPrompts asks with the real message box; it lives only
    // for this call.
    widgets::TPrompts& prompts = prompts_ != nullptr ? *prompts_ : boxes;
    // Any answer other than Yes returns without rejecting, so the dialog stays open with its text.
    if (prompts.Message(this, widgets::TPromptIcon::Warning, windowTitle(),
                        tr("Discard what you typed in this return code?"),
                        widgets::TPromptButtons::YesNo) != widgets::TPromptResult::Yes) {
      return;
    }
  }
  QDialog::reject();
}

void TFormRcRecord::CreateControls() {
  FieldTypeComboBoxRcNumber = new widgets::TFieldTypeComboBox(this);
  FieldTypeComboBoxRcNumber->setObjectName(QStringLiteral("FieldTypeComboBoxRcNumber"));
  FieldTypeComboBoxRcNumber->SetFldType(model::ftdNumerical);
  // The box takes at most kMaxReturnCodeDigits numerical characters; a longer stored code is only
  // shown, through ShowStoredText in the Modify constructor.
  FieldTypeComboBoxRcNumber->SetMaxLength(static_cast<int>(model::kMaxReturnCodeDigits));
  FieldTypeComboBoxRcNumber->setToolTip(tr("Enter return code number"));

  EditText = new QLineEdit(this);
  EditText->setObjectName(QStringLiteral("EditText"));
  // A description is one line: text holding a line break (pasted) is not taken.
  EditText->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^\\r\\n]*")), EditText));
  EditText->setMinimumWidth(300);

  ButtonOk = NewDialogButton(this, tr("&Ok"), tr("Accept data"), "ButtonOk");
  ButtonCancel = NewDialogButton(this, tr("&Cancel"), {}, "ButtonCancel");
  // Cancel as default makes Enter cancel rather than accept, and the overridden reject() still
  // asks before discarding typed text.
  ButtonCancel->setDefault(true);

  auto* numberLabel = new QLabel(tr("&Return code number"), this);
  numberLabel->setBuddy(FieldTypeComboBoxRcNumber);
  auto* textLabel = new QLabel(tr("&Description text"), this);
  textLabel->setBuddy(EditText);

  auto* grid = new QGridLayout;
  grid->addWidget(numberLabel, 0, 0);
  grid->addWidget(FieldTypeComboBoxRcNumber, 0, 1);
  grid->addWidget(textLabel, 1, 0);
  grid->addWidget(EditText, 1, 1);
  LayOutRecordDialog(*this, grid, {ButtonOk, ButtonCancel});

  connect(FieldTypeComboBoxRcNumber, &QComboBox::editTextChanged, this,
          &TFormRcRecord::FieldTypeComboBoxRcNumberChange);
  // Both boxes feed the same slot, since Ok depends on both being non-empty.
  connect(EditText, &QLineEdit::textChanged, this, &TFormRcRecord::FieldTypeComboBoxRcNumberChange);
  connect(ButtonOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString TFormRcRecord::Code() const { return FieldTypeComboBoxRcNumber->Text(); }

QString TFormRcRecord::Description() const { return EditText->text(); }

void TFormRcRecord::FieldTypeComboBoxRcNumberChange() {
  // Example: code "12" with an empty description leaves Ok disabled; the first character typed
  // into the description enables it.
  ButtonOk->setEnabled(!Code().isEmpty() && !Description().isEmpty());
}

}  // namespace quorvel::editors
