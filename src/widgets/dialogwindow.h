// SPDX-License-Identifier: MIT
#pragma once
// How the program's small modal dialogs look as windows: a title bar with a close
// button and nothing else (a prompt has nothing to minimize or maximize), and wide
// enough for the whole title.
#include <QDialog>
#include <QIcon>

namespace quorvel::widgets {

// Title bar and close button only; the window manager shows no minimize or maximize button.
inline constexpr Qt::WindowFlags kSmallDialogFlags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

// Turns `dialog` into a small dialog (the flags above) and gives it at least the width
// its window title needs in a title bar, at most `maxWidth`.
void MakeSmallDialog(QDialog& dialog, int maxWidth = 640);

// The width a window needs for `title` in its title bar: the text in the bold
// title font plus room for the bar's icon and close button.
int TitleBarWidth(const QWidget& window, const QString& title);

// A label caption with its access key ("Note&s") as rich text that shows the key
// underlined, for a label that has no focus target; "&&" is one '&'.
QString AccessKeyMarkup(const QString& caption);

// The desktop theme's paste icon, or a clipboard drawn here where the theme has none.
QIcon PasteIcon();

}  // namespace quorvel::widgets
