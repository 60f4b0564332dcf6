// SPDX-License-Identifier: MIT
#pragma once
// Small conversions the editor dialogs share: memo lines, and the Latin-1 edge and
// "short|long" hints of widgets/qttext.h.
#include <QString>
#include <QStringList>
#include <QWidget>
#include <string>
#include <vector>

#include "widgets/qttext.h"

namespace quorvel::editors {

using widgets::FromBytes;
using widgets::SetHint;
using widgets::ToBytes;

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
