// SPDX-License-Identifier: MIT
#include "widgets/accesskeys.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QTabBar>

namespace quorvel::widgets {

// Steps over "&&" as a literal '&', so "Save && &Quit" gives 'q'. The first lone marker decides
// the key. A trailing '&' has no letter after it and gives none.
QChar AccessKeyOf(const QString& caption) {
  for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != u'&') continue;
    if (caption[i + 1] != u'&') return caption[i + 1].toLower();
    ++i;  // "&&"
  }
  return {};
}

// A lone '&' is dropped and "&&" becomes one '&'. So "A&&B" gives "A&B", and a trailing '&'
// disappears.
QString WithoutAccessKey(const QString& caption) {
  QString text;
  for (qsizetype i = 0; i < caption.size(); ++i) {
    if (caption[i] != u'&') {
      text += caption[i];
    } else if (i + 1 < caption.size() && caption[i + 1] == u'&') {
      text += u'&';
      ++i;
    }
  }
  return text;
}

// findChildren finds only descendants, so the root itself is checked when it is a button or a tab
// bar. Labels count only with a buddy, since only those pass their key on to a control.
QSet<QChar> AccessKeysIn(const QWidget& root) {
  QSet<QChar> keys;
  const auto add = [&keys](const QString& caption) {
    if (const QChar key = AccessKeyOf(caption); !key.isNull()) keys.insert(key);
  };
  if (const auto* button = qobject_cast<const QAbstractButton*>(&root)) add(button->text());
  for (const QAbstractButton* button : root.findChildren<QAbstractButton*>()) add(button->text());
  for (const QLabel* label : root.findChildren<QLabel*>())
    if (label->buddy() != nullptr) add(label->text());
  for (const QGroupBox* box : root.findChildren<QGroupBox*>()) add(box->title());
  QList<const QTabBar*> bars;
  if (const auto* bar = qobject_cast<const QTabBar*>(&root)) bars << bar;
  for (const QTabBar* bar : root.findChildren<QTabBar*>()) bars << bar;
  for (const QTabBar* bar : bars)
    for (int i = 0; i < bar->count(); ++i) add(bar->tabText(i));
  return keys;
}

// Empty when the widget's window is not a main window or the window has no menu widget.
QSet<QChar> MenuBarAccessKeys(const QWidget& widget) {
  QSet<QChar> keys;
  const auto* main = qobject_cast<const QMainWindow*>(widget.window());
  if (main == nullptr || main->menuWidget() == nullptr) return keys;
  for (const QAction* menu : main->menuWidget()->actions())
    if (const QChar key = AccessKeyOf(menu->text()); !key.isNull()) keys.insert(key);
  return keys;
}

QString CaptionWithFreeAccessKey(const QString& caption, QSet<QChar>& taken) {
  const QChar key = AccessKeyOf(caption);
  if (key.isNull()) return caption;
  if (!taken.contains(key)) {
    taken.insert(key);
    return caption;
  }
  // Another letter or digit of the caption that is still free takes the marker, the
  // first one after the given key, else the first before it; with none free only the
  // marker goes. "&&" stays a literal '&'.
  const QString shown = WithoutAccessKey(caption);
  // The loop counts one shown character per step, and "&&" counts once. So `given` is where the
  // key's letter sits in `shown`.
  qsizetype given = 0;  // where the given key is in the caption as shown
  for (qsizetype i = 0, at = 0; i + 1 < caption.size(); ++i, ++at) {
    if (caption[i] != u'&') continue;
    if (caption[i + 1] == u'&') {
      ++i;
      continue;
    }
    given = at;
    break;
  }
  qsizetype chosen = -1;
  // The search starts at the given key and goes round. Example: "&File" with 'f' taken and 'i'
  // free: step 0 finds 'F' taken, step 1 picks 'i', giving "F&ile" and adding 'i' to `taken`.
  for (qsizetype n = 0; n < shown.size() && chosen < 0; ++n) {
    const qsizetype i = (given + n) % shown.size();
    if (shown[i].isLetterOrNumber() && !taken.contains(shown[i].toLower())) chosen = i;
  }
  // The caption is rebuilt from `shown`, so each literal '&' is escaped again as "&&". With no
  // free character, chosen stays -1 and no marker is placed.
  QString text;
  for (qsizetype i = 0; i < shown.size(); ++i) {
    if (i == chosen) text += u'&';
    text += shown[i] == u'&' ? QStringLiteral("&&") : QString(shown[i]);
  }
  if (chosen >= 0) taken.insert(shown[chosen].toLower());
  return text;
}

}  // namespace quorvel::widgets
