// SPDX-License-Identifier: MIT
#include "widgets/dialogwindow.h"

#include <QFontMetrics>
#include <QLayout>
#include <QPainter>
#include <QPixmap>
#include <algorithm>

namespace quorvel::widgets {
namespace {

// The title bar's icon, close button and margins, beside the text.
constexpr int kTitleBarDecoration = 120;

}  // namespace

int TitleBarWidth(const QWidget& window, const QString& title) {
  QFont font = window.font();
  font.setBold(true);
  return QFontMetrics(font).horizontalAdvance(title) + kTitleBarDecoration;
}

void MakeSmallDialog(QDialog& dialog, int maxWidth) {
  dialog.setWindowFlags(kSmallDialogFlags);
  const int wanted = std::min(TitleBarWidth(dialog, dialog.windowTitle()), maxWidth);
  (void)dialog.sizeHint();  // some dialogs (QInputDialog) build their layout only when asked
  QLayout* layout = dialog.layout();
  if (layout == nullptr) {
    dialog.setMinimumWidth(std::max(wanted, dialog.minimumWidth()));
    return;
  }
  // The width goes into the layout, which sets the window's size whatever its
  // constraint (a fixed-size dialog stays fixed, only wider).
  const QMargins margins = layout->contentsMargins();
  layout->addItem(new QSpacerItem(std::max(0, wanted - margins.left() - margins.right()), 0, QSizePolicy::Minimum,
                                  QSizePolicy::Fixed));
}

QString AccessKeyMarkup(const QString& caption) {
  QString markup;
  for (qsizetype i = 0; i < caption.size(); ++i) {
    if (caption[i] == QLatin1Char('&') && i + 1 < caption.size()) {
      ++i;
      const QString key = QString(caption[i]).toHtmlEscaped();
      markup += caption[i] == QLatin1Char('&') ? key : QStringLiteral("<u>") + key + QStringLiteral("</u>");
    } else if (caption[i] != QLatin1Char('&')) {
      markup += QString(caption[i]).toHtmlEscaped();
    }
  }
  return markup;
}

QIcon PasteIcon() {
  const QIcon themed = QIcon::fromTheme(QStringLiteral("edit-paste"));
  if (!themed.isNull()) return themed;
  // A clipboard with a sheet on it, drawn at 16 and 32 pixels.
  QIcon drawn;
  for (const int size : {16, 32}) {
    QPixmap picture(size, size);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal unit = size / 16.0;
    painter.scale(unit, unit);
    painter.setPen(QPen(QColor(0x6b, 0x4f, 0x2a), 1));
    painter.setBrush(QColor(0xc8, 0x9b, 0x5c));
    painter.drawRoundedRect(QRectF(2.5, 2.5, 10, 12.5), 1, 1);
    painter.setPen(QPen(QColor(0x55, 0x55, 0x55), 1));
    painter.setBrush(QColor(0xd8, 0xd8, 0xd8));
    painter.drawRoundedRect(QRectF(5.5, 1.5, 4, 3), 0.8, 0.8);
    painter.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(7.5, 6.5, 7, 9));
    painter.setPen(QPen(QColor(0x90, 0x90, 0x90), 1));
    for (const qreal y : {9.0, 11.0, 13.0}) painter.drawLine(QPointF(9, y), QPointF(13, y));
    painter.end();
    drawn.addPixmap(picture);
  }
  return drawn;
}

}  // namespace quorvel::widgets
