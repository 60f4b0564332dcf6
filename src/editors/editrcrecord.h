// SPDX-License-Identifier: MIT
#pragma once
// TFormRcRecord: one return code and its description, for Add and Modify of the
// return-code editor. Enter chooses Cancel; Ok needs both boxes filled. Once
// something was typed, Cancel (by Enter, Esc, the button or the close box) asks
// before it discards it.
#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

namespace quorvel::widgets {
class TFieldTypeComboBox;
class TPrompts;
}

namespace quorvel::editors {

class TFormRcRecord : public QDialog {
  Q_OBJECT

 public:
  // A new entry: caption "Add new return code", both boxes empty, Ok disabled.
  // `prompts` asks before typed text is discarded (the real boxes when none).
  explicit TFormRcRecord(QWidget* parent = nullptr, widgets::TPrompts* prompts = nullptr);
  // An existing entry: caption "Modify return code", the boxes filled.
  TFormRcRecord(const QString& code, const QString& description, QWidget* parent = nullptr,
                widgets::TPrompts* prompts = nullptr);

  QString Code() const;
  QString Description() const;
  // True once either box differs from what the dialog was opened with.
  bool Edited() const;

  // Cancel: asks first when something was typed; No goes back to the dialog.
  void reject() override;

  widgets::TFieldTypeComboBox* FieldTypeComboBoxRcNumber = nullptr;
  QLineEdit* EditText = nullptr;
  QPushButton* ButtonOk = nullptr;
  QPushButton* ButtonCancel = nullptr;

 public slots:
  void FieldTypeComboBoxRcNumberChange();

 private:
  void CreateControls();

  widgets::TPrompts* prompts_ = nullptr;
  QString openedCode_;
  QString openedDescription_;
};

}  // namespace quorvel::editors
