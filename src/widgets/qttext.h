// SPDX-License-Identifier: MIT
#pragma once
// The edge between the terminal file's bytes and the widgets' texts, and the
// "short|long" hints: one definition for every window and dialog.
#include <QLocale>
#include <QString>
#include <string>

namespace quorvel::widgets {

// Stored bytes shown as Latin-1 text: every byte one character, none lost.
inline QString FromBytes(const std::string& bytes) {
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Text back to stored bytes; a character beyond Latin-1 becomes "?".
inline std::string ToBytes(const QString& text) { return text.toLatin1().toStdString(); }

// The parts of a hint "short|long"; a hint without a bar is both.
inline QString ShortHint(const QString& hint) {
  const qsizetype bar = hint.indexOf(QLatin1Char('|'));
  return bar < 0 ? hint : hint.left(bar);
}
inline QString LongHint(const QString& hint) {
  const qsizetype bar = hint.indexOf(QLatin1Char('|'));
  return bar < 0 ? hint : hint.mid(bar + 1);
}

// Numbers in the window, one rule everywhere: the locale's decimal separator (the
// window's language's), no group separators. DecimalPoint gives it for the Qt-free
// texts that take one; a separator outside Latin-1 falls back to '.'.
inline QString DecimalText(double value, int decimals) {
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale.toString(value, 'f', decimals);
}
inline char DecimalPoint() {
  const QString point = QLocale().decimalPoint();
  return point.size() == 1 && point.front().unicode() < 0x80 ? static_cast<char>(point.front().unicode()) : '.';
}

// The short part as tooltip, the long part for the status bar (a widget or an action).
template <typename THinted>
void SetHint(THinted* hinted, const QString& hint) {
  hinted->setToolTip(ShortHint(hint));
  hinted->setStatusTip(LongHint(hint));
}

}  // namespace quorvel::widgets
