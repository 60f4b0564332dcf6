// SPDX-License-Identifier: MIT
#include "editors/testfixanswer.h"

#include <QFormLayout>
#include <QLabel>
#include <QPushButton>

#include "editors/editorsupport.h"
#include "model/textnumbers.h"
#include "widgets/dialogwindow.h"
#include "widgets/fieldtypecombobox.h"

namespace quorvel::editors {
namespace {

// Parses the box's hex text into a 16-bit word; whenever the parser gives no value, for instance
// for an empty box, the word is 0.
std::uint16_t WordOf(const QString& text) {
  return static_cast<std::uint16_t>(model::ParseHexDigits(text.toStdString(), 0xFFFF).value_or(0));
}

}  // namespace

TFormTestFixedAnswer::TFormTestFixedAnswer(QWidget* parent) : QDialog(parent, widgets::kSmallDialogFlags) {
  setWindowTitle(tr("Test fixed answer fields"));
  // Both boxes are built alike: hexadecimal, at most four characters (one 16-bit word), and every
  // edit rechecks whether Test can be pressed.
  const auto hexBox = [this](const char* name, const QString& hint) {
    auto* box = new widgets::TFieldTypeComboBox(this);
    box->setObjectName(QString::fromLatin1(name));
    box->SetFldType(model::ftdHexadecimal);
    box->SetMaxLength(4);
    box->setToolTip(hint);
    connect(box, &QComboBox::editTextChanged, this, &TFormTestFixedAnswer::FieldTypeComboBoxChange);
    return box;
  };
  FieldTypeComboBoxFiscal = hexBox("FieldTypeComboBoxFiscal", tr("Input hexadecimal fiscal answer value"));
  FieldTypeComboBoxPrinter = hexBox("FieldTypeComboBoxPrinter", tr("Input hexadecimal printer answer value"));
  ButtonTest = NewDialogButton(this, tr("&Test"), {}, "ButtonTest");
  // Test is the default button, so Enter runs the test once both boxes are filled.
  ButtonTest->setDefault(true);
  ButtonCancel = NewDialogButton(this, tr("&Cancel"), {}, "ButtonCancel");

  auto* form = new QFormLayout;
  // Each label is the buddy of its box, so the label's mnemonic moves focus to that box.
  for (auto [caption, box] :
       {std::pair{tr("&Fiscal"), FieldTypeComboBoxFiscal}, std::pair{tr("&Printer"), FieldTypeComboBoxPrinter}}) {
    auto* label = new QLabel(caption, this);
    label->setBuddy(box);
    form->addRow(label, box);
  }
  LayOutRecordDialog(*this, form, {ButtonTest, ButtonCancel});

  connect(ButtonTest, &QPushButton::clicked, this, &QDialog::accept);
  connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  // Both boxes start empty, so this leaves Test disabled until both get text.
  FieldTypeComboBoxChange();
  widgets::MakeSmallDialog(*this);
}

std::uint16_t TFormTestFixedAnswer::FiscalWord() const { return WordOf(FieldTypeComboBoxFiscal->Text()); }
std::uint16_t TFormTestFixedAnswer::PrinterWord() const { return WordOf(FieldTypeComboBoxPrinter->Text()); }

void TFormTestFixedAnswer::FieldTypeComboBoxChange() {
  // Only emptiness is checked here; what the text parses to is left to WordOf.
  ButtonTest->setEnabled(!FieldTypeComboBoxFiscal->Text().isEmpty() && !FieldTypeComboBoxPrinter->Text().isEmpty());
}

}  // namespace quorvel::editors
