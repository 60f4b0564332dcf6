// SPDX-License-Identifier: MIT
// The run's events handed to a report, live or from a finished run.
#include "report/reports.h"
#include "report/reporttext.h"

namespace quorvel::report {

// Live events pass the step's own name as it stands, so names may repeat within a suite here,
// unlike in FeedRun.
void TReportStream::OnRunEvent(const plan::TRunEvent& event) {
  using TKind = plan::TRunEvent::TKind;
  switch (event.kind) {
    case TKind::SuiteBegun: Begin(event.suite, *event.suiteResult); break;
    case TKind::StepDone: Step(event.suite, *event.step, event.number, event.step->name); break;
    case TKind::SuiteEnded: End(event.suite, *event.suiteResult); break;
    case TKind::RunEnded: RunEnded(event.endReason); break;
  }
}

// Suites are numbered from 0 by their position, steps from 1, and each step gets its name from
// UniqueStepNames, whose list is indexed in step order. The end reason passed in wins; otherwise
// RunEndOf derives it from the run.
void FeedRun(const plan::TRunResult& run, TReportStream& stream, const std::optional<plan::TRunEndReason>& endReason) {
  for (std::size_t s = 0; s < run.suites.size(); ++s) {
    const plan::TSuiteResult& suite = run.suites[s];
    const int index = static_cast<int>(s);
    stream.Begin(index, suite);
    const std::vector<std::string> names = UniqueStepNames(suite);
    for (std::size_t i = 0; i < suite.steps.size(); ++i)
      stream.Step(index, suite.steps[i], static_cast<int>(i + 1), names[i]);
    stream.End(index, suite);
  }
  stream.RunEnded(endReason ? *endReason : plan::RunEndOf(run));
}

}  // namespace quorvel::report
