// SPDX-License-Identifier: MIT
#pragma once
// Names for screen readers where Qt leaves them empty. The text box inside an
// editable combo box (the typed fields of the forms and the editors, the port boxes)
// has no label of its own: it takes its combo box's name, which is the caption of
// the label that leads to the combo box, else its tooltip. A list of page tabs is
// named after the page it shows, and the name follows the page.
class QCoreApplication;
class QComboBox;
class QString;
class QTabBar;

namespace quorvel::widgets {

// A menu's action with this property true tells a screen reader its What's This text
// as its description (Qt's own menu items tell none). Set before the menu is shown.
inline constexpr char kDescribedMenuItem[] = "quorvelDescribedMenuItem";

// From now on every editable combo box names its text box when it is shown, every
// tab bar takes its current page's name from its first show on, a field in the
// simple style (TFieldTypeComboBox) is an edit line to a screen reader, and a menu
// item marked kDescribedMenuItem has a description.
void InstallAccessibleNames(QCoreApplication& application);

// The name a screen reader gives `box`: its accessible name, else the caption of the
// label whose focus target it is, else the short part of its tooltip; empty when it
// has none of these.
QString ComboBoxName(const QComboBox& box);

// What a screen reader should say for a title spelled out letter by letter
// (" W A R N I N G " gives "WARNING", " A D V E R T E N C I A " "ADVERTENCIA"): the
// word; any other text as it is.
QString SpokenTitle(const QString& title);

// The name of a list of page tabs: the caption of its current tab without the access
// key; empty when it has no tab.
QString TabListName(const QTabBar& bar);

}  // namespace quorvel::widgets
