// SPDX-License-Identifier: MIT
#pragma once
// The reports' words in the window's language: the pictures of a run and a comparison
// of two runs are drawn and written by Qt-free code in English (as quorvel-cli writes
// them); the window hands that code these words instead, and words the keys a
// comparison holds (kinds, what changed, outcome names) itself.
#include <QCoreApplication>
#include <QString>

#include <string>

#include "report/compare.h"
#include "report/pictures.h"

namespace quorvel::app {

class TReportWords {
  Q_DECLARE_TR_FUNCTIONS(ReportWords)

 public:
  static report::TPictureWords Pictures();
  static report::TComparisonWords Comparison();
  // "outcome", "return code", ... as the answer table's Change column shows them.
  static QString ChangeKind(report::TChangeKind kind);
  // What changed: the answer caption as it is, the comparison's own names in words.
  static QString ChangeWhat(const report::TAnswerChange& change);
  // A value or detail of a change: outcome names, "answered", "no answer", "(none)",
  // "only in A" in words; anything else (the printer's values) as it is.
  static QString ChangeValue(const report::TAnswerChange& change, const std::string& value);
};

}  // namespace quorvel::app
