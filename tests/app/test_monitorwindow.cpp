// SPDX-License-Identifier: MIT
// The monitor window between an application (quorvel-cli send, as a process) and
// quorvel-emulator --shop (as a process), through the real forwarder: rows, details,
// statistics, Stop and closing, and the question File > Monitor asks.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSignalSpy>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/formmain.h"
#include "app/monitordialog.h"
#include "app/monitorwindow.h"
#include "mainwindowfixture.h"

// Declared so that Spawn can hand the test's own environment to each child process.
extern char** environ;

using quorvel::app::TFormChildMonitorWindow;
using quorvel::app::TFormMonitorDialog;
using quorvel::app::TMonitorRequest;
using quorvel::app::TScriptedMonitorQuestion;
using quorvel::app::TTransactionModel;
using quorvel::app::testing::Action;
using quorvel::app::testing::TMainWindowFixture;
namespace fs = std::filesystem;

namespace {

// Runs a program with its output in `outPath`; returns its process id (-1 on failure).
pid_t Spawn(std::vector<std::string> args, const QString& outPath) {
  // argv holds pointers into the strings of the by-value copy `args`, so they stay valid until
  // Spawn returns. The terminating nullptr is required by posix_spawn.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string out = outPath.toStdString();
  // Standard output is opened with O_TRUNC, so each run starts the file empty. Standard error then
  // opens the same path with O_APPEND, so both streams end up in one file without the second open
  // truncating the first.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so args[0] must be a full path, as the QUORVEL_*_PATH values
  // and /usr/bin/tshark are. Any non-zero result becomes pid -1.
  if (::posix_spawn(&pid, argv.front(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Blocks until the child ends and returns its exit code. A child killed by a signal, such as the
// SIGTERM from TShopProcess, gives -1.
int Wait(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Polls every 5 ms and gives up after 5 seconds, returning false when the path never appeared.
bool WaitForPath(const fs::path& path) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// quorvel-emulator --shop on a link, stopped with SIGTERM at the end.
class TShopProcess {
 public:
  // Starts the emulator with its printer link at the fixture's "printer" path and its output in
  // emulator.out.
  explicit TShopProcess(const TMainWindowFixture& fixture)
      : pid_(Spawn({QUORVEL_EMULATOR_PATH, "--link", fixture.Path(QStringLiteral("printer")).toStdString(),
                    "--protocol", "extended", "--shop"},
                   fixture.Path(QStringLiteral("emulator.out")))) {
    // The process counts as ready only when it started and its printer link showed up within the
    // 5-second wait. Each test checks Ready() before it opens the monitor on that link.
    ready_ = pid_ > 0 && WaitForPath(fixture.Path(QStringLiteral("printer")).toStdString());
  }
  // Stops the emulator and reaps it with Wait, so no child outlives the test's temporary folder.
  ~TShopProcess() {
    // A failed spawn leaves pid_ at -1, and then there is nothing to signal or wait for.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    Wait(pid_);
  }
  bool Ready() const { return ready_; }

 private:
  pid_t pid_;
  bool ready_ = false;
};

// Puts a copy of the demo terminal file into the fixture folder. The request's file and the
// proposed capture name both point into that folder.
class TMonitorFixture : public TMainWindowFixture {
 public:
  TMonitorFixture() { QFile::copy(QStringLiteral(QUORVEL_DEMO_FILE), Path(QStringLiteral("demo.qvl"))); }

  // The printer link made by the shop emulator, the application link the monitor creates, and the
  // copied terminal file.
  TMonitorRequest Request() const {
    return {Path(QStringLiteral("printer")), Path(QStringLiteral("app")), Path(QStringLiteral("demo.qvl"))};
  }
  // A main window whose File > Monitor question is answered from `question` rather than a dialog.
  // Prompts are scripted too, and the file type is not registered.
  std::unique_ptr<quorvel::app::TFormMain> StartWithQuestion() {
    quorvel::app::TFormMainOptions options;
    options.prompts = &prompts;
    options.monitorQuestion = &question;
    options.settingsFile = SettingsPath();
    options.programFolder = ProgramFolder();
    options.registerFileType = false;
    return std::make_unique<quorvel::app::TFormMain>(options);
  }
  // quorvel-cli send on the link, as the application would; its exit status.
  int Send(const std::string& command, const std::vector<std::string>& fields) {
    // The command goes out through the monitor's application link, with a deadline of 5000 ms.
    std::vector<std::string> args{QUORVEL_CLI_PATH, "send", "--file", Path(QStringLiteral("demo.qvl")).toStdString(),
                                  "--command", command, "--device", Path(QStringLiteral("app")).toStdString(),
                                  "--deadline", "5000"};
    // Each field becomes its own "--field NUMBER=VALUE" pair. For example, {"2=7"} adds "--field"
    // and "2=7".
    for (const std::string& field : fields) args.insert(args.end(), {"--field", field});
    // send.out is truncated on every call, so after a failure it holds only the last send's
    // output.
    return Wait(Spawn(args, Path(QStringLiteral("send.out"))));
  }

  // Answers must be queued in question.answers before ActionMonitor is triggered. The tests also
  // read back what it recorded in offeredPorts and initials.
  TScriptedMonitorQuestion question;
};

// A host frame with its escapes and checksum, as a printer or an application sends it.
std::string HostFrame(char seq, const std::vector<std::string>& fields) {
  // STX and the sequence byte open the frame. The fields follow, joined by 0x1C.
  std::string frame{'\x02', seq};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) frame += '\x1C';
    for (const char c : fields[i]) {
      // 0x1B is placed before STX, ETX and any byte from 0x1A to 0x1F, which covers the 0x1C
      // separator and 0x1B itself. NUL bytes pass unescaped.
      if (c == '\x02' || c == '\x03' || (c >= '\x1A' && c <= '\x1F')) frame += '\x1B';
      frame += c;
    }
  }
  frame += '\x03';
  unsigned sum = 0;
  // The sum covers every byte from STX to ETX, read as unsigned. For an empty field list, 0x02 +
  // 0x81 + 0x03 = 134 gives "0086".
  for (const char c : frame) sum += static_cast<unsigned char>(c);
  // Only the low 16 bits of the sum are kept. They are written as four upper-case hex digits,
  // padded with zeros.
  return frame + QStringLiteral("%1").arg(sum & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper().toStdString();
}

// Shows a cell's display text. An index outside the model gives an empty string.
QString Cell(const TFormChildMonitorWindow& window, int row, int column) {
  return window.Model().index(row, column).data().toString();
}

}  // namespace

class TestMonitorWindow : public QObject {
  Q_OBJECT

 private slots:
  void ExchangesThroughTheMonitorAreListedWithTheirDetails() {
    TMonitorFixture fixture;
    TShopProcess shop(fixture);
    QVERIFY(shop.Ready());
    auto main = fixture.StartWithQuestion();
    QVERIFY(Action(*main, "ActionMonitor")->isEnabled());  // without a terminal file open
    // Triggering the action takes this queued answer, so the window opens on the fixture's links
    // without a dialog.
    fixture.question.answers.push_back(fixture.Request());
    Action(*main, "ActionMonitor")->trigger();
    // Returns the open monitor, or nullptr when none is open.
    TFormChildMonitorWindow* window = main->MonitorWindow();
    QVERIFY(window != nullptr);
    // Opening the monitor created the application link as a symlink, and the question was offered
    // at least one port.
    QVERIFY(fs::is_symlink(fixture.Path(QStringLiteral("app")).toStdString()));
    QVERIFY(!fixture.question.offeredPorts.empty());

    // Fields are given by number. The details further down show them by name ("Cashier=7",
    // "Receipt type=Ticket").
    QCOMPARE(fixture.Send("Sales/Open receipt", {"2=7", "4=Ticket"}), 0);
    QCOMPARE(fixture.Send("Information/Printer status", {}), 0);
    // Rows arrive asynchronously from the forwarder, so the test waits with QTRY. The latency of
    // the second row fills in only once its answer has come.
    QTRY_COMPARE(window->Model().rowCount(), 2);
    QTRY_VERIFY(!Cell(*window, 1, TTransactionModel::ColumnLatency).isEmpty());

    QCOMPARE(Cell(*window, 0, TTransactionModel::ColumnCommand), QStringLiteral("Sales/Open receipt"));
    QCOMPARE(Cell(*window, 0, TTransactionModel::ColumnReturnCode), QStringLiteral("0 (0000) Command accepted"));
    QVERIFY(Cell(*window, 0, TTransactionModel::ColumnStatus).contains(QStringLiteral("Receipt open")));
    QCOMPARE(Cell(*window, 1, TTransactionModel::ColumnCommand), QStringLiteral("Information/Printer status"));
    bool number = false;
    QVERIFY(Cell(*window, 0, TTransactionModel::ColumnLatency).toDouble(&number) > 0 && number);
    // The status text in its colour (clNavy).
    const auto* runs = window->Model()
                           .index(0, TTransactionModel::ColumnStatus)
                           .data(TTransactionModel::kStatusRunsRole)
                           .value<const std::vector<quorvel::app::TStatusRun>*>();
    QVERIFY(runs != nullptr);
    bool navy = false;
    // Looks for a run whose text is "Receipt open" and whose colour is RGB(0, 0, 0x80).
    for (const auto& run : *runs) navy = navy || (run.text == QStringLiteral("Receipt open") && run.color == QColor(0, 0, 0x80));
    QVERIFY(navy);

    // DetailsText describes the selected row, so row 0 is selected first.
    window->Table()->selectRow(0);
    const QString details = window->DetailsText();
    // The last entry only checks that the raw bytes line begins with 02, the frame's opening byte.
    for (const char* line : {"Sales/Open receipt", "  field Cashier=7", "  field Receipt type=Ticket",
                             "  returncode 0 Command accepted", "  answer Receipt number=0001", "  bytes 02 "})
      QVERIFY2(details.contains(QString::fromUtf8(line)), qPrintable(QString::fromUtf8(line) + " in\n" + details));

    // The statistics table is rebuilt only on RefreshStatistics. Two distinct commands give two
    // rows: column 1 holds the count and column 3 must have a value.
    window->RefreshStatistics();
    QTableWidget* statistics = window->StatisticsTable();
    QCOMPARE(statistics->rowCount(), 2);
    QCOMPARE(statistics->item(0, 0)->text(), QStringLiteral("Sales/Open receipt"));
    QCOMPARE(statistics->item(0, 1)->text(), QStringLiteral("1"));
    QVERIFY(!statistics->item(0, 3)->text().isEmpty());

    // Bytes outside any frame get a row of their own, with their direction.
    const int application = ::open(fixture.Path(QStringLiteral("app")).toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    QVERIFY(application >= 0);
    termios raw{};
    ::tcgetattr(application, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(application, TCSANOW, &raw);
    // CR LF outside any STX frame shows up as a third row that names its direction and the bytes
    // in hex.
    QCOMPARE(::write(application, "\r\n", 2), ssize_t{2});
    QTRY_COMPARE(window->Model().rowCount(), 3);
    ::close(application);
    QCOMPARE(Cell(*window, 2, TTransactionModel::ColumnCommand), QStringLiteral("stray host>printer 0D 0A"));

    // One monitor at a time: Monitor again brings it forward and asks nothing.
    Action(*main, "ActionMonitor")->trigger();
    // Triggering Monitor again returns the same window. initials staying at one shows the question
    // was asked once.
    QCOMPARE(main->MonitorWindow(), window);
    QCOMPARE(fixture.question.initials.size(), std::size_t{1});
  }

  // "Save capture…": every chunk as it crossed, which tshark decodes with the dissector.
  void SaveCaptureWritesWhatCrossedTheLineForTshark() {
    TMonitorFixture fixture;
    // The window is built directly from a request, with no main window and no forwarder. The test
    // drives it with Feed alone.
    TFormChildMonitorWindow window(fixture.Request(), nullptr, 9600);
    window.SetPrompts(&fixture.prompts);
    using quorvel::monitor::TLineEvent;
    // Every event time is an offset in milliseconds from one shared start captured by the lambda.
    const auto chunk = [start = std::chrono::system_clock::now()](quorvel::monitor::TDirection direction, int ms,
                                                                   std::string bytes) {
      TLineEvent event;
      event.direction = direction;
      event.time = start + std::chrono::milliseconds(ms);
      event.bytes = std::move(bytes);
      return event;
    };
    // A command frame with four fields, one of them empty, built with HostFrame's escaping and
    // checksum.
    const std::string command = HostFrame('\x81', {"@", "7", "", "Ticket"});
    // std::string(n, '\0') and the two-argument constructor are needed because a string literal
    // would stop at the first NUL.
    const std::string answer = HostFrame('\x81', {std::string(2, '\0'), std::string("\x10\0", 2), "",
                                                   std::string(2, '\0'), "", "0001"});
    using quorvel::monitor::TDirection;
    // The command is split after 6 bytes into chunks at 0 and 1 ms. The answer comes at 40 ms,
    // preceded by a 0x06 byte, and the host sends 0x06 at 41 ms.
    window.Feed({chunk(TDirection::HostToPrinter, 0, command.substr(0, 6)),
                 chunk(TDirection::HostToPrinter, 1, command.substr(6)),
                 chunk(TDirection::PrinterToHost, 40, "\x06" + answer), chunk(TDirection::HostToPrinter, 41, "\x06")});
    // The capture keeps each of the four chunks as fed, without merging the command's two halves.
    QCOMPARE(window.Capture().Count(), 4u);
    // Times in the locale's numbers, as everywhere in the window.
    QCOMPARE(Cell(window, 0, TTransactionModel::ColumnLatency), QStringLiteral("39.0"));
    // The default locale is restored before the QCOMPARE, so a failed comparison cannot leave
    // Spanish formatting for later code.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    const QString spanish = Cell(window, 0, TTransactionModel::ColumnLatency);
    QLocale::setDefault(before);
    QCOMPARE(spanish, QStringLiteral("39,0"));

    const QString capture = fixture.Path(QStringLiteral("session.pcapng"));
    // Queued for the save dialog that the Save capture button opens.
    fixture.prompts.fileAnswers.push_back(capture);
    QSignalSpy confirmed(&window, &TFormChildMonitorWindow::Confirmed);
    window.SaveCaptureButton()->click();
    // No message box came up, and the single Confirmed signal carries the saved path.
    QVERIFY(fixture.prompts.MessageTexts().isEmpty());
    QCOMPARE(confirmed.size(), 1);
    QCOMPARE(confirmed.front().front().toString(), QStringLiteral("Capture saved to ") + capture);
    // Proposed under the terminal file's name and the date, in its folder.
    const QFileInfo terminal(fixture.Request().file);
    // The save dialog is offered a path in the terminal file's folder. It starts with the base
    // name "demo" followed by a space.
    QVERIFY2(fixture.prompts.shown.front().text.startsWith(terminal.absoluteDir().filePath(terminal.completeBaseName() + u' ')),
             qPrintable(fixture.prompts.shown.front().text));
    const std::string script = fixture.Path(QStringLiteral("demo.lua")).toStdString();
    // The CLI writes a Lua dissector for the demo terminal file. It must succeed before tshark can
    // use it.
    QCOMPARE(Wait(Spawn({QUORVEL_CLI_PATH, "dissector", QUORVEL_DEMO_FILE, "-o", script},
                        fixture.Path(QStringLiteral("dissector.out")))),
             0);
    const QString decoded = fixture.Path(QStringLiteral("tshark.out"));
    // tshark reads the saved pcapng with that script loaded, and its decoded output goes to
    // tshark.out.
    QCOMPARE(Wait(Spawn({"/usr/bin/tshark", "-r", capture.toStdString(), "-X", "lua_script:" + script}, decoded)), 0);
    QFile out(decoded);
    QVERIFY(out.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(out.readAll());
    QVERIFY2(text.contains(QStringLiteral("Sales/Open receipt answered: 0 Command accepted")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("(39.0 ms)")), qPrintable(text));  // from the command's last byte
  }

  void StopAndClosingRemoveTheLink() {
    TMonitorFixture fixture;
    TShopProcess shop(fixture);
    QVERIFY(shop.Ready());
    auto main = fixture.StartWithQuestion();
    const std::string link = fixture.Path(QStringLiteral("app")).toStdString();
    fixture.question.answers.push_back(fixture.Request());
    Action(*main, "ActionMonitor")->trigger();
    // A QPointer nulls itself when the window is deleted, which the later QTRY_VERIFY(!window)
    // waits for.
    QPointer<TFormChildMonitorWindow> window = main->MonitorWindow();
    QVERIFY(window);
    QCOMPARE(fixture.Send("Information/Printer status", {}), 0);
    QTRY_COMPARE(window->Model().rowCount(), 1);

    // Stop is enabled only while forwarding runs.
    QVERIFY(window->StopButton()->isEnabled());
    QTest::mouseClick(window->StopButton(), Qt::LeftButton);
    QVERIFY(!window->Running());
    // symlink_status looks at the link itself rather than its target, so this checks that the link
    // is gone, not just its target.
    QVERIFY(!fs::exists(fs::symlink_status(link)));
    QVERIFY(!window->StopButton()->isEnabled());
    // Stopping keeps the rows already received.
    QCOMPARE(window->Model().rowCount(), 1);  // what was seen stays

    // A second window after closing the first; closing it removes its link.
    main->MdiArea()->closeAllSubWindows();
    QTRY_VERIFY(!window);
    // Each opening asks the question again, so a second answer is queued.
    fixture.question.answers.push_back(fixture.Request());
    Action(*main, "ActionMonitor")->trigger();
    QVERIFY(main->MonitorWindow() != nullptr);
    QVERIFY(fs::is_symlink(link));
    main->MdiArea()->closeAllSubWindows();
    // Closing the sub-window clears MonitorWindow and removes the second link as well.
    QTRY_VERIFY(main->MonitorWindow() == nullptr);
    QVERIFY(!fs::exists(fs::symlink_status(link)));
  }

  void ALinkLeftBehindIsReplacedEvenWhenItNamesTheNextPty() {
    TMonitorFixture fixture;
    TShopProcess shop(fixture);
    QVERIFY(shop.Ready());
    // The lowest free pty number is the one the monitor's pty is about to get.
    int master = -1;
    int slave = -1;
    char name[256] = {};
    QCOMPARE(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    ::close(slave);
    ::close(master);
    const std::string link = fixture.Path(QStringLiteral("app")).toStdString();
    // The leftover link names a pty that becomes live again once the monitor opens its own. The
    // monitor must still replace it and forward.
    fs::create_symlink(name, link);
    auto main = fixture.StartWithQuestion();
    fixture.question.answers.push_back(fixture.Request());
    Action(*main, "ActionMonitor")->trigger();
    // On failure, the messages shown explain why no window opened.
    QVERIFY2(main->MonitorWindow() != nullptr, qPrintable(fixture.prompts.MessageTexts().join(QLatin1Char('\n'))));
    QCOMPARE(fixture.Send("Information/Printer status", {}), 0);
    QTRY_COMPARE(main->MonitorWindow()->Model().rowCount(), 1);
  }

  // Each row gives what is placed at the link path and the refusal expected. An empty refusal
  // means the answer is accepted.
  void QuestionRefusesALinkPathThatIsNotALink_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("a file") << "file" << "exists and is not a link left behind by an earlier run";
    QTest::newRow("a folder") << "folder" << "exists and is not a link left behind by an earlier run";
    QTest::newRow("a live link") << "live link" << "exists and is not a link left behind by an earlier run";
    QTest::newRow("nothing") << "nothing" << "";
    QTest::newRow("a stale link") << "stale link" << "";
    // Unlike the stale link into /dev/pts, which is accepted, a link to a missing file in the
    // fixture folder is refused.
    QTest::newRow("a dangling link to a file") << "dangling link" << "exists and is not a link left behind by an earlier run";
    QTest::newRow("an empty path") << "empty" << "the link path is empty";
  }
  void QuestionRefusesALinkPathThatIsNotALink() {
    QFETCH(QString, what);
    QFETCH(QString, refusal);
    TMonitorFixture fixture;
    const fs::path link = fixture.Path(QStringLiteral("app")).toStdString();
    // The temporary QFile creates an empty file and closes it at the end of the statement.
    if (what == QStringLiteral("file")) QFile(QString::fromStdString(link)).open(QIODevice::WriteOnly);
    if (what == QStringLiteral("folder")) fs::create_directory(link);
    if (what == QStringLiteral("live link")) fs::create_symlink(fixture.Path(QStringLiteral("demo.qvl")).toStdString(), link);
    // A run's link names its pty; a pty number this high is never in use.
    if (what == QStringLiteral("stale link")) fs::create_symlink("/dev/pts/987654", link);
    if (what == QStringLiteral("dangling link")) fs::create_symlink(fixture.Path(QStringLiteral("gone")).toStdString(), link);
    TMonitorRequest request = fixture.Request();
    // A cleared link path gives the "empty" refusal.
    if (what == QStringLiteral("empty")) request.link.clear();

    // ButtonOkClick runs the dialog's checks. The dialog is accepted only when Refusal is empty,
    // and an empty expected refusal matches any text.
    TFormMonitorDialog dialog(request, {});
    dialog.ButtonOkClick();
    QCOMPARE(dialog.result() == QDialog::Accepted, refusal.isEmpty());
    QVERIFY2(dialog.Refusal().contains(refusal), qPrintable(dialog.Refusal()));
    // Accepted answers end the test here. Refused ones are also tried through the main window.
    if (refusal.isEmpty()) return;

    // The main window refuses the same answer before it opens anything, and leaves the path alone.
    auto main = fixture.StartWithQuestion();
    fixture.question.answers.push_back(request);
    Action(*main, "ActionMonitor")->trigger();
    QVERIFY(main->MonitorWindow() == nullptr);
    QVERIFY(fixture.prompts.MessageTexts().join(QLatin1Char('\n')).contains(refusal));
    // A refused regular file is still in place afterwards.
    if (what == QStringLiteral("file")) QVERIFY(fs::is_regular_file(link));
  }
};

// QTEST_MAIN creates the application and runs every private slot. The moc include is needed
// because the Q_OBJECT class lives in this .cpp.
QTEST_MAIN(TestMonitorWindow)
#include "test_monitorwindow.moc"
