// SPDX-License-Identifier: MIT
#pragma once
// The reports of `run`, fed as the steps finish: TAP and the event stream written to
// their files line by line (a killed run leaves every finished step in whole lines),
// JUnit, JSON and HTML spooled beside their files and put in place whole at the end.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plan/runevents.h"
#include "report/reports.h"

namespace quorvel::cli {

class TRunReports final : public plan::TRunListener {
 public:
  // `reports`: kind ("JUnit", "TAP", "JSON", "HTML", "events") -> file, checked by
  // ReportTargetProblem; `prefixed`: several suites run; `exchanges`: the event stream
  // has one line per exchange too.
  TRunReports(const std::map<std::string, std::string>& reports, bool prefixed, bool exchanges);
  ~TRunReports() override;

  // Any thread; one event at a time.
  void OnRunEvent(const plan::TRunEvent& event) override;
  // Puts the spooled reports in place; false when one of them (or a streamed one
  // earlier) could not be written, with the reason on standard error.
  bool Finish();

 private:
  struct TStreamed;
  std::mutex mutex_;
  std::vector<std::unique_ptr<TStreamed>> streamed_;
  std::vector<plan::TRunListener*> listeners_;
  std::unique_ptr<report::TJUnitStream> junit_;
  std::unique_ptr<report::TJsonStream> json_;
  std::unique_ptr<report::THtmlStream> html_;
  std::map<std::string, std::string> reports_;
};

}  // namespace quorvel::cli
