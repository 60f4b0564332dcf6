// SPDX-License-Identifier: MIT
#include "editors/dialogparts.h"

#include <QPushButton>

namespace quorvel::editors {

QPushButton* NewDialogButton(QWidget* parent, const QString& caption, const QString& hint, const char* name) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QString::fromLatin1(name));
  if (!hint.isEmpty()) button->setToolTip(hint);
  button->setAutoDefault(false);
  return button;
}

}  // namespace quorvel::editors
