// SPDX-License-Identifier: MIT
// The Plan menu of the main window against the emulator's shop printer: recording
// sends into a plan file, and running a plan in the plan window.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMdiArea>
#include <QMenu>
#include <QMdiSubWindow>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "app/comparewindow.h"
#include "app/formmain.h"
#include "app/logwindow.h"
#include "app/planwindow.h"
#include "emulator/emulator.h"
#include "emulator/shop.h"
#include "mainwindowfixture.h"
#include "model/inimemory.h"
#include "plan/planengine.h"
#include "plan/planlint.h"
#include "plan/planreader.h"
#include "terminal/terminal.h"
#include "widgets/fieldtypecombobox.h"

using quorvel::app::TFormMain;
using quorvel::app::testing::Action;
using quorvel::app::testing::TMainWindowFixture;
namespace emulator = quorvel::emulator;
namespace plan = quorvel::plan;

namespace {

// The emulator's shop printer on the host line, speaking the extended protocol.
std::unique_ptr<emulator::TEmulator> StartShop(const std::string& path) {
  // The emulator listens on the host line at `path` and speaks the extended protocol.
  auto printer = std::make_unique<emulator::TEmulator>(emulator::TLine::Host, path);
  printer->SetHostProtocol(emulator::THostProtocol::Extended);
  // The shop printer is captured by a shared pointer, so every copy of the answerer uses one shop.
  // Its receipt numbering carries over from one command to the next.
  printer->SetHostAnswerer([shop = std::make_shared<emulator::TShopPrinter>()](
                               const std::vector<std::string>& fields, const emulator::THostReply& chosen) {
    return shop->Answer(fields, chosen);
  });
  return printer;
}

// The command node GROUP/COMMAND of the tree.
QTreeWidgetItem* CommandNode(quorvel::terminal::TFormChildTerminalWindow& terminal, const QString& group,
                             const QString& command) {
  // Searches the children of the first top-level item for the group by column-0 text, then that
  // group's children. It returns the first match, or nullptr.
  QTreeWidgetItem* root = terminal.TreeViewCommand()->topLevelItem(0);
  for (int g = 0; g < root->childCount(); ++g) {
    if (root->child(g)->text(0) != group) continue;
    for (int c = 0; c < root->child(g)->childCount(); ++c)
      if (root->child(g)->child(c)->text(0) == command) return root->child(g)->child(c);
  }
  return nullptr;
}

void Select(quorvel::terminal::TFormChildTerminalWindow& terminal, const QString& group, const QString& command) {
  // QVERIFY inside a void helper returns only from the helper. The failure is recorded, but the
  // calling test goes on.
  QTreeWidgetItem* node = CommandNode(terminal, group, command);
  QVERIFY(node != nullptr);
  terminal.TreeViewCommand()->setCurrentItem(node);
  // After the tree selection moves, the change handler is called directly so the terminal also
  // takes up the command.
  terminal.TreeViewCommandChange(node);
}

void Type(quorvel::terminal::TFormChildTerminalWindow& terminal, std::size_t field, const QString& text) {
  // `field` is the field's position in the terminal form. Its control must be a
  // TFieldTypeComboBox.
  auto* box = qobject_cast<quorvel::widgets::TFieldTypeComboBox*>(terminal.Form().FieldControl(field));
  QVERIFY(box != nullptr);
  box->SetText(text);
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  // The file is closed, and its bytes reach the disk, when `file` goes out of scope.
  file.write(bytes);
}

// The demo file open in a main window whose host port is the shop printer.
struct TShopWindow {
  // The printer is at "host" and port 1 is mapped to its device. The File setting makes the main
  // window open the demo copy at start.
  explicit TShopWindow(const QString& demoPath) {
    printer = StartShop(fixture.Path(QStringLiteral("host")).toStdString());
    fixture.MapPort(1, printer->DevicePath());
    QFile::copy(demoPath, fixture.Path(QStringLiteral("demo.qvl")));
    fixture.SetSetting("File", fixture.Path(QStringLiteral("demo.qvl")));
    window = fixture.StartShown();
  }
  // Writes the plan next to the demo file and runs it through "Run plan...".
  QString RunPlan(const QByteArray& text) {
    // Always the same path next to the demo file, so each run overwrites the previous plan. The
    // queued file answer is taken by the Run plan dialog.
    const QString path = fixture.Path(QStringLiteral("run.plan.yaml"));
    WriteFile(path, text);
    fixture.prompts.fileAnswers.push_back(path);
    Action(*window, "ActionPlanRun")->trigger();
    return path;
  }
  // Declared first, so the fixture is built before the constructor body uses it. On destruction
  // the window goes first, then the printer, then the fixture.
  TMainWindowFixture fixture;
  std::unique_ptr<emulator::TEmulator> printer;
  std::unique_ptr<TFormMain> window;
};

QString LogFile(const TFormMain& window) {
  // Flushed first, so the bytes read include the latest lines.
  window.LogWindow()->FlushLogFile();
  return QString::fromLatin1(TMainWindowFixture::Bytes(window.LogWindow()->LogFileName()));
}

using TState = quorvel::app::TFormChildPlanWindow::TStepState;
using quorvel::widgets::TPromptButtons;
using quorvel::widgets::TPromptResult;

// Starts recording and sends Printer status once; true when the step has its answer.
bool RecordOneSend(TShopWindow& shop) {
  // Recording only starts once the terminal file is open. A missing command node returns false
  // instead of sending.
  if (!QTest::qWaitFor([&] { return shop.window->TerminalFileOpen(); })) return false;
  Action(*shop.window, "ActionPlanStartRecording")->trigger();
  auto* terminal = shop.window->TerminalWindow();
  QTreeWidgetItem* node = CommandNode(*terminal, QStringLiteral("Information"), QStringLiteral("Printer status"));
  if (node == nullptr) return false;
  terminal->TreeViewCommand()->setCurrentItem(node);
  terminal->TreeViewCommandChange(node);
  terminal->ButtonSendClick();
  // The step counts once it has its answer and the host is idle again, with a limit of 15 seconds.
  return QTest::qWaitFor(
      [&] {
        const auto* recording = shop.window->Plans().PlanRecording();
        return recording != nullptr && recording->StepCount() == 1 && recording->Steps().back().answered &&
               shop.window->Host().State() == quorvel::host::EFP_S_Idle;
      },
      15000);
}

// Runs the plan with Open receipt answered by five seconds of busy reports, and returns
// its window once the first busy report of the first step has come (nullptr when none did).
quorvel::app::TFormChildPlanWindow* RunWhileBusy(TShopWindow& shop, const QByteArray& plan) {
  emulator::THostReply busy;
  // 50 busy reports at 100 ms intervals make the five seconds the comment above mentions.
  busy.busyReports = 50;
  busy.busyIntervalMs = 100;
  // Replies are keyed by the command as a one-character string.
  shop.printer->SetHostReplyFor(std::string(1, emulator::kShopOpenReceipt), busy);
  if (!QTest::qWaitFor([&] { return shop.window->TerminalFileOpen(); })) return nullptr;
  bool reported = false;
  // `reported` is a local captured by reference and set by the first intermediate answer the host
  // gets.
  const quorvel::platform::TConnection busyReport =
      shop.window->Host().OnIntermediateAnswer.Connect([&reported](quorvel::host::TFPHostControl&) { reported = true; });
  shop.RunPlan(plan);
  // The loop runs the plan: wait for the busy report without blocking it.
  if (!QTest::qWaitFor([&] { return reported; }, 15000)) return nullptr;
  // nullptr when no busy report came within 15 seconds.
  return shop.window->Plans().PlanWindow();
}

}  // namespace

class TestPlanWindow : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // QFINDTESTDATA resolves the demo relative to the test's source. An empty path stops every
    // test.
    demoPath_ = QFINDTESTDATA("../../examples/demo.qvl");
    QVERIFY(!demoPath_.isEmpty());
  }

  void threeSendsRecordedMakeAPlanThatLintsAndReplays() {
    TMainWindowFixture fixture;
    auto printer = StartShop(fixture.Path(QStringLiteral("host")).toStdString());
    fixture.MapPort(1, printer->DevicePath());
    const QString copy = fixture.Path(QStringLiteral("demo.qvl"));
    QVERIFY(QFile::copy(demoPath_, copy));
    fixture.SetSetting("File", copy);
    auto window = fixture.StartShown();
    QTRY_VERIFY(window->TerminalFileOpen());
    // Clearing the shown prompts means later checks see only the boxes raised from here on.
    fixture.prompts.shown.clear();

    QVERIFY(!Action(*window, "ActionPlanRecord")->isChecked());
    Action(*window, "ActionPlanStartRecording")->trigger();
    QVERIFY(Action(*window, "ActionPlanRecord")->isChecked());
    QCOMPARE(window->Plans().RecordingText(), QStringLiteral("Recording: 0 steps"));
    auto* terminal = window->TerminalWindow();
    // True once exactly `steps` steps exist, the last one has an answer or an error, and the host
    // is idle.
    const auto answered = [&window](int steps) {
      const auto& recorded = window->Plans().PlanRecording()->Steps();
      return static_cast<int>(recorded.size()) == steps && (recorded.back().answered || !recorded.back().error.empty()) &&
             window->Host().State() == quorvel::host::EFP_S_Idle;
    };

    Select(*terminal, QStringLiteral("Information"), QStringLiteral("Printer status"));
    terminal->ButtonSendClick();
    QTRY_VERIFY_WITH_TIMEOUT(answered(1), 15000);

    Select(*terminal, QStringLiteral("Sales"), QStringLiteral("Open receipt"));
    Type(*terminal, 1, QStringLiteral("7"));
    Type(*terminal, 2, QStringLiteral("null"));  // a name YAML must quote to keep it a text
    terminal->ButtonSendClick();
    QTRY_VERIFY_WITH_TIMEOUT(answered(2), 15000);

    Select(*terminal, QStringLiteral("Sales"), QStringLiteral("Sell item"));
    Type(*terminal, 3, QStringLiteral("2.50"));
    // Answers the count prompt of Repeat, which gives the "repeat: 3" in kRecordedPlan.
    fixture.prompts.inputAnswers.push_back(QStringLiteral("3"));
    terminal->ButtonRepeatClick();
    QTRY_VERIFY_WITH_TIMEOUT(answered(3) && terminal->TreeViewCommand()->isEnabled(), 15000);
    // Three sends make three steps, because the Repeat is recorded as one step.
    QCOMPARE(window->Plans().RecordingText(), QStringLiteral("Recording: 3 steps"));

    // The receipt closed, and the status asked twice: its "Last command" follows what was sent.
    Select(*terminal, QStringLiteral("Sales"), QStringLiteral("Close receipt"));
    terminal->ButtonSendClick();
    QTRY_VERIFY_WITH_TIMEOUT(answered(4), 15000);
    Select(*terminal, QStringLiteral("Information"), QStringLiteral("Printer status"));
    fixture.prompts.inputAnswers.push_back(QStringLiteral("2"));
    terminal->ButtonRepeatClick();
    QTRY_VERIFY_WITH_TIMEOUT(answered(5) && terminal->TreeViewCommand()->isEnabled(), 15000);

    // Given without an extension, the name is saved as receipt.plan.yaml.
    fixture.prompts.fileAnswers.push_back(fixture.Path(QStringLiteral("receipt")));
    QVERIFY(window->Plans().StopRecording());
    QVERIFY(!window->Plans().Recording());
    QVERIFY(!Action(*window, "ActionPlanRecord")->isChecked());
    const QString planPath = fixture.Path(QStringLiteral("receipt.plan.yaml"));
    const QByteArray text = TMainWindowFixture::Bytes(planPath);
    // Compared as a prefix, because the plan goes on with two more steps after the text in
    // kRecordedPlan.
    QVERIFY2(QString::fromUtf8(text).startsWith(QString::fromUtf8(kRecordedPlan)), text.constData());
    // A repeated step expects only what each repetition gave alike.
    const qsizetype lastStep = text.lastIndexOf("  - send: Information/Printer status\n");
    QVERIFY(lastStep > 0);
    const QByteArray last = text.mid(lastStep);
    // Document status was the same in both repetitions, so it becomes an expectation. Last command
    // differed, so it is only noted.
    QVERIFY2(last.contains("      # the same in each of 2 repetitions:\n"
                           "      #answer: {Document status: \"0\"}\n"
                           "      # Last command came back as \"45\", \"2A\" (one per repetition)\n"),
             last.constData());

    // The plan reads without a problem and lints clean; with every answer value taken in
    // (the "#" removed) it passes on a fresh printer.
    QVERIFY(plan::ReadPlanFile(planPath.toStdString()).problems.empty());
    // Replacing "      #answer: " with "      answer: " turns every commented answer into an
    // expectation.
    const plan::TReadResult read = plan::ReadPlanText(
        QString::fromUtf8(text).replace(QStringLiteral("      #answer: "), QStringLiteral("      answer: ")).toStdString(),
        planPath.toStdString());
    QVERIFY(read.problems.empty());
    QCOMPARE(read.plan.steps[1].expect.answer.size(), std::size_t{1});
    QCOMPARE(read.plan.steps[2].expect.answer.size(), std::size_t{1});  // Item total; the receipt total grew
    QVERIFY(plan::LintPlanFile(read.plan).empty());
    // Both go before the replay, so the fresh shop starts its own receipt numbering and matches
    // the recorded "0001".
    window.reset();
    printer.reset();
    auto fresh = StartShop(fixture.Path(QStringLiteral("host2")).toStdString());
    const quorvel::model::TIniMemory terminalFile(read.plan.terminalPath);
    plan::TPlanEngine engine(read.plan, terminalFile);
    plan::TEngineOptions options;
    options.port = fresh->DevicePath();
    const plan::TSuiteResult suite = engine.Run(options);
    QCOMPARE(suite.Count(plan::TStepOutcome::Failed), 0);
    // 1 + 1 + 3 + 1 + 2 = 8: each repetition counts as a passed step.
    QCOMPARE(suite.Count(plan::TStepOutcome::Passed), 8);
  }

  // The window's first step is timed as quorvel-cli run times it: from the step's
  // start to its command, nothing of the window's own work comes in between.
  void theFirstStepIsSentAsSoonInTheWindowAsByRun() {
    const QByteArray planText = "terminal: demo.qvl\nsteps:\n"
                                "  - send: Information/Printer status\n"
                                "  - send: Information/Printer status\n";
    // Milliseconds from the first step's start to its first send. 1e9 stands for no exchange, so a
    // run without one fails the comparison.
    const auto untilSent = [](const plan::TSuiteResult& suite) {
      const plan::TStepResult& first = suite.steps.at(0);
      return first.exchanges.empty() ? 1e9 : first.exchanges.front().sentMs - first.startMs;
    };
    TShopWindow shop(demoPath_);
    QTRY_VERIFY(shop.window->TerminalFileOpen());
    std::vector<double> window;
    // Three window runs of the same plan, each waited out before the next.
    for (int run = 0; run < 3; ++run) {
      shop.RunPlan(planText);
      QTRY_VERIFY_WITH_TIMEOUT(!shop.window->Plans().Running(), 20000);
      const plan::TSuiteResult& suite = shop.window->Plans().PlanWindow()->Suite();
      QCOMPARE(suite.Count(plan::TStepOutcome::Passed), 2);
      window.push_back(untilSent(suite));
    }
    // What run does: the engine on its own loop and its own port, on a printer of its own.
    std::vector<double> cli;
    const std::string planPath = shop.fixture.Path(QStringLiteral("run.plan.yaml")).toStdString();
    const plan::TReadResult read = plan::ReadPlanFile(planPath);
    QVERIFY(read.problems.empty());
    const quorvel::model::TIniMemory terminalFile(read.plan.terminalPath);
    // A separate printer, so the engine's runs do not share a port with the window's.
    auto own = StartShop(shop.fixture.Path(QStringLiteral("host-run")).toStdString());
    for (int run = 0; run < 3; ++run) {
      plan::TPlanEngine engine(read.plan, terminalFile);
      plan::TEngineOptions options;
      options.port = own->DevicePath();
      const plan::TSuiteResult suite = engine.Run(options);
      QCOMPARE(suite.Count(plan::TStepOutcome::Passed), 2);
      cli.push_back(untilSent(suite));
    }
    // After sorting, index 1 is the median of three.
    std::sort(cli.begin(), cli.end());
    std::sort(window.begin(), window.end());
    // Generous for a busy machine: the window's median within a few ms of run's.
    QVERIFY2(window[1] <= cli[1] + 4.0,
             qPrintable(QStringLiteral("window %1 ms, run %2 ms").arg(window[1]).arg(cli[1])));
  }

  void stoppingAsksBeforeReplacingAFileAndKeepsRecordingOnNo() {
    TShopWindow shop(demoPath_);
    TMainWindowFixture& fixture = shop.fixture;
    auto& window = shop.window;
    QVERIFY(RecordOneSend(shop));
    const QString existing = fixture.Path(QStringLiteral("mine.plan.yaml"));
    QFile file(existing);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("my own plan\n");
    file.close();
    fixture.prompts.shown.clear();

    fixture.prompts.fileAnswers.push_back(existing);
    // No to "already exists" cancels the stop: recording goes on and the file keeps its bytes.
    fixture.prompts.messageAnswers.push_back(TPromptResult::No);
    Action(*window, "ActionPlanRecord")->trigger();  // the toolbar button: stop
    QVERIFY(window->Plans().Recording());
    QVERIFY(Action(*window, "ActionPlanRecord")->isChecked());
    QCOMPARE(TMainWindowFixture::Bytes(existing), QByteArray("my own plan\n"));
    // Proposed: the terminal file's name, in its folder.
    QCOMPARE(fixture.prompts.shown.front().text, fixture.Path(QStringLiteral("demo.plan.yaml")));
    QVERIFY(fixture.prompts.MessageTexts().front().contains(QStringLiteral("already exists")));

    fixture.prompts.fileAnswers.push_back(existing);
    fixture.prompts.messageAnswers.push_back(TPromptResult::Yes);
    // StopRecording is called directly this time, and Yes lets it overwrite the file.
    QVERIFY(window->Plans().StopRecording());
    QVERIFY(TMainWindowFixture::Bytes(existing).contains("terminal: demo.qvl"));
    // The save is confirmed in the status bar.
    QCOMPARE(window->StatusText(0), QStringLiteral("Plan of 1 step saved to %1").arg(existing));
  }

  void anEmptyRecordingIsNotSavedAndADiscardAsksFirst() {
    TShopWindow shop(demoPath_);
    TMainWindowFixture& fixture = shop.fixture;
    QTRY_VERIFY(shop.window->TerminalFileOpen());
    Action(*shop.window, "ActionPlanStartRecording")->trigger();
    fixture.prompts.shown.clear();
    QVERIFY(shop.window->Plans().StopRecording());
    QVERIFY(!shop.window->Plans().Recording());
    // The only box is the message; no file dialog was shown.
    QCOMPARE(fixture.prompts.shown.size(), std::size_t{1});  // no file asked for
    QVERIFY(fixture.prompts.MessageTexts().front().startsWith(QStringLiteral("No command was sent while recording")));
    // Nothing with a .yaml name was written to the folder.
    QVERIFY(QDir(fixture.dir.path()).entryList({QStringLiteral("*.yaml")}).isEmpty());

    QVERIFY(RecordOneSend(shop));
    fixture.prompts.shown.clear();
    // The first discard is refused and the second accepted.
    fixture.prompts.messageAnswers = {TPromptResult::No, TPromptResult::Yes};
    Action(*shop.window, "ActionPlanDiscardRecording")->trigger();
    QVERIFY(shop.window->Plans().Recording());
    QCOMPARE(fixture.prompts.MessageTexts().front(), QStringLiteral("Discard the recording of 1 step?"));
    Action(*shop.window, "ActionPlanDiscardRecording")->trigger();
    QVERIFY(!shop.window->Plans().Recording());
    // Discard is available only while recording.
    QVERIFY(!Action(*shop.window, "ActionPlanDiscardRecording")->isEnabled());
    QVERIFY(QDir(fixture.dir.path()).entryList({QStringLiteral("*.yaml")}).isEmpty());
  }

  // A Repeat step takes each of its answers; a plan run meanwhile on the same port
  // answers other commands, and those are not the step's.
  void aPlanRunWhileRecordingLeavesTheRecordedStepAlone() {
    TShopWindow shop(demoPath_);
    QTRY_VERIFY(shop.window->TerminalFileOpen());
    Action(*shop.window, "ActionPlanStartRecording")->trigger();
    auto* terminal = shop.window->TerminalWindow();
    Select(*terminal, QStringLiteral("Information"), QStringLiteral("Printer status"));
    // A repeat count of 1.
    shop.fixture.prompts.inputAnswers.push_back(QStringLiteral("1"));
    terminal->ButtonRepeatClick();
    QTRY_VERIFY_WITH_TIMEOUT(shop.window->Plans().PlanRecording()->Steps().back().answered && terminal->TreeViewCommand()->isEnabled(),
                             15000);
    const quorvel::plan::TRecordedStep before = shop.window->Plans().PlanRecording()->Steps().back();
    QCOMPARE(before.returnCode, 0);

    // Sell item without an open receipt is answered with return code 1, which the plan expects.
    shop.RunPlan("terminal: demo.qvl\nsteps:\n  - send: Sales/Sell item\n    expect: {return code: 1}\n");
    QVERIFY(shop.window->Plans().Running());
    QTRY_VERIFY_WITH_TIMEOUT(!shop.window->Plans().Running(), 20000);
    QCOMPARE(shop.window->Plans().PlanWindow()->StepState(0), TState::Passed);  // the plan's answer had return code 1
    const auto& steps = shop.window->Plans().PlanRecording()->Steps();
    // The plan's exchanges added no step and changed nothing in the recorded one.
    QCOMPARE(steps.size(), std::size_t{1});
    QCOMPARE(steps.back().returnCode, before.returnCode);
    QCOMPARE(steps.back().values, before.values);
    QCOMPARE(steps.back().command, std::string("Information/Printer status"));
  }

  void exitWhileRecordingAsksAsForUnsavedWork_data() {
    QTest::addColumn<TPromptResult>("answer");
    QTest::addColumn<bool>("exits");
    QTest::addColumn<bool>("saved");
    // Cancel keeps the window open; Discard and Save let it close.
    QTest::newRow("cancel: the program and the recording go on") << TPromptResult::Cancel << false << false;
    QTest::newRow("discard") << TPromptResult::Discard << true << false;
    QTest::newRow("save") << TPromptResult::Save << true << true;
  }

  void exitWhileRecordingAsksAsForUnsavedWork() {
    QFETCH(TPromptResult, answer);
    QFETCH(bool, exits);
    QFETCH(bool, saved);
    TShopWindow shop(demoPath_);
    QVERIFY(RecordOneSend(shop));
    shop.fixture.prompts.shown.clear();
    shop.fixture.prompts.messageAnswers.push_back(answer);
    const QString target = shop.fixture.Path(QStringLiteral("before-exit.plan.yaml"));
    // Used only when Save is chosen.
    shop.fixture.prompts.fileAnswers.push_back(target);
    // close() returns whether the window accepted closing.
    QCOMPARE(shop.window->close(), exits);
    const auto& box = shop.fixture.prompts.shown.front();
    QCOMPARE(box.buttons, TPromptButtons::SaveDiscardCancel);
    QCOMPARE(box.text, QStringLiteral("The plan being recorded (1 step) is not saved yet.\nSave it before exiting?"));
    QCOMPARE(shop.window->Plans().Recording(), !exits);
    QCOMPARE(QFile::exists(target), saved);
  }

  void runningAgainKeepsThePlanWindowsPlaceAndStopInView_data() {
    QTest::addColumn<bool>("maximized");
    QTest::newRow("maximised") << true;
    QTest::newRow("partly past the right edge") << false;
  }

  void runningAgainKeepsThePlanWindowsPlaceAndStopInView() {
    QFETCH(bool, maximized);
    TShopWindow shop(demoPath_);
    // The window is resized for room to move the plan window around.
    shop.window->resize(1200, 800);
    QTRY_VERIFY(shop.window->TerminalFileOpen());
    const QByteArray plan = "terminal: demo.qvl\nsteps:\n  - send: Information/Printer status\n";
    shop.RunPlan(plan);
    QTRY_VERIFY_WITH_TIMEOUT(!shop.window->Plans().Running(), 15000);
    QMdiSubWindow* planSub = shop.window->Plans().PlanSubWindow();
    auto* terminalSub = qobject_cast<QMdiSubWindow*>(shop.window->TerminalWindow()->parentWidget());
    QVERIFY(planSub != nullptr && terminalSub != nullptr);
    const QRect area(QPoint(0, 0), shop.window->MdiArea()->viewport()->size());
    if (maximized) {
      planSub->showMaximized();
    } else {
      planSub->showNormal();
      // The plan window sits at x = width − 200 with a width of 600, so its right 400 px lie past
      // the area's edge.
      planSub->setGeometry(area.width() - 200, 20, 600, 400);
    }
    // Saved so the test can show that a rerun leaves the terminal window as it was.
    const Qt::WindowStates terminalState = terminalSub->windowState();
    const QRect terminalPlace = terminalSub->geometry();

    shop.RunPlan(plan);
    auto* second = shop.window->Plans().PlanWindow();
    QVERIFY(second != nullptr);
    // The same sub-window is reused, with the new plan window as its widget and active.
    QCOMPARE(shop.window->Plans().PlanSubWindow(), planSub);
    QCOMPARE(planSub->widget(), second);
    QCOMPARE(shop.window->MdiArea()->activeSubWindow(), planSub);
    QCOMPARE(planSub->isMaximized(), maximized);
    // Moved left so its right edge meets the area's edge: x = width − 600, the same y and size.
    if (!maximized) QCOMPARE(planSub->geometry(), QRect(area.width() - 600, 20, 600, 400));
    QCOMPARE(terminalSub->windowState(), terminalState);
    QCOMPARE(terminalSub->geometry(), terminalPlace);
    // Stop, the summary and Save report lie inside the area.
    for (QWidget* part : std::initializer_list<QWidget*>{second->ButtonStop(), second->ProgressLabel(),
                                                         second->ButtonSaveReport()}) {
      // Each control's rectangle is mapped into viewport coordinates, then checked against the
      // area.
      const QRect place(part->mapTo(shop.window->MdiArea()->viewport(), QPoint(0, 0)), part->size());
      QVERIFY2(area.contains(place), qPrintable(part->objectName()));
    }
    // Waits for the run to end, so the test does not finish while it is still going.
    QTRY_VERIFY_WITH_TIMEOUT(!shop.window->Plans().Running(), 15000);
  }

  void aPlanWithProblemsIsListedAndNothingIsSent() {
    TShopWindow shop(demoPath_);
    QTRY_VERIFY(shop.window->TerminalFileOpen());
    shop.fixture.prompts.shown.clear();
    shop.RunPlan("terminal: demo.qvl\nsteps:\n  - send: Sales/Nothing\n  - send: Sales/Sell item\n"
                 "    fields: {Quantity: abc}\n");
    const QStringList boxes = shop.fixture.prompts.MessageTexts();
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.front().startsWith(QStringLiteral("The plan has 2 problems; nothing was sent.")), qPrintable(boxes.front()));
    QVERIFY2(boxes.front().contains(QStringLiteral("run.plan.yaml:3:")), qPrintable(boxes.front()));
    QVERIFY2(boxes.front().contains(QStringLiteral("run.plan.yaml:5:")), qPrintable(boxes.front()));
    QVERIFY(shop.window->Plans().PlanWindow() == nullptr);
    QCOMPARE(shop.window->Host().State(), quorvel::host::EFP_S_Idle);  // a command sent would be under way
    // The emulator received no frame at all.
    QVERIFY(shop.printer->ReceivedFrames().empty());

    // A step repeated forever wants a limit the window does not have.
    shop.fixture.prompts.shown.clear();
    shop.RunPlan("terminal: demo.qvl\nsteps:\n  - send: Sales/Sell item\n    repeat: forever\n");
    const QStringList endless = shop.fixture.prompts.MessageTexts();
    QCOMPARE(endless.size(), 1);
    QVERIFY2(endless.front().contains(QStringLiteral(
                 "run.plan.yaml:4:13: \"repeat: forever\" runs only with a limit: quorvel-cli run --duration or --until")),
             qPrintable(endless.front()));
    QVERIFY(shop.window->Plans().PlanWindow() == nullptr);
    QVERIFY(shop.printer->ReceivedFrames().empty());
  }

  // The window times a step as quorvel-cli run does: by the worker's clock, not by when
  // the window's loop got round to the events (the window is busiest at a run's start).
  // The window times a step as run does. A busy machine may delay either side by a few
  // milliseconds once, so a pair of runs is tried up to three times; a systematic
  // difference (the window once added 5 ms to every first step) fails all three.
  void theFirstStepIsTimedAsTheCommandLineTimesIt() {
    TShopWindow shop(demoPath_);
    QTRY_VERIFY(shop.window->TerminalFileOpen());
    QString seen;
    for (int attempt = 0; attempt < 3; ++attempt) {
      const QString plan = shop.RunPlan("terminal: demo.qvl\nsteps:\n  - send: Information/Printer status\n");
      QVERIFY(shop.window->Plans().PlanWindow() != nullptr);
      QTRY_VERIFY_WITH_TIMEOUT(!shop.window->Plans().Running(), 20000);
      // Copied, since the next pass replaces the plan window.
      const plan::TExchangeTiming window = shop.window->Plans().PlanWindow()->Suite().steps.at(0).exchanges.at(0);

      // The same plan from the command line, against an emulator set up alike.
      const auto printer =
          StartShop(shop.fixture.Path(QStringLiteral("cli-host%1").arg(attempt)).toStdString());
      const QString report = shop.fixture.Path(QStringLiteral("run%1.json").arg(attempt));
      QProcess run;
      run.start(QStringLiteral(QUORVEL_CLI_PATH),
                {QStringLiteral("run"), plan, QStringLiteral("--port"), QString::fromStdString(printer->DevicePath()),
                 QStringLiteral("--json"), report});
      QVERIFY(run.waitForFinished(30000));
      QCOMPARE(run.exitCode(), 0);
      // The JSON report holds the first exchange of the first step of the first suite.
      const QJsonObject exchange = QJsonDocument::fromJson(TMainWindowFixture::Bytes(report))["suites"][0]["steps"][0]
                                       ["exchanges"][0].toObject();
      const double written = exchange["writtenMs"].toDouble();
      QVERIFY(window.ackMs && window.answerMs);
      // Both ack times are taken relative to each side's own write time, so the clocks' origins
      // cancel. For example, 3.0 ms against 2.5 ms gives 0.5, which is within range.
      const double ackDifference = (*window.ackMs - window.writtenMs) - (exchange["ackMs"].toDouble() - written);
      const double answerDifference =
          (*window.answerMs - window.writtenMs) - (exchange["answerMs"].toDouble() - written);
      seen += QStringLiteral("window: ack %1 ms, answer %2 ms after the write; run: %3 ms, %4 ms\n")
                  .arg(*window.ackMs - window.writtenMs)
                  .arg(*window.answerMs - window.writtenMs)
                  .arg(exchange["ackMs"].toDouble() - written)
                  .arg(exchange["answerMs"].toDouble() - written);
      // The window may not be later than run by more than 2 ms; run, a process started
      // just now on a busy machine, may be a little later than the window once warm.
      const auto close = [](double difference) { return difference <= 2.0 && difference >= -5.0; };
      // The first attempt inside the range ends the test. Three misses fail it with every timing
      // seen.
      if (close(ackDifference) && close(answerDifference)) return;
    }
    QFAIL(qPrintable(seen));
  }

  void aFailingStepShowsItsStatesAndDetails() {
    TShopWindow shop(demoPath_);
    QTRY_VERIFY(shop.window->TerminalFileOpen());
    shop.fixture.prompts.shown.clear();
    auto* terminal = shop.window->TerminalWindow();
    Select(*terminal, QStringLiteral("Information"), QStringLiteral("Printer status"));
    QVERIFY(terminal->ButtonSend()->isEnabled());
    // Step 2 expects 0 but gets an error, so step 3 is skipped. The teardown still runs.
    shop.RunPlan(
        "terminal: demo.qvl\n"
        "steps:\n"
        "  - send: Information/Printer status\n"
        "    expect: {return code: 0}\n"
        "  - name: Sell without a receipt\n"
        "    send: Sales/Sell item\n"
        "    expect:\n"
        "      return code: 0\n"
        "  - send: Information/Printer status\n"
        "teardown:\n"
        "  - send: Information/Printer status\n");
    auto* plan = shop.window->Plans().PlanWindow();
    QVERIFY(plan != nullptr);
    // Four rows: three steps and one teardown step.
    QCOMPARE(plan->StepRows(), 4);
    QVERIFY(shop.window->Plans().Running());
    // While the plan runs, sending, the command tree, Fix answer, Preferences and Save report are
    // all disabled.
    QVERIFY(!terminal->ButtonSend()->isEnabled());
    QVERIFY(!terminal->ButtonRepeat()->isEnabled());
    QVERIFY(!terminal->TreeViewCommand()->isEnabled());
    QVERIFY(!Action(*shop.window, "ActionEditFixAnswer")->isEnabled());
    QVERIFY(!Action(*shop.window, "ActionPreferences")->isEnabled());
    QVERIFY(!plan->ButtonSaveReport()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!shop.window->Plans().Running(), 20000);

    const std::vector<TState> states{TState::Passed, TState::Failed, TState::Skipped, TState::Passed};
    for (int row = 0; row < 4; ++row) QCOMPARE(plan->StepState(row), states[static_cast<std::size_t>(row)]);
    QCOMPARE(plan->StepName(1), QStringLiteral("Sell without a receipt"));
    // Progress counts all four rows, including the skipped one.
    QCOMPARE(plan->Progress()->value(), 4);
    QVERIFY2(plan->ProgressLabel()->text().startsWith(QStringLiteral("2 passed, 1 failed, 1 skipped")),
             qPrintable(plan->ProgressLabel()->text()));

    // The first failed step is selected at the end, what failed marked in its answer.
    QCOMPARE(plan->StepList()->currentIndex().row(), 1);
    QVERIFY2(plan->AnswerView()->toPlainText().contains(QStringLiteral("\u2717 Return code = 1")),
             qPrintable(plan->AnswerView()->toPlainText()));
    plan->SelectStep(1);
    const QString expected = plan->ExpectedView()->toPlainText();
    QVERIFY2(expected.startsWith(QStringLiteral("run.plan.yaml, line 5")), qPrintable(expected));
    QVERIFY2(expected.contains(QStringLiteral("\n    send: Sales/Sell item\n")) && !expected.contains(QStringLiteral("Printer")),
             qPrintable(expected));
    const QString got = plan->GotView()->toPlainText();
    QVERIFY2(got.startsWith(QStringLiteral("failed Sell without a receipt")), qPrintable(got));
    QVERIFY2(got.contains(QStringLiteral("return code")), qPrintable(got));
    const QString answer = plan->AnswerView()->toHtml();
    QVERIFY2(answer.contains(QStringLiteral("No receipt open")), qPrintable(answer));
    const QString frames = plan->FramesView()->toPlainText();
    QVERIFY2(frames.contains(QStringLiteral(" write ")) && frames.contains(QStringLiteral(" read ")), qPrintable(frames));

    // Every frame of the run is in the communication log, as a send's would be; the
    // answer page was left alone and no box came up.
    QTRY_COMPARE(static_cast<int>(LogFile(*shop.window).count(QStringLiteral("HOST --> 06"))), 3);
    QCOMPARE(shop.fixture.prompts.MessageTexts(), QStringList());
    QVERIFY(terminal->ButtonSend()->isEnabled());
    QVERIFY(terminal->TreeViewCommand()->isEnabled());
    QVERIFY(Action(*shop.window, "ActionPreferences")->isEnabled());

    // The pictures were drawn from the run, and the report saves as HTML and JUnit.
    QTRY_VERIFY(plan->PictureUpdates() >= 2);
    for (QSvgWidget* picture : plan->Pictures()) QVERIFY(picture->renderer()->isValid());
    // They are drawn for their pane's width, narrow or wide.
    auto* tabs = plan->findChild<QTabWidget*>(QStringLiteral("PlanTabs"));
    tabs->setCurrentIndex(1);
    auto* pane = qobject_cast<QScrollArea*>(tabs->currentWidget());
    QVERIFY(pane != nullptr);
    // At each width, every picture must take the viewport's width minus the layout's left and
    // right margins.
    for (const int width : {600, 1200}) {
      plan->parentWidget()->resize(width, 600);  // its sub-window
      const auto fit = [&] {
        const QMargins margins = pane->widget()->layout()->contentsMargins();
        const int room = pane->viewport()->width() - margins.left() - margins.right();
        for (QSvgWidget* picture : plan->Pictures())
          if (picture->width() != room) return false;
        return true;
      };
      QTRY_VERIFY2(fit(), qPrintable(QStringLiteral("%1 in %2").arg(plan->Pictures().front()->width()).arg(pane->viewport()->width())));
    }
    // Without an extension, the report is saved as HTML. The name proposed comes from the plan,
    // "run.html".
    shop.fixture.prompts.fileAnswers.push_back(shop.fixture.Path(QStringLiteral("report")));
    QVERIFY(plan->SaveReport());
    QCOMPARE(shop.fixture.prompts.shown.back().text, shop.fixture.Path(QStringLiteral("run.html")));  // proposed
    QVERIFY(TMainWindowFixture::Bytes(shop.fixture.Path(QStringLiteral("report.html"))).contains("<svg"));
    // A .xml name gives JUnit output, which records the one failed step.
    shop.fixture.prompts.fileAnswers.push_back(shop.fixture.Path(QStringLiteral("report.xml")));
    QVERIFY(plan->SaveReport());
    QVERIFY(TMainWindowFixture::Bytes(shop.fixture.Path(QStringLiteral("report.xml"))).contains("failures=\"1\""));
  }

  void aFailedAnswerValueIsMarkedInTheSelectedStep() {
    TShopWindow shop(demoPath_);
    QTRY_VERIFY(shop.window->TerminalFileOpen());
    shop.RunPlan("terminal: demo.qvl\nsteps:\n  - send: Information/Printer status\n"
                 "  - send: Information/Printer status\n    expect: {answer: {last command: \"9\"}}\n");
    QTRY_VERIFY_WITH_TIMEOUT(!shop.window->Plans().Running(), 15000);
    auto* plan = shop.window->Plans().PlanWindow();
    QCOMPARE(plan->StepState(1), TState::Failed);
    QCOMPARE(plan->StepList()->currentIndex().row(), 1);
    const QString answer = plan->AnswerView()->toPlainText();
    // Only the Last command value is marked, since it is the one compared.
    QVERIFY2(answer.contains(QStringLiteral("\u2717 Last command")) && answer.count(QChar(0x2717)) == 1, qPrintable(answer));
  }

  void comparingWithASavedReportShowsWhatChanged() {
    TShopWindow shop(demoPath_);
    QTRY_VERIFY(shop.window->TerminalFileOpen());
    // The shop printer numbers its receipts: the second run's numbers differ from the first's.
    const QByteArray receipt =
        "terminal: demo.qvl\n"
        "steps:\n"
        "  - send: Sales/Open receipt\n"
        "  - send: Sales/Sell item\n"
        "    repeat: 3\n"
        "  - send: Sales/Close receipt\n";
    // Waits for the window to exist and the run to end.
    shop.RunPlan(receipt);
    QTRY_VERIFY_WITH_TIMEOUT(shop.window->Plans().PlanWindow() && !shop.window->Plans().Running(), 20000);
    auto* first = shop.window->Plans().PlanWindow();
    QVERIFY(first->ButtonCompare()->isEnabled());
    const QString saved = shop.fixture.Path(QStringLiteral("first.json"));
    shop.fixture.prompts.fileAnswers.push_back(saved);
    // Saved as JSON for the comparison later.
    QVERIFY(first->SaveReport());

    shop.RunPlan(receipt);  // the first run's window goes
    auto* second = shop.window->Plans().PlanWindow();
    QVERIFY(second != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(!shop.window->Plans().Running(), 20000);
    QVERIFY(second->ButtonCompare()->isEnabled());
    shop.fixture.prompts.shown.clear();

    // Not a run report: an error box, no comparison.
    shop.fixture.prompts.fileAnswers.push_back(shop.fixture.Path(QStringLiteral("run.plan.yaml")));
    // The plan file is not JSON, so CompareWithReport returns false after one error box and opens
    // no window.
    QVERIFY(!second->CompareWithReport());
    QCOMPARE(shop.fixture.prompts.MessageTexts().size(), 1);
    QVERIFY2(shop.fixture.prompts.MessageTexts().front().contains(QStringLiteral("not JSON")),
             qPrintable(shop.fixture.prompts.MessageTexts().front()));
    QVERIFY(second->ComparisonWindow() == nullptr);

    shop.fixture.prompts.fileAnswers.push_back(saved);
    QVERIFY(second->CompareWithReport());
    auto* comparison = second->ComparisonWindow();
    QVERIFY(comparison != nullptr);
    QVERIFY(comparison->isVisible());
    QTableWidget* answers = comparison->AnswerTable();
    QCOMPARE(answers->rowCount(), 2);  // the receipt number of Open receipt and of Close receipt
    for (int row = 0; row < 2; ++row) {
      QCOMPARE(answers->item(row, 2)->text(), QStringLiteral("Receipt number"));
      // The same shop keeps counting, so 0001 in the first run becomes 0002 in the second.
      QCOMPARE(answers->item(row, 3)->text(), QStringLiteral("0001"));
      QCOMPARE(answers->item(row, 4)->text(), QStringLiteral("0002"));
    }
    QVERIFY2(comparison->Summary()->text().contains(QStringLiteral("2 answer changes")),
             qPrintable(comparison->Summary()->text()));
    // Three commands and the geometric mean; Sell item ran 3 times a side: too few to test.
    QTableWidget* timing = comparison->TimingTable();
    // Three commands plus a geometric-mean row. Column 8 holds the test's verdict, and three runs
    // each side are too few.
    QCOMPARE(timing->rowCount(), 4);
    QCOMPARE(timing->item(1, 0)->text(), QStringLiteral("Sales/Sell item"));
    QCOMPARE(timing->item(1, 8)->text(), QStringLiteral("too few to test"));
    QCOMPARE(timing->item(3, 0)->text(), QStringLiteral("geometric mean"));
    QCOMPARE(comparison->Pictures().size(), std::size_t{3});
    for (QSvgWidget* picture : comparison->Pictures()) QVERIFY(picture->renderer()->isValid());

    // Centred over the main window, listed in its Window menu, closed by Escape.
    const QPoint middle = shop.window->frameGeometry().center();
    // The centre must be within 40 px, counted as Manhattan distance, of the main window's centre.
    QVERIFY2((comparison->geometry().center() - middle).manhattanLength() < 40,
             qPrintable(QStringLiteral("%1,%2").arg(comparison->geometry().center().x()).arg(middle.x())));
    QMenu* windows = shop.window->findChild<QMenu*>(QStringLiteral("MenuWindow"));
    QVERIFY(windows != nullptr);
    // The menu builds its entries on aboutToShow, so the signal is emitted by hand.
    emit windows->aboutToShow();
    QStringList items;
    for (const QAction* item : windows->actions()) items << item->text();
    QVERIFY2(items.filter(comparison->windowTitle()).size() == 1, qPrintable(items.join('|')));
    QPointer<QWidget> open = comparison;
    QAction* close = nullptr;
    // The closing action carries both Escape and Ctrl+W, limited to the comparison window.
    for (QAction* action : comparison->actions())
      if (action->shortcuts().contains(QKeySequence(Qt::Key_Escape))) close = action;
    QVERIFY(close != nullptr);
    QVERIFY(close->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_W)));
    QCOMPARE(close->shortcutContext(), Qt::WindowShortcut);
    close->trigger();
    // Closing may delete or only hide the window, so either counts.
    QTRY_VERIFY(open.isNull() || !open->isVisible());
  }

  void stopDuringABusyPrinterSkipsTheRestAndRunsTeardown() {
    TShopWindow shop(demoPath_);
    auto* plan = RunWhileBusy(shop,
        "terminal: demo.qvl\n"
        "steps:\n"
        "  - send: Sales/Open receipt\n"
        "  - send: Information/Printer status\n"
        "teardown:\n"
        "  - send: Information/Printer status\n");
    QVERIFY(plan != nullptr);
    // Still Running, since the printer is sending busy reports.
    QCOMPARE(plan->StepState(0), TState::Running);
    plan->ButtonStop()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!shop.window->Plans().Running(), 15000);
    QCOMPARE(plan->StepState(0), TState::Interrupted);  // the printer may have done it
    QCOMPARE(plan->StepState(1), TState::Skipped);
    // Step 2 is the teardown. It ran after the stop and was answered with return code 0.
    QCOMPARE(plan->StepState(2), TState::Passed);
    QVERIFY(plan->Suite().interrupted);
    QVERIFY2(plan->ProgressLabel()->text().contains(QStringLiteral("the run was stopped")),
             qPrintable(plan->ProgressLabel()->text()));
    QCOMPARE(static_cast<int>(plan->Suite().steps[2].answer.returnCode), 0);
  }

  void closingTheFileDuringARunStopsItFirstAndRunsTeardown() {
    TShopWindow shop(demoPath_);
    auto* plan = RunWhileBusy(shop,
        "terminal: demo.qvl\n"
        "steps:\n"
        "  - send: Sales/Open receipt\n"
        "teardown:\n"
        "  - send: Information/Printer status\n");
    QVERIFY(plan != nullptr);
    Action(*shop.window, "ActionClose")->trigger();
    // The close waits for the run to stop, so the file is still open right after the action.
    QVERIFY(shop.window->TerminalFileOpen());  // not before the run is over
    QTRY_VERIFY_WITH_TIMEOUT(!shop.window->TerminalFileOpen(), 15000);
    QVERIFY(!shop.window->Plans().Running());
    QCOMPARE(plan->StepState(0), TState::Interrupted);
    // Row 1 is the teardown, which passed before the file closed.
    QCOMPARE(plan->StepState(1), TState::Passed);
  }

 private:
  // Send, Send with two fields typed (one that YAML must quote), Repeat 2 with one.
  static constexpr const char* kRecordedPlan =
      "# Recorded in the terminal window; the expectations come from the answers that came back.\n"
      "\n"
      "terminal: demo.qvl\n"
      "steps:\n"
      "  - send: Information/Printer status\n"
      "    expect:\n"
      "      return code: 0\n"
      "      fiscal: {has: [Fiscal memory ok, No receipt open, Fiscalized]}\n"
      "      printer: {has: [Paper ok, Cover closed]}\n"
      "      #answer: {Document status: \"0\", Last command: \"0\"}\n"
      "  - send: Sales/Open receipt\n"
      "    fields:\n"
      "      Cashier: 7\n"
      "      Customer: \"null\"\n"
      "    expect:\n"
      "      return code: 0\n"
      "      fiscal: {has: [Fiscal memory ok, Receipt open, Fiscalized]}\n"
      "      printer: {has: [Paper ok, Cover closed]}\n"
      "      #answer: {Receipt number: \"0001\"}\n"
      "  - send: Sales/Sell item\n"
      "    repeat: 3\n"
      "    fields:\n"
      "      Price: 2.50\n"
      "    expect:\n"
      "      return code: 0\n"
      "      fiscal: {has: [Fiscal memory ok, Receipt open, Fiscalized]}\n"
      "      printer: {has: [Paper ok, Cover closed]}\n"
      "      # the same in each of 3 repetitions:\n"
      "      #answer: {Item total: \"2.50\"}\n"
      "      # Receipt total came back as \"2.50\", \"5.00\", \"7.50\" (one per repetition)\n";
  // Set once in initTestCase and shared by every test.
  QString demoPath_;
};

// Runs every private slot of TestPlanWindow. The moc include is needed for the Q_OBJECT class in
// this .cpp.
QTEST_MAIN(TestPlanWindow)
#include "test_planwindow.moc"
