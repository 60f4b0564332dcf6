// SPDX-License-Identifier: MIT
// The Plan menu of the main window against the emulator's shop printer: recording
// sends into a plan file, and running a plan in the plan window.
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QTreeWidget>

#include <memory>
#include <string>

#include "app/formmain.h"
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
using quorvel::app::testing::TMainWindowFixture;
namespace emulator = quorvel::emulator;
namespace plan = quorvel::plan;

namespace {

// The emulator's shop printer on the host line, speaking the extended protocol.
std::unique_ptr<emulator::TEmulator> StartShop(const std::string& path) {
  auto printer = std::make_unique<emulator::TEmulator>(emulator::TLine::Host, path);
  printer->SetHostProtocol(emulator::THostProtocol::Extended);
  printer->SetHostAnswerer([shop = std::make_shared<emulator::TShopPrinter>()](
                               const std::vector<std::string>& fields, const emulator::THostReply& chosen) {
    return shop->Answer(fields, chosen);
  });
  return printer;
}

// The command node GROUP/COMMAND of the tree.
QTreeWidgetItem* CommandNode(quorvel::terminal::TFormChildTerminalWindow& terminal, const QString& group,
                             const QString& command) {
  QTreeWidgetItem* root = terminal.TreeViewCommand()->topLevelItem(0);
  for (int g = 0; g < root->childCount(); ++g) {
    if (root->child(g)->text(0) != group) continue;
    for (int c = 0; c < root->child(g)->childCount(); ++c)
      if (root->child(g)->child(c)->text(0) == command) return root->child(g)->child(c);
  }
  return nullptr;
}

void Select(quorvel::terminal::TFormChildTerminalWindow& terminal, const QString& group, const QString& command) {
  QTreeWidgetItem* node = CommandNode(terminal, group, command);
  QVERIFY(node != nullptr);
  terminal.TreeViewCommand()->setCurrentItem(node);
  terminal.TreeViewCommandChange(node);
}

void Type(quorvel::terminal::TFormChildTerminalWindow& terminal, std::size_t field, const QString& text) {
  auto* box = qobject_cast<quorvel::widgets::TFieldTypeComboBox*>(terminal.FieldControl(field));
  QVERIFY(box != nullptr);
  box->SetText(text);
}

}  // namespace

class TestPlanWindow : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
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
    fixture.prompts.shown.clear();

    QVERIFY(!window->ActionPlanRecord->isChecked());
    window->ActionPlanStartRecording->trigger();
    QVERIFY(window->ActionPlanRecord->isChecked());
    QCOMPARE(window->RecordingText(), QStringLiteral("Recording: 0 steps"));
    auto* terminal = window->TerminalWindow();
    const auto answered = [&window](int steps) {
      const auto& recorded = window->PlanRecording()->Steps();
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
    fixture.prompts.inputAnswers.push_back(QStringLiteral("2"));
    terminal->ButtonRepeatClick();
    QTRY_VERIFY_WITH_TIMEOUT(answered(3) && terminal->TreeViewCommand()->isEnabled(), 15000);
    QCOMPARE(window->RecordingText(), QStringLiteral("Recording: 3 steps"));

    fixture.prompts.fileAnswers.push_back(fixture.Path(QStringLiteral("receipt")));
    QVERIFY(window->ActionPlanStopRecordingExecute());
    QVERIFY(!window->Recording());
    QVERIFY(!window->ActionPlanRecord->isChecked());
    const QString planPath = fixture.Path(QStringLiteral("receipt.plan.yaml"));
    const QByteArray text = TMainWindowFixture::Bytes(planPath);
    QCOMPARE(QString::fromUtf8(text), QString::fromUtf8(kRecordedPlan));

    // The plan reads without a problem, lints clean and passes on a fresh printer.
    const plan::TReadResult read = plan::ReadPlanFile(planPath.toStdString());
    QVERIFY(read.problems.empty());
    QVERIFY(plan::LintPlanFile(read.plan).empty());
    window.reset();
    printer.reset();
    auto fresh = StartShop(fixture.Path(QStringLiteral("host2")).toStdString());
    const quorvel::model::TIniMemory terminalFile(read.plan.terminalPath);
    plan::TPlanEngine engine(read.plan, terminalFile);
    plan::TEngineOptions options;
    options.port = fresh->DevicePath();
    const plan::TSuiteResult suite = engine.Run(options);
    QCOMPARE(suite.Count(plan::TStepOutcome::Passed), 4);
    QCOMPARE(suite.Count(plan::TStepOutcome::Failed), 0);
  }

  void stoppingAsksBeforeReplacingAFileAndKeepsRecordingOnNo() {
    TMainWindowFixture fixture;
    const QString copy = fixture.Path(QStringLiteral("demo.qvl"));
    QVERIFY(QFile::copy(demoPath_, copy));
    fixture.SetSetting("File", copy);
    auto window = fixture.StartShown();
    QTRY_VERIFY(window->TerminalFileOpen());
    const QString existing = fixture.Path(QStringLiteral("mine.plan.yaml"));
    QFile file(existing);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("my own plan\n");
    file.close();
    fixture.prompts.shown.clear();

    window->ActionPlanRecord->trigger();
    QVERIFY(window->Recording());
    fixture.prompts.fileAnswers.push_back(existing);
    fixture.prompts.messageAnswers.push_back(quorvel::widgets::TPromptResult::No);
    window->ActionPlanRecord->trigger();  // the toolbar button: stop
    QVERIFY(window->Recording());
    QVERIFY(window->ActionPlanRecord->isChecked());
    QCOMPARE(TMainWindowFixture::Bytes(existing), QByteArray("my own plan\n"));
    QCOMPARE(fixture.prompts.shown.front().text, fixture.dir.path());  // the terminal file's folder
    QVERIFY(fixture.prompts.MessageTexts().front().contains(QStringLiteral("already exists")));

    fixture.prompts.fileAnswers.push_back(existing);
    fixture.prompts.messageAnswers.push_back(quorvel::widgets::TPromptResult::Yes);
    QVERIFY(window->ActionPlanStopRecordingExecute());
    QVERIFY(TMainWindowFixture::Bytes(existing).contains("terminal: demo.qvl"));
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
      "      printer: {has: [Paper ok, Cover closed]}  # answer: Document status = 0\n"
      "                                                # answer: Last command = 0\n"
      "  - send: Sales/Open receipt\n"
      "    fields:\n"
      "      Cashier: 7\n"
      "      Customer: \"null\"\n"
      "    expect:\n"
      "      return code: 0\n"
      "      fiscal: {has: [Fiscal memory ok, Receipt open, Fiscalized]}\n"
      "      printer: {has: [Paper ok, Cover closed]}  # answer: Receipt number = 0001\n"
      "  - send: Sales/Sell item\n"
      "    repeat: 2\n"
      "    fields:\n"
      "      Price: 2.50\n"
      "    expect:\n"
      "      return code: 0\n"
      "      fiscal: {has: [Fiscal memory ok, Receipt open, Fiscalized]}\n"
      "      printer: {has: [Paper ok, Cover closed]}  # answer: Item total = 2.50\n"
      "                                                # answer: Receipt total = 5.00\n";
  QString demoPath_;
};

QTEST_MAIN(TestPlanWindow)
#include "test_planwindow.moc"
