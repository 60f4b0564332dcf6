// SPDX-License-Identifier: MIT
#pragma once
// "Compare with report...": what changed from a saved JSON run report (A) to the run on
// screen (B), as quorvel-cli compare shows it: the summary and any warnings, the changed
// answers in a table, one timing row per command, and per command the two answer-time
// distributions side by side (the SVG of the HTML comparison). It only shows; the
// comparison itself is report::CompareRuns.
#include <QWidget>

#include <vector>

#include "report/compare.h"

class QLabel;
class QSvgWidget;
class QTableWidget;

namespace quorvel::app {

class TFormCompare : public QWidget {
  Q_OBJECT

 public:
  TFormCompare(report::TComparison comparison, QWidget* parent = nullptr);

  const report::TComparison& Comparison() const { return comparison_; }
  QLabel* Summary() const { return summary_; }
  // Change, Step, What, A, B, Status texts: one row per change, ignored ones greyed.
  QTableWidget* AnswerTable() const { return answers_; }
  // Command, n A, n B, median A, median B, change, p95 A, p95 B, p, direction; the
  // geometric mean last.
  QTableWidget* TimingTable() const { return timing_; }
  // One per command, in the order of the timing table.
  const std::vector<QSvgWidget*>& Pictures() const { return pictures_; }

 private:
  void FillAnswers();
  void FillTiming();

  report::TComparison comparison_;
  QLabel* summary_ = nullptr;
  QTableWidget* answers_ = nullptr;
  QTableWidget* timing_ = nullptr;
  std::vector<QSvgWidget*> pictures_;
};

}  // namespace quorvel::app
