// SPDX-License-Identifier: MIT
// A JSON run report read back for a comparison, as a stream of parse events (RapidJSON's
// SAX reader over a 64 KiB buffer, iterative, so that deep nesting costs no stack): each
// value is kept or passed over by where it sits (suite, step, answer, ...), so the frames
// and answer lines are never stored and memory grows with the digest alone, not with the
// file. The shape of what is kept is checked as it goes, against the report's schema:
// a list where it has a list, an object where it has one, the lists it requires, and
// numbers a run can have written.
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/filereadstream.h>
#include <rapidjson/reader.h>

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <algorithm>

#include "platform/filekind.h"
#include "report/compare.h"

namespace quorvel::report {
namespace {

// Reads a run report back into a TDigestRun for a comparison, taking the file as a JSON Lines
// event stream when its first bytes begin as one and as one JSON report otherwise. For the report,
// TReportEvents keeps a stack of frames naming where each open value sits, checks each value's
// kind against the list-item rule and kShapeRules as it starts, and fills one suite and one step
// at a time, moving each into the digest when it closes. For the stream, TEventReader parses each
// line on its own and pairs exchange lines with their step by suite and step number. Every problem
// leaves as a TReportReadError that begins with the path, and ReadRunReports reads two files at
// once.
constexpr std::size_t kReadBuffer = 64 * 1024;
// Used alone, and as the prefix of every shape problem ShapeProblem and Open give.
constexpr const char* kNotARunReport = "not a run report (a JSON report of quorvel-cli run --json)";
// A run report nests about ten deep; deeper is refused before it costs anything.
constexpr std::size_t kMaxDepth = 64;
// The longest answer time believed: a year.
constexpr double kMostAnswerTimeMs = 365.0 * 24 * 3600 * 1000;

// Where a value sits in a run report; anything else is passed over.
enum class TPlace { Root, Suites, Suite, Steps, Step, Answer, Panels, Panel, Values, Value, Exchanges, Exchange, Compare, Ignore, Other };

// One entry of the handler's stack per open object or array; its place decides what Store keeps
// from the scalars inside it.
struct TFrame {
  TPlace place;
};

// What a value is, for the shape checks.
enum class TValueKind { Object, Array, Null, Scalar };

// The values whose kind the schema fixes, by the object they sit in and their key.
struct TShapeRule {
  // The place of the object the value is a member of, compared with Top().
  TPlace parent;
  // The member name, compared with the handler's last key.
  const char* key;
  TValueKind kind;
  // When set, null is accepted as well as the fixed kind; only the answer rule sets it.
  bool nullAllowed;
  // The reason appended to the refusal.
  const char* says;
};
// Consulted by ShapeFits only for values outside a list of objects. A member not listed here may
// be of any kind; for example "suites": 5 in the root is refused with "\"suites\" is a list of
// suites", while "plan": 5 passes this check and fails later in Store.
constexpr TShapeRule kShapeRules[] = {
    {TPlace::Root, "suites", TValueKind::Array, false, "\"suites\" is a list of suites"},
    {TPlace::Suite, "steps", TValueKind::Array, false, "\"steps\" is a list of steps"},
    {TPlace::Step, "exchanges", TValueKind::Array, false, "\"exchanges\" is a list"},
    {TPlace::Step, "answer", TValueKind::Object, true, "an answer is an object or null"},
    {TPlace::Step, "compare", TValueKind::Object, false, "\"compare\" is an object"},
    {TPlace::Answer, "panels", TValueKind::Array, false, "\"panels\" is a list"},
    {TPlace::Answer, "values", TValueKind::Array, false, "\"values\" is a list"},
    {TPlace::Compare, "ignore", TValueKind::Array, false, "\"ignore\" is a list"},
};

// The lists whose items are objects, and what an item is called.
const char* ItemOf(TPlace list) {
  // A list not named here (the ignore list, or any passed-over list) returns nullptr, so its items
  // are checked through kShapeRules instead.
  switch (list) {
    case TPlace::Suites: return "a suite";
    case TPlace::Steps: return "a step";
    case TPlace::Exchanges: return "an exchange";
    case TPlace::Panels: return "a panel";
    case TPlace::Values: return "an answer value";
    default: return nullptr;
  }
}

// Matches the name against OutcomeName of the four outcomes; any other name throws
// std::invalid_argument, which both readers turn into a refusal for the step.
plan::TStepOutcome OutcomeOf(const std::string& name) {
  for (const auto outcome : {plan::TStepOutcome::Passed, plan::TStepOutcome::Failed, plan::TStepOutcome::Skipped,
                             plan::TStepOutcome::Flaky})
    if (name == plan::OutcomeName(outcome)) return outcome;
  throw std::invalid_argument("unknown outcome \"" + name + "\"");
}

// Hex digits of either case, at most four. Example: "0a1F" gives 0x0A1F, which is 2591.
std::uint16_t WordOf(const std::string& text) {
  unsigned word = 0;
  for (const char c : text) {
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                             : -1;
    // A character that is not a hex digit sets the word past 0xFFFF, and any later digit only
    // makes it larger, so "12G4" ends at 0x100004 and is refused below.
    word = digit < 0 ? 0x10000 : word * 16 + static_cast<unsigned>(digit);
  }
  // Also refuses the empty text and any text of five or more characters, whatever their value.
  if (text.empty() || text.size() > 4 || word > 0xFFFF)
    throw std::invalid_argument("a status word is four hexadecimal digits, not \"" + text + "\"");
  return static_cast<std::uint16_t>(word);
}

// The RapidJSON SAX handler. A callback that returns false stops the Reader, and problem_ then
// holds the reason, which the caller reports in place of the Reader's own termination error.
class TReportEvents : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TReportEvents> {
 public:
  explicit TReportEvents(TDigestRun& run) : run_(run) {}

  const std::string& Problem() const { return problem_; }
  // format_ is set only from a text "format" member of the root object.
  bool IsRunReport() const { return format_ == "quorvel-run"; }

  bool StartObject() { return Open(true); }
  bool StartArray() { return Open(false); }
  bool EndObject(rapidjson::SizeType) { return Close(); }
  bool EndArray(rapidjson::SizeType) { return Close(); }
  // Remembered for the next value. Inside a list no Key event comes, so the items still see the
  // list's own key; in "ignore": ["a"], for instance, "a" arrives with key_ "ignore".
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    key_.assign(text, length);
    return true;
  }

  // Every number below is kept as a double, so WholeNumber and the return-code check test whether
  // it is whole on that double.
  bool String(const char* text, rapidjson::SizeType length, bool) { return Scalar(std::string(text, length)); }
  bool Null() { return Scalar(std::nullopt); }
  bool Bool(bool value) { return Scalar(value); }
  bool Int(int value) { return Scalar(static_cast<double>(value)); }
  bool Uint(unsigned value) { return Scalar(static_cast<double>(value)); }
  bool Int64(std::int64_t value) { return Scalar(static_cast<double>(value)); }
  bool Uint64(std::uint64_t value) { return Scalar(static_cast<double>(value)); }
  bool Double(double value) { return Scalar(value); }

 private:
  using TScalar = std::optional<std::variant<std::string, bool, double>>;

  // Other when nothing is open, so a scalar arriving there is refused in Scalar.
  TPlace Top() const { return frames_.empty() ? TPlace::Other : frames_.back().place; }

  // Lists are placed by their parent and key, items of the known lists by their parent alone, and
  // "answer" and "compare" by their key. Anything else, and everything under an Other, is Other,
  // so whole subtrees such as frames and answer lines are passed over without being stored.
  TPlace PlaceOf(bool object) const {
    if (frames_.empty()) return object ? TPlace::Root : TPlace::Other;
    const TPlace parent = Top();
    const auto under = [&](TPlace where, const char* key) { return parent == where && key_ == key; };
    if (!object) {
      if (under(TPlace::Root, "suites")) return TPlace::Suites;
      if (under(TPlace::Suite, "steps")) return TPlace::Steps;
      if (under(TPlace::Answer, "panels")) return TPlace::Panels;
      if (under(TPlace::Answer, "values")) return TPlace::Values;
      if (under(TPlace::Step, "exchanges")) return TPlace::Exchanges;
      if (under(TPlace::Compare, "ignore")) return TPlace::Ignore;
      return TPlace::Other;
    }
    if (parent == TPlace::Suites) return TPlace::Suite;
    if (parent == TPlace::Steps) return TPlace::Step;
    if (under(TPlace::Step, "answer")) return TPlace::Answer;
    if (parent == TPlace::Panels) return TPlace::Panel;
    if (parent == TPlace::Values) return TPlace::Value;
    if (parent == TPlace::Exchanges) return TPlace::Exchange;
    if (under(TPlace::Step, "compare")) return TPlace::Compare;
    return TPlace::Other;
  }

  // The checks run before the frame is pushed, so Top() and key_ here still describe the parent.
  // At kMaxDepth 64 open frames, the 65th open is refused.
  bool Open(bool object) {
    if (frames_.size() >= kMaxDepth)
      return Refuse(std::string(kNotARunReport) + ": nested more than " + std::to_string(kMaxDepth) + " deep");
    const TPlace place = PlaceOf(object);
    // The document must be an object; a top-level list is refused at once.
    if (frames_.empty() && place != TPlace::Root) return Refuse(kNotARunReport);
    if (place == TPlace::Suites && !IsRunReport()) return Refuse(kNotARunReport);  // "format" comes first
    // The root has no parent rule to meet; every later open is checked against its parent.
    if (!frames_.empty() && !ShapeFits(object ? TValueKind::Object : TValueKind::Array)) return false;
    if (place == TPlace::Suites) suitesSeen_ = true;
    if (place == TPlace::Steps) stepsSeen_ = true;
    // Each new suite starts empty and must show its own "steps" list again.
    if (place == TPlace::Suite) suite_ = TDigestSuite{}, stepsSeen_ = false;
    // Each new step starts empty with none of the name, command and outcome bits set.
    if (place == TPlace::Step) step_ = TDigestStep{}, seen_ = 0;
    // Panel and value scalars are written into back(), so the entry is appended when the object
    // opens.
    if (place == TPlace::Panel) step_.panels.emplace_back();
    if (place == TPlace::Value) step_.values.emplace_back();
    frames_.push_back({place});
    return true;
  }

  // The frame is popped before the checks, so the completeness checks see the parent on top.
  bool Close() {
    const TPlace place = Top();
    frames_.pop_back();
    if (place == TPlace::Step) {
      // 7 is name (1), command (2) and outcome (4) together; a step with only a name and an
      // outcome has 5 and is refused. With the step's frame already gone, StepProblem finds Steps
      // on top and still numbers this step as suite_.steps.size() + 1.
      if (seen_ != 7) return StepProblem("a step has a name, a command and an outcome");
      suite_.steps.push_back(std::move(step_));
    } else if (place == TPlace::Suite) {
      if (!stepsSeen_) return ShapeProblem("a suite has \"steps\"");
      run_.suites.push_back(std::move(suite_));
    } else if (place == TPlace::Root && IsRunReport() && !suitesSeen_) {
      return ShapeProblem("it has no \"suites\"");
    }
    return true;
  }

  // Whether a value of this kind may sit where it starts; refused with the reason if not.
  bool ShapeFits(TValueKind kind) {
    // In a list of objects, only an object may stand as an item; a scalar or list among the suites
    // is a shape problem, and one anywhere deeper is charged to the step.
    if (const char* item = ItemOf(Top())) {
      if (kind == TValueKind::Object) return true;
      const TPlace list = Top();
      return list == TPlace::Suites ? ShapeProblem(std::string(item) + " is an object")
                                    : StepProblem(std::string(item) + " is an object");
    }
    // Example: "answer": null passes because nullAllowed is set, while "answer": "x" is refused
    // with "an answer is an object or null".
    for (const TShapeRule& rule : kShapeRules)
      if (rule.parent == Top() && key_ == rule.key && kind != rule.kind && !(rule.nullAllowed && kind == TValueKind::Null))
        return rule.parent == TPlace::Root || rule.parent == TPlace::Suite ? ShapeProblem(rule.says) : StepProblem(rule.says);
    return true;
  }

  bool ShapeProblem(const std::string& why) { return Refuse(std::string(kNotARunReport) + ": " + why); }

  // std::nullopt stands for a JSON null, and it is checked as the Null kind.
  bool Scalar(TScalar value) {
    if (frames_.empty()) return Refuse(kNotARunReport);
    if (!ShapeFits(value ? TValueKind::Scalar : TValueKind::Null)) return false;
    try {
      Store(value);
    } catch (const std::exception& error) {
      // Outside a step, StepProblem refuses without a step number; for example "plan": 5 in a
      // suite throws from Text and ends as the bare not-a-run-report message.
      return StepProblem(error.what());
    }
    return true;
  }

  // Both a null and a non-text value throw. OptionalText below maps only null to the empty text
  // and still throws for a number or a boolean.
  static const std::string& Text(const TScalar& value) {
    if (!value || !std::holds_alternative<std::string>(*value)) throw std::invalid_argument("a text is expected");
    return std::get<std::string>(*value);
  }
  static std::string OptionalText(const TScalar& value) { return value ? Text(value) : std::string{}; }
  static double Number(const TScalar& value) {
    if (!value || !std::holds_alternative<double>(*value)) throw std::invalid_argument("a number is expected");
    return std::get<double>(*value);
  }

  // The negated range test also refuses NaN. Example: 2.5 gives "a panel's number is a whole
  // number, not 2.5".
  static int WholeNumber(const TScalar& value, const char* what) {
    const double number = Number(value);
    if (!(number >= -2147483648.0 && number <= 2147483647.0) || number != std::trunc(number))
      throw std::invalid_argument(std::string(what) + " is a whole number, not " + NumberText(number));
    return static_cast<int>(number);
  }
  // Six significant digits; for example 4e10 prints as "4e+10".
  static std::string NumberText(double number) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", number);
    return text;
  }

  // Dispatches on the innermost place and the last key. Members with other keys, and scalars in
  // any other place, are dropped; a thrown std::invalid_argument carries the reason back to
  // Scalar.
  void Store(const TScalar& value) {
    const std::string& key = key_;
    switch (Top()) {
      case TPlace::Root:
        // A format that is not text is taken as empty, so the file is refused as not a run report
        // rather than for the member's kind.
        if (key == "format") format_ = value && std::holds_alternative<std::string>(*value) ? Text(value) : "";
        break;
      case TPlace::Suite:
        if (key == "plan") suite_.plan = OptionalText(value);
        else if (key == "port") suite_.port = OptionalText(value);
        else if (key == "terminal") suite_.terminal = OptionalText(value);
        else if (key == "terminalSha256") suite_.terminalSha256 = OptionalText(value);
        break;
      case TPlace::Step:
        // Each required member sets its bit in seen_ for the check in Close.
        if (key == "name") step_.name = Text(value), seen_ |= 1;
        else if (key == "command") step_.command = Text(value), seen_ |= 2;
        else if (key == "outcome") step_.outcome = OutcomeOf(Text(value)), seen_ |= 4;
        else if (key == "error") step_.error = OptionalText(value);
        break;
      case TPlace::Answer:
        if (key == "answered") {
          // Only a JSON boolean is accepted; null and numbers throw.
          if (!value || !std::holds_alternative<bool>(*value)) throw std::invalid_argument("\"answered\" is true or false");
          step_.answered = std::get<bool>(*value);
        } else if (key == "printerWord") {
          step_.printerWord = WordOf(Text(value));
        } else if (key == "fiscalWord") {
          step_.fiscalWord = WordOf(Text(value));
        } else if (key == "returnCode") {
          const double code = Number(value);
          // Whole numbers from 0 to 65535 only; 12.5 casts to 12, compares unequal and is refused.
          if (code < 0 || code > 0xFFFF || code != static_cast<double>(static_cast<int>(code)))
            throw std::invalid_argument("a return code is a whole number from 0 to 65535");
          step_.returnCode = static_cast<std::uint16_t>(code);
        } else if (key == "returnCodeDescription") {
          step_.returnCodeDescription = OptionalText(value);
        }
        break;
      case TPlace::Panel:
        // The panel entry was appended when its object opened; a repeated key overwrites that
        // member.
        if (key == "word") step_.panels.back().word = Text(value);
        else if (key == "number") step_.panels.back().number = WholeNumber(value, "a panel's number");
        else if (key == "text") step_.panels.back().text = Text(value);
        break;
      case TPlace::Value:
        if (key == "caption") step_.values.back().caption = Text(value);
        else if (key == "value") step_.values.back().value = Text(value);
        break;
      case TPlace::Exchange:
        // A null time adds nothing; each non-null "answerTimeMs" member adds one time to the step.
        if (key == "answerTimeMs" && value) {
          const double ms = Number(value);
          // kMostAnswerTimeMs is 31,536,000,000 ms, so -1 and 4e10 are both refused.
          if (!std::isfinite(ms) || ms < 0 || ms > kMostAnswerTimeMs)
            throw std::invalid_argument("an answer time is from 0 ms to a year, not " + NumberText(ms) + " ms");
          step_.answerTimesMs.push_back(ms);
        }
        break;
      case TPlace::Ignore:
        // Every scalar item of the ignore list must be text; a number there throws.
        step_.ignore.push_back(Text(value));
        break;
      default:
        break;
    }
  }

  // Inside a step, or just after a step closed with Steps on top, the message names the step
  // 1-based: with two steps and no suite yet stored, it reads "step 3 of suite 1".
  bool StepProblem(const std::string& why) {
    const bool inStep = std::any_of(frames_.begin(), frames_.end(), [](const TFrame& f) { return f.place == TPlace::Step; }) ||
                        Top() == TPlace::Steps;
    if (!inStep) return Refuse(kNotARunReport);
    return Refuse("step " + std::to_string(suite_.steps.size() + 1) + " of suite " + std::to_string(run_.suites.size() + 1) +
                  " is not as a run report writes it: " + why);
  }

  // Keeps the reason and returns false, which stops the Reader at this event.
  bool Refuse(const std::string& why) {
    problem_ = why;
    return false;
  }

  TDigestRun& run_;
  std::vector<TFrame> frames_;
  // The last key seen; it is never cleared, so a list's items and the next open see it.
  std::string key_;
  std::string format_;
  // The suite and step under construction, filled as their members arrive and moved into the
  // digest by Close.
  TDigestSuite suite_;
  TDigestStep step_;
  int seen_ = 0;  // bits: name, command, outcome of the step being read
  bool suitesSeen_ = false;
  bool stepsSeen_ = false;  // of the suite being read
  std::string problem_;
};

// ---- an event stream (run --events) ----

constexpr std::size_t kLongestEventLine = std::size_t{16} << 20;
// The beginning of every line of an event stream.
constexpr std::string_view kEventBegins = "{\"event\"";

// Whether the file begins as an event stream does; the file is read from its start again.
bool BeginsAsEventStream(std::FILE* file) {
  // Reads at most 64 bytes and drops spaces, tabs and line ends, so "{ \"event\"" matches too; a
  // file shorter than the prefix is read as a report.
  char head[64];
  const std::size_t size = std::fread(head, 1, sizeof head, file);
  // Rewinding lets whichever reader is chosen start at byte 0, and it also clears the end-of-file
  // flag set by a short file.
  std::rewind(file);
  std::string text;
  for (std::size_t i = 0; i < size; ++i)
    if (head[i] != ' ' && head[i] != '\t' && head[i] != '\n' && head[i] != '\r') text += head[i];
  return text.starts_with(kEventBegins);
}

// The digest of a run from its event stream, one line at a time: the suites' plans and
// ports, each step's outcome, error, return code and answer times (of every attempt
// when the stream has a line per exchange, else of the last). Each line is checked as
// the schema has it where the digest takes from it; std::invalid_argument says why not.
class TEventReader {
 public:
  explicit TEventReader(TDigestRun& run) : run_(run) {}

  // Each line is parsed into its own document, iteratively and with UTF-8 validation; every
  // problem throws std::invalid_argument, which ReadEventStream numbers by line.
  void Line(std::string_view text) {
    rapidjson::Document line;
    line.Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag>(text.data(), text.size());
    if (line.HasParseError())
      throw std::invalid_argument(std::string("not JSON (at byte ") + std::to_string(line.GetErrorOffset()) +
                                  "): " + rapidjson::GetParseError_En(line.GetParseError()));
    if (!line.IsObject()) throw std::invalid_argument("not an object");
    const std::string event = Text(line, "event");
    if (event == "suite") {
      // Suite numbers need not be consecutive; each maps to the suite's index in run_.suites, and
      // a number seen twice is refused.
      const int suite = Index(line, "suite");
      if (suites_.contains(suite)) throw std::invalid_argument("suite " + std::to_string(suite) + " begins twice");
      suites_[suite] = run_.suites.size();
      TDigestSuite& digest = run_.suites.emplace_back();
      digest.plan = Text(line, "plan");
      digest.port = Text(line, "port");
    } else if (event == "exchange") {
      const int suite = Index(line, "suite");
      SuiteOf(suite);
      // The entry is created even when the time is null, so a step whose exchanges all had null
      // times still takes an empty list below instead of its own time.
      std::vector<double>& times = exchangeTimes_[{suite, Index(line, "step")}];
      if (const auto ms = OptionalMs(line, "answerTimeMs")) times.push_back(*ms);
    } else if (event == "step") {
      const int suite = Index(line, "suite");
      TDigestSuite& digest = SuiteOf(suite);
      TDigestStep step;
      step.name = Text(line, "name");
      step.command = Text(line, "command");
      step.outcome = OutcomeOf(Text(line, "outcome"));
      step.error = Text(line, "error");
      const std::optional<double> ms = OptionalMs(line, "answerTimeMs");
      const rapidjson::Value& code = Member(line, "returnCode");
      // "returnCode" must be present; null means no code.
      if (!code.IsNull() && !(code.IsUint() && code.GetUint() <= 0xFFFF))
        throw std::invalid_argument("\"returnCode\" is a whole number from 0 to 65535 or null");
      // A step counts as answered when it has an answer time or a return code.
      step.answered = ms.has_value() || !code.IsNull();
      step.returnCode = code.IsNull() ? 0 : static_cast<std::uint16_t>(code.GetUint());
      // Exchange lines are filed under their "step" member and found here by the step's "number".
      // Example: exchanges of 120, 80 and 95 ms give those three times; with no exchange lines and
      // "answerTimeMs" 95, only 95. The entry is erased once it is used.
      if (const auto found = exchangeTimes_.find({suite, Index(line, "number")}); found != exchangeTimes_.end()) {
        step.answerTimesMs = std::move(found->second);
        exchangeTimes_.erase(found);
      } else if (ms) {
        step.answerTimesMs.push_back(*ms);
      }
      digest.steps.push_back(std::move(step));
    } else if (event == "suite-end") {
      // Only checks that the suite began; "end" is accepted with no check at all.
      SuiteOf(Index(line, "suite"));
    } else if (event != "end") {
      throw std::invalid_argument("an unknown event \"" + event + "\"");
    }
  }

 private:
  // A missing key throws with its name; every accessor below requires the key to be present.
  static const rapidjson::Value& Member(const rapidjson::Value& object, const char* key) {
    const auto found = object.FindMember(key);
    if (found == object.MemberEnd()) throw std::invalid_argument(std::string("it has no \"") + key + "\"");
    return found->value;
  }
  static std::string Text(const rapidjson::Value& object, const char* key) {
    const rapidjson::Value& value = Member(object, key);
    if (!value.IsString()) throw std::invalid_argument(std::string("\"") + key + "\" is a text");
    return {value.GetString(), value.GetStringLength()};
  }
  // Only unsigned JSON integers up to 2147483647, so the result fits an int.
  static int Index(const rapidjson::Value& object, const char* key) {
    const rapidjson::Value& value = Member(object, key);
    if (!value.IsUint() || value.GetUint() > 2147483647u)
      throw std::invalid_argument(std::string("\"") + key + "\" is a whole number from 0");
    return static_cast<int>(value.GetUint());
  }
  // The key must be present, though it may be null; a number outside 0 ms to a year throws.
  static std::optional<double> OptionalMs(const rapidjson::Value& object, const char* key) {
    const rapidjson::Value& value = Member(object, key);
    if (value.IsNull()) return std::nullopt;
    if (!value.IsNumber() || !(value.GetDouble() >= 0 && value.GetDouble() <= kMostAnswerTimeMs))
      throw std::invalid_argument(std::string("\"") + key + "\" is a time from 0 ms to a year, or null");
    return value.GetDouble();
  }
  // The returned reference points into run_.suites, so it is used before any further suite is
  // added.
  TDigestSuite& SuiteOf(int suite) {
    const auto found = suites_.find(suite);
    if (found == suites_.end())
      throw std::invalid_argument("suite " + std::to_string(suite) + " has no \"suite\" line before it");
    return run_.suites[found->second];
  }

  TDigestRun& run_;
  std::map<int, std::size_t> suites_;                            // its number -> its place in run_.suites
  std::map<std::pair<int, int>, std::vector<double>> exchangeTimes_;  // (suite, step) -> answer times so far
};

// Reads the event stream line by line; throws `fail`'s error for the first line that is
// not as run --events writes it, a line without its end (torn), and a failed read.
template <typename Fail>
void ReadEventStream(std::FILE* file, TDigestRun& run, const Fail& fail) {
  // No line of the stream fills panels, values or status words, and the digest is marked
  // accordingly.
  run.answerDetails = false;
  TEventReader reader(run);
  const auto buffer = std::make_unique<char[]>(kReadBuffer);
  std::string line;
  std::size_t number = 1;
  // fgets stops after at most kReadBuffer - 1 bytes, so a longer line arrives in pieces that are
  // joined until a newline ends them.
  while (std::fgets(buffer.get(), static_cast<int>(kReadBuffer), file)) {
    line += buffer.get();
    // The 16 MiB cap is checked after each piece is added, so a line without an end cannot grow
    // memory without bound.
    if (line.size() > kLongestEventLine)
      throw fail("line " + std::to_string(number) + " is longer than an event stream's line can be");
    // No newline yet: the line continues in the next read.
    if (line.back() != '\n') continue;
    line.pop_back();
    // Strips a CR before the LF, so lines ending in CRLF read the same.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Empty lines are skipped but still counted, so later line numbers match the file.
    if (!line.empty()) {
      try {
        reader.Line(line);
      } catch (const std::invalid_argument& error) {
        throw fail("line " + std::to_string(number) + " is not as an event stream (run --events) has it: " +
                   error.what());
      }
    }
    line.clear();
    ++number;
  }
  // A failed read also ends the loop; ferror tells it apart from the end of the file.
  if (std::ferror(file)) throw fail("cannot read it: the read failed");
  // A last line without its newline is refused rather than parsed.
  if (!line.empty())
    throw fail("line " + std::to_string(number) + " is torn: the stream ends within it (a run killed while writing?)");
}

}  // namespace

TDigestRun ReadRunReport(const std::string& path) {
  // Every error leaving this function is built by this lambda and begins with the path.
  const auto fail = [&path](const std::string& why) { return TReportReadError(path + ": " + why); };
  std::string why;
  const int fd = platform::OpenRegularFileForReading(path, why);
  if (fd < 0) throw fail("cannot read it: " + why);
  // From here the FILE owns the descriptor, and fclose closes both on every exit.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(::fdopen(fd, "rb"), &std::fclose);
  if (!file) {
    // errno is saved before close can change it, and the descriptor is closed here because no FILE
    // took it.
    const int error = errno;
    ::close(fd);
    throw fail(std::string("cannot read it: ") + std::strerror(error));
  }
  TDigestRun run;
  run.source = path;
  if (BeginsAsEventStream(file.get())) {
    ReadEventStream(file.get(), run, fail);
    return run;
  }
  const auto buffer = std::make_unique<char[]>(kReadBuffer);
  rapidjson::FileReadStream stream(file.get(), buffer.get(), kReadBuffer);
  TReportEvents events(run);
  rapidjson::Reader reader;
  const rapidjson::ParseResult result = reader.Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag>(stream, events);
  // A failed read ends the stream early, which the Reader would report as malformed JSON; the read
  // error is reported first.
  if (std::ferror(file.get())) throw fail("cannot read it: the read failed");
  // The handler's reason comes before the Reader's result, which in that case is only the
  // termination its false return caused.
  if (!events.Problem().empty()) throw fail(events.Problem());
  if (result.IsError())
    throw fail("not JSON (at byte " + std::to_string(result.Offset()) + "): " + rapidjson::GetParseError_En(result.Code()));
  // Well-formed JSON whose root has no "format" naming a run report passes the checks above and is
  // refused here.
  if (!events.IsRunReport()) throw fail(kNotARunReport);
  return run;
}

std::pair<TDigestRun, TDigestRun> ReadRunReports(const std::string& pathA, const std::string& pathB) {
  // B is read on another thread while A is read on this one; both finish before anything is
  // thrown.
  auto readB = std::async(std::launch::async, ReadRunReport, pathB);
  std::optional<TDigestRun> a;
  std::optional<TReportReadError> problemA;
  try {
    a = ReadRunReport(pathA);
  } catch (const TReportReadError& error) {
    problemA = error;
  }
  TDigestRun b;
  try {
    b = readB.get();
  } catch (const TReportReadError&) {
    // B's error is rethrown only when A was read; otherwise A's error below wins.
    if (!problemA) throw;
  }
  if (problemA) throw *problemA;
  // problemA is empty here, so a holds a value.
  return {std::move(*a), std::move(b)};
}

}  // namespace quorvel::report
