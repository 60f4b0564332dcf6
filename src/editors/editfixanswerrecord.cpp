// SPDX-License-Identifier: MIT
#include "editors/editfixanswerrecord.h"

#include <QFormLayout>
#include <QLabel>
#include <QPushButton>

#include "editors/editorsupport.h"
#include "model/answertables.h"
#include "widgets/colorlist.h"
#include "widgets/fieldtypecombobox.h"

namespace quorvel::editors {

// Panel "0" means a new record. The panel list starts at 1, so "0" is never one of its entries.
TFormEditFixAnswerRecord::TFormEditFixAnswerRecord(const QString& panel, const QString& mask, const QString& result,
                                                   const QString& text, model::TColor color, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  CreateControls();
  if (panel == QLatin1String("0")) {
    setWindowTitle(tr("Add answer record"));
    // Index -1 leaves no panel selected, and ControlsChange keeps Ok disabled until the user picks
    // one.
    FieldTypeComboBoxPanelNumber->setCurrentIndex(-1);
    // A new record starts in black.
    widgets::SelectColor(ComboColorColor, model::clBlack);
  } else {
    setWindowTitle(tr("Modify answer record"));
    FieldTypeComboBoxPanelNumber->SetText(panel);
    // Stored values longer than the boxes take (a hand-edited file) are shown whole.
    FieldTypeComboBoxMask->ShowStoredText(mask);
    FieldTypeComboBoxResult->ShowStoredText(result);
    FieldTypeComboBoxText->ShowStoredText(text);
    widgets::SelectOrAddColor(ComboColorColor, color);
  }
  // Sets Ok's state from the values put in above, so it is right even when no change signal fired.
  ControlsChange();
}

void TFormEditFixAnswerRecord::CreateControls() {
  using widgets::TFieldTypeComboBox;
  FieldTypeComboBoxPanelNumber = new TFieldTypeComboBox(this, TFieldTypeComboBox::TStyle::DropDownList);
  FieldTypeComboBoxPanelNumber->setObjectName(QStringLiteral("FieldTypeComboBoxPanelNumber"));
  // The entries are 1 to kMaxStatusPanels, so entry index i stands for panel i + 1.
  for (int panel = 1; panel <= model::kMaxStatusPanels; ++panel)
    FieldTypeComboBoxPanelNumber->addItem(QString::number(panel));
  FieldTypeComboBoxPanelNumber->setToolTip(tr("Input panel number"));

  // Mask and result accept hexadecimal text of at most 4 characters.
  const auto hexBox = [this](const char* name, const QString& hint) {
    auto* box = new TFieldTypeComboBox(this);
    box->setObjectName(QString::fromLatin1(name));
    box->SetFldType(model::ftdHexadecimal);
    box->SetMaxLength(4);
    box->setToolTip(hint);
    return box;
  };
  FieldTypeComboBoxMask = hexBox("FieldTypeComboBoxMask", tr("Input hexadecimal mask value"));
  FieldTypeComboBoxResult = hexBox("FieldTypeComboBoxResult", tr("Input hexadecimal result value"));
  FieldTypeComboBoxText = new TFieldTypeComboBox(this);
  FieldTypeComboBoxText->setObjectName(QStringLiteral("FieldTypeComboBoxText"));
  FieldTypeComboBoxText->SetFldType(model::ftdAlphaNumeric);
  FieldTypeComboBoxText->SetMaxLength(static_cast<int>(model::kMaxFixedAnswerText));
  FieldTypeComboBoxText->setToolTip(tr("Input message"));
  FieldTypeComboBoxText->setMinimumWidth(220);
  ComboColorColor = widgets::NewColorList(this, tr("Select color"));
  ComboColorColor->setObjectName(QStringLiteral("ComboColorColor"));

  ButtonOk = NewDialogButton(this, tr("&Ok"), tr("Accept options"), "ButtonOk");
  ButtonOk->setDefault(true);
  ButtonCancel = NewDialogButton(this, tr("&Cancel"), tr("Cancel options"), "ButtonCancel");

  auto* form = new QFormLayout;
  // Each label is the buddy of its control, so the '&' access keys move focus to the controls.
  const auto row = [this, form](const QString& caption, QWidget* control) {
    auto* label = new QLabel(caption, this);
    label->setBuddy(control);
    form->addRow(label, control);
  };
  row(tr("&Panel number"), FieldTypeComboBoxPanelNumber);
  row(tr("&Mask"), FieldTypeComboBoxMask);
  row(tr("&Result"), FieldTypeComboBoxResult);
  row(tr("&Text on true"), FieldTypeComboBoxText);
  row(tr("Text Co&lor"), ComboColorColor);
  LayOutRecordDialog(*this, form, {ButtonOk, ButtonCancel});

  // A change of panel, mask, result or text rechecks whether Ok may be pressed.
  connect(FieldTypeComboBoxPanelNumber, &QComboBox::currentIndexChanged, this,
          &TFormEditFixAnswerRecord::ControlsChange);
  for (auto* box : {FieldTypeComboBoxMask, FieldTypeComboBoxResult, FieldTypeComboBoxText})
    connect(box, &QComboBox::editTextChanged, this, &TFormEditFixAnswerRecord::ControlsChange);
  connect(ButtonOk, &QPushButton::clicked, this, &TFormEditFixAnswerRecord::ButtonOkClick);
  connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// These read the boxes as they are. After Ok, Mask and Result return the text that ButtonOkClick
// has rewritten.
QString TFormEditFixAnswerRecord::Panel() const { return FieldTypeComboBoxPanelNumber->Text(); }
QString TFormEditFixAnswerRecord::Mask() const { return FieldTypeComboBoxMask->Text(); }
QString TFormEditFixAnswerRecord::Result() const { return FieldTypeComboBoxResult->Text(); }
QString TFormEditFixAnswerRecord::Text() const { return FieldTypeComboBoxText->Text(); }

model::TColor TFormEditFixAnswerRecord::Color() const {
  // With no colour selected, the record gets black.
  return widgets::SelectedColor(ComboColorColor).value_or(model::clBlack);
}

// Ok needs a selected panel and a non-empty text, mask and result. The colour is not checked,
// since Color() always gives a value.
void TFormEditFixAnswerRecord::ControlsChange() {
  ButtonOk->setEnabled(FieldTypeComboBoxPanelNumber->currentIndex() >= 0 && !Text().isEmpty() && !Mask().isEmpty() &&
                       !Result().isEmpty());
}

// Mask and result are passed through model::PadHexWord and written back into their boxes before
// accept(). The opener, which reads them after exec, therefore gets the padded forms.
void TFormEditFixAnswerRecord::ButtonOkClick() {
  FieldTypeComboBoxMask->SetText(QString::fromStdString(model::PadHexWord(Mask().toStdString())));
  FieldTypeComboBoxResult->SetText(QString::fromStdString(model::PadHexWord(Result().toStdString())));
  accept();
}

}  // namespace quorvel::editors
