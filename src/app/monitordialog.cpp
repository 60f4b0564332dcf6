// SPDX-License-Identifier: MIT
#include "app/monitordialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "monitor/lineforwarder.h"

namespace quorvel::app {

// Checks run in this order and the first failure is returned as the message; nullopt means the
// request is accepted. The printer must not be blank after trimming, and the link must pass
// LinkPathRefusal. An empty terminal file is allowed, but a given one must be an existing regular
// file.
std::optional<QString> MonitorRequestRefusal(const TMonitorRequest& request) {
  if (request.printer.trimmed().isEmpty()) return TFormMonitorDialog::tr("Choose the printer's port.");
  if (const auto refusal = monitor::LinkPathRefusal(request.link.toStdString()))
    return QString::fromStdString(*refusal);
  if (!request.file.isEmpty() && !QFileInfo(request.file).isFile())
    return TFormMonitorDialog::tr("The terminal file %1 does not exist.").arg(request.file);
  return std::nullopt;
}

std::optional<TMonitorRequest> TDialogMonitorQuestion::Ask(QWidget* parent, const TMonitorRequest& initial,
                                                           const QStringList& ports) {
  TFormMonitorDialog dialog(initial, ports, parent);
  // Cancelling the dialog gives nullopt. OK only closes it once the request has passed
  // MonitorRequestRefusal.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Request();
}

std::optional<TMonitorRequest> TScriptedMonitorQuestion::Ask(QWidget*, const TMonitorRequest& initial,
                                                             const QStringList& ports) {
  // Every call is recorded, including those made after the answers have run out.
  initials.push_back(initial);
  offeredPorts.push_back(ports);
  if (answers.empty()) return std::nullopt;
  // A queued nullopt stands for a cancelled dialog. It is consumed like any answer, so the next
  // call takes the following one.
  const bool cancelled = !answers.front().has_value();
  // The request is copied out before pop_front destroys the front element.
  TMonitorRequest request = cancelled ? TMonitorRequest{} : *answers.front();
  answers.pop_front();
  if (cancelled) return std::nullopt;
  return request;
}

TFormMonitorDialog::TFormMonitorDialog(const TMonitorRequest& initial, const QStringList& ports, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(tr("Monitor"));
  printer_ = new QComboBox(this);
  printer_->setEditable(true);
  printer_->addItems(ports);
  // The initial text is set after the items, so it is shown even when it is not one of the offered
  // ports.
  printer_->setEditText(initial.printer);
  printer_->lineEdit()->setPlaceholderText(tr("/dev/ttyUSB0, tcp://HOST:PORT, rfc2217://HOST:PORT"));
  printer_->setToolTip(tr("A device path, tcp://HOST:PORT or rfc2217://HOST:PORT"));
  link_ = new QLineEdit(initial.link, this);
  link_->setToolTip(tr("The application opens this path; it becomes a link to the monitor's port"));
  file_ = new QLineEdit(initial.file, this);
  file_->setPlaceholderText(tr("none: fields in hexadecimal"));
  auto* browse = new QPushButton(tr("&Browse..."), this);
  connect(browse, &QPushButton::clicked, this, &TFormMonitorDialog::BrowseFile);
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(file_);
  fileRow->addWidget(browse);

  auto* form = new QFormLayout;
  form->addRow(tr("&Printer's port:"), printer_);
  form->addRow(tr("&Link for the application:"), link_);
  auto* fileLabel = new QLabel(tr("&Terminal file:"), this);
  fileLabel->setBuddy(file_);  // a row of a layout gets no buddy of its own
  form->addRow(fileLabel, fileRow);
  refusal_ = new QLabel(this);
  refusal_->setWordWrap(true);
  refusal_->setStyleSheet(QStringLiteral("color: maroon"));
  refusal_->hide();
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // The window's other controls have access keys; so do its buttons.
  buttons->button(QDialogButtonBox::Ok)->setText(tr("&OK"));
  buttons->button(QDialogButtonBox::Cancel)->setText(tr("&Cancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &TFormMonitorDialog::ButtonOkClick);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(refusal_);
  layout->addWidget(buttons);
  setMinimumWidth(460);
}

TMonitorRequest TFormMonitorDialog::Request() const {
  // Fields are trimmed here, so the check on OK and the caller see the same values.
  return {printer_->currentText().trimmed(), link_->text().trimmed(), file_->text().trimmed()};
}

// Empty while no refusal is shown.
QString TFormMonitorDialog::Refusal() const { return refusal_->isHidden() ? QString() : refusal_->text(); }

void TFormMonitorDialog::ButtonOkClick() {
  // A refused request keeps the dialog open and shows the reason in the label under the form.
  if (const auto refusal = MonitorRequestRefusal(Request())) {
    refusal_->setText(*refusal);
    refusal_->show();
    return;
  }
  accept();
}

void TFormMonitorDialog::BrowseFile() {
  const QString chosen = QFileDialog::getOpenFileName(this, tr("Terminal file"), file_->text(),
                                                      tr("Quorvel Files ( *.qvl) (*.qvl)"));
  // An empty result, when the file dialog is cancelled, leaves the field as it was.
  if (!chosen.isEmpty()) file_->setText(chosen);
}

}  // namespace quorvel::app
