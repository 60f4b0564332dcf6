// SPDX-License-Identifier: MIT
#include "editors/editanswerrecord.h"

#include <QComboBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "editors/editorsupport.h"
#include "model/convert.h"
#include "model/textnumbers.h"
#include "widgets/dialogwindow.h"
#include "widgets/fieldtypecombobox.h"

namespace quorvel::editors {

// A new field starts as alphanumeric with 0 decimals and the decimal box disabled, because only
// the currency type takes decimal digits.
TFormEditAnswerRecord::TFormEditAnswerRecord(QWidget* owner) : QDialog(owner, widgets::kSmallDialogFlags) {
  CreateWidgets();
  setWindowTitle(tr("Add new field"));
  format_->setCurrentIndex(model::kTextAlphaNumeric);
  decimal_->SetText(QStringLiteral("0"));
  decimal_->setEnabled(false);
}

TFormEditAnswerRecord::TFormEditAnswerRecord(QWidget* owner, int fieldNumber,
                                             const model::TAnswerField& field)
    : QDialog(owner, widgets::kSmallDialogFlags) {
  CreateWidgets();
  setWindowTitle(tr("Edit field number %1").arg(fieldNumber));
  caption_->setText(FromBytes(field.Caption));
  // The stored type code goes out as a name and back as an index, so the list always gets a valid
  // index for it.
  format_->setCurrentIndex(model::TextTypeFromName(model::TextTypeName(field.Type)));
  const bool currency = format_->currentIndex() == model::kTextCurrency;
  // A non-currency field shows 0 whatever Decimals holds.
  decimal_->SetText(QString::number(currency ? field.Decimals : 0));
  decimal_->setEnabled(currency);
}

void TFormEditAnswerRecord::CreateWidgets() {
  setObjectName(QStringLiteral("FormEditAnswerRecord"));
  caption_ = new QLineEdit;
  caption_->setObjectName(QStringLiteral("EditCaption"));
  format_ = new QComboBox;
  format_->setObjectName(QStringLiteral("ComboBoxFormat"));
  SetHint(format_, tr("Select text format"));
  // The type names are the terminal file's own vocabulary in English, put in words in
  // another language; the list's index is the type's code.
  format_->addItems({tr("asAlphaNumeric"), tr("asAlpha   "), tr("asCurrency"), tr("asNumeric"), tr("asDecimal"),
                     tr("asHexa"), tr("asBinary"), tr("asBoolean"), tr("asDate"), tr("asTime")});
  decimal_ = new widgets::TFieldTypeComboBox(nullptr, widgets::TFieldTypeComboBox::TStyle::Simple);
  decimal_->setObjectName(QStringLiteral("FieldTypeComboBoxDecimal"));
  decimal_->SetFldType(model::ftdDecimal);
  SetHint(decimal_, tr("Input decimal digits"));

  auto* form = new QFormLayout;
  form->addRow(tr("C&aption"), caption_);
  form->addRow(tr("&Text type"), format_);
  form->addRow(tr("D&ecimal digits"), decimal_);
  caption_->setMinimumWidth(220);

  buttonOk_ = NewDialogButton(nullptr, tr("&Ok"), tr("Accept"), "ButtonOk");
  buttonCancel_ = NewDialogButton(nullptr, tr("&Cancel"), tr("Cancel"), "ButtonCancel");
  connect(buttonOk_, &QPushButton::clicked, this, &QDialog::accept);
  connect(buttonCancel_, &QPushButton::clicked, this, &QDialog::reject);
  // activated fires only on a user's choice, not on setCurrentIndex. The constructors therefore
  // set the decimal box themselves.
  connect(format_, &QComboBox::activated, this, [this] { ComboBoxFormatChange(); });

  LayOutRecordDialog(*this, form, {buttonOk_, buttonCancel_});
}

// Esc, Return and Enter are swallowed, so the dialog closes only through Ok, Cancel or the
// window's close button.
void TFormEditAnswerRecord::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      event->accept();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

// Leaving currency resets the decimals to 0. Returning to currency enables the box but keeps that
// 0.
void TFormEditAnswerRecord::ComboBoxFormatChange() {
  const bool currency = format_->currentIndex() == model::kTextCurrency;
  if (!currency) decimal_->SetText(QStringLiteral("0"));
  decimal_->setEnabled(currency);
}

// Decimals are parsed only for currency; text that is not an integer gives 0. Every other type
// stores 0 decimals.
model::TAnswerField TFormEditAnswerRecord::Field() const {
  model::TAnswerField field;
  field.Caption = ToBytes(caption_->text());
  field.Type = format_->currentIndex();
  field.Decimals = field.Type == model::kTextCurrency
                       ? model::ParseDecimalInt32(ToBytes(decimal_->Text())).value_or(0)
                       : 0;
  return field;
}

}  // namespace quorvel::editors
