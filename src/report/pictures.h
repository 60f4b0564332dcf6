// SPDX-License-Identifier: MIT
#pragma once
// The pictures of a plan run as SVG text: the HTML report inlines them, and a window can
// render the same text (QSvgRenderer), so they keep to plain SVG: no script, no CSS
// classes, no external references, every colour and font given as an attribute. Each
// picture is one <svg> element with its own xmlns, width, height and viewBox. Qt-free.
//
// Pictures stay small for long runs: beyond a few dozen exchanges the time axis is cut
// into columns, and each column shows the worst result and the longest answer time in
// it; a status lane is drawn one column at a time. The size of the text is bounded by
// the width, not by the number of steps.
#include <cstddef>
#include <string>
#include <vector>

#include "plan/planresult.h"

namespace quorvel::report {

struct TPictureSize {
  int width = 960;  // pixels; below 320 taken as 320
};

// The words the pictures are drawn with, English as the reports write them. A window
// in another language gives its own; "%1" and "%2" stand for what the text names.
struct TPictureWords {
  std::string passed = "passed";
  std::string failed = "failed";
  std::string flaky = "flaky";
  std::string written = "written";
  std::string ack = "ACK";
  std::string busy = "busy";
  std::string answer = "answer";
  std::string result = "result";
  std::string answerTimeAxis = "answer time (last byte written to final answer)";
  std::string answerAfter = "answer after %1";
  std::string noAnswer = "no answer";
  std::string noExchanges = "No exchanges.";
  std::string noAnswers = "No answers.";
  std::string noStatusTexts = "No status texts.";
  std::string sideWithoutAnswers = "%1: no answers";  // %1: A or B
  std::string drawn = "%1 (%2 drawn)";                // %1 answer times, %2 of them drawn
  // %1 exchanges, %2 the time a column stands for.
  std::string columns = "%1 exchanges, %2 per column: the worst result, busy reports, the longest answer time";
  std::string moreCommands = "%1 more commands not drawn; the JSON report has every time.";
  char decimalPoint = '.';  // of the times written on the axes
};

// The suite's exchanges on a time axis: each one's write, ACK, busy reports and answer,
// coloured by the result of its step. Up to kDetailedExchanges exchanges get a row each,
// named by their step; more are drawn in columns (worst result, longest answer time).
// A suite without exchanges gives a picture that says so.
inline constexpr std::size_t kDetailedExchanges = 40;
std::string TimelineSvg(const plan::TSuiteResult& suite, TPictureSize size = {}, const TPictureWords& words = {});

// One histogram per command of the answer times (last byte written to final answer) of
// all its exchanges, with p50, p95 and max marked and written out. Commands in the
// order they first ran; at most kHistogramCommands, the rest counted in a note.
inline constexpr std::size_t kHistogramCommands = 16;
std::string LatencyHistogramSvg(const plan::TSuiteResult& suite, TPictureSize size = {},
                                const TPictureWords& words = {});

// One command's answer times for LatencyHistogramSvg: `ms` sorted, all of them or a
// sample of `count` (0: ms is all); `maxMs` the longest of all (0: the last of ms).
struct TCommandAnswerTimes {
  std::string command;
  std::vector<double> ms;
  std::size_t count = 0;
  double maxMs = 0;
};
// The same pictures from times gathered elsewhere (a long run's samples), in the given order.
std::string LatencyHistogramSvg(const std::vector<TCommandAnswerTimes>& commands, TPictureSize size = {},
                                const TPictureWords& words = {});

// The answer times of one command in two runs, A on the left and B on the right, as
// two histograms like LatencyHistogramSvg's on one shared time axis; `title` above them.
// The times must be sorted; a side without times says so.
std::string CompareHistogramSvg(const std::string& title, const std::vector<double>& sortedA,
                                const std::vector<double>& sortedB, TPictureSize size = {},
                                const TPictureWords& words = {});

// One lane per status text seen in the answers (status word and text), in its
// fixed-answer colour, filled while the last answer showed it.
std::string StatusTimelineSvg(const plan::TSuiteResult& suite, TPictureSize size = {},
                              const TPictureWords& words = {});

// The colour a report gives a step's result ("#2E7D32" for passed ...).
const char* OutcomeColor(plan::TStepOutcome outcome);

// Answer times as the histograms report them: the value at a fraction (0..1) of the
// sorted times (nearest rank); 0 for none.
double Percentile(const std::vector<double>& sortedMs, double fraction);

}  // namespace quorvel::report
