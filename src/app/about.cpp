// SPDX-License-Identifier: MIT
#include "app/about.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include "app/pictures.h"
#include "quorvel_version.h"
#include "widgets/dialogwindow.h"

namespace quorvel::app {

TVersionInfo ProgramVersionInfo() {
  return {QString::fromLatin1(kProductName), QString::fromLatin1(kVersion), QString::fromLatin1(kCompanyName),
          QString::fromLatin1(kCopyright)};
}

// Uses the dialog's class name as translation context, so the word is found in that class's
// catalogue. Without a translation it stays "English".
QString WindowLanguageName() {
  //: The name of the language the window is shown in, in that language.
  return QCoreApplication::translate("quorvel::app::TFormAbout", "English");
}

TFormAbout::TFormAbout(QWidget* parent) : QDialog(parent, widgets::kSmallDialogFlags) {
  setWindowTitle(tr("About ..."));
  setModal(true);
  const TVersionInfo info = ProgramVersionInfo();

  auto* picture = new QLabel(this);
  picture->setPixmap(QPixmap::fromImage(ProgramImage(64)));
  LabelProductName = new QLabel(info.ProductName, this);
  // The product name's own font, made bold at 1.4 times its size: 9 pt becomes 12.6 pt.
  QFont bold = LabelProductName->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.4);
  LabelProductName->setFont(bold);
  LabelFileVersion = new QLabel(info.FileVersion, this);
  LabelCompanyName = new QLabel(info.CompanyName, this);
  LabelLegalCopyright = new QLabel(info.LegalCopyright, this);
  LabelLanguage = new QLabel(tr("Language: %1").arg(WindowLanguageName()), this);
  auto* buttons = new QDialogButtonBox(this);
  buttons->setCenterButtons(true);
  ButtonOk = buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
  ButtonOk->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* layout = new QGridLayout(this);
  // The picture spans rows 0-4 beside the five labels. The buttons take row 5 across both columns.
  layout->addWidget(picture, 0, 0, 5, 1, Qt::AlignTop);
  layout->addWidget(LabelProductName, 0, 1);
  layout->addWidget(LabelFileVersion, 1, 1);
  layout->addWidget(LabelCompanyName, 2, 1);
  layout->addWidget(LabelLegalCopyright, 3, 1);
  layout->addWidget(LabelLanguage, 4, 1);
  layout->addWidget(buttons, 5, 0, 1, 2);
  // The dialog takes the size of its contents and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace quorvel::app
