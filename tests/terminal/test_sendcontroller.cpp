// SPDX-License-Identifier: MIT
// The send controller without the window: a command form of its own and what the
// controller tells, against the printer emulator on pseudo-terminals.
#include <QtTest>
#include <algorithm>
#include <string>
#include <vector>

#include "exchange/exchange.h"
#include "model/inimemory.h"
#include "terminal/commandform.h"
#include "terminal/sendcontroller.h"
#include "test_send_bench.h"

using namespace quorvel;
using terminal::TSendController;
using terminal::test::TSendBench;

namespace {

QStringList SampleFile() {
  return {
      "[Groups]", "Sales=",
      "[Sales]", "Ticket=", "Plain=",
      "[SalesTicket]", "Commands=0,\"Cmd\",\"\",0,\"T\",0,0,0,0,0,0,0,0,\"Number\",\"\",0,\"TKT\",0,0,0,0,0,0,1",
      "[SalesPlain]", "Commands=0,\"Cmd\",\"\",0,\"P\",0,0,0,0,0,0,0,0,\"Text\",\"\",0,\"ok\",0,0,0,0,0,0,0",
  };
}

// A form and a controller beside the bench's window, and what the controller told, in order.
struct TControllerBench {
  TSendBench bench{SampleFile()};
  model::TIniMemory file{bench.path.toStdString()};
  terminal::TCommandForm form{bench.context, file, [] { return QSet<QChar>(); }};
  TSendController controller{bench.context, form};
  QStringList told;                    // "started 1/3", "answered awaited", "stopped 2", ...
  std::vector<std::string> lastFields;  // of the last answer

  TControllerBench() {
    QObject::connect(&controller, &TSendController::Started, [this](int repetition, int count) {
      told << QStringLiteral("started %1/%2").arg(repetition).arg(count);
    });
    QObject::connect(&controller, &TSendController::Answered,
                     [this](const exchange::TExchangeResult& result, bool, bool awaited) {
                       told << (awaited ? QStringLiteral("answered awaited") : QStringLiteral("answered"));
                       lastFields = result.fields;
                     });
    QObject::connect(&controller, &TSendController::Failed,
                     [this](const exchange::TExchangeResult&) { told << QStringLiteral("failed"); });
    QObject::connect(&controller, &TSendController::Stopped, [this](TSendController::TStop how) {
      told << QStringLiteral("stopped %1").arg(static_cast<int>(how));
    });
  }
  // Another command keeps the host port busy for a while.
  bool BusyPort() {
    emulator::THostReply slow;
    slow.busyReports = 2;
    slow.busyIntervalMs = 100;
    bench.hostLine->QueueHostReply(slow);
    return bench.host->AddDataField("other") && bench.host->SendCommand();
  }
};

const QString kQuiet = QStringLiteral("stopped %1").arg(static_cast<int>(TSendController::TStop::Quiet));

}  // namespace

class TestSendController : public QObject {
  Q_OBJECT

 private slots:
  void repeatTellsEachStepAndAwaitsOnlyTheLastAnswer();
  void aCommandLeftWhileThePortIsBusyIsNotSent();
  void cancelDropsASendWaitingForThePort();
  void stopWaitingLeavesTheAnswerUnawaited();
};

void TestSendController::repeatTellsEachStepAndAwaitsOnlyTheLastAnswer() {
  TControllerBench b;
  for (const char* echo : {"one", "two"}) {
    emulator::THostReply reply;
    reply.fields = std::vector<std::string>{echo};
    b.bench.hostLine->QueueHostReply(reply);
  }
  b.form.ShowCommand("SalesTicket");
  QVERIFY(b.controller.Repeat(2));
  QTRY_COMPARE_WITH_TIMEOUT(b.told.size(), 3, 5000);
  QCOMPARE(b.told, (QStringList{"started 1/2", "started 2/2", "answered awaited"}));
  QCOMPARE(b.lastFields, std::vector<std::string>{"two"});
  QCOMPARE(b.controller.SentSection(), std::string("SalesTicket"));
  QVERIFY(!b.controller.Repeat(0));
  QVERIFY(!b.controller.Repeat(10000));
}

// The form shows another command by the time the port is free: nothing goes.
void TestSendController::aCommandLeftWhileThePortIsBusyIsNotSent() {
  TControllerBench b;
  b.form.ShowCommand("SalesPlain");
  QVERIFY(b.BusyPort());
  b.controller.Send();
  QVERIFY(b.told.isEmpty());  // waiting for the port
  b.form.ShowCommand("SalesTicket");
  QTRY_COMPARE_WITH_TIMEOUT(b.told, QStringList{kQuiet}, 5000);
  QVERIFY(b.bench.Probe());
  QCOMPARE(b.bench.HostCommands(), (std::vector<std::vector<std::string>>{{"other"}, {"probe"}}));
}

void TestSendController::cancelDropsASendWaitingForThePort() {
  TControllerBench b;
  b.form.ShowCommand("SalesPlain");
  QVERIFY(b.BusyPort());
  b.controller.Send();
  b.controller.Cancel();
  QCOMPARE(b.told, QStringList{kQuiet});
  QVERIFY(b.bench.Probe());
  // The other command may or may not have reached the line before Cancel purged it.
  const auto commands = b.bench.HostCommands();
  QCOMPARE(commands.back(), std::vector<std::string>{"probe"});
  QVERIFY(std::find(commands.begin(), commands.end(), std::vector<std::string>{"P", "ok"}) == commands.end());
  QCOMPARE(b.told, QStringList{kQuiet});  // nothing came of the wait
}

void TestSendController::stopWaitingLeavesTheAnswerUnawaited() {
  TControllerBench b;
  emulator::THostReply slow;
  slow.busyReports = 1;
  slow.busyIntervalMs = 100;
  b.bench.hostLine->QueueHostReply(slow);
  b.form.ShowCommand("SalesPlain");
  b.controller.Send();
  QCOMPARE(b.told, QStringList{"started 0/0"});
  b.controller.StopWaiting();
  QTRY_COMPARE_WITH_TIMEOUT(b.told, (QStringList{"started 0/0", "answered"}), 5000);
}

QTEST_MAIN(TestSendController)
#include "test_sendcontroller.moc"
