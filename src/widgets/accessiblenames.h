// SPDX-License-Identifier: MIT
#pragma once
// Names for screen readers where Qt leaves them empty. The text box inside an
// editable combo box (the typed fields of the forms and the editors, the port boxes)
// has no label of its own: it takes its combo box's name, which is the caption of
// the label that leads to the combo box, else its tooltip.
class QCoreApplication;
class QComboBox;
class QString;

namespace quorvel::widgets {

// From now on every editable combo box names its text box when it is shown.
void InstallAccessibleNames(QCoreApplication& application);

// The name a screen reader gives `box`: its accessible name, else the caption of the
// label whose focus target it is, else the short part of its tooltip; empty when it
// has none of these.
QString ComboBoxName(const QComboBox& box);

}  // namespace quorvel::widgets
