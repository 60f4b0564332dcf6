// SPDX-License-Identifier: MIT
#pragma once
// The communication log of the open terminal file: every port opening and
// closing, every frame written and read (as hexadecimal bytes) and the
// printer's acknowledgements, shown coloured by source and appended to a log
// file next to the terminal file (same name, extension ".log").
#include <QDateTime>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/logview.h"
#include "platform/linefilewriter.h"
#include "platform/pcapng.h"
#include "platform/signal.h"

class QMenu;
class QAction;

namespace quorvel::model {
struct TSettingsRecord;
}
namespace quorvel::host {
class TFPHostControl;
}
namespace quorvel::dgi {
class TFPAuxControl;
}
namespace quorvel::widgets {
class TPrompts;
}

namespace quorvel::app {

// Two upper-case hexadecimal digits and one blank per byte: {02 41 03} -> "02 41 03 ".
std::string HexText(const std::string& frame);
// The host port as the status bar names it: "USB" for commPort 16; otherwise
// "COM<commPort + 1>" and, for baud ordinals 0 ... 7, " 1200,N,8,1" ... " 115200,N,8,1".
std::string HostPortDescription(int commPort, int baudRate);
// The DGI port: "COM<commPort + 1> 9600,N,8,1".
std::string DgiPortDescription(int commPort);
// The log's line for an opened host port: "Open USB" for commPort 16; otherwise
// "Open COM<commPort + 1>", the baud (" 1200" ... " 115200", nothing for another
// ordinal) and ",N,8,1".
std::string HostPortText(int commPort, int baudRate);
// "Open " and the DGI port's description.
std::string DgiPortText(int commPort);
// The log file of a terminal file: same folder and name, extension ".log".
QString LogFileNameFor(const QString& terminalFileName);
// The log file's date-and-time line for the local time `when`: "14 Dec 2026 06:54:24 UTC",
// the same in every language and locale (the file is read by programs too).
std::string LogStampText(const QDateTime& when);

class TFormChildLogWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMinimumWidth = 350;

  // Copies the colours and the low-level flag from `settings`, opens (or
  // creates, with its two-line header) the log file of `terminalFileName` and
  // appends an empty line and the date-and-time line. A log file that cannot
  // be opened or created is no error: the view works as usual. A log file
  // name that is a symbolic link is not followed: the file it points to is
  // left alone, the log is kept in the view only, and the user is told once
  // through `prompts` (when given), after the constructor has returned.
  TFormChildLogWindow(const model::TSettingsRecord& settings, const QString& terminalFileName,
                      widgets::TPrompts* prompts = nullptr, QWidget* parent = nullptr);
  ~TFormChildLogWindow() override;  // closes the log file

  QString LogFileName() const { return logFileName_; }
  bool LogFileIsOpen() const { return logFile_ != nullptr && !logFile_->Failed(); }
  TLogView* RichEditLog() const { return richEditLog_; }
  // Every entry of the view as plain text, one line each.
  QString ViewText();
  // Brings the screen up to date now (it catches up once per frame from the
  // event loop; the file gets each entry at once, from a thread of its own).
  void FlushView();
  // Returns once every entry so far is in the log file (or the file has failed).
  void FlushLogFile();
  // Closing by the close box only minimizes the window; the owner sets this
  // before it really closes it.
  void SetCloseAllowed(bool allowed) { closeAllowed_ = allowed; }

 public slots:
  // Frames are passed as they were when the event happened, so two quick writes
  // each log their own bytes.
  void LogHostOpen(int commPort, int baudRate);
  void LogHostClose();
  void LogHostWrite(const std::string& frame);
  void LogFrameRead(const std::string& frame);
  void LogAck();
  void LogNack();
  void LogIntermediateAnswer();
  void LogDgiOpen(int commPort);
  void LogDgiClose();
  void LogDgiWrite(const std::string& frame);
  // Takes HostColor, FPColor, DGIColor and LowLevel again; earlier entries keep theirs.
  void LogSettingsChanged();
  // "&Clear": empties the view; the log file is not touched.
  void MenuItemClearClick();
  // "&Copy": puts the selected lines on the clipboard.
  void MenuItemCopyClick();

 public:
  // Logs what the two controls do, each entry after the event that reports it (with
  // the frame as it was then); the subscriptions end with the window.
  void Follow(host::TFPHostControl& host, dgi::TFPAuxControl& dgi);
  // What the terminal exchanged on its ports, for "Save as capture…" (nullptr: the item
  // stays disabled); it is emptied now and by "&Clear", so it holds what the log shows.
  // Must outlive the window.
  void SetCapture(platform::TCaptureRecording* capture);
  // "Save as capture…": asks for a file (proposed beside the terminal file, with the
  // date) and writes the exchanges as a capture for Wireshark; Confirmed tells it.
  void MenuItemSaveCaptureClick();

 signals:
  // A confirmation for the status bar ("Capture saved to …").
  void Confirmed(const QString& text);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CopySettings();
  void OpenLogFile();
  // Hands fileLine_ (a whole line, CR LF included) to the log file's writer.
  void WriteFileLine();
  // Tells the user, once, that the log file could not be written (any thread).
  void LogFileFailed(int error);
  // Writes `text` and CR LF as one line of the log file.
  void WriteTextLine(std::string_view text);
  void AddEntry(TLogSource source, TLogText kind, std::string_view bytes, bool showInView,
                bool fileWithPrefix);
  std::uint32_t ColorOf(TLogSource source) const;
  // Shows `text` in a warning box once the current notification has been handled.
  void TellUserLater(const QString& text);
  // Tells once that NAME.log is a FIFO, a folder, a device or a socket, which is never written.
  void TellLogFileNotRegular(unsigned mode);

  const model::TSettingsRecord& settings_;
  QString terminalFileName_;
  widgets::TPrompts* prompts_ = nullptr;
  QString logFileName_;
  // Null when the log file could be neither opened nor created. Destroyed before
  // the window's own parts: it writes what is queued and may still tell the user.
  std::unique_ptr<platform::TLineFileWriter> logFile_;
  std::string fileLine_;  // the line being written, kept to spare an allocation per entry
  TLogView* richEditLog_ = nullptr;
  QMenu* popupMenuLog_ = nullptr;
  QAction* menuItemCopy_ = nullptr;
  QAction* menuItemClear_ = nullptr;
  QAction* menuItemSaveCapture_ = nullptr;
  platform::TCaptureRecording* capture_ = nullptr;
  std::uint32_t hostColor_ = 0;
  std::uint32_t fpColor_ = 0;
  std::uint32_t dgiColor_ = 0;
  bool lowLevel_ = false;
  bool closeAllowed_ = false;
  platform::TConnections followed_;  // last: gone before the rest of the window
};

}  // namespace quorvel::app
