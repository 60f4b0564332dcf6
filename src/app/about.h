// SPDX-License-Identifier: MIT
#pragma once
// The about box: the program's picture, its version information and the
// language of the window.
#include <QDialog>

class QLabel;
class QPushButton;

namespace quorvel::app {

// The program's version information, from the build.
struct TVersionInfo {
  QString ProductName;
  QString FileVersion;
  QString CompanyName;
  QString LegalCopyright;
};
TVersionInfo ProgramVersionInfo();

// The name of the language the window speaks, in that language ("English", "Español").
QString WindowLanguageName();

class TFormAbout : public QDialog {
  Q_OBJECT

 public:
  explicit TFormAbout(QWidget* parent = nullptr);

  QLabel* LabelProductName = nullptr;
  QLabel* LabelFileVersion = nullptr;
  QLabel* LabelCompanyName = nullptr;
  QLabel* LabelLegalCopyright = nullptr;
  QLabel* LabelLanguage = nullptr;
  QPushButton* ButtonOk = nullptr;
};

}  // namespace quorvel::app
