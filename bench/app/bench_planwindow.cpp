// SPDX-License-Identifier: MIT
// A long plan in the plan window against the emulator's shop printer (in a child
// process): the event loop's longest stall while it runs, and its rate of steps
// against `quorvel-cli run` on the same plan and printer.
// Usage: bench_planwindow [STEPS [window]]   (default 10000; "window": without the
// quorvel-cli run; offscreen unless a display is set)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/formmain.h"
#include "app/planwindow.h"
#include "emulator/emulator.h"
#include "emulator/shop.h"
#include "widgets/prompts.h"

// Handed to posix_spawn in RunCli, so the CLI inherits this process's environment, including
// XDG_CONFIG_HOME and QT_QPA_PLATFORM as main sets them.
extern char** environ;
using namespace quorvel;

namespace {

// The shop printer in a child process of its own, so that its work is not this process's.
class TForkedShop {
 public:
  // The child builds the emulator on the link path with the extended protocol and the shop's
  // answers; the parent polls for the path up to 100 × 20 ms = 2 s and carries on even if it never
  // appears.
  explicit TForkedShop(std::string link) : link_(std::move(link)) {
    pid_ = ::fork();
    if (pid_ == 0) {
      emulator::TEmulator printer(emulator::TLine::Host, link_);
      printer.SetHostProtocol(emulator::THostProtocol::Extended);
      // One shop object, held by the shared pointer in the answerer, keeps its state across every
      // answer the emulator asks of it.
      printer.SetHostAnswerer([shop = std::make_shared<emulator::TShopPrinter>()](
                                  const std::vector<std::string>& fields, const emulator::THostReply& chosen) {
        return shop->Answer(fields, chosen);
      });
      // The child never leaves the constructor; it ends only by the signal the destructor sends.
      for (;;) ::pause();
    }
    for (int i = 0; i < 100 && !std::filesystem::exists(link_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // SIGTERM, then waitpid to reap the child before its link is removed; the removal ignores
  // errors, such as a path already gone.
  ~TForkedShop() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    std::error_code ignored;
    std::filesystem::remove(link_, ignored);
  }
  const std::string& Link() const { return link_; }

 private:
  std::string link_;
  // 0 in the child, the child's pid in the parent; the destructor runs only in the parent, since
  // the child never returns.
  pid_t pid_ = -1;
};

// The longest gap between two ticks of a 5 ms timer, beyond its interval.
class TStallMeter {
 public:
  TStallMeter() {
    // A precise timer keeps the 5 ms ticks from being coarsened, which would show as false stalls.
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      // last_ is −1 until the first tick, which only sets the baseline.
      if (last_ >= 0) {
        const qint64 gap = now - last_;
        if (gap > longest_) {
          longest_ = gap;
          longestAt_ = now;
        }
        // Gaps beyond the 5 ms interval plus 16 or 33 ms: a 25 ms gap is over 21 ms but not over
        // 38 ms, so it counts in over16_ only.
        if (gap > 5'000'000 + 16'000'000) ++over16_;
        if (gap > 5'000'000 + 33'000'000) ++over33_;
      }
      last_ = now;
    });
  }
  void Start() {
    clock_.start();
    timer_.start(5);
  }
  // Stops the ticks and removes the interval: a longest gap of 12 ms reports 7 ms; with no gap
  // recorded, longest_ is 0 and the clamp gives 0.
  double LongestStallMs() {
    timer_.stop();
    return std::max(0.0, static_cast<double>(longest_) / 1e6 - 5.0);
  }
  // Seconds after Start when the longest stall ended; stalls beyond 16 and 33 ms.
  double LongestAtS() const { return static_cast<double>(longestAt_) / 1e9; }
  int Over16() const { return over16_; }
  int Over33() const { return over33_; }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = -1;
  qint64 longest_ = 0;
  qint64 longestAt_ = 0;
  int over16_ = 0;
  int over33_ = 0;
};

// Runs the CLI on the plan and port with its standard output sent to /dev/null and waits for it;
// the time includes spawning and start-up, and status is −1 when spawning fails or the CLI does
// not exit normally.
double RunCli(const std::string& plan, const std::string& port, int& status) {
  std::vector<std::string> args{QUORVEL_CLI_PATH, "run", plan, "--port", port};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  status = -1;
  // posix_spawn does not search PATH, so argv[0] must be the full path of the CLI.
  if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  // Line buffering prints each figure as soon as its line ends, even through a pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // A non-numeric or non-positive argument becomes 1 step, since atoi gives 0 for text.
  const int steps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
  // The pid in the path keeps runs at the same time apart; the fork comes before QApplication
  // exists.
  const TForkedShop printer("/tmp/quorvel-bench-plan-" + std::to_string(::getpid()));  // before any thread
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir dir;
  // Settings go to the temporary folder, for the window and for the CLI spawned later; this is set
  // before QApplication is built.
  qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
  QApplication app(argc, argv);

  const QString terminal = dir.filePath(QStringLiteral("demo.qvl"));
  // The plan names demo.qvl, and the copy puts that file in the same folder as the plan.
  QFile::copy(QStringLiteral(QUORVEL_SOURCE_DIR "/examples/demo.qvl"), terminal);
  const QString plan = dir.filePath(QStringLiteral("long.plan.yaml"));
  {
    QFile file(plan);
    file.open(QIODevice::WriteOnly);
    // One step repeated `steps` times (10000 gives "repeat: 10000"), each expecting return code 0
    // and the named fiscal flag.
    file.write(QStringLiteral("terminal: demo.qvl\nsteps:\n  - send: Information/Printer status\n"
                              "    repeat: %1\n    expect: {return code: 0, fiscal: {has: [No receipt open]}}\n")
                   .arg(steps)
                   .toUtf8());
  }

  const bool windowOnly = argc > 2 && std::string(argv[2]) == "window";
  int cliStatus = -1;
  // The CLI runs first, against the same child printer the window uses afterwards, so any shop
  // state it leaves carries over.
  const double cliMs = windowOnly ? 0 : RunCli(plan.toStdString(), printer.Link(), cliStatus);
  // Steps per second: 10,000 steps in 4,000 ms give 2,500 steps/s.
  const double cliRate = windowOnly ? 0 : steps / (cliMs / 1000.0);
  if (!windowOnly)
    std::printf("quorvel-cli run: %d steps in %.0f ms (exit %d): %.0f steps/s\n", steps, cliMs, cliStatus, cliRate);

  // Scripted prompts, so no dialog waits for a user during the run.
  widgets::TScriptedPrompts prompts;
  app::TFormMainOptions options;
  options.arguments = {terminal};
  options.prompts = &prompts;
  options.settingsFile = dir.filePath(QStringLiteral("quorvel.conf"));
  options.programFolder = dir.path();
  options.registerFileType = false;
  // The second port is a path in the temporary folder that nothing here creates.
  options.runPorts = app::TRunPorts{printer.Link(), dir.filePath(QStringLiteral("no-dgi")).toStdString()};
  app::TFormMain window(options);
  window.resize(1280, 800);
  window.show();
  while (!window.TerminalFileOpen()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

  // Created here but started only after the plan is opened, so opening it does not count as a
  // stall.
  TStallMeter stalls;
  QElapsedTimer clock;
  double setupMs = 0;
  // A zero-delay shot starts the plan from inside the running event loop, after app.exec has
  // begun.
  QTimer::singleShot(0, &window, [&] {
    clock.start();
    window.Plans().RunPlanFile(plan);
    // Only the opening is timed here; the clock keeps running until exec returns.
    setupMs = static_cast<double>(clock.elapsed());
    stalls.Start();
    // Without a plan window nothing would ever emit RunFinished, so the loop quits at once and 0
    // steps are reported as passed.
    if (window.Plans().PlanWindow() == nullptr) {
      app.quit();
      return;
    }
    QObject::connect(window.Plans().PlanWindow(), &app::TFormChildPlanWindow::RunFinished, &app, &QApplication::quit);
  });
  app.exec();
  // Measured from before RunPlanFile, so the window's rate includes opening the plan, which the
  // CLI's time also includes.
  const double windowMs = static_cast<double>(clock.elapsed());
  const double stall = stalls.LongestStallMs();
  const app::TFormChildPlanWindow* planWindow = window.Plans().PlanWindow();
  const int passed = planWindow ? planWindow->Suite().Count(plan::TStepOutcome::Passed) : 0;
  const double windowRate = steps / (windowMs / 1000.0);
  std::printf("plan window:     %d steps in %.0f ms (%d passed): %.0f steps/s\n", steps, windowMs, passed, windowRate);
  if (!windowOnly) std::printf("rate window / quorvel-cli: %.2f (wanted >= 0.90)\n", windowRate / cliRate);
  std::printf("opening the plan (read, checks, window): %.1f ms\n", setupMs);
  std::printf("longest event-loop stall during the run: %.1f ms (wanted <= 33), %.1f s into it; "
              "stalls over 16 ms: %d, over 33 ms: %d\n",
              stall, stalls.LongestAtS(), stalls.Over16(), stalls.Over33());
  std::printf("pictures drawn %d times\n", planWindow ? planWindow->PictureUpdates() : 0);
  // Returns 0 whatever the figures, which are only printed.
  return 0;
}
