// SPDX-License-Identifier: MIT
// The communication log: entries in the view and in the log file, the file's
// header and date-and-time lines, low-level mode, colours, "&Clear", wrapping
// with the hanging indent, selection and copy, following the end, and a log
// file that stays whole (no planted link followed, a failed write reported once).
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QLocale>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QTimeZone>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QScreen>
#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "app/logwindow.h"
#include "model/colors.h"
#include "widgets/prompts.h"
#include "widgets/qtcolors.h"
#include "model/settingsrecord.h"

using quorvel::app::TFormChildLogWindow;
using quorvel::app::TLogSource;
using quorvel::app::TLogText;
using quorvel::app::TLogView;
using quorvel::app::TLogWrap;

namespace {

// Each int is cut down to a char, so values such as 0x02 or 0xFF become single bytes, zero
// included.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (const int v : values) bytes += static_cast<char>(v);
  return bytes;
}

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QByteArray();
  return file.readAll();
}

// Every log line ends in "\r\n". Dropping the last one before splitting on '\n' avoids an empty
// final element: "a\r\nb\r\n" gives "a\r" and "b".
QList<QByteArray> FileLines(const QString& path) {
  QByteArray text = ReadAll(path);
  if (text.endsWith("\r\n")) text.chop(2);
  return text.split('\n');  // every line but the last still ends in "\r"
}

// The view's text has one line per shown entry, joined with '\n'.
QStringList ViewLines(TFormChildLogWindow& window) {
  return window.ViewText().split('\n');
}

// A 50-byte frame that carries its number, so that every entry is different.
std::string NumberedFrame(int n) {
  // For n 7, the frame is 0x02, "7", 47 'x' bytes and 0x03: 50 bytes in all, whatever the number
  // of digits.
  std::string frame = "\x02" + std::to_string(n);
  frame.resize(49, 'x');
  return frame + "\x03";
}

// A small file system of its own for the log, made read-write; empty when the
// test may not mount one (not running as root).
class TSmallFileSystem {
 public:
  // mkpath makes the mount point first. mount succeeds only with the rights to mount, and Mounted
  // reports the result.
  explicit TSmallFileSystem(const QString& folder) : folder_(folder) {
    QDir().mkpath(folder_);
    mounted_ = QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=16k", "tmpfs", folder_}) == 0;
  }
  // Only a file system this object mounted is unmounted. The temporary folder that holds the mount
  // point is removed afterwards by its owner.
  ~TSmallFileSystem() {
    if (mounted_) QProcess::execute("umount", {folder_});
  }
  bool Mounted() const { return mounted_; }

 private:
  QString folder_;
  bool mounted_ = false;
};

}  // namespace

class TestLogWindow : public QObject {
  Q_OBJECT

 private slots:
  // init and cleanup run around every test function and every data row, so each one starts with a
  // fresh folder, settings and prompts.
  void init();
  void cleanup();

  void hexText_data();
  void hexText();
  void portTexts_data();
  void portTexts();
  void logFileNameReplacesTheExtension_data();
  void logFileNameReplacesTheExtension();

  void newLogFileStartsWithItsHeader();
  void secondOpeningAppendsADateLine();
  void dateLineIsTheSameInEveryLanguage_data();
  void dateLineIsTheSameInEveryLanguage();
  void typicalExchangeInFileAndView_data();
  void typicalExchangeInFileAndView();
  void portEntriesHaveNoPrefixInTheFile();
  void dgiFramesAndAnswers();
  void emptyFrameGivesThePrefixAlone();
  void clearEmptiesTheViewOnly();
  void coloursFollowTheSettingsFromTheirChange();
  void entriesHaveAHangingIndent();
  void wrappedLinesHoldTheWholeEntry_data();
  void wrappedLinesHoldTheWholeEntry();
  void continuationLinesArePaintedAtTheIndent();
  void resizingWrapsAgainAndKeepsTheScrollRange();
  void scrollingReachesAnyEntry();
  void followsTheEndOnlyWhileScrolledToIt();
  void mouseAndKeyboardSelectLines();
  void copyPutsTheSelectedLinesOnTheClipboard();
  void clearForgetsTheSelection();
  void saveAsCaptureWritesWhatWasExchangedSinceTheLogOpened();
  void burstOfEntriesIsPaintedOnce();
  void burstOfEntriesReachesTheFileWholeAndInOrder();
  void plantedLinkIsNotFollowed();
  void failedWriteIsReportedOnceAndTheViewGoesOn();
  void unwritableLogFileIsSilent();
  void logFileThatIsNoRegularFileIsToldOnce_data();
  void logFileThatIsNoRegularFileIsToldOnce();
  void windowLooks();

 private:
  // The temporary folder is recreated in init and dropped in cleanup, which removes every file a
  // test made in it.
  std::unique_ptr<QTemporaryDir> folder_;
  quorvel::model::TSettingsRecord settings_;
  QString terminalFile_;
  QString logFile_;
  quorvel::widgets::TScriptedPrompts prompts_;
  // Open builds a window over the current settings_, terminalFile_ and prompts_. Tests change
  // these before calling it, and coloursFollowTheSettingsFromTheirChange changes settings_
  // afterwards too.
  std::unique_ptr<TFormChildLogWindow> Open() {
    return std::make_unique<TFormChildLogWindow>(settings_, terminalFile_, &prompts_);
  }
  // A shown window of the given size holding `count` host frames of `bytes` bytes.
  std::unique_ptr<TFormChildLogWindow> ShownWith(int count, int bytes, QSize size = {400, 300}) {
    auto window = Open();
    window->resize(size);
    window->show();
    // Frame i is `bytes` copies of char(i), so entries differ from one another, up to 256 of them.
    for (int i = 0; i < count; ++i) window->LogHostWrite(std::string(std::size_t(bytes), char(i)));
    // FlushView lays out and shows the entries at once, so the caller sees them on screen without
    // running the event loop.
    window->FlushView();
    return window;
  }
};

void TestLogWindow::init() {
  folder_ = std::make_unique<QTemporaryDir>();
  QVERIFY(folder_->isValid());
  settings_ = {};
  prompts_ = {};
  // The log name follows from the terminal file: shop.qvl gives shop.log in the same folder.
  terminalFile_ = QDir(folder_->path()).filePath("shop.qvl");
  logFile_ = QDir(folder_->path()).filePath("shop.log");
}

void TestLogWindow::cleanup() { folder_.reset(); }

void TestLogWindow::hexText_data() {
  QTest::addColumn<QByteArray>("frame");
  QTest::addColumn<QString>("text");
  // An empty frame gives empty text. Every byte becomes two upper-case hex digits and a blank, the
  // last byte included.
  QTest::newRow("empty") << QByteArray() << "";
  QTest::newRow("stx A etx") << QByteArray("\x02\x41\x03") << "02 41 03 ";
  // The explicit length 3 keeps the leading zero byte in the frame.
  QTest::newRow("extremes") << QByteArray("\x00\xff\x0a", 3) << "00 FF 0A ";
}

void TestLogWindow::hexText() {
  QFETCH(QByteArray, frame);
  QFETCH(QString, text);
  QCOMPARE(QString::fromStdString(quorvel::app::HexText(frame.toStdString())), text);
}

void TestLogWindow::portTexts_data() {
  QTest::addColumn<int>("commPort");
  QTest::addColumn<int>("baudRate");
  QTest::addColumn<QString>("text");
  // The port number counts from 0 (2 is COM3) and the speed is an index (4 is 19200, 0 is 1200, 7
  // is 115200). 16 is USB, which has no line settings.
  QTest::newRow("COM3 19200") << 2 << 4 << "Open COM3 19200,N,8,1";
  QTest::newRow("COM1 1200") << 0 << 0 << "Open COM1 1200,N,8,1";
  QTest::newRow("COM16 115200") << 15 << 7 << "Open COM16 115200,N,8,1";
  QTest::newRow("USB has no baud") << 16 << 3 << "Open USB";
  // A speed index outside 0 to 7 leaves the speed out but keeps ",N,8,1".
  QTest::newRow("baud beyond 7 adds nothing") << 0 << 8 << "Open COM1,N,8,1";
  QTest::newRow("negative baud adds nothing") << 4 << -1 << "Open COM5,N,8,1";
}

void TestLogWindow::portTexts() {
  QFETCH(int, commPort);
  QFETCH(int, baudRate);
  QFETCH(QString, text);
  QCOMPARE(QString::fromStdString(quorvel::app::HostPortText(commPort, baudRate)), text);
  // The DGI port text always uses 9600 baud: port 1 gives COM2.
  QCOMPARE(QString::fromStdString(quorvel::app::DgiPortText(1)), QString("Open COM2 9600,N,8,1"));
}

void TestLogWindow::logFileNameReplacesTheExtension_data() {
  QTest::addColumn<QString>("terminal");
  QTest::addColumn<QString>("log");
  QTest::newRow("plain") << "/work/shop.qvl" << "/work/shop.log";
  // Only the part after the last dot is replaced. A name without one just gets ".log" added, and
  // the new extension is always lower case.
  QTest::newRow("two dots") << "/work/my.shop.qvl" << "/work/my.shop.log";
  QTest::newRow("no extension") << "/work/shop" << "/work/shop.log";
  QTest::newRow("capitals") << "/work/SHOP.QVL" << "/work/SHOP.log";
}

void TestLogWindow::logFileNameReplacesTheExtension() {
  QFETCH(QString, terminal);
  // QTEST compares the result with the row's "log" column.
  QTEST(quorvel::app::LogFileNameFor(terminal), "log");
}

void TestLogWindow::newLogFileStartsWithItsHeader() {
  QVERIFY(!QFile::exists(logFile_));
  auto window = Open();
  QCOMPARE(window->LogFileName(), logFile_);
  QVERIFY(window->LogFileIsOpen());
  window->FlushLogFile();
  const QList<QByteArray> lines = FileLines(logFile_);
  // The header is four lines: the maker's name, the program's file name, a blank line and the
  // opening time.
  QCOMPARE(lines.size(), 4);
  QVERIFY(lines[0].endsWith('\r'));
  QVERIFY(lines[0].size() > 1);  // the maker's name
  QCOMPARE(lines[1], QFileInfo(QCoreApplication::applicationFilePath()).fileName().toLatin1() + "\r");
  QCOMPARE(lines[2], QByteArray("\r"));
  const QString stamp = QString::fromLatin1(lines[3]);
  // The time is written like "14 Dec 2026 06:54:24 UTC": two-digit day, English month, year, time
  // and a zone name.
  static const QRegularExpression kStamp(QStringLiteral("^\\d\\d [A-Z][a-z]{2} \\d{4} \\d\\d:\\d\\d:\\d\\d \\S+\r?$"));
  QVERIFY2(kStamp.match(stamp).hasMatch(), lines[3].constData());
  // Yesterday's day is also accepted, in case midnight passes between writing the line and reading
  // the clock here.
  QVERIFY2(stamp.startsWith(QDate::currentDate().toString(QStringLiteral("dd"))) ||
               stamp.startsWith(QDate::currentDate().addDays(-1).toString(QStringLiteral("dd"))),
           lines[3].constData());
  QVERIFY(ReadAll(logFile_).endsWith("\r\n"));
}

void TestLogWindow::secondOpeningAppendsADateLine() {
  {
    // The first window writes the header and one Close entry, and is destroyed at the end of the
    // block.
    auto window = Open();
    window->LogHostClose();
  }
  const QByteArray first = ReadAll(logFile_);
  { auto window = Open(); }
  const QByteArray second = ReadAll(logFile_);
  // The second opening appends. The earlier bytes stay unchanged at the start of the file.
  QVERIFY(second.startsWith(first));
  const QList<QByteArray> added = second.mid(first.size()).split('\n');
  QCOMPARE(added.size(), 3);  // "", the date line, and the end after the last line end
  QCOMPARE(added[0], QByteArray("\r"));
  QVERIFY(added[1].size() > 1);
  QCOMPARE(added[2], QByteArray());
  // The first window's entry is in the file only once, so opening again rewrote nothing.
  QCOMPARE(first.count("Close port\r\n"), 1);
}

void TestLogWindow::dateLineIsTheSameInEveryLanguage_data() {
  QTest::addColumn<QLocale>("locale");
  QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates);
  QTest::newRow("Spanish") << QLocale(QLocale::Spanish, QLocale::Spain);
  QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany);
  // These locales use other month names or digits of their own, none of which may reach the log.
  QTest::newRow("Arabic digits") << QLocale(QLocale::Arabic, QLocale::Egypt);
}

void TestLogWindow::dateLineIsTheSameInEveryLanguage() {
  QFETCH(QLocale, locale);
  // The default locale is saved and put back before the comparison, so a failing QCOMPARE cannot
  // leave it changed.
  const QLocale before;
  QLocale::setDefault(locale);
  const std::string stamp =
      quorvel::app::LogStampText(QDateTime(QDate(2026, 12, 14), QTime(6, 54, 24), QTimeZone::utc()));
  QLocale::setDefault(before);
  // Whatever the default locale, the month is in English, the digits are Latin and the zone is
  // written as UTC.
  QCOMPARE(QString::fromStdString(stamp), QStringLiteral("14 Dec 2026 06:54:24 UTC"));
  const std::string smallNumbers =
      quorvel::app::LogStampText(QDateTime(QDate(2026, 3, 2), QTime(18, 5, 9), QTimeZone::utc()));
  // Small values keep their leading zeros: day 02, and 05 and 09 in the time.
  QCOMPARE(QString::fromStdString(smallNumbers), QStringLiteral("02 Mar 2026 18:05:09 UTC"));
}

void TestLogWindow::typicalExchangeInFileAndView_data() {
  QTest::addColumn<bool>("lowLevel");
  QTest::newRow("normal") << false;
  QTest::newRow("low level") << true;
}

void TestLogWindow::typicalExchangeInFileAndView() {
  QFETCH(bool, lowLevel);
  settings_.LowLevel = lowLevel;
  auto window = Open();
  window->LogHostWrite(Bytes({0x02, 0x41, 0x03}));
  window->LogAck();
  window->LogIntermediateAnswer();
  window->LogFrameRead(Bytes({0x02, 0x42, 0x03}));
  window->LogHostWrite(Bytes({0x06}));
  window->LogNack();

  window->FlushLogFile();
  // mid(4) skips the four header lines, leaving the entries.
  const QList<QByteArray> file = FileLines(logFile_).mid(4);
  const QList<QByteArray> expectedFile = {
      "HOST --> 02 41 03 \r", "FP   --> ACK\r", "FP   --> INTERMEDIATE ANSWER\r",
      "FP   --> 02 42 03 \r", "HOST --> 06 \r", "FP   --> NACK"};
  QCOMPARE(file, expectedFile);  // the file has every entry in both modes

  // Without LowLevel, the view shows only the frames. ACK, NACK and the intermediate answer reach
  // the file alone.
  QStringList expectedView = {"HOST --> 02 41 03 ", "FP   --> 02 42 03 ", "HOST --> 06 "};
  if (lowLevel) {
    expectedView = {"HOST --> 02 41 03 ", "FP   --> ACK", "FP   --> INTERMEDIATE ANSWER",
                    "FP   --> 02 42 03 ", "HOST --> 06 ", "FP   --> NACK"};
  }
  QCOMPARE(ViewLines(*window), expectedView);
}

void TestLogWindow::portEntriesHaveNoPrefixInTheFile() {
  auto window = Open();
  // 2 and 4 name COM3 at 19200, as in portTexts.
  window->LogHostOpen(2, 4);
  window->LogHostClose();
  window->LogDgiOpen(0);
  window->LogDgiClose();
  window->FlushLogFile();
  // The file has port entries without a side prefix, while the view adds "HOST --> " or "FISCAL->
  // " so the reader can tell the two ports apart.
  QCOMPARE(FileLines(logFile_).mid(4),
           QList<QByteArray>({"Open COM3 19200,N,8,1\r", "Close port\r", "Open COM1 9600,N,8,1\r",
                              "Close port"}));
  QCOMPARE(ViewLines(*window),
           QStringList({"HOST --> Open COM3 19200,N,8,1", "HOST --> Close port",
                        "FISCAL-> Open COM1 9600,N,8,1", "FISCAL-> Close port"}));
}

void TestLogWindow::dgiFramesAndAnswers() {
  auto window = Open();
  // Frames sent on the DGI side take the "FISCAL-> " prefix in the view and in the file.
  window->LogDgiWrite(Bytes({0x05}));
  window->LogFrameRead(Bytes({0x02, 0x30, 0x03}));
  QCOMPARE(ViewLines(*window), QStringList({"FISCAL-> 05 ", "FP   --> 02 30 03 "}));
  window->FlushLogFile();
  QCOMPARE(FileLines(logFile_).mid(4),
           QList<QByteArray>({"FISCAL-> 05 \r", "FP   --> 02 30 03 "}));
}

void TestLogWindow::emptyFrameGivesThePrefixAlone() {
  auto window = Open();
  // An empty frame still gives an entry: the prefix with nothing after it.
  window->LogHostWrite(std::string());
  QCOMPARE(ViewLines(*window), QStringList({"HOST --> "}));
  window->FlushLogFile();
  QCOMPARE(FileLines(logFile_).mid(4), QList<QByteArray>({"HOST --> "}));
}

void TestLogWindow::clearEmptiesTheViewOnly() {
  auto window = Open();
  window->LogHostClose();
  window->FlushView();
  window->LogDgiClose();  // still queued for the view when "&Clear" comes
  window->FlushLogFile();
  const QByteArray before = ReadAll(logFile_);
  // Clear drops the entry already shown and the one still queued, so the view ends empty.
  window->MenuItemClearClick();
  QCOMPARE(window->ViewText(), QString());
  window->FlushLogFile();
  // The file already had both entries before the clear, and the clear takes nothing out of it.
  QCOMPARE(ReadAll(logFile_), before);
  window->LogHostClose();
  QCOMPARE(ViewLines(*window), QStringList({"HOST --> Close port"}));
  // After the clear the entry store starts again, holding only the new entry.
  QCOMPARE(window->RichEditLog()->Entries().Count(), 1u);
}

void TestLogWindow::saveAsCaptureWritesWhatWasExchangedSinceTheLogOpened() {
  using quorvel::platform::TCaptureClock;
  using quorvel::platform::TCrossing;
  // This crossing happens before any window is attached, so it must not be in the saved capture.
  quorvel::platform::TCaptureRecording exchanged;
  quorvel::platform::TRecordedLine host(exchanged, "host", quorvel::platform::TCapturedLine::Host);
  host.Crossed(TCrossing::ToPrinter, TCaptureClock::now(), "before the log");
  auto window = Open();
  auto* save = window->findChild<QAction*>(QStringLiteral("MenuItemSaveCapture"));
  QVERIFY(save != nullptr);
  QVERIFY(!save->isEnabled());  // nothing to save from
  // After attaching, the recording holds nothing from before, so a capture covers only what is
  // exchanged while the log is open.
  window->SetCapture(&exchanged);
  QVERIFY(save->isEnabled());
  QCOMPARE(exchanged.Count(), 0u);
  host.Crossed(TCrossing::ToPrinter, TCaptureClock::now(), "\x02 frame");
  host.Crossed(TCrossing::FromPrinter, TCaptureClock::now(), "\x06");

  const QString path = QDir(folder_->path()).filePath("session.pcapng");
  // The typed name has no extension, and the saved file is session.pcapng.
  prompts_.fileAnswers.push_back(QDir(folder_->path()).filePath("session"));  // no extension typed
  // Confirmed carries the status bar message. Its count shows how many saves succeeded.
  QSignalSpy confirmed(window.get(), &TFormChildLogWindow::Confirmed);
  save->trigger();
  // Proposed beside the terminal file, with the date; confirmed for the status bar.
  QCOMPARE(prompts_.shown.size(), std::size_t{1});
  // The proposed name is the terminal file's base name, a date and six-digit time, and .pcapng, in
  // the terminal file's folder.
  static const QRegularExpression kProposed(QStringLiteral("/shop \\d{4}-\\d\\d-\\d\\d \\d{6}\\.pcapng$"));
  QVERIFY2(kProposed.match(prompts_.shown.front().text).hasMatch(), qPrintable(prompts_.shown.front().text));
  QVERIFY(prompts_.shown.front().text.startsWith(folder_->path()));
  QCOMPARE(confirmed.size(), 1);
  QCOMPARE(confirmed.front().front().toString(), QStringLiteral("Capture saved to ") + path);
  const QByteArray capture = ReadAll(path);
  // A pcapng file begins with the section header block, whose type bytes are 0A 0D 0D 0A.
  QVERIFY(capture.startsWith(QByteArray("\x0A\x0D\x0D\x0A", 4)));
  QVERIFY(capture.contains("\x02 frame"));
  QVERIFY(!capture.contains("before the log"));
  // A save that succeeds shows no message box.
  QVERIFY(prompts_.MessageTexts().isEmpty());

  // A file already there is replaced only after a Yes; No leaves it as it was.
  host.Crossed(TCrossing::ToPrinter, TCaptureClock::now(), "\x02 later");
  prompts_.fileAnswers.push_back(path);
  // No to the question about replacing the file must leave it as it was and send no confirmation.
  prompts_.messageAnswers.push_back(quorvel::widgets::TPromptResult::No);
  save->trigger();
  QCOMPARE(prompts_.MessageTexts(), QStringList{path + QStringLiteral(" already exists.\nDo you want to replace it?")});
  QCOMPARE(ReadAll(path), capture);
  QCOMPARE(confirmed.size(), 1);
  prompts_.fileAnswers.push_back(path);
  prompts_.messageAnswers.push_back(quorvel::widgets::TPromptResult::Yes);
  save->trigger();
  // After Yes, the file holds the later frame and a second confirmation is sent.
  QVERIFY(ReadAll(path).contains("\x02 later"));
  QCOMPARE(confirmed.size(), 2);
  // The shown prompts are cleared so the next check counts only the error box.
  prompts_.shown.clear();

  // A file that cannot be written is told with its reason; "&Clear" empties the capture too.
  prompts_.fileAnswers.push_back(QDir(folder_->path()).filePath("no/such/folder/session.pcapng"));
  save->trigger();
  QCOMPARE(prompts_.MessageTexts().size(), 1);
  QVERIFY(prompts_.MessageTexts().front().contains(QStringLiteral("No such file or directory")));
  QCOMPARE(confirmed.size(), 2);
  // Clear also empties the recording, so a later capture starts from nothing.
  window->MenuItemClearClick();
  QCOMPARE(exchanged.Count(), 0u);
}

void TestLogWindow::coloursFollowTheSettingsFromTheirChange() {
  using namespace quorvel::model;
  using quorvel::widgets::ToQColor;
  // These colours are in settings_ before Open, so the first three entries take them.
  settings_.HostColor = clRed;
  settings_.FPColor = clGreen;
  settings_.DGIColor = clBlue;
  auto window = Open();
  window->LogHostClose();
  window->LogFrameRead(Bytes({0x01}));
  window->LogDgiClose();
  // The new host colour and LowLevel are set but not yet announced, so the window still works with
  // the old ones.
  settings_.HostColor = clNavy;
  settings_.LowLevel = true;
  window->LogAck();  // before the change is announced: old flag, not in the view
  // After LogSettingsChanged, new entries take navy for the host, and the view takes ACK entries
  // too.
  window->LogSettingsChanged();
  window->LogHostClose();
  window->LogAck();

  const TLogView& view = *window->RichEditLog();
  // Five entries reach the view: three before the change, then Close and ACK after it. The ACK
  // logged before the announcement is not among them.
  QCOMPARE(view.Entries().Count(), 5u);
  QCOMPARE(view.EntryColor(0), ToQColor(clRed));
  QCOMPARE(view.EntryColor(1), ToQColor(clGreen));
  QCOMPARE(view.EntryColor(2), ToQColor(clBlue));
  QCOMPARE(view.EntryColor(3), ToQColor(clNavy));  // later entries take the new colour
  QCOMPARE(view.EntryColor(0), ToQColor(clRed));   // earlier ones keep theirs
  // Entry 4 is the ACK logged after the announcement, now shown because LowLevel is on.
  QCOMPARE(view.Entries().Text(4), std::string("FP   --> ACK"));

  // And they are painted in those colours.
  window->resize(400, 300);
  window->show();
  window->FlushView();
  // Every row on screen is painted in its entry's colour, continuation rows included.
  for (const TLogView::TScreenRow& row : window->RichEditLog()->ScreenRows()) {
    QCOMPARE(row.color, view.EntryColor(row.entry));
  }
}

void TestLogWindow::entriesHaveAHangingIndent() {
  auto window = ShownWith(0, 0);
  // 200 bytes become 600 characters of hex, far more than one line of a 400 px window holds.
  window->LogHostWrite(std::string(200, 'A'));
  window->LogHostClose();
  window->FlushView();
  TLogView& view = *window->RichEditLog();
  // 48 points on a 96 dpi screen, 44 points on any other, in pixels.
  const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
  // At 96 dpi: 48 × 96 / 72 = 64 px. At 120 dpi: 44 × 120 / 72 ≈ 73.3 px.
  const double indent = (qRound(dpi) == 96 ? 48.0 : 44.0) * dpi / 72.0;
  QCOMPARE(view.HangingIndent(), indent);
  const std::vector<TLogView::TScreenRow> rows = view.ScreenRows();
  QVERIFY(rows.size() > 3);  // the long frame wraps
  const int viewportWidth = view.viewport()->width();
  const QFontMetricsF metrics(view.font());
  for (const TLogView::TScreenRow& row : rows) {
    // A first row starts at kMargin, and continuation rows at kMargin plus the rounded indent,
    // e.g. kMargin + 64 at 96 dpi.
    QCOMPARE(row.x, TLogView::kMargin + (row.row == 0 ? 0 : qRound(indent)));
    // No line passes the right edge (the blank after the last byte may).
    QVERIFY2(row.x + metrics.horizontalAdvance(row.text.trimmed()) <= viewportWidth, qPrintable(row.text));
  }
  // The short entry after the long one takes a single row, row 0.
  QCOMPARE(rows.back().text, QString("HOST --> Close port"));
  QCOMPARE(rows.back().row, 0u);
}

void TestLogWindow::wrappedLinesHoldTheWholeEntry_data() {
  QTest::addColumn<int>("kind");
  QTest::addColumn<int>("firstColumns");
  QTest::addColumn<int>("nextColumns");
  QTest::newRow("hex, wide") << int(TLogText::Hex) << 80 << 70;
  QTest::newRow("hex, first line ends on a byte") << int(TLogText::Hex) << 17 << 9;
  QTest::newRow("hex, blank passes the edge") << int(TLogText::Hex) << 16 << 8;
  QTest::newRow("hex, no byte beside the prefix") << int(TLogText::Hex) << 10 << 2;
  QTest::newRow("plain, wide") << int(TLogText::Plain) << 80 << 70;
  QTest::newRow("plain, narrow") << int(TLogText::Plain) << 12 << 5;
  QTest::newRow("plain, one column") << int(TLogText::Plain) << 1 << 1;
}

// Whatever the width: the lines of an entry, in order, give back its text;
// none is longer than its columns; and the count of lines is what the
// arithmetic says, so that the scroll range matches what is painted.
void TestLogWindow::wrappedLinesHoldTheWholeEntry() {
  QFETCH(int, kind);
  QFETCH(int, firstColumns);
  QFETCH(int, nextColumns);
  // TLogWrap holds the columns of an entry's first line and of each continuation line.
  const TLogWrap wrap{firstColumns, nextColumns};
  const auto textKind = TLogText(kind);
  quorvel::app::TLogEntries entries;
  // Lengths 0 to 120 are each added as a new entry, so every length is checked at this width.
  for (std::size_t length = 0; length <= 120; ++length) {
    entries.Add(TLogSource::Printer, 0, textKind, std::string(length, 'Z'));
    const std::uint64_t entry = entries.Count() - 1;
    const std::string whole = entries.Text(entry);
    // Rows works out the count from the kind and the byte length alone, without building the
    // lines. That is what lets the scroll range be known without laying everything out.
    const std::uint64_t rows = wrap.Rows(textKind, length);
    std::string joined;
    for (std::uint64_t row = 0; row < rows; ++row) {
      const std::string line = wrap.RowText(TLogSource::Printer, textKind, entries.Bytes(entry), row);
      // Only the first row may be empty. Any later row that is empty would still take up a line on
      // screen.
      QVERIFY2(row == 0 || !line.empty(), qPrintable(QString("empty line %1 of length %2").arg(row).arg(length)));
      std::string shown = line;
      // A hex line's trailing blank is not counted against its width.
      if (textKind == TLogText::Hex && !shown.empty() && shown.back() == ' ') shown.pop_back();
      const int columns = row == 0 ? firstColumns : nextColumns;
      // The floor of 9 on the first line lets it hold the prefix alone, and the floor of 2 lets a
      // later line hold one hex byte. With 10 first columns, the prefix leaves 1 column, too few
      // for a byte, so that line holds the prefix only.
      QVERIFY2(int(shown.size()) <= std::max(columns, row == 0 ? 9 : 2), line.c_str());
      joined += line;
    }
    // The rows joined in order must give back the whole entry text, with nothing lost or repeated.
    QCOMPARE(joined, whole);
    // A row number past the count gives an empty line.
    QVERIFY(wrap.RowText(TLogSource::Printer, textKind, entries.Bytes(entry), rows).empty());
  }
}

void TestLogWindow::continuationLinesArePaintedAtTheIndent() {
  // Black text on the background makes ink easy to tell from empty pixels.
  settings_.HostColor = quorvel::model::clBlack;
  // One frame of 120 bytes wraps in a 400 px window, giving a first row and at least one
  // continuation.
  auto window = ShownWith(1, 120);
  TLogView& view = *window->RichEditLog();
  const std::vector<TLogView::TScreenRow> rows = view.ScreenRows();
  QVERIFY(rows.size() >= 2 && rows[1].row == 1);
  const QImage image = view.viewport()->grab().toImage();
  // The bottom-right pixel is taken as the background, since a single entry leaves that corner
  // empty.
  const QColor background = image.pixelColor(image.width() - 1, image.height() - 1);
  // inkBetween looks at one line's height from `top`, from `left` up to but not including `right`,
  // and reports any pixel unlike the background.
  auto inkBetween = [&](int top, int left, int right) {
    for (int y = top; y < top + view.LineHeight(); ++y) {
      for (int x = left; x < right; ++x) {
        if (image.pixelColor(x, y) != background) return true;
      }
    }
    return false;
  };
  const int indentX = rows[1].x;
  QVERIFY(inkBetween(rows[0].y, 0, indentX));                 // the first line starts at the margin
  QVERIFY(!inkBetween(rows[1].y, 0, indentX - 1));            // the continuation leaves the indent empty
  QVERIFY(inkBetween(rows[1].y, indentX, image.width() / 2));  // and starts right after it
}

void TestLogWindow::resizingWrapsAgainAndKeepsTheScrollRange() {
  auto window = ShownWith(300, 40, {400, 300});
  TLogView& view = *window->RichEditLog();
  // The expected maximum is all wrapped rows minus the whole lines that fit in the viewport. E.g.
  // 300 entries of 3 rows give 900; with 20 lines on a page that is 880.
  auto expectedMaximum = [&] {
    std::uint64_t rows = 0;
    for (std::uint64_t e = 0; e < view.Entries().Count(); ++e) rows += view.Wrap().Rows(TLogText::Hex, 40);
    const std::uint64_t page = std::uint64_t(view.viewport()->height() / view.LineHeight());
    return int(rows - page);
  };
  // The wrap is copied before the resize so the wider one can be compared with it.
  const TLogWrap narrow = view.Wrap();
  QCOMPARE(view.verticalScrollBar()->maximum(), expectedMaximum());
  window->resize(900, 300);
  window->FlushView();
  // A wider window gives more columns on the first line, so the entries wrap again.
  QVERIFY(view.Wrap().firstColumns > narrow.firstColumns);
  QCOMPARE(view.verticalScrollBar()->maximum(), expectedMaximum());
  // The view was at the end before the resize and stays there, with the last entry, 299, on
  // screen.
  QVERIFY(view.FollowsEnd());
  QCOMPARE(view.ScreenRows().back().entry, 299u);
}

void TestLogWindow::scrollingReachesAnyEntry() {
  // Every frame takes the same number of lines, so line n belongs to entry n / lines.
  auto window = ShownWith(5000, 40);
  TLogView& view = *window->RichEditLog();
  const std::uint64_t lines = view.Wrap().Rows(TLogText::Hex, 40);
  QVERIFY(lines > 1);
  for (const int row : {0, 1, 7, 1234, 9999, view.verticalScrollBar()->maximum() - 1}) {
    view.verticalScrollBar()->setValue(row);
    const std::vector<TLogView::TScreenRow> rows = view.ScreenRows();
    QCOMPARE(rows.front().entry, std::uint64_t(row) / lines);
    QCOMPARE(rows.front().row, std::uint64_t(row) % lines);
    // TopEntry gives the entry of the top line, even when only its continuation line is on screen.
    QCOMPARE(view.TopEntry(), std::uint64_t(row) / lines);
  }
}

void TestLogWindow::followsTheEndOnlyWhileScrolledToIt() {
  // 200 frames are more than fit, so the scroll bar has a range to move in.
  auto window = ShownWith(200, 10);
  TLogView& view = *window->RichEditLog();
  QScrollBar* bar = view.verticalScrollBar();
  QVERIFY(view.FollowsEnd());
  QCOMPARE(bar->value(), bar->maximum());
  window->LogHostClose();
  window->FlushView();
  QCOMPARE(view.ScreenRows().back().text, QString("HOST --> Close port"));  // pulled along
  QCOMPARE(bar->value(), bar->maximum());

  bar->setValue(5);  // the user reads older lines
  QVERIFY(!view.FollowsEnd());
  const std::uint64_t top = view.TopEntry();
  const int maximum = bar->maximum();
  // Entries that arrive while the user reads older lines make the range grow once the event loop
  // runs, which QTRY_VERIFY waits for.
  for (int i = 0; i < 50; ++i) window->LogFrameRead("\x06");
  QTRY_VERIFY(bar->maximum() > maximum);  // the view catches up from the event loop
  window->FlushView();
  // The top entry and the scroll value stay where the user left them.
  QCOMPARE(view.TopEntry(), top);  // not pulled away
  QCOMPARE(bar->value(), 5);
  QVERIFY(bar->maximum() > 5);

  bar->setValue(bar->maximum());  // back at the end: following again
  QVERIFY(view.FollowsEnd());
  window->LogDgiClose();
  window->FlushView();
  QCOMPARE(view.ScreenRows().back().text, QString("FISCAL-> Close port"));
}

void TestLogWindow::mouseAndKeyboardSelectLines() {
  auto window = ShownWith(0, 0);
  // Forty one-row entries, so with the view at the top, line n on screen is entry n.
  for (int i = 0; i < 40; ++i) window->LogHostClose();
  window->FlushView();
  TLogView& view = *window->RichEditLog();
  view.verticalScrollBar()->setValue(0);
  const int line = view.LineHeight();
  QWidget* viewport = view.viewport();

  QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(30, 2 * line + line / 2));
  QVERIFY(view.HasSelection());
  QCOMPARE(view.SelectionFirst(), 2u);
  QCOMPARE(view.SelectionLast(), 2u);
  // Shift+click extends from the anchor, entry 2, to entry 5.
  QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, QPoint(30, 5 * line + 1));
  QCOMPARE(view.SelectionFirst(), 2u);
  QCOMPARE(view.SelectionLast(), 5u);
  // Dragging from line 1 to line 3.
  QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(30, line + 1));
  // QTest has no drag, so a move event with the left button held is sent straight to the viewport.
  QMouseEvent move(QEvent::MouseMove, QPointF(30, 3 * line + 1), viewport->mapToGlobal(QPointF(30, 3 * line + 1)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &move);
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(30, 3 * line + 1));
  QCOMPARE(view.SelectionFirst(), 1u);
  QCOMPARE(view.SelectionLast(), 3u);

  view.setFocus();
  // The drag left anchor 1 and current 3, so two Shift+Down presses extend the selection to 1
  // through 5.
  QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
  QCOMPARE(view.SelectionFirst(), 1u);
  QCOMPARE(view.SelectionLast(), 5u);
  QTest::keyClick(&view, Qt::Key_Up);  // without Shift: one line
  QCOMPARE(view.SelectionFirst(), 4u);
  QCOMPARE(view.SelectionLast(), 4u);
  // End moves to the last entry, 39, and scrolls down to it.
  QTest::keyClick(&view, Qt::Key_End);
  QCOMPARE(view.SelectionFirst(), 39u);
  QVERIFY(view.FollowsEnd());  // the current line is kept on screen
  // Shift+Home extends from 39 back to 0 and scrolls to the top, so the view stops following the
  // end.
  QTest::keyClick(&view, Qt::Key_Home, Qt::ShiftModifier);
  QCOMPARE(view.SelectionFirst(), 0u);
  QCOMPARE(view.SelectionLast(), 39u);
  QCOMPARE(view.TopEntry(), 0u);
  QVERIFY(!view.FollowsEnd());

  // A click below the last line selects nothing.
  window->MenuItemClearClick();
  window->LogHostClose();
  window->FlushView();
  QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(30, 0));
  QVERIFY(view.HasSelection());
  QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(30, 6 * line));
  QVERIFY(!view.HasSelection());
}

void TestLogWindow::copyPutsTheSelectedLinesOnTheClipboard() {
  // LowLevel puts the ACK into the view, so it can be selected and copied.
  settings_.LowLevel = true;
  auto window = ShownWith(0, 0);
  window->LogHostWrite(Bytes({0x02, 0x41, 0x03}));
  window->LogAck();
  window->LogFrameRead(Bytes({0x02, 0x42, 0x03}));
  window->FlushView();
  TLogView& view = *window->RichEditLog();
  QClipboard* clipboard = QGuiApplication::clipboard();

  clipboard->setText("before");
  window->MenuItemCopyClick();  // nothing selected: nothing copied
  QCOMPARE(clipboard->text(), QString("before"));

  // SelectEntries takes the first and the last entry, both included.
  view.SelectEntries(0, 1);
  view.setFocus();
  QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
  // The lines are joined with '\n', with none after the last, and keep the hex text's trailing
  // blank.
  QCOMPARE(clipboard->text(), QString("HOST --> 02 41 03 \nFP   --> ACK"));

  // Ctrl+A selects every entry before the menu action copies.
  QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
  auto* copy = window->findChild<QAction*>("MenuItemCopy");
  QVERIFY(copy != nullptr);
  QCOMPARE(copy->text(), QString("&Copy"));
  copy->trigger();
  QCOMPARE(clipboard->text(), QString("HOST --> 02 41 03 \nFP   --> ACK\nFP   --> 02 42 03 "));

  // "&Copy" sits beside "C&lear" and "&Save as capture…" in the context menu.
  auto* menu = window->findChild<QMenu*>("PopupMenuLog");
  QVERIFY(menu != nullptr);
  QStringList items;
  for (QAction* action : menu->actions()) items << action->text();
  QCOMPARE(items, QStringList({"&Copy", "C&lear", "&Save as capture…"}));
}

void TestLogWindow::clearForgetsTheSelection() {
  auto window = ShownWith(100, 10);
  TLogView& view = *window->RichEditLog();
  view.verticalScrollBar()->setValue(0);
  // A selection in the middle, with the view scrolled away from the end.
  view.SelectEntries(3, 7);
  window->MenuItemClearClick();
  QVERIFY(!view.HasSelection());
  QVERIFY(view.FollowsEnd());
  QCOMPARE(view.verticalScrollBar()->maximum(), 0);
  // After the clear, there is no selection, no scroll range and nothing on screen, and the view
  // follows the end again.
  QVERIFY(view.ScreenRows().empty());
  window->LogHostClose();
  window->FlushView();
  // The next entry is painted on the top line.
  QCOMPARE(view.ScreenRows().front().y, 0);  // at the top again
}

// Counts the paint events of a widget.
class TPaintCounter : public QObject {
 public:
  // paints counts every paint event the filter sees. Returning false passes the event on, so
  // painting still happens.
  int paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

void TestLogWindow::burstOfEntriesIsPaintedOnce() {
  auto window = ShownWith(0, 0);
  QVERIFY(QTest::qWaitForWindowExposed(window.get()));  // the first paints of a new window are done
  TPaintCounter counter;
  // The filter sits on the viewport, which is where the entries are painted.
  window->RichEditLog()->viewport()->installEventFilter(&counter);
  // 5000 distinct frames are logged with no event loop run in between.
  for (int i = 0; i < 5000; ++i) window->LogHostWrite(NumberedFrame(i));
  QCOMPARE(counter.paints, 0);  // nothing is laid out or painted per entry
  // The view catches up from the event loop, and the wait ends once the last entry is on screen.
  QTRY_COMPARE(window->RichEditLog()->ScreenRows().back().entry, 4999u);
  QTRY_VERIFY(counter.paints >= 1);
  QCoreApplication::processEvents();  // the paints still posted
  // One catch-up for the whole burst (a paint of the window's own start may
  // still come on a loaded machine): a handful at most, not thousands.
  QVERIFY2(counter.paints <= 5, qPrintable(QString::number(counter.paints)));
}

void TestLogWindow::burstOfEntriesReachesTheFileWholeAndInOrder() {
  // 100 000 queued entries test order and wholeness under a long backlog.
  constexpr int kEntries = 100000;
  auto window = Open();
  window->resize(500, 300);
  window->show();
  TFormChildLogWindow* log = window.get();
  // Handed over the way the main window does it: one queued notification each,
  // all of them before the event loop gets to the first.
  for (int i = 0; i < kEntries; ++i) {
    // Each call captures its own copy of its frame, so the frames stay intact until the call runs.
    QMetaObject::invokeMethod(log, [log, frame = NumberedFrame(i)] { log->LogHostWrite(frame); },
                              Qt::QueuedConnection);
  }
  // The 60-second limit gives the event loop time to deliver all 100 000 calls.
  QTRY_COMPARE_WITH_TIMEOUT(log->RichEditLog()->Entries().Count(), std::uint64_t(kEntries), 60000);

  log->FlushLogFile();  // the file is written from a thread of its own
  const QList<QByteArray> lines = FileLines(logFile_).mid(4);
  QCOMPARE(lines.size(), kEntries);
  for (int i = 0; i < kEntries; ++i) {
    QByteArray expected = "HOST --> " + QByteArray::fromStdString(quorvel::app::HexText(NumberedFrame(i)));
    // Every line but the last keeps its '\r', because FileLines drops only the final line end.
    if (i + 1 < kEntries) expected += '\r';
    // QFAIL names the first line that differs and shows its text, rather than one comparison per
    // line.
    if (lines[i] != expected) QFAIL(qPrintable(QString("line %1 is %2").arg(i).arg(QString::fromLatin1(lines[i]))));
  }
  QVERIFY(ReadAll(logFile_).endsWith("\r\n"));
  // The view has them all as well, the last one on screen.
  log->FlushView();
  QCOMPARE(log->RichEditLog()->ScreenRows().back().entry, std::uint64_t(kEntries - 1));
  QCOMPARE(QString::fromStdString(log->RichEditLog()->Entries().Text(kEntries - 1)),
           "HOST --> " + QString::fromStdString(quorvel::app::HexText(NumberedFrame(kEntries - 1))));
}

void TestLogWindow::plantedLinkIsNotFollowed() {
  const QString target = QDir(folder_->path()).filePath("private.txt");
  {
    QFile file(target);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("mine\n");
  }
  // The log's path is a link to a file the test owns before the window opens.
  QVERIFY(QFile::link(target, logFile_));
  auto window = Open();
  // The window refuses to open a log file through a link.
  QVERIFY(!window->LogFileIsOpen());
  // Two entries both find the log closed, so the check below can show that the warning comes only
  // once.
  window->LogHostClose();
  window->LogHostWrite(Bytes({0x06}));
  // The warning is posted rather than shown at once, so the test waits for it.
  QTRY_COMPARE(prompts_.shown.size(), std::size_t(1));
  QCoreApplication::processEvents();  // a second warning, posted with the first, comes now
  QCOMPARE(prompts_.shown.size(), std::size_t(1));  // told once
  QCOMPARE(prompts_.shown[0].icon, quorvel::widgets::TPromptIcon::Warning);
  QVERIFY2(prompts_.shown[0].text.contains("symbolic link"), qPrintable(prompts_.shown[0].text));
  QVERIFY(prompts_.shown[0].text.contains(QDir::toNativeSeparators(logFile_)));
  QCOMPARE(ReadAll(target), QByteArray("mine\n"));  // the target is untouched
  // The link itself is left in place, not removed or replaced.
  QVERIFY(QFileInfo(logFile_).isSymLink());
  QCOMPARE(ViewLines(*window), QStringList({"HOST --> Close port", "HOST --> 06 "}));  // the view goes on

  // A link that leads nowhere is not followed either (nothing is created at its end).
  const QString nowhere = QDir(folder_->path()).filePath("nowhere.log");
  QVERIFY(QFile::remove(logFile_));
  // A dangling link: following it would create nowhere.log.
  QVERIFY(QFile::link(nowhere, logFile_));
  auto second = Open();
  QVERIFY(!second->LogFileIsOpen());
  QVERIFY(!QFile::exists(nowhere));
}

void TestLogWindow::failedWriteIsReportedOnceAndTheViewGoesOn() {
  const QString small = QDir(folder_->path()).filePath("small");
  // The mount is undone when fileSystem is destroyed. The inner block below ends first, so the
  // window is gone before the unmount.
  TSmallFileSystem fileSystem(small);
  if (!fileSystem.Mounted()) QSKIP("mounting a small file system needs root");
  terminalFile_ = QDir(small).filePath("shop.qvl");
  logFile_ = QDir(small).filePath("shop.log");
  {
    auto window = Open();
    QVERIFY(window->LogFileIsOpen());
    // Each line is 9 prefix characters, 150 hex characters and "\r\n", 161 bytes in all. 400 lines
    // make 64 400 bytes against the 16 KiB file system.
    constexpr int kEntries = 400;  // about 60 KiB of lines: more than the file system holds
    for (int i = 0; i < kEntries; ++i) window->LogHostWrite(NumberedFrame(i));
    // The warning appears once the first write fails, possibly before the rest have been tried.
    QTRY_COMPARE(prompts_.shown.size(), std::size_t(1));
    window->FlushLogFile();  // every entry has met the full disk, and its warnings are posted
    QCoreApplication::processEvents();
    QCOMPARE(prompts_.shown.size(), std::size_t(1));  // once, not once per entry
    QVERIFY2(prompts_.shown[0].text.contains("could not be written"), qPrintable(prompts_.shown[0].text));
    QVERIFY(prompts_.shown[0].text.contains("No space left on device"));
    // All 400 entries are in the view, though the file could not take them.
    QCOMPARE(window->RichEditLog()->Entries().Count(), std::uint64_t(kEntries));  // the view goes on

    window->FlushLogFile();
    // The file holds whole lines only, in order, from the first entry on.
    const QList<QByteArray> lines = FileLines(logFile_).mid(4);
    // Some lines fit before the file system filled, so the check below has lines to compare.
    QVERIFY(lines.size() > 10);
    QVERIFY(ReadAll(logFile_).endsWith("\r\n"));
    // Line i must be entry i, so no entry is skipped and no line is cut short or repeated.
    for (int i = 0; i < lines.size(); ++i) {
      QByteArray expected = "HOST --> " + QByteArray::fromStdString(quorvel::app::HexText(NumberedFrame(i)));
      if (i + 1 < lines.size()) expected += '\r';
      QCOMPARE(lines[i], expected);
    }
  }
}

void TestLogWindow::logFileThatIsNoRegularFileIsToldOnce_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("told");
  // With and without a reader, a FIFO at the log's path must be refused the same way.
  QTest::newRow("FIFO without a reader") << "fifo" << "a FIFO";
  QTest::newRow("FIFO with a reader") << "fifo+reader" << "a FIFO";
  QTest::newRow("folder") << "folder" << "a folder";
}

void TestLogWindow::logFileThatIsNoRegularFileIsToldOnce() {
  QFETCH(QString, kind);
  QFETCH(QString, told);
  const QByteArray path = QFile::encodeName(logFile_);
  // A folder, or a FIFO, is placed at the log's path before the window opens.
  if (kind == "folder") QVERIFY(QDir().mkdir(logFile_));
  else QCOMPARE(::mkfifo(path.constData(), 0644), 0);
  int reader = -1;
  // O_NONBLOCK lets a read-only open of a FIFO return at once without waiting for a writer.
  if (kind == "fifo+reader") QVERIFY((reader = ::open(path.constData(), O_RDONLY | O_NONBLOCK)) >= 0);
  auto window = Open();
  // With a reader present, opening the FIFO for writing could succeed, so the window's refusal
  // cannot rest on the open failing.
  QVERIFY(!window->LogFileIsOpen());
  window->LogHostClose();
  window->LogHostWrite(Bytes({0x06}));
  QTRY_COMPARE(prompts_.shown.size(), std::size_t(1));
  QCoreApplication::processEvents();  // a second warning, posted with the first, comes now
  QCOMPARE(prompts_.shown.size(), std::size_t(1));  // told once
  QCOMPARE(prompts_.shown[0].icon, quorvel::widgets::TPromptIcon::Warning);
  QVERIFY2(prompts_.shown[0].text.contains(told), qPrintable(prompts_.shown[0].text));
  QVERIFY(prompts_.shown[0].text.contains(QDir::toNativeSeparators(logFile_)));
  QCOMPARE(ViewLines(*window), QStringList({"HOST --> Close port", "HOST --> 06 "}));  // the view goes on
  if (reader >= 0) {
    char byte = 0;
    // read returns 0 or -1 when no byte is waiting, which shows the window wrote nothing into the
    // FIFO.
    QVERIFY(::read(reader, &byte, 1) <= 0);  // nothing was written into the FIFO
    ::close(reader);
  }
}

void TestLogWindow::unwritableLogFileIsSilent() {
  // The folder does not exist, so the log file cannot be created.
  terminalFile_ = QDir(folder_->path()).filePath("missing-folder/shop.qvl");
  auto window = Open();
  QVERIFY(!window->LogFileIsOpen());
  window->LogHostClose();
  // The view still shows the entry, though no log file is open.
  QCOMPARE(ViewLines(*window), QStringList({"HOST --> Close port"}));
}

void TestLogWindow::windowLooks() {
  auto window = Open();
  QCOMPARE(window->windowTitle(), QString("Log window"));
  const QFont font = window->RichEditLog()->font();
  // The view's font is the one LogViewFont gives.
  QCOMPARE(font, quorvel::app::LogViewFont());
  // The desktop's fixed-width font at the window's 8 points.
  QCOMPARE(font.family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
  QCOMPARE(font.pointSize(), 8);
  // Wrapped heights are worked out from one character width.
  QCOMPARE(QFontMetricsF(font).horizontalAdvance('i'), QFontMetricsF(font).horizontalAdvance('W'));
  // Both scroll bars are always shown.
  QCOMPARE(window->RichEditLog()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  QCOMPARE(window->RichEditLog()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  window->show();
  // 200 px is narrower than the window allows, so the width settles at kMinimumWidth, which
  // QTRY_COMPARE waits for.
  window->resize(200, 300);
  QTRY_COMPARE(window->width(), TFormChildLogWindow::kMinimumWidth);
  QVERIFY(!window->close());  // the close box only minimizes
  QVERIFY(window->isVisible());
  // Once closing is allowed, the close box really closes the window.
  window->SetCloseAllowed(true);
  QVERIFY(window->close());
}

// QTEST_MAIN creates the application object and runs every private slot of TestLogWindow in the
// order declared.
QTEST_MAIN(TestLogWindow)
#include "test_logwindow.moc"
