// SPDX-License-Identifier: MIT
#pragma once
// Small parts the editor dialogs share: their push buttons, memo lines, and the
// Latin-1 edge and "short|long" hints of widgets/qttext.h.
#include <QString>
#include <QStringList>
#include <QWidget>
#include <initializer_list>
#include <string>
#include <vector>

#include "widgets/qttext.h"

class QDialog;
class QLayout;
class QPushButton;
class QTableWidget;

namespace quorvel::editors {

using widgets::FromBytes;
using widgets::SetHint;
using widgets::ToBytes;

// A button that never takes Enter for itself (the dialog's default button does);
// the hint goes through SetHint. Without a parent it joins the dialog's tab order
// where its layout puts it.
QPushButton* NewDialogButton(QWidget* parent, const QString& caption, const QString& hint, const char* name);

// The record dialogs' shape: `fields` above a row of `buttons` at the right; the
// dialog keeps the size of its contents.
// A grid of records: the arrow keys move inside it, Tab and Backtab leave it.
void LetTabLeaveGrid(QTableWidget& grid);

void LayOutRecordDialog(QDialog& dialog, QLayout* fields, std::initializer_list<QPushButton*> buttons);

// One line per item.
inline QString JoinLines(const std::vector<std::string>& lines) {
  QStringList texts;
  for (const std::string& line : lines) texts << FromBytes(line);
  return texts.join(QLatin1Char('\n'));
}

// The lines of a memo: none for an empty memo; a line break at the very end
// does not start another line.
inline std::vector<std::string> SplitLines(const QString& text) {
  std::vector<std::string> lines;
  if (text.isEmpty()) return lines;
  QStringList parts = text.split(QLatin1Char('\n'));
  if (parts.size() > 1 && parts.back().isEmpty()) parts.removeLast();
  for (const QString& part : parts) lines.push_back(ToBytes(part));
  return lines;
}

}  // namespace quorvel::editors
