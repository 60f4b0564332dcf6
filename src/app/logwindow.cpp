// SPDX-License-Identifier: MIT
#include "app/logwindow.h"

#include "widgets/qttext.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMenu>
#include <QScreen>
#include <QVBoxLayout>
#include <cerrno>
#include <system_error>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/capturesave.h"
#include "dgi/fpauxcontrol.h"
#include "host/fiscalcontrol.h"
#include "model/settingsrecord.h"
#include "terminal/childwindow.h"
#include "widgets/prompts.h"

namespace quorvel::app {

using widgets::ToBytes;

namespace {

constexpr const char* kClosePort = "Close port";
constexpr const char* kLineEnd = "\r\n";
// First line of a new log file: the maker's name.
constexpr const char* kCompanyName = "Quorvel Project";

// An ordinal outside br1200 ... br115200 gives an empty string rather than a number, and the
// callers treat that empty string as "no baud known".
std::string BaudText(int baudRate) {
  if (baudRate < host::br1200 || baudRate > host::br115200) return std::string();
  return " " + std::to_string(host::BitsPerSecond(static_cast<host::TBaudRate>(baudRate)));
}

// Ports are counted from zero, so commPort 0 is named "COM1" and commPort 3 is named "COM4".
std::string ComName(int commPort) { return "COM" + std::to_string(commPort + 1); }

constexpr const char* kLineSettings = ",N,8,1";

}  // namespace

std::string HexText(const std::string& frame) {
  std::string text;
  AppendHexText(text, frame);
  return text;
}

std::string HostPortDescription(int commPort, int baudRate) {
  // Port 16 gets only its name here, with no baud and no line settings.
  if (commPort == 16) return "USB";
  const std::string baud = BaudText(baudRate);
  // With an unknown baud, the ",N,8,1" is dropped as well: commPort 2 gives "COM3". With baud
  // br9600 it gives "COM3 9600,N,8,1".
  return ComName(commPort) + (baud.empty() ? "" : baud + kLineSettings);
}

// The DGI port always runs at 9600, so its description takes no baud argument.
std::string DgiPortDescription(int commPort) { return ComName(commPort) + " 9600" + kLineSettings; }

std::string HostPortText(int commPort, int baudRate) {
  if (commPort == 16) return "Open USB";
  // Unlike HostPortDescription, ",N,8,1" stays even when the baud is unknown. So commPort 2 with
  // an unknown ordinal gives "Open COM3,N,8,1".
  return "Open " + ComName(commPort) + BaudText(baudRate) + kLineSettings;
}

std::string DgiPortText(int commPort) { return "Open " + DgiPortDescription(commPort); }

QString LogFileNameFor(const QString& terminalFileName) {
  const QFileInfo info(terminalFileName);
  // completeBaseName strips only the last suffix, so "/data/shop.v2.qvl" gives "/data/shop.v2.log"
  // in the same folder.
  return info.dir().filePath(info.completeBaseName() + QStringLiteral(".log"));
}

// The format's "t" adds the time zone's abbreviation after the time.
std::string LogStampText(const QDateTime& when) {
  // The C locale's month names and digits, whatever the desktop's language.
  return QLocale::c().toString(when, QStringLiteral("dd MMM yyyy HH:mm:ss t")).toStdString();
}

TFormChildLogWindow::TFormChildLogWindow(const model::TSettingsRecord& settings,
                                         const QString& terminalFileName, widgets::TPrompts* prompts,
                                         QWidget* parent)
    : QWidget(parent), settings_(settings), terminalFileName_(terminalFileName), prompts_(prompts) {
  setObjectName(QStringLiteral("FormChildLogWindow"));
  setWindowTitle(tr("Log window"));
  setMinimumWidth(kMinimumWidth);

  richEditLog_ = new TLogView(this);
  richEditLog_->setAccessibleName(tr("Communication log"));
  richEditLog_->setObjectName(QStringLiteral("RichEditLog"));
  richEditLog_->setContextMenuPolicy(Qt::CustomContextMenu);

  popupMenuLog_ = new QMenu(this);
  popupMenuLog_->setObjectName(QStringLiteral("PopupMenuLog"));
  menuItemCopy_ = popupMenuLog_->addAction(tr("&Copy"));
  menuItemCopy_->setObjectName(QStringLiteral("MenuItemCopy"));
  menuItemCopy_->setShortcut(QKeySequence::Copy);
  // The shortcut context, together with adding the action to the view, makes Ctrl+C copy only
  // while the focus is inside the view. It does not copy from the rest of the window.
  menuItemCopy_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  richEditLog_->addAction(menuItemCopy_);  // Ctrl+C while the view has the focus
  menuItemClear_ = popupMenuLog_->addAction(tr("C&lear"));
  menuItemClear_->setObjectName(QStringLiteral("MenuItemClear"));
  menuItemSaveCapture_ = popupMenuLog_->addAction(tr("&Save as capture…"));
  menuItemSaveCapture_->setObjectName(QStringLiteral("MenuItemSaveCapture"));
  // Stays disabled until SetCapture hands over a recording.
  menuItemSaveCapture_->setEnabled(false);
  connect(menuItemSaveCapture_, &QAction::triggered, this, &TFormChildLogWindow::MenuItemSaveCaptureClick);
  connect(menuItemCopy_, &QAction::triggered, this, &TFormChildLogWindow::MenuItemCopyClick);
  connect(menuItemClear_, &QAction::triggered, this, &TFormChildLogWindow::MenuItemClearClick);
  // Copy is enabled again each time the menu opens, from the current selection. The requested
  // position is mapped through the view's viewport to screen coordinates.
  connect(richEditLog_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    menuItemCopy_->setEnabled(richEditLog_->HasSelection());
    popupMenuLog_->popup(richEditLog_->viewport()->mapToGlobal(pos));
  });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(richEditLog_);

  // logFileName_ must be set before OpenLogFile, which opens that path and names it in its
  // warnings.
  CopySettings();
  logFileName_ = LogFileNameFor(terminalFileName);
  OpenLogFile();

  const QScreen* screen = QGuiApplication::primaryScreen();
  const double dpi = screen != nullptr ? screen->logicalDotsPerInchY() : 96.0;
  // The hanging indent is given in points and turned into pixels. At 96 dpi it is 48 pt, that is
  // 48 * 96 / 72 = 64 px. At 120 dpi it is 44 pt, that is 44 * 120 / 72, about 73 px.
  const double indentPoints = qRound(dpi) == 96 ? 48.0 : 44.0;
  richEditLog_->SetHangingIndent(indentPoints * dpi / 72.0);  // the view measures in pixels
}

// The writer goes first: it writes what is queued, and a failure it reports
// still finds the window whole.
TFormChildLogWindow::~TFormChildLogWindow() { logFile_.reset(); }

// The values are copied rather than read from settings_ on each entry. A change therefore takes
// effect only when LogSettingsChanged runs, and earlier entries keep their colours.
void TFormChildLogWindow::CopySettings() {
  hostColor_ = settings_.HostColor;
  fpColor_ = settings_.FPColor;
  dgiColor_ = settings_.DGIColor;
  lowLevel_ = settings_.LowLevel;
}

void TFormChildLogWindow::TellUserLater(const QString& text) {
  // Without a prompts object, the message is dropped and nothing is shown.
  if (prompts_ == nullptr) return;
  // Not from inside the notification being handled: a modal box there would
  // handle later notifications before this one is done. Posting is safe from
  // the log file's writer thread too.
  QMetaObject::invokeMethod(
      this, [this, text] { widgets::ShowWarning(*prompts_, this, text); }, Qt::QueuedConnection);
}

void TFormChildLogWindow::TellLogFileNotRegular(unsigned mode) {
  // Only the first matching file type names the kind. Anything else, such as a symbolic link found
  // by lstat, is called "not a regular file".
  const QString kind = S_ISFIFO(mode)                  ? tr("a FIFO")
                      : S_ISDIR(mode)                  ? tr("a folder")
                      : S_ISSOCK(mode)                 ? tr("a socket")
                      : S_ISCHR(mode) || S_ISBLK(mode) ? tr("a device")
                                                       : tr("not a regular file");
  TellUserLater(tr("The log file %1 is %2. It was not written, so that whatever reads it is left "
                   "alone; the log is kept in the log window only.")
                    .arg(QDir::toNativeSeparators(logFileName_), kind));
}

void TFormChildLogWindow::OpenLogFile() {
  const QByteArray path = QFile::encodeName(logFileName_);
  // O_NOFOLLOW: a link planted under the log's name must not lead the log
  // into another file. O_NONBLOCK: a FIFO there must not hang the window.
  constexpr int kFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  // The first open never creates the file. The log is only created when the name is absent, and
  // O_EXCL makes `created` true only if this call made the file. A file that appears between the
  // two calls makes the second fail with EEXIST, and the log then stays in the view only.
  int fd = ::open(path.constData(), kFlags);
  bool created = false;
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path.constData(), kFlags | O_CREAT | O_EXCL, 0644);
    created = fd >= 0;
  }
  // O_NOFOLLOW makes open fail with ELOOP when the last part of the name is a symbolic link.
  if (fd < 0 && errno == ELOOP) {
    TellUserLater(tr("The log file %1 is a symbolic link. It was not opened, so that the file "
                     "it points to is left alone; the log is kept in the log window only.")
                      .arg(QDir::toNativeSeparators(logFileName_)));
    return;
  }
  // A folder refuses a writer, and so does a FIFO without a reader (ENXIO); they are
  // told like a FIFO with a reader or a device, which open and are caught below.
  struct stat info {};
  // lstat does not follow links, so this looks at the name itself. It is reached only when open
  // failed, for example on a folder or on a FIFO without a reader.
  if (fd < 0 && ::lstat(path.constData(), &info) == 0 && !S_ISREG(info.st_mode)) {
    TellLogFileNotRegular(info.st_mode);
    return;
  }
  // A regular file that could not be opened lands here and is not reported.
  if (fd < 0) return;  // a read-only folder and the like: the view works on its own, unannounced
  // Open succeeded but on something that is not a regular file, such as a FIFO with a reader or a
  // device. The descriptor is closed before the user is told.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    TellLogFileNotRegular(info.st_mode);
    return;
  }
  ::fcntl(fd, F_SETFL, O_WRONLY | O_APPEND);  // blocking writes from here on
  // The writer takes the descriptor. Its failure callback may run on the writer's thread, which is
  // why LogFileFailed only posts a message.
  logFile_ = std::make_unique<platform::TLineFileWriter>(fd, [this](int error) { LogFileFailed(error); });
  // The two-line header (the maker's name and the executable's file name) is written only into a
  // file this call created. Each opening then adds an empty line and a time stamp.
  if (created) {
    const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    WriteTextLine(kCompanyName);
    WriteTextLine(ToBytes(exe));
  }
  WriteTextLine({});
  WriteTextLine(LogStampText(QDateTime::currentDateTime()));
}

// A line goes to the file at once, unbuffered, from the writer's thread: a slow
// disk never holds up the window. A write that fails closes the log file (the
// part of a line it left is cut off again, so the file keeps whole lines), the
// user is told once, and the view goes on alone.
void TFormChildLogWindow::WriteFileLine() {
  // Without a log file this does nothing, and entries go only to the view.
  if (logFile_ != nullptr) logFile_->Append(fileLine_);
}

void TFormChildLogWindow::LogFileFailed(int error) {
  // The errno value is turned into text through the standard generic category.
  TellUserLater(tr("The log file %1 could not be written: %2. Later entries are kept in "
                   "the log window only.")
                    .arg(QDir::toNativeSeparators(logFileName_),
                         QString::fromStdString(std::generic_category().message(error))));
}

void TFormChildLogWindow::FlushLogFile() {
  // Blocks until the writer has written what was queued; without a log file it returns at once.
  if (logFile_ != nullptr) logFile_->Flush();
}

void TFormChildLogWindow::WriteTextLine(std::string_view text) {
  // assign replaces the previous line, so fileLine_ holds exactly this line and CR LF.
  fileLine_.assign(text).append(kLineEnd);
  WriteFileLine();
}

std::uint32_t TFormChildLogWindow::ColorOf(TLogSource source) const {
  switch (source) {
    case TLogSource::Host: return hostColor_;
    case TLogSource::Printer: return fpColor_;
    case TLogSource::Dgi: return dgiColor_;
  }
  // Reached only for a value outside the three named sources, and gives colour 0.
  return 0;
}

void TFormChildLogWindow::AddEntry(TLogSource source, TLogText kind, std::string_view bytes,
                                   bool showInView, bool fileWithPrefix) {
  // The file line is built only when a log file exists. Frames are turned into hexadecimal here
  // for the file, while the view gets the raw bytes and the kind and does its own rendering.
  if (logFile_ != nullptr) {
    fileLine_.clear();
    // Frames and acknowledgements carry the source's prefix in the file. Port openings and
    // closings do not.
    if (fileWithPrefix) fileLine_.append(LogPrefix(source));
    if (kind == TLogText::Hex) {
      AppendHexText(fileLine_, bytes);
    } else {
      fileLine_.append(bytes);
    }
    fileLine_.append(kLineEnd);
    WriteFileLine();
  }
  // An entry kept out of the view, such as ACK with lowLevel_ off, is still written to the file.
  if (showInView) richEditLog_->Append(source, ColorOf(source), kind, bytes);
}

void TFormChildLogWindow::FlushView() { richEditLog_->Refresh(); }

QString TFormChildLogWindow::ViewText() {
  const TLogEntries& entries = richEditLog_->Entries();
  std::string text;
  // Entries are joined by '\n' with none after the last; an empty view gives an empty string.
  for (std::uint64_t entry = 0; entry < entries.Count(); ++entry) {
    if (entry > 0) text += '\n';
    text += entries.Text(entry);
  }
  // Latin-1 maps each byte to one character, so no byte is lost or rejected as invalid text.
  return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

void TFormChildLogWindow::Follow(host::TFPHostControl& host, dgi::TFPAuxControl& dgi) {
  // Queued on the window itself: dropped if the window goes first.
  const auto later = [this](auto entry) { QMetaObject::invokeMethod(this, std::move(entry), Qt::QueuedConnection); };
  // `logs` wraps a handler that takes no arguments so it can accept and ignore whatever the signal
  // passes.
  const auto logs = [later](auto entry) { return [later, entry](auto&&...) { later(entry); }; };
  const auto logsFrame = [later](auto entry) {
    // The frame is copied into the posted call. A later write that reuses the sender's buffer
    // therefore cannot change what this entry logs.
    return [later, entry](auto&, const std::string& frame) { later([entry, frame] { entry(frame); }); };
  };
  followed_ += host.OnOpen.Connect([this, later](host::TFPHostControl& sender) {
    // Port and baud are read from the sender when the signal fires, not when the posted call runs.
    later([this, port = static_cast<int>(sender.CommPort()), baud = static_cast<int>(sender.BaudRate())] {
      LogHostOpen(port, baud);
    });
  });
  followed_ += dgi.OnOpen.Connect([this, later](dgi::TFPAuxControl& sender) {
    later([this, port = static_cast<int>(sender.GetCommPort())] { LogDgiOpen(port); });
  });
  followed_ += host.OnClose.Connect(logs([this] { LogHostClose(); }));
  followed_ += dgi.OnClose.Connect(logs([this] { LogDgiClose(); }));
  followed_ += host.OnWrite.Connect(logsFrame([this](const std::string& frame) { LogHostWrite(frame); }));
  followed_ += dgi.OnWrite.Connect(logsFrame([this](const std::string& frame) { LogDgiWrite(frame); }));
  followed_ += host.OnRead.Connect(logsFrame([this](const std::string& frame) { LogFrameRead(frame); }));
  followed_ += dgi.OnRead.Connect(logsFrame([this](const std::string& frame) { LogFrameRead(frame); }));
  followed_ += host.OnAck.Connect(logs([this] { LogAck(); }));
  followed_ += dgi.OnAck.Connect(logs([this] { LogAck(); }));
  followed_ += host.OnNack.Connect(logs([this] { LogNack(); }));
  followed_ += dgi.OnNack.Connect(logs([this] { LogNack(); }));
  // Only the host control reports intermediate answers.
  followed_ += host.OnIntermediateAnswer.Connect(logs([this] { LogIntermediateAnswer(); }));
}

void TFormChildLogWindow::LogHostOpen(int commPort, int baudRate) {
  AddEntry(TLogSource::Host, TLogText::Plain, HostPortText(commPort, baudRate), true, false);
}

void TFormChildLogWindow::LogHostClose() {
  AddEntry(TLogSource::Host, TLogText::Plain, kClosePort, true, false);
}

void TFormChildLogWindow::LogHostWrite(const std::string& frame) {
  AddEntry(TLogSource::Host, TLogText::Hex, frame, true, true);
}

void TFormChildLogWindow::LogFrameRead(const std::string& frame) {
  AddEntry(TLogSource::Printer, TLogText::Hex, frame, true, true);
}

// ACK, NACK and INTERMEDIATE ANSWER reach the view only when lowLevel_ is set, but always reach
// the file.
void TFormChildLogWindow::LogAck() { AddEntry(TLogSource::Printer, TLogText::Plain, "ACK", lowLevel_, true); }

void TFormChildLogWindow::LogNack() { AddEntry(TLogSource::Printer, TLogText::Plain, "NACK", lowLevel_, true); }

void TFormChildLogWindow::LogIntermediateAnswer() {
  AddEntry(TLogSource::Printer, TLogText::Plain, "INTERMEDIATE ANSWER", lowLevel_, true);
}

void TFormChildLogWindow::LogDgiOpen(int commPort) {
  AddEntry(TLogSource::Dgi, TLogText::Plain, DgiPortText(commPort), true, false);
}

void TFormChildLogWindow::LogDgiClose() { AddEntry(TLogSource::Dgi, TLogText::Plain, kClosePort, true, false); }

void TFormChildLogWindow::LogDgiWrite(const std::string& frame) {
  AddEntry(TLogSource::Dgi, TLogText::Hex, frame, true, true);
}

void TFormChildLogWindow::LogSettingsChanged() { CopySettings(); }

void TFormChildLogWindow::MenuItemClearClick() {
  richEditLog_->Clear();
  // The capture is emptied together with the view, so both hold the same span.
  if (capture_) capture_->Clear();
}

void TFormChildLogWindow::SetCapture(platform::TCaptureRecording* capture) {
  capture_ = capture;
  // A recording is emptied as soon as it is handed over, so it starts with the view's next
  // entries.
  if (capture_) capture_->Clear();
  menuItemSaveCapture_->setEnabled(capture_ != nullptr);
}

void TFormChildLogWindow::MenuItemSaveCaptureClick() {
  if (!capture_) return;
  widgets::TDialogPrompts dialogs;
  // Without prompts, the dialog-based prompts are used. An empty result means nothing was saved,
  // and then no confirmation is emitted.
  const QString saved = AskAndSaveCapture(prompts_ ? *prompts_ : dialogs, this, *capture_, terminalFileName_);
  if (!saved.isEmpty()) emit Confirmed(saved);
}

void TFormChildLogWindow::MenuItemCopyClick() { richEditLog_->Copy(); }

void TFormChildLogWindow::closeEvent(QCloseEvent* event) { terminal::CloseOrMinimize(*this, event, closeAllowed_); }

void TFormChildLogWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Snaps the width back to the minimum if a resize went below it.
  if (width() < kMinimumWidth) resize(kMinimumWidth, height());
}

}  // namespace quorvel::app
