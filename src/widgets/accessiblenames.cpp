// SPDX-License-Identifier: MIT
#include "widgets/accessiblenames.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>

#include "widgets/accesskeys.h"
#include "widgets/qttext.h"

namespace quorvel::widgets {

namespace {

void NameEdit(QComboBox& box) {
  if (box.lineEdit() != nullptr) box.lineEdit()->setAccessibleName(ComboBoxName(box));
}

// Watches every widget shown: a window names the combo boxes it holds, those on pages
// not shown included (a screen reader finds them); a combo box added later names its
// own when it is shown.
class TComboBoxEditNames : public QObject {
 public:
  using QObject::QObject;

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
    if (auto* box = qobject_cast<QComboBox*>(watched)) {
      NameEdit(*box);
    } else if (static_cast<QWidget*>(watched)->isWindow()) {
      for (QComboBox* inner : watched->findChildren<QComboBox*>()) NameEdit(*inner);
    }
    return false;
  }
};

}  // namespace

void InstallAccessibleNames(QCoreApplication& application) {
  application.installEventFilter(new TComboBoxEditNames(&application));
}

QString ComboBoxName(const QComboBox& box) {
  if (!box.accessibleName().isEmpty()) return box.accessibleName();
  // The label sits beside the box in its window, not always in the same parent.
  for (const QLabel* label : box.window()->findChildren<QLabel*>())
    if (label->buddy() == &box) return WithoutAccessKey(label->text()).trimmed();
  return ShortHint(box.toolTip());
}

}  // namespace quorvel::widgets
