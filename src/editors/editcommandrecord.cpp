// SPDX-License-Identifier: MIT
#include "editors/editcommandrecord.h"

#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include "editors/editorsupport.h"
#include "model/convert.h"
#include "model/fileedit.h"
#include "model/textnumbers.h"
#include "widgets/dialogwindow.h"
#include "widgets/fieldtypecombobox.h"

namespace quorvel::editors {

namespace {

using widgets::TFieldTypeComboBox;

// The largest length the caption and hint boxes accept.
constexpr int kTextLimit = 35;  // caption and hint
// Indexes into the other_ check list. They must follow the order in which CreateWidgets adds
// Required, Read Only and Autoincrement.
constexpr int kRequiredRow = 0;
constexpr int kReadOnlyRow = 1;
constexpr int kAutoIncrementRow = 2;

// A drop-down list that starts on its first item. It has no parent until the layout takes it.
TFieldTypeComboBox* MakeList(const QString& name, const QString& hint, const QStringList& items) {
  auto* box = new TFieldTypeComboBox(nullptr, TFieldTypeComboBox::TStyle::DropDownList);
  box->setObjectName(name);
  box->addItems(items);
  box->setCurrentIndex(0);
  SetHint(box, hint);
  return box;
}

TFieldTypeComboBox* MakeEdit(const QString& name, const QString& hint, model::TFldType type,
                             int maxLength = 0) {
  auto* box = new TFieldTypeComboBox(nullptr, TFieldTypeComboBox::TStyle::Simple);
  box->setObjectName(name);
  box->SetFldType(type);
  box->SetMaxLength(maxLength);
  SetHint(box, hint);
  return box;
}

// With no wrapping, each visible line is one stored line. Tab moves to the next control instead of
// typing a tab character.
QPlainTextEdit* MakeMemo(const QString& name, const QString& hint) {
  auto* memo = new QPlainTextEdit;
  memo->setObjectName(name);
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setTabChangesFocus(true);
  SetHint(memo, hint);
  return memo;
}

// A number box's text as the opener stores it: a decimal integer, 0 when it is none.
int NumberOf(const TFieldTypeComboBox* box) {
  // Empty text, or text that is not a decimal integer, gives 0.
  return model::ParseDecimalInt32(ToBytes(box->Text())).value_or(0);
}

}  // namespace

// Ok starts disabled and is enabled by ValidateComboData once a caption is typed. The three number
// boxes get "0" first; the type rule run next then overwrites them with the values it shows for no
// stored field.
TFormEditCommandRecord::TFormEditCommandRecord(QWidget* owner, bool first) : QDialog(owner, widgets::kSmallDialogFlags) {
  CreateWidgets();
  setWindowTitle(tr("Add new field"));
  buttonOk_->setEnabled(false);
  SetFirst(first);
  maxLength_->SetText(QStringLiteral("0"));
  minLength_->SetText(QStringLiteral("0"));
  decimal_->SetText(QStringLiteral("0"));
  FieldTypeComboBoxControlTypeChange();
  ValidateComboData();
}

TFormEditCommandRecord::TFormEditCommandRecord(QWidget* owner, int fieldNumber,
                                               const model::TCommandField& field,
                                               const std::vector<std::string>& items,
                                               const std::vector<std::string>& notes)
    : QDialog(owner, widgets::kSmallDialogFlags) {
  CreateWidgets();
  setWindowTitle(tr("Edit field number %1").arg(fieldNumber));
  caption_->ShowStoredText(FromBytes(field.Caption));
  hint_->ShowStoredText(FromBytes(field.Hint));
  other_->item(kRequiredRow)->setCheckState(field.Required ? Qt::Checked : Qt::Unchecked);
  other_->item(kReadOnlyRow)->setCheckState(field.ReadOnly ? Qt::Checked : Qt::Unchecked);
  other_->item(kAutoIncrementRow)->setCheckState(field.AutoIncrement ? Qt::Checked : Qt::Unchecked);
  // The names the grid shows lead back to these indexes; codes out of range
  // show as the first name.
  textType_->setCurrentIndex(model::TextTypeFromName(model::TextTypeName(field.TextType)));
  // List index 0 is Host; any other stored mode is shown as the second entry.
  mode_->setCurrentIndex(field.Mode == model::kModeHost ? 0 : 1);
  controlType_->setCurrentIndex(model::ControlTypeFromName(model::ControlTypeName(field.ControlType)));
  // The stored lines are kept before the memos are filled, so that MemoLines can tell later
  // whether the memos still show them unchanged.
  storedItems_ = items;
  storedNotes_ = notes;
  comboLines_->setPlainText(JoinLines(items));
  notes_->setPlainText(JoinLines(notes));
  buttonOk_->setEnabled(true);
  // Only field 1 (or a lower number) may change Mode and Notes.
  SetFirst(fieldNumber <= 1);
  // The opening variant of the type rule shows the stored field's values instead of the rule's
  // defaults.
  ApplyTypeRule(&field);
  ValidateComboData();
}

void TFormEditCommandRecord::CreateWidgets() {
  setObjectName(QStringLiteral("FormEditCommandRecord"));
  mode_ = MakeList(QStringLiteral("FieldTypeComboBoxMode"), tr("Select mode"),
                   {QStringLiteral("Host"), QStringLiteral("Fiscal")});
  caption_ = MakeEdit(QStringLiteral("FieldTypeComboBoxCaption"), tr("Enter caption text"),
                      model::ftdAlphaNumeric, kTextLimit);
  hint_ = MakeEdit(QStringLiteral("FieldTypeComboBoxHint"), tr("Enter hint text"),
                   model::ftdAlphaNumeric, kTextLimit);
  // The type names are the terminal file's own vocabulary in English, put in words in
  // another language; the list's index is the type's code.
  textType_ = MakeList(QStringLiteral("FieldTypeComboBoxTextType"), tr("Select text type"),
                       {tr("asAlphaNumeric"), tr("asAlpha"), tr("asCurrency"), tr("asNumeric"), tr("asDecimal"),
                        tr("asHexa"), tr("asBinary"), tr("asBoolean"), tr("asDate"), tr("asTime")});
  defaultText_ = MakeEdit(QStringLiteral("FieldTypeComboBoxDefaultText"),
                          tr("Enter default text"), model::ftdAlphaNumeric);
  controlType_ = MakeList(QStringLiteral("FieldTypeComboBoxControlType"),
                          tr("Select type of control"),
                          {tr("Simple"), tr("DropDown"), tr("DropDownList"), tr("Date"), tr("Time")});
  minLength_ = MakeEdit(QStringLiteral("FieldTypeComboBoxMinLength"),
                        tr("Enter minimum length "), model::ftdNumerical);
  maxLength_ = MakeEdit(QStringLiteral("FieldTypeComboBoxMaxLength"),
                        tr("Enter maximum user text"), model::ftdNumerical);
  decimal_ = MakeEdit(QStringLiteral("FieldTypeComboBoxDecimal"),
                      tr("Enter decimal digits"), model::ftdNumerical);
  other_ = new QListWidget;
  other_->setObjectName(QStringLiteral("CheckListBoxOther"));
  SetHint(other_, tr("Select other parameter"));
  for (const QString& item : {tr("Required"), tr("Read Only"), tr("Autoincrement")}) {
    auto* row = new QListWidgetItem(item, other_);
    row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    row->setCheckState(Qt::Unchecked);
  }
  comboLines_ = MakeMemo(QStringLiteral("MemoComboLines"), tr("Enter combo box lines"));
  notes_ = MakeMemo(QStringLiteral("MemoNotes"), tr("Enter command notes"));
  // The Notes cell below has no buddy, so this name is what assistive tools announce for the memo.
  notes_->setAccessibleName(tr("Notes"));  // its label leads nowhere (see below)

  auto* grid = new QGridLayout;
  struct TCell {
    const char* label;
    QWidget* control;
    bool buddy;
  };
  // Each cell puts its label in grid row 2*row and its control in row 2*row+1. For example, cell
  // [3][2] (Notes) has its label in row 6 and its memo in row 7, column 2.
  const TCell cells[4][3] = {
      {{QT_TR_NOOP("&Mode"), mode_, true}, {QT_TR_NOOP("C&aption"), caption_, true},
       {QT_TR_NOOP("&Hint"), hint_, true}},
      {{QT_TR_NOOP("&Text type"), textType_, true}, {QT_TR_NOOP("&Default Text"), defaultText_, true},
       {QT_TR_NOOP("Co&ntrol type"), controlType_, true}},
      {{QT_TR_NOOP("M&in length"), minLength_, true}, {QT_TR_NOOP("Ma&x length"), maxLength_, true},
       {QT_TR_NOOP("D&ecimal digits"), decimal_, true}},
      {{QT_TR_NOOP("Othe&r"), other_, true}, {QT_TR_NOOP("Com&bo box lines"), comboLines_, true},
       {QT_TR_NOOP("Note&s"), notes_, false}},
  };
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 3; ++column) {
      const TCell& cell = cells[row][column];
      // QT_TR_NOOP only marks the texts; they are translated here, in this class's context.
      auto* label = new QLabel(tr(cell.label));
      if (cell.buddy) {
        // With a buddy, the label's access key moves focus to its control.
        label->setBuddy(cell.control);
      } else {
        // Without a focus target a label would show the '&' itself: the access key is
        // drawn underlined all the same.
        label->setText(widgets::AccessKeyMarkup(tr(cell.label)));
      }
      grid->addWidget(label, 2 * row, column);
      grid->addWidget(cell.control, 2 * row + 1, column);
      // Every control gets the same width, so the three columns line up.
      cell.control->setFixedWidth(150);
    }
  }
  for (QWidget* big : {static_cast<QWidget*>(other_), static_cast<QWidget*>(comboLines_),
                       static_cast<QWidget*>(notes_)}) {
    big->setFixedHeight(70);
  }

  buttonOk_ = NewDialogButton(nullptr, tr("&Ok"), tr("Accept"), "ButtonOk");
  buttonCancel_ = NewDialogButton(nullptr, tr("&Cancel"), tr("Cancel"), "ButtonCancel");
  buttonOk_->setDefault(true);  // Enter accepts while Ok is enabled
  connect(buttonOk_, &QPushButton::clicked, this, &QDialog::accept);
  connect(buttonCancel_, &QPushButton::clicked, this, &QDialog::reject);  // Esc rejects as well
  LayOutRecordDialog(*this, grid, {buttonOk_, buttonCancel_});

  // Tab order follows the grid in reading order, row by row and left to right, then Ok and Cancel.
  // The 14 widgets need 13 setTabOrder calls.
  QWidget* order[] = {mode_,      caption_,   hint_,    textType_,   defaultText_,
                      controlType_, minLength_, maxLength_, decimal_, other_,
                      comboLines_, notes_,    buttonOk_, buttonCancel_};
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);

  connect(textType_, &QComboBox::activated, this, [this] { FieldTypeComboBoxTextTypeChange(); });
  connect(controlType_, &QComboBox::activated, this,
          [this] { FieldTypeComboBoxControlTypeChange(); });
  // The caption and the three number boxes are the ones ValidateComboData checks, so typing in any
  // of them rechecks Ok. Hint and default text are not required.
  for (TFieldTypeComboBox* box : {caption_, maxLength_, minLength_, decimal_}) {
    connect(box, &QComboBox::editTextChanged, this, [this] { ValidateComboData(); });
  }
}

// Later fields take their mode from field 1 through SetMode, and notes belong to the command, so
// both boxes are editable only for the first field.
void TFormEditCommandRecord::SetFirst(bool first) {
  mode_->setEnabled(first);
  notes_->setEnabled(first);
}

void TFormEditCommandRecord::SetMode(int mode) { mode_->setCurrentIndex(mode == model::kModeHost ? 0 : 1); }

void TFormEditCommandRecord::FieldTypeComboBoxTextTypeChange() { ApplyTypeRule(nullptr); }

void TFormEditCommandRecord::FieldTypeComboBoxControlTypeChange() { ApplyTypeRule(nullptr); }

// model::CommandFieldBoxes decides, from the two selected types, which boxes are enabled, the
// default text's filter and length, and the text type to select. ShownBoxValues gives the values
// to show, taken from the stored field or from an empty one. Both type-change handlers pass
// nullptr; the opening constructor passes the stored field.
void TFormEditCommandRecord::ApplyTypeRule(const model::TCommandField* stored) {
  const model::TFieldBoxes rule =
      model::CommandFieldBoxes(textType_->currentIndex(), controlType_->currentIndex(), stored != nullptr);
  // The rule may select another text type than the user chose, and may lock the box.
  textType_->setCurrentIndex(rule.TextType);
  textType_->setEnabled(rule.TextTypeEnabled);
  const model::TCommandField shown = model::ShownBoxValues(rule, stored != nullptr ? *stored : model::TCommandField{});

  defaultText_->SetFldType(rule.DefaultTextFilter);
  defaultText_->SetMaxLength(rule.DefaultTextMaxLength);
  defaultText_->setEnabled(rule.DefaultTextEnabled);
  // When opening, ShowStoredText shows the stored text as it is. After a change of type, SetText
  // puts in the rule's default.
  if (stored != nullptr) {
    defaultText_->ShowStoredText(FromBytes(shown.DefaultText));
  } else {
    defaultText_->SetText(FromBytes(shown.DefaultText));
  }
  comboLines_->setEnabled(rule.ItemsEnabled);
  // Opening keeps stored lines even where the control has no list; a change of type clears them.
  if (!rule.ItemsEnabled && stored == nullptr) comboLines_->clear();

  maxLength_->setEnabled(rule.MaxLengthEnabled);
  // The number boxes are always rewritten, so a change of type discards numbers the user had
  // typed.
  maxLength_->SetText(QString::number(shown.MaxLength));
  minLength_->setEnabled(rule.MinLengthEnabled);
  minLength_->SetText(QString::number(shown.MinLength));
  decimal_->setEnabled(rule.DecimalsEnabled);
  decimal_->SetText(QString::number(shown.Decimals));
  ValidateComboData();
}

// Ok needs a caption and a non-empty text in each enabled number box. Disabled number boxes are
// ignored whatever they hold.
void TFormEditCommandRecord::ValidateComboData() {
  bool ok = !caption_->Text().isEmpty();
  for (const TFieldTypeComboBox* box : {maxLength_, minLength_, decimal_}) {
    if (box->isEnabled() && box->Text().isEmpty()) ok = false;
  }
  buttonOk_->setEnabled(ok);
}

model::TCommandField TFormEditCommandRecord::Field() const {
  model::TCommandField field;
  // List index 0 gives kModeHost and the other entry gives 1, the reverse of the mapping in
  // SetMode and the opening constructor.
  field.Mode = mode_->currentIndex() == 0 ? model::kModeHost : 1;
  field.Caption = ToBytes(caption_->Text());
  field.Hint = ToBytes(hint_->Text());
  field.TextType = textType_->currentIndex();
  field.DefaultText = ToBytes(defaultText_->Text());
  field.ControlType = controlType_->currentIndex();
  field.MaxLength = NumberOf(maxLength_);
  field.Required = other_->item(kRequiredRow)->checkState() == Qt::Checked;
  field.ReadOnly = other_->item(kReadOnlyRow)->checkState() == Qt::Checked;
  field.MinLength = NumberOf(minLength_);
  field.Decimals = NumberOf(decimal_);
  field.AutoIncrement = other_->item(kAutoIncrementRow)->checkState() == Qt::Checked;
  return field;
}

namespace {

// The memo's lines, or the stored lines while the memo still shows them (an empty
// line at the end, which a memo cannot tell apart, stays).
std::vector<std::string> MemoLines(const QPlainTextEdit* memo, const std::vector<std::string>& stored) {
  // Unchanged text gives back the stored lines themselves, so an empty last line that SplitLines
  // could not restore is kept. Any edit gives the memo's own split lines.
  const QString text = memo->toPlainText();
  if (text == JoinLines(stored)) return stored;
  return SplitLines(text);
}

}  // namespace

std::vector<std::string> TFormEditCommandRecord::ItemLines() const { return MemoLines(comboLines_, storedItems_); }

std::vector<std::string> TFormEditCommandRecord::NoteLines() const { return MemoLines(notes_, storedNotes_); }

}  // namespace quorvel::editors
