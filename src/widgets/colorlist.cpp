// SPDX-License-Identifier: MIT
#include "widgets/colorlist.h"

#include <QCoreApplication>
#include <QIcon>
#include <QPixmap>
#include <QVariant>

#include "widgets/qtcolors.h"

namespace quorvel::widgets {
namespace {

// The standard colours' names as the window shows them; lupdate reads them here.
[[maybe_unused]] constexpr const char* kColorCaptions[] = {
    QT_TRANSLATE_NOOP("Colors", "Black"),  QT_TRANSLATE_NOOP("Colors", "Maroon"), QT_TRANSLATE_NOOP("Colors", "Green"),
    QT_TRANSLATE_NOOP("Colors", "Olive"),  QT_TRANSLATE_NOOP("Colors", "Navy"),   QT_TRANSLATE_NOOP("Colors", "Purple"),
    QT_TRANSLATE_NOOP("Colors", "Teal"),   QT_TRANSLATE_NOOP("Colors", "Gray"),   QT_TRANSLATE_NOOP("Colors", "Silver"),
    QT_TRANSLATE_NOOP("Colors", "Red"),    QT_TRANSLATE_NOOP("Colors", "Lime"),   QT_TRANSLATE_NOOP("Colors", "Yellow"),
    QT_TRANSLATE_NOOP("Colors", "Blue"),   QT_TRANSLATE_NOOP("Colors", "Fuchsia"), QT_TRANSLATE_NOOP("Colors", "Aqua"),
    QT_TRANSLATE_NOOP("Colors", "White"),
};

// Fills a 16×12 pixmap with the colour. A value that ToQColor turns into an invalid QColor gives a
// transparent swatch.
QIcon Swatch(model::TColor value) {
  QPixmap swatch(16, 12);
  const QColor color = ToQColor(value);
  swatch.fill(color.isValid() ? color : QColor(Qt::transparent));
  return QIcon(swatch);
}

}  // namespace

// Drops the first two characters of each stored name before translating it in the "Colors"
// context. The item data holds the TColor, so selecting and reading go by value and not by
// caption.
QComboBox* NewColorList(QWidget* parent, const QString& hint) {
  auto* box = new QComboBox(parent);
  for (const model::TColorName& color : model::StandardColors()) {
    const std::string name(color.Name.substr(2));
    box->addItem(Swatch(color.Value), QCoreApplication::translate("Colors", name.c_str()),
                 QVariant::fromValue(color.Value));
  }
  box->setToolTip(hint);
  return box;
}

// findData gives -1 for a value that is not listed, and that index clears the selection.
void SelectColor(QComboBox* box, model::TColor value) {
  box->setCurrentIndex(box->findData(QVariant::fromValue(value)));
}

// A value not in the standard list gets its own entry, captioned by ColorToString, so the value
// can still be shown and read back.
void SelectOrAddColor(QComboBox* box, model::TColor value) {
  if (box->findData(QVariant::fromValue(value)) < 0)
    box->addItem(Swatch(value), QString::fromStdString(model::ColorToString(value)), QVariant::fromValue(value));
  SelectColor(box, value);
}

// Returns nullopt when nothing is selected, for example after SelectColor with a value that is not
// listed.
std::optional<model::TColor> SelectedColor(const QComboBox* box) {
  if (box->currentIndex() < 0) return std::nullopt;
  return box->currentData().value<model::TColor>();
}

}  // namespace quorvel::widgets
