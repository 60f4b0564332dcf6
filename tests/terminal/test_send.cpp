// SPDX-License-Identifier: MIT
// Send, Repeat and Cancel of the terminal window, end to end: real controls on
// pseudo-terminals, the printer emulator behind them, the window on the offscreen platform.
#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QtTest>

#include "widgets/fieldtypecombobox.h"
#include "test_send_bench.h"

using namespace quorvel;
using terminal::test::TSendBench;

namespace {

// Expected texts of the message boxes, compared exactly, so the padding spaces of kAlive belong to
// the text.
const char kBadInput[] = "Bad user data input in control";
const char kNotReady[] = "Communication errors!!! Fiscal printer not ready.";
const char kBadFrame[] = "Error!!! Bad data in frame.";
const char kAlive[] = "     Fiscal Port it's alive !!!     ";

// Sales commands go out on the host line and Fiscal commands on the fiscal line, as the tests
// below observe it. Amount carries "12,5" and an x'1B'A text field. Ticket carries "TKT" and gets
// an Answers entry. ReadOnly holds x'4G', which the bad-input test expects refused.
QStringList SampleFile() {
  return {
      "[General]", "Protocol=0", "InputDateFormat=0", "OutputDateFormat=0",
      "[Groups]", "Sales=", "Fiscal=",
      "[Sales]", "Amount=", "Ticket=", "Plain=", "ReadOnly=",
      "[SalesAmount]",
      "Commands=0,\"Cmd\",\"\",0,\"A\",0,0,0,0,0,0,0,0,\"Amount\",\"\",2,\"12,5\",0,0,1,0,10,2,0,"
      "0,\"Text\",\"\",0,\"x'1B'A\",0,0,0,0,0,0,0",
      "[SalesTicket]",
      "Commands=0,\"Cmd\",\"\",0,\"T\",0,0,0,0,0,0,0,0,\"Number\",\"\",0,\"TKT\",0,0,0,0,0,0,1",
      "Answers=\"Echo\",0,0",
      "[SalesPlain]",
      "Commands=0,\"Cmd\",\"\",0,\"P\",0,0,0,0,0,0,0,0,\"Text\",\"\",0,\"ok\",0,0,0,0,0,0,0",
      "[SalesReadOnly]",
      "Commands=0,\"Cmd\",\"\",0,\"R\",0,0,0,0,0,0,0,0,\"Fixed\",\"\",0,\"x'4G'\",0,0,0,1,0,0,0",
      "[Fiscal]", "Join=", "Alive=",
      "[FiscalJoin]", "Commands=1,\"A\",\"\",1,\"AB\",0,0,0,0,0,0,0,1,\"B\",\"\",3,\"12\",0,0,0,0,0,0,0",
      "[FiscalAlive]", "Commands=1,\"Enq\",\"\",0,\"x'05'\",0,0,0,0,0,0,0",
  };
}

// QVERIFY on a non-combo control ends only this helper, not the calling test, so the caller goes
// on after the failure has been recorded.
void SetText(QWidget* control, const QString& text) {
  auto* combo = qobject_cast<widgets::TFieldTypeComboBox*>(control);
  QVERIFY(combo != nullptr);
  combo->SetText(text);
}

}  // namespace

class TestSend : public QObject {
  Q_OBJECT

 private slots:
  void hostFieldsReachThePrinterAsWireTexts();
  void dgiFieldsAreJoinedIntoOneText();
  void badInputIsRefusedWithFocusAndErrorAndNothingSent_data();
  void badInputIsRefusedWithFocusAndErrorAndNothingSent();
  void repeatAppendsTheStepNumberAndShowsOnlyTheLastAnswer();
  void repeatWithAnUnusableCountDoesNothing_data();
  void repeatWithAnUnusableCountDoesNothing();
  void cancelEndsARepetitionWithAbort();
  void failedExchangeShowsWhyAndGivesTheControlsBack_data();
  void failedExchangeShowsWhyAndGivesTheControlsBack();
  void aHangUpIsToldAsOnTheCommandLine();
  void enqAcknowledgedShowsAlive();
  void stopWaitingPassesTheAnswerOver();
  void sendWaitsForTheBusyPortWithTheWindowResponsive();
  void windowClosedWhileSendWaitsIsLeftAlone();
};

// Protocol 1 (extended). The first status is recorded at the click, and the tree, Send and Repeat
// stay disabled until Ready. The Amount text "12,5" reaches the printer as "0000001250", and
// x'1B'A reaches it as the escape byte followed by A.
void TestSend::hostFieldsReachThePrinterAsWireTexts() {
  TSendBench bench(SampleFile(), 1);
  QVERIFY(bench.hostOpen);
  QVERIFY(bench.Select("Sales", "Amount"));
  QVERIFY(bench.Button("ButtonSend")->isEnabled());
  bench.Button("ButtonSend")->click();
  QCOMPARE(bench.context.statusHistory.value(0), QStringLiteral("Sending ..."));
  QVERIFY(!bench.TreeEnabled());
  QVERIFY(!bench.Button("ButtonSend")->isEnabled());
  QVERIFY(!bench.Button("ButtonRepeat")->isEnabled());
  QTRY_COMPARE_WITH_TIMEOUT(bench.Status(), QStringLiteral("Ready"), 5000);
  QCOMPARE(bench.HostCommands(), (std::vector<std::vector<std::string>>{{"A", "0000001250", "\x1B" "A"}}));
  QVERIFY(bench.TreeEnabled());
  QVERIFY(bench.Button("ButtonSend")->isEnabled());
  QVERIFY(bench.context.prompts.shown.empty());
}

// The fiscal frame's first byte is skipped, and bytes 1 to 4 read "AB12": the command text "AB"
// and the field "12" arrive as one text. Repeat stays disabled for this command.
void TestSend::dgiFieldsAreJoinedIntoOneText() {
  TSendBench bench(SampleFile());
  QVERIFY(bench.dgiOpen);
  QVERIFY(bench.Select("Fiscal", "Join"));
  QVERIFY(bench.Button("ButtonSend")->isEnabled());
  QVERIFY(!bench.Button("ButtonRepeat")->isEnabled());
  bench.Button("ButtonSend")->click();
  QCOMPARE(bench.Status(), QStringLiteral("Sending ..."));
  QVERIFY(bench.dgiLine->WaitForFrames(1, 5000));
  QCOMPARE(bench.dgiLine->ReceivedFrames()[0].substr(1, 4), std::string("AB12"));
  QTRY_COMPARE_WITH_TIMEOUT(bench.Status(), QStringLiteral("Ready"), 5000);  // acknowledged without answer
}

// Each row names the command to select, the protocol, an optional text for field 1 and the field
// expected to take the focus.
void TestSend::badInputIsRefusedWithFocusAndErrorAndNothingSent_data() {
  QTest::addColumn<QString>("command");
  QTest::addColumn<int>("protocol");
  QTest::addColumn<QString>("text");  // typed into field 1 first, if any
  QTest::addColumn<int>("focus");     // the field given the focus; -1: the focus stays
  QTest::newRow("bad escape") << "Plain" << 0 << "x'4G'" << 1;
  // ReadOnly's bad escape sits in a field the user cannot reach, so no field takes the focus.
  QTest::newRow("bad escape in a read-only field") << "ReadOnly" << 0 << QString() << -1;
  // The form's text is fine; the control refuses the escape byte in the compatible protocol.
  QTest::newRow("control byte of the compatible protocol") << "Amount" << 0 << QString() << 2;
}

// A refusal must show one error box, move the focus as the row says, set the status to Error and
// send nothing.
void TestSend::badInputIsRefusedWithFocusAndErrorAndNothingSent() {
  QFETCH(QString, command);
  QFETCH(int, protocol);
  QFETCH(QString, text);
  QFETCH(int, focus);
  TSendBench bench(SampleFile(), protocol);
  QVERIFY(bench.Select("Sales", command));
  // A null text means the form's own default stays in the field.
  if (!text.isNull()) SetText(bench.window->Form().FieldControl(1), text);
  // The focus is placed on field 0 first, so the -1 rows can check that the refusal left it where
  // it was.
  bench.window->Form().FieldControl(0)->setFocus();
  QWidget* before = bench.window->focusWidget();
  bench.Button("ButtonSend")->click();
  QCOMPARE(bench.context.prompts.MessageTexts(), QStringList{kBadInput});
  QCOMPARE(bench.context.prompts.shown[0].icon, widgets::TPromptIcon::Error);
  if (focus < 0) {
    QCOMPARE(bench.window->focusWidget(), before);
  } else {
    QWidget* control = bench.window->Form().FieldControl(std::size_t(focus));
    // Controls with a focus proxy give the focus to the proxy, so the window's focus widget is
    // compared with that proxy.
    QCOMPARE(bench.window->focusWidget(), control->focusProxy() ? control->focusProxy() : control);
  }
  QCOMPARE(bench.Status(), QStringLiteral("Error"));
  QVERIFY(bench.Button("ButtonSend")->isEnabled());
  QVERIFY(bench.TreeEnabled());
  // The probe goes out after anything the window handed over, so a single {"probe"} frame shows
  // the refused command never reached the line.
  QVERIFY(bench.Probe());
  QCOMPARE(bench.HostCommands(), (std::vector<std::vector<std::string>>{{"probe"}}));

  // The fields added before the bad one were discarded: the next command is clean.
  QVERIFY(bench.Select("Sales", "Plain"));
  SetText(bench.window->Form().FieldControl(1), QStringLiteral("fine"));
  bench.Button("ButtonSend")->click();
  QTRY_COMPARE_WITH_TIMEOUT(bench.Status(), QStringLiteral("Ready"), 5000);
  QCOMPARE(bench.HostCommands(), (std::vector<std::vector<std::string>>{{"probe"}, {"P", "fine"}}));
}

// Three queued replies answer the three steps one after another, and the prompt answer "3"
// supplies the count.
void TestSend::repeatAppendsTheStepNumberAndShowsOnlyTheLastAnswer() {
  TSendBench bench(SampleFile());
  for (const char* echo : {"one", "two", "three"}) {
    emulator::THostReply reply;
    reply.fields = std::vector<std::string>{echo};
    bench.hostLine->QueueHostReply(reply);
  }
  QVERIFY(bench.Select("Sales", "Ticket"));
  bench.context.prompts.inputAnswers.push_back(QStringLiteral("3"));
  bench.Button("ButtonRepeat")->click();
  QVERIFY(!bench.context.prompts.shown.empty());
  QCOMPARE(bench.context.prompts.shown[0].title, QStringLiteral("Enter times to repeat the command"));
  QVERIFY(!bench.TreeEnabled());  // until the last answer arrives
  QTRY_COMPARE_WITH_TIMEOUT(bench.Status(), QStringLiteral("Ready"), 5000);
  // Each step writes "step/count" before its exchange, and only the end of the last step writes
  // Ready.
  QCOMPARE(bench.context.statusHistory,
           (QStringList{"1/3", "2/3", "3/3", "Ready"}));
  const auto commands = bench.HostCommands();
  QCOMPARE(commands.size(), std::size_t{3});
  // The step number is appended to the Ticket field: step 1 sends "TKT" + "00" + "1" = "TKT001",
  // and step 3 sends "TKT003".
  for (std::size_t r = 0; r < 3; ++r) QCOMPARE(commands[r][1], "TKT00" + std::to_string(r + 1));
  // All three final answers reach the host control, yet the answer box shows only the third echo.
  QCOMPARE(bench.finalAnswers, 3);
  auto* shown = bench.window->findChild<QLineEdit*>(QStringLiteral("AnswerBox0"));
  QVERIFY(shown != nullptr);
  QCOMPARE(shown->text(), QStringLiteral("three"));
  QVERIFY(bench.TreeEnabled());
}

// Zero, negative, too large, non-numeric and cancelled counts; the cancelled row is a null string,
// which becomes std::nullopt as the prompt's answer.
void TestSend::repeatWithAnUnusableCountDoesNothing_data() {
  QTest::addColumn<QString>("answer");
  QTest::newRow("zero") << "0";
  QTest::newRow("negative") << "-5";
  QTest::newRow("too many") << "10000";
  QTest::newRow("not a number") << "abc";
  QTest::newRow("cancelled") << QString();
}

// An unusable count must leave no trace: no frame before the probe, no status text, no message
// box, and the tree and Repeat stay enabled.
void TestSend::repeatWithAnUnusableCountDoesNothing() {
  QFETCH(QString, answer);
  TSendBench bench(SampleFile());
  QVERIFY(bench.Select("Sales", "Ticket"));
  if (answer.isNull()) {
    bench.context.prompts.inputAnswers.push_back(std::nullopt);
  } else {
    bench.context.prompts.inputAnswers.push_back(answer);
  }
  bench.Button("ButtonRepeat")->click();
  QVERIFY(bench.Probe());
  QCOMPARE(bench.HostCommands(), (std::vector<std::vector<std::string>>{{"probe"}}));
  QVERIFY(bench.context.statusHistory.isEmpty());
  QVERIFY(bench.TreeEnabled());
  QVERIFY(bench.Button("ButtonRepeat")->isEnabled());
  QCOMPARE(bench.context.prompts.MessageTexts(), QStringList{});
}

// A count of 100 keeps the repetition running long enough for Cancel to interrupt it after the
// third answer.
void TestSend::cancelEndsARepetitionWithAbort() {
  TSendBench bench(SampleFile());
  QVERIFY(bench.Select("Sales", "Ticket"));
  // Cancel is pressed once the third answer has come in.
  bench.routing += bench.host->OnFinalAnswer.Connect([&bench](host::TFPHostControl&) {
    // singleShot(0) posts the click to the event loop, so Cancel runs after the handler returns
    // rather than inside the OnFinalAnswer emission.
    if (bench.finalAnswers == 3) QTimer::singleShot(0, bench.Button("ButtonCancel"), &QPushButton::click);
  });
  bench.context.prompts.inputAnswers.push_back(QStringLiteral("100"));
  bench.Button("ButtonRepeat")->click();
  QTRY_VERIFY_WITH_TIMEOUT(bench.context.statusHistory.contains(QStringLiteral("Abort")), 5000);
  // Cancel came with the third answer, so the fourth step never started.
  QCOMPARE(bench.context.statusHistory, (QStringList{"1/100", "2/100", "3/100", "Abort"}));
  QVERIFY(bench.TreeEnabled());
  QVERIFY(bench.Button("ButtonSend")->isEnabled());
  QVERIFY(bench.Probe());
  const auto commands = bench.HostCommands();
  // Three ticket frames and the probe: the fourth step sent nothing.
  QCOMPARE(commands.size(), std::size_t{4});
  QCOMPARE(commands.back(), std::vector<std::string>{"probe"});
}

// A NAK from the host printer gives the bad-frame box with status Error; a silent printer, on
// either line, gives the not-ready box with status TimeOut.
void TestSend::failedExchangeShowsWhyAndGivesTheControlsBack_data() {
  QTest::addColumn<bool>("dgi");
  QTest::addColumn<bool>("nak");  // else the printer keeps silent
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("status");
  QTest::newRow("host frame rejected") << false << true << kBadFrame << "Error";
  QTest::newRow("host printer silent") << false << false << kNotReady << "TimeOut";
  QTest::newRow("fiscal printer silent") << true << false << kNotReady << "TimeOut";
}

void TestSend::failedExchangeShowsWhyAndGivesTheControlsBack() {
  QFETCH(bool, dgi);
  QFETCH(bool, nak);
  QFETCH(QString, message);
  QFETCH(QString, status);
  TSendBench bench(SampleFile());
  if (dgi) {
    emulator::TDgiReply silent;
    silent.silent = true;
    bench.dgiLine->QueueDgiReply(silent);
  } else {
    emulator::THostReply reply;
    reply.nak = nak;
    // Exactly one of nak and silent is set for the host line, so each row queues a single
    // behaviour.
    reply.silent = !nak;
    bench.hostLine->QueueHostReply(reply);
  }
  QVERIFY(dgi ? bench.Select("Fiscal", "Join") : bench.Select("Sales", "Plain"));
  bench.Button("ButtonSend")->click();
  QVERIFY(!bench.TreeEnabled());
  // The silence limit of the bench is far below the 5000 ms wait, so the timeout box comes in
  // time.
  QTRY_COMPARE_WITH_TIMEOUT(bench.context.prompts.MessageTexts(), QStringList{message}, 5000);
  QCOMPARE(bench.context.prompts.shown[0].icon, widgets::TPromptIcon::Error);
  QCOMPARE(bench.Status(), status);
  QVERIFY(bench.TreeEnabled());
  QVERIFY(bench.Button("ButtonSend")->isEnabled());
}

// The line closed under the exchange: the box the window shows for an exchange
// without an answer, with the reason in the words quorvel-cli uses ("the line was
// closed").
void TestSend::aHangUpIsToldAsOnTheCommandLine() {
  TSendBench bench(SampleFile());
  emulator::THostReply hangUp;
  // The emulator closes the line partway through its answer. The window then shows the not-ready
  // text with a second line giving the reason, and sets the status to TimeOut.
  hangUp.hangUpMidAnswer = true;
  bench.hostLine->QueueHostReply(hangUp);
  QVERIFY(bench.Select("Sales", "Plain"));
  bench.Button("ButtonSend")->click();
  QTRY_COMPARE_WITH_TIMEOUT(bench.context.prompts.MessageTexts(),
                            QStringList{QStringLiteral("%1\nThe line was closed.").arg(kNotReady)}, 5000);
  QCOMPARE(bench.Status(), QStringLiteral("TimeOut"));
  QVERIFY(bench.TreeEnabled());
}

// The Alive command sends the single byte 0x05. The acknowledgement shows kAlive in an information
// box, not an error box, and the status becomes Ready.
void TestSend::enqAcknowledgedShowsAlive() {
  TSendBench bench(SampleFile());
  QVERIFY(bench.Select("Fiscal", "Alive"));
  bench.Button("ButtonSend")->click();
  QTRY_COMPARE_WITH_TIMEOUT(bench.context.prompts.MessageTexts(), QStringList{kAlive}, 5000);
  QCOMPARE(bench.context.prompts.shown[0].icon, widgets::TPromptIcon::Information);
  QCOMPARE(bench.Status(), QStringLiteral("Ready"));
  QCOMPARE(bench.dgiLine->ReceivedFrames(), std::vector<std::string>{"\x05"});
  QVERIFY(bench.TreeEnabled());
}

void TestSend::stopWaitingPassesTheAnswerOver() {
  TSendBench bench(SampleFile());
  emulator::THostReply slow;
  // One busy report 100 ms apart keeps the answer from arriving before StopWaiting is called.
  slow.busyReports = 1;
  slow.busyIntervalMs = 100;
  bench.hostLine->QueueHostReply(slow);
  QVERIFY(bench.Select("Sales", "Plain"));
  bench.Button("ButtonSend")->click();
  // StopWaiting is called directly after the click, while the exchange is still running.
  bench.window->StopWaiting();
  QTRY_COMPARE_WITH_TIMEOUT(bench.finalAnswers, 1, 5000);
  // The end of the exchange gives the tree back, without the answer.
  QTRY_VERIFY_WITH_TIMEOUT(bench.TreeEnabled(), 5000);
  QVERIFY(bench.Button("ButtonSend")->isEnabled());
  // The status stays at "Sending ..." and no answer box is created, because the answer that came
  // was no longer awaited.
  QCOMPARE(bench.Status(), QStringLiteral("Sending ..."));
  QVERIFY(bench.window->findChild<QLineEdit*>(QStringLiteral("AnswerBox0")) == nullptr);
}

// The port is busy with a command handed over elsewhere: Send returns at once, and
// its command goes when the port is free.
void TestSend::sendWaitsForTheBusyPortWithTheWindowResponsive() {
  TSendBench bench(SampleFile());
  emulator::THostReply slow;
  slow.busyReports = 3;
  slow.busyIntervalMs = 100;
  bench.hostLine->QueueHostReply(slow);
  QVERIFY(bench.Select("Sales", "Plain"));
  // The bench's "other" command is handed straight to the host control, so the port is busy before
  // the window's Send.
  QVERIFY(bench.host->AddDataField("other"));
  QVERIFY(bench.host->SendCommand());
  bench.Button("ButtonSend")->click();
  // While it waits for the port, Send writes no status but still disables itself.
  QVERIFY(bench.context.statusHistory.isEmpty());  // waiting, not sent
  QVERIFY(!bench.Button("ButtonSend")->isEnabled());
  QTRY_COMPARE_WITH_TIMEOUT(bench.Status(), QStringLiteral("Ready"), 5000);
  QCOMPARE(bench.context.statusHistory, (QStringList{"Sending ...", "Ready"}));
  // The window's command follows "other" on the line, in the order the two were handed over.
  QCOMPARE(bench.HostCommands(), (std::vector<std::vector<std::string>>{{"other"}, {"P", "ok"}}));
}

// A window closed while its Send waits for the port sends nothing; the port goes on
// serving others.
void TestSend::windowClosedWhileSendWaitsIsLeftAlone() {
  TSendBench bench(SampleFile());
  emulator::THostReply slow;
  slow.busyReports = 2;
  slow.busyIntervalMs = 100;
  bench.hostLine->QueueHostReply(slow);
  QVERIFY(bench.Select("Sales", "Plain"));
  QVERIFY(bench.host->AddDataField("other"));
  QVERIFY(bench.host->SendCommand());
  bench.Button("ButtonSend")->click();
  // Destroying the window while its Send waits must not send the Plain command.
  bench.window.reset();  // the file is closed meanwhile
  // The one final answer counted here is the one for "other".
  QTRY_COMPARE_WITH_TIMEOUT(bench.finalAnswers, 1, 5000);
  // The host control returns to EFP_S_Idle, so the port stays usable for the probe that follows.
  QTRY_COMPARE_WITH_TIMEOUT(bench.host->State(), host::EFP_S_Idle, 5000);
  QVERIFY(bench.Probe());
  QCOMPARE(bench.HostCommands(), (std::vector<std::vector<std::string>>{{"other"}, {"probe"}}));
}

QTEST_MAIN(TestSend)
#include "test_send.moc"
