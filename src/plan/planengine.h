// SPDX-License-Identifier: MIT
#pragma once
// Runs a plan on one printer: every step's command sent through the host control
// (or the DGI control for a command of the DGI port) on an event loop of the
// engine's own, exactly as `quorvel-cli send` sends it, the answer decoded as the
// answer page shows it, the expectations checked, the captures taken. One engine
// runs on one thread; Cancel may be called from any other.
//
// Flow: setup, then steps, then teardown. The first failing step (setup included)
// ends the steps unless keepGoing: the rest are reported skipped. Teardown always
// runs, after a failure and after Cancel too; only a second Cancel or a lost port
// ends it early.
//
// Memory: a suite of at most fullDetailSteps steps keeps every step's frames and
// decoded answer. In a longer one, only the first longSuiteDetail passed steps keep
// them; later passed steps keep their timings and outcome (about 0.75 KiB a step
// instead of 2.5). Failed, flaky and skipped steps always keep everything.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "host/fiscalcontrol.h"
#include "model/inimemory.h"
#include "plan/plan.h"
#include "plan/planresult.h"

namespace quorvel::plan {

struct TEngineOptions {
  std::string port;            // the host port's device path
  bool usb = false;            // the port is a USB printer node
  std::string portName;        // as the user gave it, for the results
  std::string dgiPort;         // the DGI port's device path ("" when none)
  int dgiTimeOutMs = 1000;     // the DGI control's wait for each answer frame
  std::optional<host::TBaudRate> baud;  // else the plan's, else 9600
  bool keepGoing = false;
  std::size_t fullDetailSteps = 10000;
  std::size_t longSuiteDetail = 1000;
  // Called on the engine's thread as each step finishes: its result, its number from
  // 1 in the suite, and how many steps the suite has.
  std::function<void(const TStepResult& step, int number, int total)> stepDone;
};

class TPlanEngine {
 public:
  // The plan must have passed its checks; the terminal file is the plan's, read.
  TPlanEngine(const TPlan& plan, const model::TIniMemory& terminal);
  ~TPlanEngine();
  TPlanEngine(const TPlanEngine&) = delete;
  TPlanEngine& operator=(const TPlanEngine&) = delete;

  // How many steps a run reports (every repetition and foreach row counted).
  int StepCount() const;

  // Runs the plan once and returns its suite. A port that cannot be opened or is
  // lost is named in portError; the steps it leaves are reported skipped.
  TSuiteResult Run(const TEngineOptions& options);

  // Any thread, also while Run is under way: the exchange under way is purged and the
  // remaining steps are skipped; teardown still runs. A second call ends teardown too.
  void Cancel();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

}  // namespace quorvel::plan
