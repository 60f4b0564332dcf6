// SPDX-License-Identifier: MIT
#pragma once
// Runs a plan on one printer: every step's command sent through the host control
// (or the DGI control for a command of the DGI port), exactly as `quorvel-cli send`
// sends it, the answer decoded as the answer page shows it, the expectations
// checked, the captures taken. One engine runs on one thread; Cancel may be called
// from any other.
//
// Two ways to run: on an event loop and controls of the engine's own (Run, which
// returns when the plan is over), or on a loop the caller owns (Start, which returns
// at once: the run moves on as the loop delivers the ends of its exchanges and the
// times its delays wait for), with controls of the engine's own or the caller's.
// Nothing waits inside the engine in the second way, so a window's loop never stalls
// on it, and one loop drives the runs of many ports at once.
//
// The parts: the schedule (the step instances and their names), one exchange per
// attempt, the port lease (own ports or the window's) and the suite builder (results
// and the memory rule); the engine is the loop over the schedule that joins them.
//
// Flow: setup, then steps, then teardown. The first failing step (setup included)
// ends the steps unless keepGoing: the rest are reported skipped. Teardown always
// runs, after a failure and after Cancel too; only a second Cancel or a lost port
// ends it early.
//
// Memory: as TSuiteBuilder (plan/suitebuilder.h) keeps it, with the limits below.
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/fiscalcontrol.h"
#include "model/inimemory.h"
#include "plan/plan.h"
#include "plan/planresult.h"
#include "platform/linelistener.h"

namespace quorvel::platform {
class TEventLoop;
}
namespace quorvel::dgi {
class TFPAuxControl;
}

namespace quorvel::plan {

// A loop and controls the caller owns (a window's). The engine uses the ports as they
// are (it opens, closes and configures none of them); it subscribes to their events
// while it runs, beside whoever else listens.
struct TBorrowedControls {
  platform::TEventLoop& loop;
  host::TFPHostControl& host;
  dgi::TFPAuxControl& dgi;
};

struct TEngineOptions {
  std::string port;            // the host port's device path
  bool usb = false;            // the port is a USB printer node
  std::string portName;        // the port's name in the results (default: portAddress, else port)
  std::string portAddress;     // the address as the user gave it, for the results
  std::string dgiPort;         // the DGI port's device path ("" when none)
  int dgiTimeOutMs = 1000;     // the DGI control's wait for each answer frame
  // Hear every byte of the engine's own host and DGI lines (a capture); nullptr:
  // nobody. They must outlive the run.
  platform::TLineListener* hostLine = nullptr;
  platform::TLineListener* dgiLine = nullptr;
  std::optional<host::TBaudRate> baud;  // else the plan's, else 9600
  bool keepGoing = false;
  bool frameEnd = false;       // reads on a local line end at the end of a complete frame
  // After this many host steps in a row without a single byte from the printer, the port
  // is given up: the steps that follow are skipped ("the printer stopped answering"),
  // teardown is still tried, and portError says so. 0: never.
  int lostAfter = 3;
  // No step but teardown starts at or after this time: the step under way ends as it
  // does, the rest are skipped ("the run's time is up") and a step repeated forever
  // ends; teardown runs. Unset: no limit.
  std::optional<std::chrono::steady_clock::time_point> startUntil;
  std::size_t fullDetailSteps = 10000;
  std::size_t longSuiteDetail = 1000;
  // Not empty: the run could not be given what its ports need (a thread of its own).
  // No port is opened; the first step that needs one fails with this reason, as for a
  // port that cannot be opened, and the steps after it are skipped.
  std::string portsUnavailable;
  // False: the suite keeps no step, only their counts; stepDone is where they go.
  bool keepSteps = true;
  // Called on the engine's thread as each step finishes: its result, its number from
  // 1 in the suite, and how many steps the suite has (-1: a step repeats forever).
  std::function<void(const TStepResult& step, int number, int total)> stepDone;
  // Start only, called on the loop's thread: the run is over (TakeResult); it is
  // called last, so the engine may be destroyed in it.
  std::function<void()> finished;
};

// A step as the run will report it, before it runs: its name (the one its result will
// carry, see StepNames), its command and its list.
struct TPlannedStep {
  std::string name;
  std::string command;
  TStepPhase phase = TStepPhase::Steps;
};

class TPlanEngine {
 public:
  // The plan must have passed its checks; the terminal file is the plan's, read.
  TPlanEngine(const TPlan& plan, const model::TIniMemory& terminal);
  // The same with controls of its own on the caller's loop, for Start; the loop must
  // outlive the engine.
  TPlanEngine(const TPlan& plan, const model::TIniMemory& terminal, platform::TEventLoop& loop);
  // The same on the caller's loop and controls, for Start; they must outlive the engine.
  TPlanEngine(const TPlan& plan, const model::TIniMemory& terminal, const TBorrowedControls& controls);
  ~TPlanEngine();
  TPlanEngine(const TPlanEngine&) = delete;
  TPlanEngine& operator=(const TPlanEngine&) = delete;

  // How many steps a run reports (every repetition and foreach row counted); -1 when a
  // step repeats forever.
  int StepCount() const;
  // One entry per step a run reports, in the order they run (a step repeated forever
  // once, as its first repetition).
  std::vector<TPlannedStep> PlannedSteps() const;

  // Runs the plan once and returns its suite. A port that cannot be opened or is
  // lost is named in portError; the steps it leaves are reported skipped. Only with
  // the engine's own loop (std::logic_error otherwise).
  TSuiteResult Run(const TEngineOptions& options);

  // The caller's loop only (std::logic_error otherwise): starts the run and returns;
  // options.finished tells its end. Own ports open as for Run; a port of the caller's
  // that is closed fails the step that needs it ("the host port is not open") and
  // skips the rest.
  void Start(const TEngineOptions& options);
  bool Finished() const;
  // The suite so far, on the loop's thread: the steps finished until now, durationMs
  // up to the last of them (read it in stepDone or between events; it grows while the
  // run goes on).
  const TSuiteResult& Progress() const;
  // The suite of a finished run (once).
  TSuiteResult TakeResult();

  // Any thread, also while Run is under way: the exchange under way is purged and the
  // remaining steps are skipped; teardown still runs. A second call ends teardown too.
  void Cancel();
  // Any thread: a limit of the run was reached (its condition was met): no step but
  // teardown starts after the one under way, which ends as it does; the rest are
  // skipped ("the run's condition was met"), a step repeated forever ends. Not an
  // interruption.
  void EndSteps();
  // Whether the steps ended because a step would have started at or after startUntil.
  bool TimeRanOut() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

}  // namespace quorvel::plan
