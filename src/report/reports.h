// SPDX-License-Identifier: MIT
#pragma once
// The reports of a plan run: JUnit XML (one testsuite per plan and port, one testcase
// per executed step), TAP 13, JSON with every step's timings and frames, one
// self-contained HTML page with inline SVG pictures, and a JSON Lines stream of the
// run's events. Each is a listener that takes the steps as they finish, so that a run
// of any length keeps none of them: TAP and the event stream are written as the steps
// come, JUnit and JSON are put aside in spools (spool.h) and composed at the end, and
// the HTML page summarises a run past kHtmlFullSteps steps. The Write* functions
// write a whole run at once. Qt-free. Every writer is well-formed whatever bytes the
// printer sent.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plan/planresult.h"
#include "plan/runevents.h"
#include "report/spool.h"

namespace quorvel::report {

void WriteJUnit(const plan::TRunResult& run, std::ostream& out);
void WriteTap(const plan::TRunResult& run, std::ostream& out);
void WriteJson(const plan::TRunResult& run, std::ostream& out);
void WriteHtml(const plan::TRunResult& run, std::ostream& out);

// Where a streamed report's text goes, a step's worth (whole lines) at a time.
using TTextOut = std::function<void(std::string_view text)>;

// A report that takes a run's events. Begin/Step/End are what OnRunEvent calls, with
// the step's own name; a whole run is fed with the names UniqueStepNames gives.
class TReportStream : public plan::TRunListener {
 public:
  void OnRunEvent(const plan::TRunEvent& event) final;
  virtual void Begin(int suite, const plan::TSuiteResult& head) = 0;
  virtual void Step(int suite, const plan::TStepResult& step, int number, const std::string& name) = 0;
  virtual void End(int suite, const plan::TSuiteResult& whole) = 0;
  virtual void RunEnded(const plan::TRunEndReason& /*reason*/) {}
};

// Tells `stream` a finished run, suite after suite, and why it ended (by default what
// the run shows: RunEndOf).
void FeedRun(const plan::TRunResult& run, TReportStream& stream,
             const std::optional<plan::TRunEndReason>& endReason = std::nullopt);

// TAP: the version at once, each step's test point (and its diagnostics) as it comes,
// the plan line first when `planned` is known, else at the end.
class TTapStream final : public TReportStream {
 public:
  // `prefixed`: several suites, each name starts with "[PORT] ".
  TTapStream(TTextOut out, bool prefixed, std::optional<std::size_t> planned = std::nullopt);
  void Begin(int suite, const plan::TSuiteResult& head) override;
  void Step(int suite, const plan::TStepResult& step, int number, const std::string& name) override;
  void End(int suite, const plan::TSuiteResult& whole) override;
  void RunEnded(const plan::TRunEndReason& reason) override;

 private:
  TTextOut out_;
  bool prefixed_;
  bool planned_;
  std::size_t number_ = 0;
  bool interrupted_ = false;
  std::map<int, std::string> ports_;
};

// A report composed at its end (Finish) from what each suite put aside as the run went
// on: the folder its spools go in (spool.h; empty: in memory), each suite's part by the
// suite's number, and why the run ended, which Finish then says. `TSuite` is the
// report's own part of a suite, made from the folder.
template <class TSuite>
class TSpooledStream : public TReportStream {
 public:
  explicit TSpooledStream(std::string folder) : folder_(std::move(folder)) {}
  void RunEnded(const plan::TRunEndReason& reason) final { end_ = reason; }
  virtual void Finish(std::ostream& out) = 0;

 protected:
  // A suite's new part, in place of any it had.
  TSuite& Open(int suite) { return *(suites_[suite] = std::make_unique<TSuite>(folder_)); }
  // The part of a suite that began (Begin); std::out_of_range for one that did not.
  TSuite& Part(int suite) { return *suites_.at(suite); }
  const std::map<int, std::unique_ptr<TSuite>>& Parts() const { return suites_; }
  const std::optional<plan::TRunEndReason>& EndReason() const { return end_; }

 private:
  std::string folder_;
  std::map<int, std::unique_ptr<TSuite>> suites_;
  std::optional<plan::TRunEndReason> end_;
};

struct TJUnitSuite;
struct TJsonSuite;
struct THtmlSuite;

// JUnit: each suite's test cases spooled in `folder` (empty: in memory); Finish writes
// the document with the counts.
class TJUnitStream final : public TSpooledStream<TJUnitSuite> {
 public:
  explicit TJUnitStream(std::string folder = {});
  ~TJUnitStream() override;
  void Begin(int suite, const plan::TSuiteResult& head) override;
  void Step(int suite, const plan::TStepResult& step, int number, const std::string& name) override;
  void End(int suite, const plan::TSuiteResult& whole) override;
  void Finish(std::ostream& out) override;
};

// JSON: each suite's steps spooled in `folder` (empty: in memory); Finish writes the
// document.
class TJsonStream final : public TSpooledStream<TJsonSuite> {
 public:
  explicit TJsonStream(std::string folder = {});
  ~TJsonStream() override;
  void Begin(int suite, const plan::TSuiteResult& head) override;
  void Step(int suite, const plan::TStepResult& step, int number, const std::string& name) override;
  void End(int suite, const plan::TSuiteResult& whole) override;
  void Finish(std::ostream& out) override;
};

// A run of up to this many steps (all its suites together) gets a row per step in the
// HTML page; in a longer one every suite is summarised: counts per command, answer-time
// pictures of every answer (sampled), every failed and flaky step, and the first and
// last kHtmlEdgeSteps steps. Rows kept: at most kHtmlFullSteps, or 2 x kHtmlEdgeSteps
// per suite, however long the run.
inline constexpr std::size_t kHtmlFullSteps = 10000;
inline constexpr std::size_t kHtmlEdgeSteps = 1000;
// Answer times a summarised suite keeps per command for its pictures.
inline constexpr std::size_t kHtmlTimeSamples = 4096;

class THtmlStream final : public TSpooledStream<THtmlSuite> {
 public:
  // `folder`: where a summarised suite spools its failed steps (empty: in memory).
  explicit THtmlStream(std::string folder = {});
  ~THtmlStream() override;
  void Begin(int suite, const plan::TSuiteResult& head) override;
  void Step(int suite, const plan::TStepResult& step, int number, const std::string& name) override;
  void End(int suite, const plan::TSuiteResult& whole) override;
  void Finish(std::ostream& out) override;

 private:
  std::size_t steps_ = 0;  // of every suite so far
};

// JSON Lines, one object a line (docs/schema/quorvel-events.schema.json): "suite" when
// a suite starts, "step" as each step ends (and before it, with `exchanges`, one
// "exchange" per attempt), "suite-end", and "end" with why the run ended.
class TEventStream final : public TReportStream {
 public:
  TEventStream(TTextOut out, bool exchanges);
  void Begin(int suite, const plan::TSuiteResult& head) override;
  void Step(int suite, const plan::TStepResult& step, int number, const std::string& name) override;
  void End(int suite, const plan::TSuiteResult& whole) override;
  void RunEnded(const plan::TRunEndReason& reason) override;

 private:
  TTextOut out_;
  bool exchanges_;
  std::map<int, std::string> ports_;
};

}  // namespace quorvel::report
