// SPDX-License-Identifier: MIT
#pragma once
// Access keys ("&File": Alt+F). A key two controls of one window share reaches only
// one of them, so windows that place captions from a terminal file beside their own
// give the file's captions only the keys still free.
#include <QChar>
#include <QSet>
#include <QString>

class QWidget;

namespace quorvel::widgets {

// The access key of `caption` in lower case ("&File" gives 'f'); a null character when
// it has none ("&&" stands for one '&').
QChar AccessKeyOf(const QString& caption);

// `caption` as shown, without its access key marker ("&File" gives "File").
QString WithoutAccessKey(const QString& caption);

// The keys the buttons, the labels that lead to a control, the tabs and the group
// boxes under `root` use, and those of the menu bar of the main window `root` is in.
QSet<QChar> AccessKeysIn(const QWidget& root);
QSet<QChar> MenuBarAccessKeys(const QWidget& widget);

// `caption` unchanged when its key is free, else with the marker on another letter
// or digit of it that is free (the next after the given key, going round), else
// without an access key; the key used is then in `taken`. A caption without a key
// is returned as it is.
QString CaptionWithFreeAccessKey(const QString& caption, QSet<QChar>& taken);

}  // namespace quorvel::widgets
