// SPDX-License-Identifier: MIT
#pragma once
// The monitor window: sits between an application and its printer (a forwarder on
// a thread of its own) and lists what they exchange, decoded with the terminal file.
// A table of transactions (time, command, return code, status texts in their
// colours, latency), the details of the selected one (fields and answer by caption,
// frames in hexadecimal) and statistics per command.
//
// Built for sessions of hours: transactions live in a TTransactionStore (a compact
// record and the frames' bytes each, no text, no widget per row); the table model
// makes the text of a cell only when the view paints it, and details are decoded
// again from the kept bytes when a row is selected. The forwarder hands its events
// over through a bounded queue and wakes the window with a queued call: the window
// never waits on the line, and the line never waits on the window.
#include <QAbstractTableModel>
#include <QColor>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/monitordialog.h"
#include "model/inimemory.h"
#include "monitor/forwarderthread.h"
#include "monitor/session.h"
#include "monitor/transactionstore.h"
#include "platform/pcapng.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QTableWidget;

namespace quorvel::platform {
class TSerialPort;
}
namespace quorvel::widgets {
class TPrompts;
}

namespace quorvel::app {

// One status text and its colour, as the status column paints it.
struct TStatusRun {
  QString text;
  QColor color;
};

class TTransactionModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum TColumn { ColumnTime, ColumnCommand, ColumnReturnCode, ColumnStatus, ColumnLatency, ColumnCount };
  // Status runs of a cell of ColumnStatus, as a QVariant holding std::vector<TStatusRun>*.
  static constexpr int kStatusRunsRole = Qt::UserRole + 1;

  // `file` names return codes and status texts; nullptr: shown as numbers.
  TTransactionModel(const monitor::TTransactionStore& store, const model::TIniReader* file, QObject* parent);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The store has grown to its count, and rows [firstChanged, lastChanged] before the
  // new ones were changed (firstChanged > lastChanged: none).
  void Sync(std::size_t firstChanged, std::size_t lastChanged);

  // The status texts of two status words: matched panels of the fiscal word, then of
  // the printer word (cached per pair of words).
  const std::vector<TStatusRun>& StatusRuns(std::uint16_t fiscal, std::uint16_t printer) const;
  // "0 (0000) OK" and the like: the return code with its description (cached per code).
  const QString& ReturnCodeText(std::uint16_t code) const;

 private:
  QString CellText(const monitor::TTransactionRow& row, int column) const;

  const monitor::TTransactionStore& store_;
  const model::TIniReader* file_;
  int rows_ = 0;
  mutable std::map<std::uint32_t, std::vector<TStatusRun>> statusRuns_;
  mutable std::map<std::uint16_t, QString> returnCodeTexts_;
};

class TFormChildMonitorWindow : public QWidget {
  Q_OBJECT

 public:
  // Opens the terminal file of `request` (when named) and starts forwarding between
  // the link of `request` and `printer`, set to `bitsPerSecond` until the application
  // sets a speed. Throws what the file or the forwarder throws (nothing runs then).
  // `printer` nullptr: no forwarder; events come only through Feed (benchmarks).
  TFormChildMonitorWindow(const TMonitorRequest& request, std::unique_ptr<platform::TSerialPort> printer,
                          int bitsPerSecond, QWidget* parent = nullptr);
  ~TFormChildMonitorWindow() override;

  // Takes line events as the forwarder tells them: decodes the chunks and lists what
  // they hold.
  void Feed(std::vector<monitor::TLineEvent> events);
  // Stops forwarding and removes the link; what was seen stays listed.
  void Stop();
  bool Running() const { return forwarder_ && forwarder_->Running(); }

  const TTransactionModel& Model() const { return *model_; }
  const monitor::TTransactionStore& Store() const { return store_; }
  QTableView* Table() const { return table_; }
  QPushButton* StopButton() const { return stop_; }
  // "Save capture…": what crossed the line, as a capture for Wireshark.
  QPushButton* SaveCaptureButton() const { return saveCapture_; }
  const platform::TCaptureRecording& Capture() const { return capture_; }
  // Where "Save capture…" asks for its file (the real dialog until set); must outlive
  // the window.
  void SetPrompts(widgets::TPrompts* prompts) { prompts_ = prompts; }
  QTableWidget* StatisticsTable() const { return statistics_; }
  // The details of `row` as the details pane shows them: one line each.
  QStringList DetailLines(std::size_t row) const;
  QString DetailsText() const;
  QString StatusText() const;
  // Brings the statistics up to date now (otherwise done at most twice a second).
  void RefreshStatistics();

 signals:
  // A confirmation for the status bar ("Capture saved to …").
  void Confirmed(const QString& text);

 private:
  void CreateControls();
  // Takes what the forwarder handed over and lists one slice of it (kSliceBytes),
  // then comes back through the event loop for the rest, so that a flood never holds
  // the window up for long. It takes again only once the slice it holds is done, so
  // the hand-over's bound holds for the window too.
  void TakeLineEvents();
  void ShowNote(const QString& note);
  void ShowSelected();
  void ShowState();

  TMonitorRequest request_;
  std::optional<model::TIniMemory> file_;
  monitor::TMonitorOptions options_;
  monitor::TMonitorSession session_;
  monitor::TTransactionStore store_;
  std::vector<monitor::TMonitorEvent> decoded_;
  std::vector<monitor::TLineEvent> taken_;  // handed over, listed from takenNext_ on
  std::size_t takenNext_ = 0;
  std::unique_ptr<monitor::TForwarderThread> forwarder_;
  std::size_t lostBytes_ = 0;
  QString lastNote_;
  bool printerClosed_ = false;

  TTransactionModel* model_ = nullptr;
  QTableView* table_ = nullptr;
  QPlainTextEdit* details_ = nullptr;
  QTableWidget* statistics_ = nullptr;
  QLabel* state_ = nullptr;
  QPushButton* stop_ = nullptr;
  QPushButton* saveCapture_ = nullptr;
  QTimer statisticsTimer_;
  platform::TCaptureRecording capture_;
  platform::TRecordedLine capturedLine_{capture_, "host", platform::TCapturedLine::Host,
                                        request_.printer.toStdString()};
  widgets::TPrompts* prompts_ = nullptr;
};

}  // namespace quorvel::app
