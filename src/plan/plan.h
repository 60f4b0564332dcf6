// SPDX-License-Identifier: MIT
#pragma once
// A regression plan as read from its YAML file: settings, variables and three lists
// of steps (setup, steps, teardown), each step a command of the terminal file with
// field values, expectations and captures. Texts keep their place in the file, so a
// problem found later (by the checks against the terminal file, or while running)
// can point at it. Variables are expanded when a step runs, not when it is read.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::plan {

// A place in a plan file: the file and its line and column, both from 1.
struct TMark {
  std::shared_ptr<const std::string> file;
  int line = 0;
  int column = 0;
};

// A text of the plan with its place.
struct TText {
  std::string text;
  TMark mark;
};

// One problem of a plan: "PLAN:LINE:COLUMN: message" (line and column from 1).
struct TProblem {
  TMark mark;
  std::string message;
};
std::string ProblemLine(const TProblem& problem);
// The problems with every repetition of one message after its first left out, and
// that first one saying how often it came: "... (and 499999 more like it)". The
// order of first occurrences is kept.
std::vector<TProblem> WithoutRepeats(const std::vector<TProblem>& problems);

// How an answer value is compared.
enum class TCheckKind { Equals, Not, Matches, Less, More, AtLeast, AtMost, Exists };

struct TValueCheck {
  TCheckKind kind = TCheckKind::Equals;
  TText value;          // unused by Exists
  bool exists = true;   // Exists
};

struct TAnswerExpectation {
  TText field;          // caption or number
  std::vector<TValueCheck> checks;
};

// The expectations on one status word.
struct TWordExpectation {
  std::vector<TText> has;
  std::vector<TText> lacks;
  std::optional<std::uint16_t> word;
  std::optional<std::pair<std::uint16_t, std::uint16_t>> bits;  // mask, equals
};

// How an exchange may end without an answer.
enum class TErrorKind { Deadline, NoAnswer, Nak, Closed, Any };
// "deadline", "no answer", "nak", "closed", "any".
const char* ErrorKindName(TErrorKind kind);

struct TExpectation {
  std::vector<int> returnCodes;  // any of them
  bool returnCodeNot = false;    // {not: N}: returnCodes holds N
  TMark returnCodeMark;
  std::optional<TWordExpectation> fiscal;
  std::optional<TWordExpectation> printer;
  std::vector<TAnswerExpectation> answer;
  std::optional<double> timeUnderMs;
  std::optional<TErrorKind> error;
  std::optional<TText> framesContain;
  std::optional<TText> framesMatch;
  // "answer fields: N": the host answer holds N fields after its fixed ones.
  std::optional<int> answerFields;
  // "protocol: strict": the printer's frames kept the protocol (see ProtocolFault).
  bool strictProtocol = false;
};

// Where a capture takes its value from.
struct TCapture {
  std::string name;
  TText source;  // an answer field (caption or number), "return code", "fiscal word", "printer word"
};

struct TStep {
  TMark mark;                         // where the step starts
  std::optional<TText> name;          // default: the command
  TText send;                         // GROUP/COMMAND
  std::vector<std::pair<TText, TText>> fields;  // caption or number -> typed value
  TExpectation expect;
  std::vector<TCapture> captures;
  int repeat = 0;                     // 0: once, without ${i}
  // "repeat: forever": ${i} from 1 on without end, until a limit of the run ends the
  // steps (a plan with one is refused without such a limit). repeat stays 0.
  bool forever = false;
  TMark repeatMark;                   // of "forever"
  std::vector<std::map<std::string, std::string>> rows;  // foreach; empty: no foreach
  bool foreach = false;
  int retryTimes = 0;                 // further tries after the first
  double retryEveryMs = 0;
  double delayMs = 0;
  std::optional<double> deadlineMs;   // this step's; else the plan's
  std::optional<std::string> skip;    // the reason
  // compare: {ignore: [CAPTION, ...]}: answer fields whose changes a comparison of two
  // runs reports but does not count (a receipt number, a date).
  std::vector<TText> compareIgnore;
};

struct TPlan {
  std::string path;
  std::string name;                   // the file's name without ".plan.yaml" / ".yaml"
  std::string terminalPath;           // resolved against the plan's folder
  TMark terminalMark;
  std::string port;
  std::string dgiPort;
  std::optional<int> baud;
  bool frameEnd = false;              // reads on a local line end at the end of a complete frame
  double deadlineMs = 120000;
  std::map<std::string, TText> variables;  // with --var overrides in place
  std::vector<TStep> setup;
  std::vector<TStep> steps;
  std::vector<TStep> teardown;
};

// The problems of "repeat: forever" in the plan: it belongs in "steps" (setup and
// teardown end), and only in a run with a limit (`limited`: --duration or --until).
std::vector<TProblem> EndlessStepProblems(const TPlan& plan, bool limited);

// Longer regular expressions are refused: a plan has no use for them.
inline constexpr std::size_t kMaxRegexLength = 1000;

// The duration texts of a plan: a decimal number and "ms", "s", "m" or "h" ("1.5s").
std::optional<double> ParseDurationMs(const std::string& text);

}  // namespace quorvel::plan
