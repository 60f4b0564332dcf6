// SPDX-License-Identifier: MIT
// Run by hand: an hour of one exchange every 50 ms (72,000 transactions) fed into the
// monitor window as the forwarder would hand them over, a second's worth per turn of
// the event loop, on the offscreen platform (or the display given). Prints the memory
// as it grows, the peak, and the longest time the event loop did not turn.
#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/monitorwindow.h"
#include "benchutil.h"
#include "emulator/wire.h"

namespace {

using quorvel::monitor::TDirection;
using quorvel::monitor::TLineEvent;
namespace wire = quorvel::emulator::wire;

// An hour at one exchange per 50 ms: 3,600,000 ms / 50 ms = 72,000 exchanges, and the exit status
// at the end compares the listed row count with this.
constexpr int kTransactions = 72000;
// 20 exchanges of 50 ms make the second, so the 72,000 exchanges take 3,600 turns of the feeder,
// with no shorter last turn.
constexpr int kPerTurn = 20;  // one second of traffic
// Event times advance by this step per exchange and not by the wall clock, so the hour of traffic
// is stamped as an hour however fast it is fed.
constexpr auto kEvery = std::chrono::milliseconds(50);

TLineEvent Chunk(TDirection direction, quorvel::monitor::TTimePoint time, std::string bytes) {
  TLineEvent event;
  event.direction = direction;
  event.time = time;
  event.bytes = std::move(bytes);
  return event;
}

// Keeps only the low 16 bits, high byte first: 0x1000 gives the bytes 0x10 then 0x00.
std::string Word(unsigned value) {
  return std::string{static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF)};
}

// Exchange `n` of a shop's day: open, sell, close, status in turn, with changing
// receipt numbers, status words and now and then a refused command.
void AddExchange(int n, quorvel::monitor::TTimePoint time, std::vector<TLineEvent>& events) {
  // n % 0x7E runs over 0 to 125, so the sequence byte cycles through 0x81 to 0xFE and wraps back
  // to 0x81 at n = 126.
  const auto seq = static_cast<std::uint8_t>(0x81 + n % 0x7E);
  // Grows by one every four exchanges, so the open and close of one cycle share a receipt number:
  // n = 0 to 3 give 1000, n = 4 gives 1001.
  const std::string number = std::to_string(1000 + n / 4);
  std::vector<std::string> command;
  std::vector<std::string> answerFields;
  const unsigned fiscal = n % 4 == 0 || n % 4 == 1 ? 0x1000u : 0x0000u;
  // Each 97th exchange answers with return code 1; since 97 % 4 is 1, the refusals fall on each
  // kind in turn (n = 0 open, 97 sell, 194 close, 291 status).
  const unsigned returnCode = n % 97 == 0 ? 1u : 0u;
  switch (n % 4) {
    case 0: command = {"\x40", "7", "Smith", "Ticket"}; answerFields = {number}; break;
    case 1: command = {"\x42", "Bread", "2", "150", "21"}; answerFields = {"300", "300"}; break;
    case 2: command = {"\x45", "500"}; answerFields = {"300", "200", number}; break;
    default: command = {"\x2A"}; answerFields = {"00", "45"}; break;
  }
  // The answer starts with five fixed fields (two words, an empty field, the return code word, an
  // empty field), and the fields of the chosen command follow.
  std::vector<std::string> answer{Word(0), Word(fiscal), "", Word(returnCode), ""};
  answer.insert(answer.end(), answerFields.begin(), answerFields.end());
  // Four events per exchange, at 0, 2, 30 and 31 ms after `time`; 31 ms fits inside the 50 ms
  // step, so exchanges never overlap in time.
  events.push_back(Chunk(TDirection::HostToPrinter, time, wire::HostFrame(seq, command, true)));
  events.push_back(Chunk(TDirection::PrinterToHost, time + std::chrono::milliseconds(2), "\x06"));
  events.push_back(Chunk(TDirection::PrinterToHost, time + std::chrono::milliseconds(30),
                         wire::HostFrame(seq, answer, true)));
  events.push_back(Chunk(TDirection::HostToPrinter, time + std::chrono::milliseconds(31), "\x06"));
}

}  // namespace

int main(int argc, char** argv) {
  // The offscreen platform is forced only when neither variable is set, and it must be set before
  // QApplication is built, since the platform is chosen then.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr)
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);
  const quorvel::app::TMonitorRequest request{QString(), QString(), QStringLiteral(QUORVEL_DEMO_FILE)};
  quorvel::app::TFormChildMonitorWindow window(request, nullptr, 9600);
  window.resize(1000, 700);
  window.show();
  // Lets the window show and lay out first, so the memory it takes for that is in the baseline and
  // not in the session's growth.
  QApplication::processEvents();
  const double startMiB = quorvel::bench::StatusMiB("VmRSS");
  std::printf("before the session: RSS %.1f MiB\n", startMiB);

  auto time = quorvel::monitor::TWallClock::now();
  int fed = 0;
  double longestFeedMs = 0;
  double longestStallMs = 0;
  double quarterFeedMs = 0;
  double quarterStallMs = 0;
  QElapsedTimer sinceTick;
  QElapsedTimer total;
  total.start();
  sinceTick.start();
  // The event loop's pulse: how long it went without turning.
  QTimer pulse;
  pulse.setInterval(5);
  QObject::connect(&pulse, &QTimer::timeout, [&] {
    // Gap since the last tick less the 5 ms interval: a tick 12 ms after the previous one counts
    // as a 7 ms stall.
    const double stallMs = static_cast<double>(sinceTick.nsecsElapsed()) / 1e6 - 5.0;
    longestStallMs = std::max(longestStallMs, stallMs);
    quarterStallMs = std::max(quarterStallMs, stallMs);
    // Restarted on each tick so the next gap is measured from this tick alone.
    sinceTick.restart();
  });
  pulse.start();
  QTimer feeder;
  // An interval of 0 makes the feeder run once per turn of the event loop, so each second of
  // traffic is one turn.
  feeder.setInterval(0);
  QObject::connect(&feeder, &QTimer::timeout, [&] {
    std::vector<TLineEvent> events;
    // `fed` and `time` advance together per exchange, and the loop stops early once kTransactions
    // is reached.
    for (int i = 0; i < kPerTurn && fed < kTransactions; ++i, ++fed, time += kEvery) AddExchange(fed, time, events);
    // Started after the events are built, so only Feed and the occasional selection are timed.
    QElapsedTimer feeding;
    feeding.start();
    window.Feed(std::move(events));
    // Now and then the user looks at the newest transaction.
    if (fed % 2000 == 0) window.Table()->selectRow(window.Model().rowCount() - 1);
    longestFeedMs = std::max(longestFeedMs, static_cast<double>(feeding.nsecsElapsed()) / 1e6);
    quarterFeedMs = std::max(quarterFeedMs, static_cast<double>(feeding.nsecsElapsed()) / 1e6);
    // 18,000 is a quarter of 72,000, so four lines are printed; the growth per transaction is (RSS
    // now − start) in MiB × 1,048,576 / fed.
    if (fed % 18000 == 0) {
      std::printf("%6d transactions: RSS %.1f MiB (%.0f bytes per transaction so far); longest Feed %.2f ms, "
                  "longest stall %.2f ms in this quarter\n",
                  fed, quorvel::bench::StatusMiB("VmRSS"),
                  (quorvel::bench::StatusMiB("VmRSS") - startMiB) * 1048576.0 / fed, quarterFeedMs, quarterStallMs);
      quarterFeedMs = quarterStallMs = 0;
    }
    // After the last turn the pulse keeps running until the delayed quit, so stalls during that
    // wait are counted too.
    if (fed >= kTransactions) {
      feeder.stop();
      QTimer::singleShot(700, &application, &QApplication::quit);  // the statistics catch up
    }
  });
  feeder.start();
  application.exec();
  // The total includes the 700 ms wait before quitting.
  std::printf("rows listed: %d, fed in %.1f s\n", window.Model().rowCount(), static_cast<double>(total.elapsed()) / 1000.0);
  std::printf("peak RSS (VmHWM): %.1f MiB; RSS at the end %.1f MiB (%.1f MiB for the session)\n",
              quorvel::bench::StatusMiB("VmHWM"), quorvel::bench::StatusMiB("VmRSS"),
              quorvel::bench::StatusMiB("VmRSS") - startMiB);
  std::printf("longest Feed of one second's traffic (%d exchanges): %.2f ms\n", kPerTurn, longestFeedMs);
  std::printf("longest event-loop stall: %.2f ms\n", longestStallMs);
  QElapsedTimer part;
  part.start();
  const QStringList details = window.DetailLines(static_cast<std::size_t>(window.Model().rowCount() - 1));
  std::printf("details of one transaction decoded again: %.2f ms (%lld lines)\n",
              static_cast<double>(part.nsecsElapsed()) / 1e6, static_cast<long long>(details.size()));
  part.restart();
  // One more unanswered frame, timestamped after the hour, then a refresh; both are timed
  // together.
  window.Feed({Chunk(TDirection::HostToPrinter, time, wire::HostFrame(0x81, {"\x2A"}, true))});
  window.RefreshStatistics();
  std::printf("statistics of %d transactions brought up to date: %.2f ms\n", kTransactions,
              static_cast<double>(part.nsecsElapsed()) / 1e6);
  // Exit status 0 only when, after that extra frame, the model lists exactly kTransactions rows.
  return window.Model().rowCount() == kTransactions ? 0 : 1;
}
