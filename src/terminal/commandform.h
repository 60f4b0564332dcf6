// SPDX-License-Identifier: MIT
#pragma once
// The page "Commands" of the terminal window: the input form of one command, a
// caption and a control per field and the command's notes, in a scroll box.
#include <QPoint>
#include <QRect>
#include <QSet>
#include <QWidget>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "model/fieldrecords.h"
#include "model/sendtext.h"

class QLabel;
class QPlainTextEdit;
class QScrollArea;

namespace quorvel::model {
class TIniMemory;
}

namespace quorvel::terminal {

class TTerminalContext;

// Where the command form puts its controls; computed each time a form is built.
struct TCommandLayout {
  int columns = 1;
  int left = 20;
  int controlWidth = 200;
  int controlHeight = 20;
};
// The layout for a scroll box of `clientWidth` pixels on a screen of `dpi`.
TCommandLayout ComputeCommandLayout(int clientWidth, int dpi);

// Positions of the caption labels, in order; each control stands 18 below its label.
struct TFormPlacement {
  std::vector<QPoint> labels;
  int notesTop = 0;  // the notes label's top, if the command has notes
};
TFormPlacement PlaceCommandFields(const TCommandLayout& layout, std::size_t fieldCount);

class TCommandForm : public QWidget {
  Q_OBJECT

 public:
  // The access keys the form's captions must leave to the window around it.
  using TTakenKeys = std::function<QSet<QChar>()>;
  // A form reading its commands from `file` (which the window keeps and reloads).
  TCommandForm(TTerminalContext& context, const model::TIniMemory& file, TTakenKeys takenKeys,
               QWidget* parent = nullptr);

  // Command section of the command whose form is shown; empty when none.
  const std::string& CurrentCommand() const { return currentCommand_; }
  const model::TCommandDefinition& CommandDefinition() const { return commandDefinition_; }
  // A command with fields is shown: there is something to send.
  bool HasCommand() const { return !currentCommand_.empty() && !commandDefinition_.Fields.empty(); }
  bool IsDgiCommand() const { return model::IsDgiCommand(commandDefinition_); }

  // The input controls, one per command field (TFieldTypeComboBox or a date or time
  // picker), and what the user has entered in them.
  std::size_t FieldCount() const { return fieldWidgets_.size(); }
  QWidget* FieldControl(std::size_t index) const { return fieldWidgets_.at(index).control; }
  QLabel* FieldLabel(std::size_t index) const { return fieldWidgets_.at(index).label; }
  model::TFieldEntry FieldEntry(std::size_t index) const;
  std::vector<model::TFieldEntry> FieldEntries() const;
  // The fields as wire bytes (`repetition` appended by Repeat); names the bad field.
  model::TWireFields WireFields(int repetition) const;
  QLabel* NotesLabel() const { return notesLabel_; }
  QPlainTextEdit* NotesMemo() const { return notesMemo_; }

  // Shows the form of `section`, read from the file; a record that cannot be read
  // is reported in an error box and shows a command without fields.
  void ShowCommand(const std::string& section);
  // Shows no command.
  void ShowNoCommand();
  // The command shown was renamed: its section is `section` now.
  void FollowRename(const std::string& section);

 signals:
  // Another command (or none) is shown.
  void CommandChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct TFieldWidgets {
    QLabel* label = nullptr;
    QWidget* control = nullptr;
  };
  void ClearCommandForm();
  void BuildCommandForm(const std::string& section);
  // Sizes the form to the page: as wide as the page (no less than the controls and
  // margin need), the right margin giving way to a vertical scroll bar.
  void SizeCommandForm();
  QWidget* CreateFieldControl(const model::TCommandField& field, const std::string& section,
                              std::size_t fieldIndex, QWidget* form);
  void CreateNotes(const std::string& section, int top, QWidget* form);

  TTerminalContext& context_;
  const model::TIniMemory& file_;
  TTakenKeys takenKeys_;
  std::string currentCommand_;
  model::TCommandDefinition commandDefinition_;
  std::vector<TFieldWidgets> fieldWidgets_;
  QLabel* notesLabel_ = nullptr;
  QPlainTextEdit* notesMemo_ = nullptr;
  QRect commandFormUsed_;  // what the form's labels, controls and notes cover
  QScrollArea* scrollBoxCommand_ = nullptr;
  QWidget* commandForm_ = nullptr;  // the scroll box's content
};

}  // namespace quorvel::terminal
