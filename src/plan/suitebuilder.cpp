// SPDX-License-Identifier: MIT
#include "plan/suitebuilder.h"

#include <algorithm>

#include <unistd.h>

#include <ctime>

#include "plan/sha256.h"

namespace quorvel::plan {
namespace {

std::string LocalTimestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's own tm rather than a shared static one.
  localtime_r(&now, &local);
  char text[40];
  // %z gives the offset as sign, hours, minutes, so its last two characters are the minutes.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  const std::string stamp = text;
  if (stamp.size() < 5) return stamp;
  return stamp.substr(0, stamp.size() - 2) + ":" + stamp.substr(stamp.size() - 2);  // +0100 -> +01:00
}

std::string HostName() {
  char name[256] = {};
  // Passing one byte less than the buffer keeps its final zero, so a name cut short is still
  // terminated. A failed call gives "localhost".
  if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

}  // namespace

void TSuiteBuilder::Begin(const TPlan& plan, const std::string& port, const std::string& address, std::size_t total,
                          TSuiteLimits limits, TStepDone stepDone) {
  started_ = std::chrono::steady_clock::now();
  total_ = total;
  // With the defaults, a suite of 10000 steps keeps detail for all 10000; one of 10001 steps keeps
  // it for only its first 1000 passed steps.
  detailLimit_ = total <= limits.fullDetailSteps ? total : limits.longSuiteDetail;
  passedWithDetail_ = 0;
  reported_ = 0;
  keepSteps_ = limits.keepSteps;
  stepDone_ = std::move(stepDone);
  suite_ = {};
  suite_.planName = plan.name;
  suite_.planPath = plan.path;
  suite_.port = port;
  suite_.address = address;
  suite_.terminalPath = plan.terminalPath;
  // A terminal file that cannot be read leaves the digest empty rather than failing the suite.
  suite_.terminalSha256 = FileSha256Hex(plan.terminalPath).value_or("");
  suite_.timestamp = LocalTimestamp();
  suite_.hostname = HostName();
  // The reservation is capped at fullDetailSteps, so a huge total does not reserve a huge vector
  // up front.
  if (keepSteps_) suite_.steps.reserve(std::min(total, limits.fullDetailSteps));
}

double TSuiteBuilder::Now() const {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_).count();
}

void TSuiteBuilder::Add(TStepResult step) {
  // Only passed steps count toward the limit; the && stops the count from growing for any other
  // outcome.
  if (step.outcome == TStepOutcome::Passed && ++passedWithDetail_ > detailLimit_) {
    step.frames = {};
    step.exchanges.shrink_to_fit();
    // The words and the return code stay: a reader can still tell what came back.
    TDecodedAnswer& answer = step.answer;
    // The answer is rebuilt from five of its fields; everything after them goes back to its
    // default.
    answer = {answer.answered, answer.dgi, answer.printerWord, answer.fiscalWord, answer.returnCode, {}, {}, {}, {}, {}};
  }
  ++reported_;
  suite_.durationMs = Now();  // so far: a window draws the run as it goes
  if (!keepSteps_) {
    // The outcome's enum value indexes the counts.
    ++suite_.unkeptSteps[static_cast<std::size_t>(step.outcome)];
    if (stepDone_) stepDone_(step, static_cast<int>(reported_), static_cast<int>(total_));
    return;
  }
  suite_.steps.push_back(std::move(step));
  // The step was moved into the suite, so stepDone gets the stored copy.
  if (stepDone_) stepDone_(suite_.steps.back(), static_cast<int>(reported_), static_cast<int>(total_));
}

void TSuiteBuilder::End(bool interrupted) {
  suite_.durationMs = Now();
  suite_.interrupted = interrupted;
}

}  // namespace quorvel::plan
