// SPDX-License-Identifier: MIT
#pragma once
// What File > Monitor asks before it opens a monitor window: the printer's port (a
// device path or a network address), the path of the link the application opens,
// and the terminal file that names the commands (optional). The question goes
// through TMonitorQuestion, so that tests answer it without a person.
#include <QDialog>
#include <QString>
#include <QStringList>
#include <deque>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;

namespace quorvel::app {

struct TMonitorRequest {
  QString printer;  // "/dev/ttyUSB0", "tcp://HOST:PORT", "rfc2217://HOST:PORT"
  QString link;     // where the application finds its port
  QString file;     // the terminal file; empty: frames shown by their fields in hex
};

// Why the request cannot be started, in plain words; nullopt when it can: the
// printer's port is missing, the link path is empty or holds something that is not a
// link left behind by an earlier run, or the terminal file does not exist. Looks only.
std::optional<QString> MonitorRequestRefusal(const TMonitorRequest& request);

class TMonitorQuestion {
 public:
  virtual ~TMonitorQuestion() = default;
  // Asks, starting from `initial` and offering `ports` for the printer's port; nullopt
  // when cancelled. An answer has passed MonitorRequestRefusal.
  virtual std::optional<TMonitorRequest> Ask(QWidget* parent, const TMonitorRequest& initial,
                                             const QStringList& ports) = 0;
};

// The real question: TFormMonitorDialog, modal.
class TDialogMonitorQuestion final : public TMonitorQuestion {
 public:
  std::optional<TMonitorRequest> Ask(QWidget* parent, const TMonitorRequest& initial,
                                     const QStringList& ports) override;
};

// For tests: answers come from a queue (empty: cancelled); what was offered is kept.
class TScriptedMonitorQuestion final : public TMonitorQuestion {
 public:
  std::deque<std::optional<TMonitorRequest>> answers;
  std::vector<TMonitorRequest> initials;
  std::vector<QStringList> offeredPorts;
  std::optional<TMonitorRequest> Ask(QWidget* parent, const TMonitorRequest& initial,
                                     const QStringList& ports) override;
};

class TFormMonitorDialog : public QDialog {
  Q_OBJECT

 public:
  TFormMonitorDialog(const TMonitorRequest& initial, const QStringList& ports, QWidget* parent = nullptr);

  // The request as the controls hold it.
  TMonitorRequest Request() const;
  // The reason OK was last refused; empty when it was not.
  QString Refusal() const;

 public slots:
  // Closes with Accepted when the request can start; otherwise shows why and stays.
  void ButtonOkClick();

 private:
  void BrowseFile();

  QComboBox* printer_ = nullptr;
  QLineEdit* link_ = nullptr;
  QLineEdit* file_ = nullptr;
  QLabel* refusal_ = nullptr;
};

}  // namespace quorvel::app
