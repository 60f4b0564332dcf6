// SPDX-License-Identifier: MIT
#include "plan/planreader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/exceptions.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "host/fiscalcontrol.h"
#include "model/latin1.h"
#include "model/textnumbers.h"
#include "plan/pattern.h"
#include "plan/yamltree.h"
#include "platform/filekind.h"

namespace quorvel::plan {
namespace {

namespace fs = std::filesystem;

// Plans, includes and CSV files larger than this are refused unread.
constexpr std::size_t kMaxFileBytes = 16 * 1024 * 1024;
// Repetitions and foreach rows of one step, at most.
constexpr int kMaxRepeat = 1000000;
// The steps of a plan with its includes, and the includes read, at most: includes
// that include the same files again and again grow exponentially.
constexpr std::size_t kMaxPlanSteps = 200000;
// Each include step that is reached counts, so a file named twice counts twice.
constexpr std::size_t kMaxIncludesRead = 10000;
// Includes inside includes, at most this deep.
constexpr std::size_t kMaxIncludeDepth = 64;
// The texts read from a plan with its includes, its foreach files and every use of its
// anchors, at most: an anchor costs its size at each alias that names it.
constexpr std::size_t kMaxPlanTextBytes = 64 * 1024 * 1024;
// The fewest bytes of plan text a step takes ("  - *s" and a line end).
constexpr std::size_t kLeastStepBytes = 8;

// CheckKeys lists these in this order when it reports an unknown key, as do the three lists that
// follow.
const std::vector<std::string> kPlanKeys = {"terminal", "port", "dgi-port", "baud", "frame-end", "deadline",
                                            "variables", "setup", "steps", "teardown"};
const std::vector<std::string> kStepKeys = {"name", "send", "fields", "expect", "capture", "repeat", "foreach",
                                            "retry", "delay", "deadline", "skip", "include",
                                            "compare"};
const std::vector<std::string> kExpectKeys = {"return code", "fiscal", "printer", "answer", "time", "error", "frames",
                                              "answer fields", "protocol"};
const std::vector<std::string> kWordKeys = {"has", "lacks", "word", "bits"};

// Gives "a, b, c", and an empty string for no names.
std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// Reads up to kMaxFileBytes of a regular file; more than that (a huge file) is
// refused rather than read on, and so is anything but a regular file (a FIFO or a
// device would block the reading or never end).
std::optional<std::string> ReadWholeFile(const std::string& path, std::string& why) {
  // When the file cannot be opened, the platform helper has already set why and a negative
  // descriptor is returned.
  const int fd = platform::OpenRegularFileForReading(path, why);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<std::string> text;
  // A failed fstat or a size over the bound leaves text empty, so the read loop below never runs
  // and nothing is read. A file of exactly 16 MiB still passes, because the test is "larger than".
  if (::fstat(fd, &info) != 0) why = std::strerror(errno);
  else if (static_cast<std::uintmax_t>(info.st_size) > kMaxFileBytes) why = "it is larger than 16 MiB";
  else text.emplace();
  char chunk[65536];
  // Every failure resets text, which ends the loop. Only end of file (got == 0) leaves the text
  // kept.
  while (text) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got == 0) break;
    // A read interrupted by a signal is simply tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) why = std::strerror(errno);
    else if (text->size() + static_cast<std::size_t>(got) > kMaxFileBytes) why = "it is larger than 16 MiB";
    else {
      text->append(chunk, static_cast<std::size_t>(got));
      continue;
    }
    text.reset();
  }
  ::close(fd);
  return text;
}

// Splits one CSV line; "..." quotes a value, "" inside it is one quote.
std::vector<std::string> CsvValues(const std::string& line) {
  // The list starts with one empty value. An empty line therefore gives one empty value, and "a,b"
  // gives two.
  std::vector<std::string> values(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      // Inside quotes, a doubled quote gives one quote and skips the second one. For example,
      // "a""b",c gives a"b and c.
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') values.back() += '"', ++i;
      else if (c == '"') quoted = false;
      else values.back() += c;
    } else if (c == '"') {
      // A quote opens a quoted part wherever it stands. Text before it and after the closing quote
      // joins the same value.
      quoted = true;
    } else if (c == ',') {
      values.emplace_back();
    } else if (c != '\r') {
      values.back() += c;
    }
  }
  return values;
}

// The steps and includes a file brings, its includes' too.
struct TFileCount {
  std::size_t steps = 0;
  std::size_t includes = 0;
};

// TReader reads one plan text and the includes it names, depth first, into the same step lists,
// and collects problems in result_. file_ names the file being read, for marks and for resolving
// paths. stack_ holds the chain of files, to catch cycles. The counters and tooLarge_ bound the
// whole plan, includes included.
class TReader {
 public:
  TReader(TReadResult& result, const std::map<std::string, std::string>& overrides)
      : result_(result), overrides_(overrides) {}

  // Steps under setup, steps and teardown are read while the text is parsed. The root's settings
  // and any list not streamed are read afterwards.
  void ReadTop(const std::string& text, const std::string& path) {
    TPlan& plan = result_.plan;
    plan.path = path;
    plan.name = PlanNameOf(path);
    file_ = std::make_shared<const std::string>(path);
    // The top file is on the stack from the start, so an include that names it again is caught as
    // a cycle.
    stack_.push_back(Canonical(path));
    // Each step is read as soon as it ends, so that a long plan is never held as a tree;
    // and into room for as many as the text can hold, which costs memory only as it is
    // filled: a long list of steps is not copied, and so held twice, as it grows.
    plan.steps.reserve(std::min(kMaxPlanSteps, text.size() / kLeastStepBytes));
    const auto readStep = [&](const std::string& list, const TYamlNode& item) {
      // Any list name other than setup or steps goes to teardown; only those three names are
      // streamed.
      ReadStepInto(item, list == "setup" ? plan.setup : list == "steps" ? plan.steps : plan.teardown);
    };
    const auto parsed = Parse(text, {"setup", "steps", "teardown"}, readStep);
    if (!parsed) {  // bad YAML: no step of it is to be checked or run
      plan.setup.clear();
      plan.steps.clear();
      plan.teardown.clear();
      return;
    }
    // The lists streamed already are read again below only for the items still in the tree, as
    // ReadStepList's comment says, so no step is read twice.
    const TYamlNode root = *parsed;
    if (!root.IsMap()) return Problem(root, "a plan is a map of settings and steps (terminal:, steps:, ...)");
    CheckKeys(root, kPlanKeys, "the plan");
    if (const auto terminal = Scalar(root, "terminal")) {
      plan.terminalPath = Resolve(terminal->text);
      plan.terminalMark = terminal->mark;
    } else if (!root["terminal"]) {
      Problem(root, "\"terminal\" is required: the terminal file (.qvl) the plan's commands come from");
    }
    if (const auto port = Scalar(root, "port")) plan.port = port->text;
    if (const auto port = Scalar(root, "dgi-port")) plan.dgiPort = port->text;
    // A text that is not a number leaves value empty, so the loop never runs and the value is
    // refused. The loop walks the enum from br1200 to br115200 as consecutive integers; for
    // example, "19200" is offered when one of them has 19200 bits per second.
    if (const auto baud = Scalar(root, "baud")) {
      const auto value = model::ParseDecimalInt32(baud->text);
      bool offered = false;
      for (int speed = host::br1200; value && speed <= host::br115200; ++speed)
        offered = offered || host::BitsPerSecond(static_cast<host::TBaudRate>(speed)) == *value;
      if (!offered)
        AddProblem(baud->mark, "\"baud\" takes 1200, 2400, 4800, 9600, 19200, 38400, 57600 or 115200: " + baud->text);
      else
        plan.baud = *value;
    }
    if (const auto frameEnd = Scalar(root, "frame-end")) {
      // Only the exact words true and false are taken.
      if (frameEnd->text == "true" || frameEnd->text == "false")
        plan.frameEnd = frameEnd->text == "true";
      else
        AddProblem(frameEnd->mark, "\"frame-end\" takes true or false: " + frameEnd->text);
    }
    if (const auto deadline = Duration(root, "deadline")) plan.deadlineMs = *deadline;
    ReadVariables(root["variables"]);
    // Overrides are applied after the plan's own variables and replace any with the same name.
    // They come with an empty mark, so a Latin-1 problem names "--var NAME" instead of a place in
    // the file.
    for (const auto& [name, value] : overrides_) {
      if (auto converted = TerminalText(TText{value, {}}, "--var " + name)) plan.variables[name] = *converted;
    }
    // Reads the items of each list that were not handed over while parsing.
    ReadStepList(root["setup"], "setup", plan.setup);
    ReadStepList(root["steps"], "steps", plan.steps);
    ReadStepList(root["teardown"], "teardown", plan.teardown);
    // The steps key must be present; the setup and teardown keys may be left out.
    if (!root["steps"]) Problem(root, "\"steps\" is required: the list of steps to run");
  }

 private:
  // ---- places and problems ----

  TMark MarkOf(const TYamlNode& node) const {
    const YAML::Mark mark = node.Mark();
    if (mark.is_null()) return {file_, 1, 1};
    return {file_, mark.line + 1, mark.column + 1};
  }
  void AddProblem(const TMark& mark, const std::string& message) { result_.problems.push_back({mark, message}); }
  void Problem(const TYamlNode& node, const std::string& message) { AddProblem(MarkOf(node), message); }

  // The document of `text`, the items of `streamedLists` handed to `sink` meanwhile
  // (see ParseYaml); nullopt, with the problem, for bad YAML.
  std::optional<TYamlNode> Parse(const std::string& text, const std::set<std::string>& streamedLists,
                                 const TYamlItemSink& sink) {
    try {
      return ParseYaml(text, streamedLists, sink);
    } catch (const YAML::DeepRecursion& error) {  // its own message says only "bad file"
      AddProblem(error.mark.is_null() ? TMark{file_, 1, 1} : TMark{file_, error.mark.line + 1, error.mark.column + 1},
                 "bad YAML: nested too deeply (lists and maps inside each other)");
      return std::nullopt;
    } catch (const YAML::Exception& error) {
      const TMark mark = error.mark.is_null() ? TMark{file_, 1, 1}
                                              : TMark{file_, error.mark.line + 1, error.mark.column + 1};
      AddProblem(mark, "bad YAML: " + error.msg);
      return std::nullopt;
    }
  }

  // Gives one text for every spelling of the same file, for cycle checks and the count cache. A
  // path that cannot be resolved is used as it was given.
  static std::string Canonical(const std::string& path) {
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(path, error);
    return error ? path : canonical.string();
  }

  // Relative to the directory of the file being read, so a name inside an included file resolves
  // from that file. For example, lib/b.yaml named in /p/a.plan.yaml gives /p/lib/b.yaml.
  std::string Resolve(const std::string& name) const {
    if (name.empty() || fs::path(name).is_absolute()) return name;
    return (fs::path(*file_).parent_path() / name).lexically_normal().string();
  }

  // ---- values ----

  void CheckKeys(const TYamlNode& map, const std::vector<std::string>& known, const std::string& where) {
    for (const auto& entry : map) {
      // A key that is not a scalar compares as "" and is reported as unknown.
      const std::string key = entry.first.IsScalar() ? entry.first.Scalar() : std::string{};
      if (std::find(known.begin(), known.end(), key) == known.end())
        Problem(entry.first, "unknown key \"" + key + "\" in " + where + " (known: " + Joined(known) + ")");
    }
  }

  std::optional<TText> AsText(const TYamlNode& node, const std::string& what) {
    if (!node.IsScalar()) {
      Problem(node, what + " wants a single value");
      return std::nullopt;
    }
    // Each scalar that is kept counts against the plan's text bound. Past it, the value is
    // dropped; the bound's problem is told only once.
    if (!TakeText(node.Scalar().size(), MarkOf(node))) return std::nullopt;
    return TText{node.Scalar(), MarkOf(node)};
  }

  // A text that goes to the printer or is compared with what came back: the plan's
  // UTF-8 turned into the terminal file's Latin-1; a character Latin-1 lacks is a problem.
  std::optional<TText> AsTerminalText(const TYamlNode& node, const std::string& what) {
    std::optional<TText> text = AsText(node, what);
    if (text) text = TerminalText(*text, what);
    return text;
  }

  // The mark is kept so that a Latin-1 problem points at the text's place in the file.
  std::optional<TText> TerminalText(const TText& text, const std::string& what) {
    model::TLatin1Text latin1 = model::Latin1FromUtf8(text.text);
    if (!latin1.Ok()) {
      AddProblem(text.mark, what + ": " + latin1.problem);
      return std::nullopt;
    }
    return TText{std::move(latin1.bytes), text.mark};
  }

  // An absent or null key gives nullopt without a problem. A key that is present but not a single
  // value is reported.
  std::optional<TText> Scalar(const TYamlNode& map, const char* key) {
    const TYamlNode node = map[key];
    if (!node || node.IsNull()) return std::nullopt;
    return AsText(node, std::string("\"") + key + "\"");
  }

  std::optional<double> AsDuration(const TYamlNode& node, const std::string& what) {
    const auto text = AsText(node, what);
    if (!text) return std::nullopt;
    const auto ms = ParseDurationMs(text->text);
    // A text that is no duration is reported, and nullopt is returned.
    if (!ms) Problem(node, what + " wants a duration such as 500ms, 5s or 1.5m: " + text->text);
    return ms;
  }

  std::optional<double> Duration(const TYamlNode& map, const char* key) {
    const TYamlNode node = map[key];
    if (!node || node.IsNull()) return std::nullopt;
    return AsDuration(node, std::string("\"") + key + "\"");
  }

  // `otherwise`: a word it also takes, for the message ("forever").
  std::optional<int> Count(const TYamlNode& node, const std::string& what, int least, const char* otherwise = nullptr) {
    const auto text = AsText(node, what);
    if (!text) return std::nullopt;
    const auto value = model::ParseDecimalInt32(text->text);
    if (!value || *value < least || *value > kMaxRepeat) {
      Problem(node, what + " wants a whole number from " + std::to_string(least) + " to " +
                        std::to_string(kMaxRepeat) + (otherwise ? std::string(" or ") + otherwise : std::string()) +
                        ": " + text->text);
      return std::nullopt;
    }
    return *value;
  }

  std::optional<std::uint16_t> HexWord(const TYamlNode& node, const std::string& what) {
    const auto text = AsText(node, what);
    if (!text) return std::nullopt;
    const std::string digits = text->text;
    // One to four hexadecimal digits are taken, up to 0xFFFF; for example, 3000 gives 0x3000. An
    // empty text or five digits is refused before parsing.
    const auto value = digits.empty() || digits.size() > 4 ? std::nullopt : model::ParseHexDigits(digits, 0xFFFF);
    if (!value) {
      Problem(node, what + " wants a status word of 4 hexadecimal digits such as 3000: " + digits);
      return std::nullopt;
    }
    return static_cast<std::uint16_t>(*value);
  }

  std::vector<TText> TextList(const TYamlNode& node, const std::string& what) {
    std::vector<TText> texts;
    // A single scalar is taken as a list of one text. A text that fails to convert is left out,
    // and the other texts are still kept.
    if (node.IsScalar()) {
      if (auto text = AsTerminalText(node, what)) texts.push_back(*text);
    } else if (node.IsSequence()) {
      for (const auto& item : node)
        if (auto text = AsTerminalText(item, what)) texts.push_back(*text);
    } else {
      Problem(node, what + " wants a list of status texts");
    }
    return texts;
  }

  // Names are kept as written, while values are turned into Latin-1. A variable is kept only when
  // both its name and its value are readable.
  void ReadVariables(const TYamlNode& node) {
    if (!node || node.IsNull()) return;
    if (!node.IsMap()) return Problem(node, "\"variables\" wants a map of NAME: VALUE");
    for (const auto& entry : node) {
      const auto name = AsText(entry.first, "a variable's name");
      const auto value =
          AsTerminalText(entry.second, "variable " + model::QuotedForMessage(name ? name->text : std::string{}));
      if (name && value) result_.plan.variables[name->text] = *value;
    }
  }

  // ---- steps ----

  // The steps of a list not read while parsing (one an alias names) go to `steps`.
  void ReadStepList(const TYamlNode& node, const std::string& what, std::vector<TStep>& steps) {
    // An absent or null list gives no steps and no problem.
    if (!node || node.IsNull()) return;
    if (!node.IsSequence()) return Problem(node, "\"" + what + "\" wants a list of steps (- send: GROUP/COMMAND)");
    for (const auto& item : node) ReadStepInto(item, steps);
  }

  // Whether the plan is still within its bounds with `coming` more (steps and
  // includes); the first step, include or text past one is the problem, said once, and
  // nothing more is read.
  bool WithinBounds(const TMark& mark, TFileCount coming = {1, 0}) {
    if (tooLarge_) return false;
    const bool tooManyIncludes = includesRead_ + coming.includes > kMaxIncludesRead;
    const bool tooManySteps = stepsRead_ + coming.steps > kMaxPlanSteps;
    if (!tooManyIncludes && !tooManySteps && textBytes_ <= kMaxPlanTextBytes) return true;
    tooLarge_ = true;
    AddProblem(mark, tooManyIncludes ? "more than " + std::to_string(kMaxIncludesRead) +
                                           " includes are read: do includes include the same files again and again?"
                     : tooManySteps ? "the plan has more than " + std::to_string(kMaxPlanSteps) +
                                          " steps with its includes; split it into several plans"
                                    : "the plan's texts come to more than " + std::to_string(kMaxPlanTextBytes >> 20) +
                                          " MiB with its includes, foreach files and each use of its anchors; split "
                                          "it into several plans");
    return false;
  }

  // Counts `bytes` of text about to be kept against the plan's bound; false past it.
  bool TakeText(std::size_t bytes, const TMark& mark) {
    // The bytes are added before the test, so the refused text also counts, and every later text
    // is refused too.
    textBytes_ += bytes;
    if (textBytes_ <= kMaxPlanTextBytes) return true;
    // Passing no steps or includes means only the text bound can trip.
    WithinBounds(mark, {0, 0});
    return false;
  }

  // The steps and includes the file at `path` brings with its own includes, counted
  // without keeping them, so that includes that multiply each other are refused before
  // they are expanded. A file that cannot be read, is no list of steps, includes itself
  // or nests too deep counts what it holds so far: reading it says what is wrong.
  TFileCount CountOfFile(const std::string& path, std::vector<std::string>& onTheWay) {
    // Counts are cached by canonical path, so a file named many times is counted once. A cycle, a
    // chain too deep or an unreadable file counts as nothing here.
    const std::string canonical = Canonical(path);
    if (const auto known = countOfFile_.find(canonical); known != countOfFile_.end()) return known->second;
    if (std::find(onTheWay.begin(), onTheWay.end(), canonical) != onTheWay.end() ||
        onTheWay.size() > kMaxIncludeDepth)
      return {};
    std::string why;
    const auto text = ReadWholeFile(path, why);
    if (!text) return {};
    onTheWay.push_back(canonical);
    TFileCount count;
    const auto countStep = [&](const std::string&, const TYamlNode& item) {
      // Once the includes pass their bound, the count stops growing; the total is already refused.
      if (count.includes > kMaxIncludesRead) return;
      const TYamlNode include = item.IsMap() ? item["include"] : TYamlNode{};
      // Anything that is not a readable include, malformed items too, counts as one step.
      if (!include || !include.IsScalar() || include.Scalar().empty()) {
        ++count.steps;
        return;
      }
      const fs::path named(include.Scalar());
      const TFileCount included = CountOfFile(
          named.is_absolute() ? named.string() : (fs::path(path).parent_path() / named).lexically_normal().string(),
          onTheWay);
      // For example, two included files that each give 200001 steps sum to the cap of 200001
      // instead of 400002.
      count.steps = std::min(count.steps + included.steps, kMaxPlanSteps + 1);
      // The include step counts itself as well as everything it brings.
      count.includes += 1 + included.includes;
    };
    try {
      const TYamlNode root = ParseYaml(*text, {"", "steps"}, countStep);
      const TYamlNode list = root.IsMap() && root["steps"] ? root["steps"] : root;
      // Counts the items still in the tree after streaming, just as Include reads them.
      for (const auto& item : list) countStep("", item);
    } catch (const YAML::Exception&) {
    }
    onTheWay.pop_back();
    count = {std::min(count.steps, kMaxPlanSteps + 1), std::min(count.includes, kMaxIncludesRead + 1)};
    countOfFile_[canonical] = count;
    return count;
  }

  void ReadStepInto(const TYamlNode& node, std::vector<TStep>& steps) {
    // Checked before anything else, so a plan past its bounds reads no more steps.
    if (!WithinBounds(MarkOf(node))) return;
    if (!node.IsMap()) return Problem(node, "a step is a map (send: GROUP/COMMAND, expect: ...)");
    CheckKeys(node, kStepKeys, "a step");
    if (node["include"]) {
      // The include is still followed even when the step has other keys.
      if (node.size() > 1) Problem(node, "a step with \"include\" has nothing else");
      if (const auto include = Scalar(node, "include")) Include(*include, steps);
      return;
    }
    TStep step;
    step.mark = MarkOf(node);
    step.name = Scalar(node, "name");
    if (const auto send = Scalar(node, "send")) step.send = *send;
    else if (!node["send"]) Problem(node, "a step wants \"send: GROUP/COMMAND\"");
    ReadPairs(node["fields"], "\"fields\"", step.fields);
    ReadExpectation(node["expect"], step.expect);
    ReadCaptures(node["capture"], step.captures);
    // repeat takes forever or a number from 1 to kMaxRepeat. A present null value counts as no
    // repeat.
    if (node["repeat"] && !node["repeat"].IsNull()) {
      const TYamlNode repeat = node["repeat"];
      if (const auto text = AsText(repeat, "\"repeat\""); !text) {
      } else if (text->text == "forever") {
        step.repeatsForever = true;
        step.repeatMark = text->mark;
      } else if (const auto count = Count(repeat, "\"repeat\"", 1, "forever")) {
        step.repeat = *count;
      }
    }
    ReadForeach(node["foreach"], step);
    // Both settings stay on the step, and the conflict is reported here.
    if ((step.repeat > 0 || step.repeatsForever) && step.foreach) Problem(node["foreach"], "a step has \"repeat\" or \"foreach\", not both");
    ReadRetry(node["retry"], step);
    if (const auto delay = Duration(node, "delay")) step.delayMs = *delay;
    // Left empty when absent, unlike delay, which keeps the step's default.
    step.deadlineMs = Duration(node, "deadline");
    if (const auto skip = Scalar(node, "skip")) step.skip = skip->text;
    ReadCompare(node["compare"], step);
    steps.push_back(std::move(step));
    // Only real steps count against the step bound; include steps count among includes.
    ++stepsRead_;
  }

  // The include is checked for a cycle and for depth. Its whole count is then weighed against the
  // bounds before it is read. file_ and stack_ are switched to the included file so that marks,
  // Resolve and cycle checks apply to it, and both are restored after.
  void Include(const TText& include, std::vector<TStep>& steps) {
    const std::string path = Resolve(include.text);
    const std::string canonical = Canonical(path);
    if (std::find(stack_.begin(), stack_.end(), canonical) != stack_.end())
      return AddProblem(include.mark, "\"" + include.text + "\" includes itself (through " + Joined(stack_) + ")");
    if (stack_.size() > kMaxIncludeDepth)
      return AddProblem(include.mark, "includes nest more than " + std::to_string(kMaxIncludeDepth) + " deep: \"" +
                                          include.text + "\" is not read");
    // Counted before the bound check, so even a refused include counts.
    ++includesRead_;
    // A copy of the chain, so that CountOfFile sees the same chain as a cycle without changing
    // stack_.
    std::vector<std::string> onTheWay = stack_;
    if (!WithinBounds(include.mark, CountOfFile(path, onTheWay))) return;
    std::string why;
    const auto text = ReadWholeFile(path, why);
    if (!text) return AddProblem(include.mark, "cannot include \"" + include.text + "\": " + why);
    const auto outerFile = file_;
    file_ = std::make_shared<const std::string>(path);
    stack_.push_back(canonical);
    const auto readStep = [&](const std::string&, const TYamlNode& item) { ReadStepInto(item, steps); };
    if (const auto parsed = Parse(*text, {"", "steps"}, readStep)) {
      const TYamlNode& root = *parsed;
      const TYamlNode list = root.IsMap() && root["steps"] ? root["steps"] : root;
      // The root must be a list of steps, or a map whose steps key holds one.
      if (!list.IsSequence()) Problem(list, "an included file is a list of steps, or a plan with \"steps\"");
      else
        for (const auto& item : list) ReadStepInto(item, steps);
    }
    stack_.pop_back();
    file_ = outerFile;
  }

  // Captions or numbers and their values are both turned into Latin-1. The pairs keep their YAML
  // order, and a pair is kept only when both sides convert.
  void ReadPairs(const TYamlNode& node, const std::string& what, std::vector<std::pair<TText, TText>>& pairs) {
    if (!node || node.IsNull()) return;
    if (!node.IsMap()) return Problem(node, what + " wants a map of FIELD: VALUE");
    for (const auto& entry : node) {
      const auto key = AsTerminalText(entry.first, "a field's caption or number");
      const auto value =
          AsTerminalText(entry.second, "field " + model::QuotedForMessage(key ? key->text : std::string{}));
      if (key && value) pairs.emplace_back(*key, *value);
    }
  }

  // compare: {ignore: [CAPTION, ...]} (a single caption too).
  void ReadCompare(const TYamlNode& node, TStep& step) {
    if (!node || node.IsNull()) return;
    if (!node.IsMap()) return Problem(node, "\"compare\" wants a map: {ignore: [CAPTION, ...]}");
    CheckKeys(node, {"ignore"}, "\"compare\"");
    const TYamlNode ignore = node["ignore"];
    if (!ignore || ignore.IsNull()) return;
    if (ignore.IsScalar()) {
      if (auto caption = AsText(ignore, "an ignored answer caption")) step.compareIgnore.push_back(*caption);
    } else if (ignore.IsSequence()) {
      for (const auto& item : ignore)
        if (auto caption = AsText(item, "an ignored answer caption")) step.compareIgnore.push_back(*caption);
    } else {
      Problem(ignore, "\"ignore\" wants a list of answer captions");
    }
  }

  void ReadCaptures(const TYamlNode& node, std::vector<TCapture>& captures) {
    std::vector<std::pair<TText, TText>> pairs;
    ReadPairs(node, "\"capture\"", pairs);
    // The key is the capture's name, and the value, with its mark, is the answer field or word it
    // takes.
    for (auto& [name, source] : pairs) captures.push_back({name.text, source});
  }

  void ReadForeach(const TYamlNode& node, TStep& step) {
    if (!node || node.IsNull()) return;
    // Set even when the value is malformed, so the step still counts as a foreach step.
    step.foreach = true;
    // A single value is the path of a CSV file, resolved like an include.
    if (node.IsScalar()) return ReadCsvRows(TText{node.Scalar(), MarkOf(node)}, step);
    if (!node.IsSequence()) return Problem(node, "\"foreach\" wants a list of maps or a CSV file");
    for (const auto& row : node) {
      if (!row.IsMap()) {
        Problem(row, "a foreach row is a map of NAME: VALUE");
        continue;
      }
      std::map<std::string, std::string> values;
      for (const auto& entry : row) {
        const auto name = AsText(entry.first, "a foreach column");
        const auto value =
            AsTerminalText(entry.second, "foreach column " + model::QuotedForMessage(name ? name->text : std::string{}));
        // Column names are kept as written, while values are turned into Latin-1.
        if (name && value) values[name->text] = value->text;
      }
      step.rows.push_back(std::move(values));
    }
    // The row count is checked only after every row of the list has been read.
    if (step.rows.size() > static_cast<std::size_t>(kMaxRepeat)) Problem(node, "\"foreach\" has too many rows");
  }

  void ReadCsvRows(const TText& name, TStep& step) {
    std::string why;
    const auto text = ReadWholeFile(Resolve(name.text), why);
    if (!text) return AddProblem(name.mark, "cannot read the foreach file \"" + name.text + "\": " + why);
    if (!TakeText(text->size(), name.mark)) return;
    std::istringstream lines(*text);
    std::vector<std::string> columns;
    int lineNumber = 0;
    for (std::string line; std::getline(lines, line);) {
      ++lineNumber;
      // Blank lines, including those of CRLF files, are skipped and do not end the rows.
      if (line.empty() || line == "\r") continue;
      auto values = CsvValues(line);
      if (columns.empty()) {
        columns = std::move(values);
        continue;
      }
      if (values.size() != columns.size()) {
        AddProblem(name.mark, name.text + " line " + std::to_string(lineNumber) + " has " +
                                  std::to_string(values.size()) + " values for " + std::to_string(columns.size()) +
                                  " columns");
        return;
      }
      std::map<std::string, std::string> row;
      // A column name that repeats takes its last value in the row.
      for (std::size_t i = 0; i < columns.size(); ++i) row[columns[i]] = values[i];
      step.rows.push_back(std::move(row));
      if (step.rows.size() > static_cast<std::size_t>(kMaxRepeat))
        return AddProblem(name.mark, "\"foreach\" has too many rows");
    }
  }

  // times is required and runs from 1 to kMaxRepeat. every is optional and keeps the step's
  // default when absent.
  void ReadRetry(const TYamlNode& node, TStep& step) {
    if (!node || node.IsNull()) return;
    if (!node.IsMap()) return Problem(node, "\"retry\" wants {times: N, every: DURATION}");
    CheckKeys(node, {"times", "every"}, "\"retry\"");
    if (node["times"])
      if (const auto times = Count(node["times"], "\"times\"", 1)) step.retryTimes = *times;
    if (const auto every = Duration(node, "every")) step.retryEveryMs = *every;
    if (!node["times"]) Problem(node, "\"retry\" wants \"times\"");
  }

  // ---- expectations ----

  void ReadExpectation(const TYamlNode& node, TExpectation& expect) {
    if (!node || node.IsNull()) return;
    if (!node.IsMap()) return Problem(node, "\"expect\" wants a map (return code:, fiscal:, answer:, ...)");
    CheckKeys(node, kExpectKeys, "\"expect\"");
    if (const TYamlNode code = node["return code"]) ReadReturnCode(code, expect);
    if (const TYamlNode word = node["fiscal"]) expect.fiscal = ReadWord(word, "fiscal");
    if (const TYamlNode word = node["printer"]) expect.printer = ReadWord(word, "printer");
    if (const TYamlNode answer = node["answer"]) ReadAnswer(answer, expect);
    if (const TYamlNode time = node["time"]) {
      // A time entry without under is reported and sets no limit.
      if (!time.IsMap() || !time["under"]) Problem(time, "\"time\" wants {under: DURATION}");
      else {
        CheckKeys(time, {"under"}, "\"time\"");
        expect.timeUnderMs = Duration(time, "under");
      }
    }
    if (const TYamlNode error = node["error"]) ReadError(error, expect);
    // answer fields takes 0, so a step can expect an empty answer.
    if (const TYamlNode fields = node["answer fields"]) expect.answerFields = Count(fields, "\"answer fields\"", 0);
    if (const TYamlNode protocol = node["protocol"]) {
      const auto text = AsText(protocol, "\"protocol\"");
      if (text && text->text == "strict") expect.strictProtocol = true;
      else if (text) Problem(protocol, "\"protocol\" wants strict: " + text->text);
    }
    if (const TYamlNode frames = node["frames"]) {
      // frames is the last entry read, so returning here skips nothing else.
      if (!frames.IsMap()) return Problem(frames, "\"frames\" wants {contains: TEXT} or {matches: RE}");
      CheckKeys(frames, {"contains", "matches"}, "\"frames\"");
      expect.framesContain = Scalar(frames, "contains");
      expect.framesMatch = Scalar(frames, "matches");
      if (expect.framesMatch) CheckRegex(*expect.framesMatch);
    }
  }

  // The range 0 to 65535 is that of a 16-bit code.
  std::optional<int> ReturnCodeValue(const TYamlNode& node) {
    const auto text = AsText(node, "\"return code\"");
    if (!text) return std::nullopt;
    const auto value = model::ParseDecimalInt32(text->text);
    if (!value || *value < 0 || *value > 0xFFFF) {
      Problem(node, "a return code is a whole number from 0 to 65535: " + text->text);
      return std::nullopt;
    }
    return *value;
  }

  // Three forms are taken: a single code, a non-empty list of codes, or {not: N}, which sets
  // returnCodeNot with one code. The mark is kept for every form, even when a code inside is
  // refused.
  void ReadReturnCode(const TYamlNode& node, TExpectation& expect) {
    expect.returnCodeMark = MarkOf(node);
    if (node.IsMap()) {
      CheckKeys(node, {"not"}, "\"return code\"");
      if (!node["not"]) return Problem(node, "\"return code\" wants N, [N, M] or {not: N}");
      expect.returnCodeNot = true;
      if (const auto code = ReturnCodeValue(node["not"])) expect.returnCodes.push_back(*code);
    } else if (node.IsSequence()) {
      for (const auto& item : node)
        if (const auto code = ReturnCodeValue(item)) expect.returnCodes.push_back(*code);
      if (node.size() == 0) Problem(node, "\"return code\" wants at least one code");
    } else if (const auto code = ReturnCodeValue(node)) {
      expect.returnCodes.push_back(*code);
    }
  }

  // Only a value that is not a map gives no expectation. Problems inside a map leave an
  // expectation without the refused parts.
  std::optional<TWordExpectation> ReadWord(const TYamlNode& node, const std::string& word) {
    if (!node.IsMap()) {
      Problem(node, "\"" + word + "\" wants {has: [TEXT], lacks: [TEXT], word: HHHH, bits: {mask: HHHH, equals: HHHH}}");
      return std::nullopt;
    }
    CheckKeys(node, kWordKeys, "\"" + word + "\"");
    TWordExpectation expect;
    if (node["has"]) expect.has = TextList(node["has"], "\"has\"");
    if (node["lacks"]) expect.lacks = TextList(node["lacks"], "\"lacks\"");
    if (node["word"]) expect.word = HexWord(node["word"], "\"word\"");
    if (const TYamlNode bits = node["bits"]) {
      // mask and equals are kept only together, and only when both read as status words.
      if (!bits.IsMap() || !bits["mask"] || !bits["equals"]) {
        Problem(bits, "\"bits\" wants {mask: HHHH, equals: HHHH}");
      } else {
        CheckKeys(bits, {"mask", "equals"}, "\"bits\"");
        const auto mask = HexWord(bits["mask"], "\"mask\"");
        const auto equals = HexWord(bits["equals"], "\"equals\"");
        if (mask && equals) expect.bits = std::make_pair(*mask, *equals);
      }
    }
    return expect;
  }

  void CheckRegex(const TText& text) {
    if (const auto problem = PatternProblem(text.text)) AddProblem(text.mark, *problem);
  }

  // A plain value becomes one equals check, and a map becomes its list of predicates. A field
  // whose value fails to convert is still kept, with no checks.
  void ReadAnswer(const TYamlNode& node, TExpectation& expect) {
    if (!node.IsMap()) return Problem(node, "\"answer\" wants a map of FIELD: VALUE or FIELD: {PREDICATE: VALUE}");
    for (const auto& entry : node) {
      const auto field = AsTerminalText(entry.first, "an answer field's caption or number");
      if (!field) continue;
      TAnswerExpectation answer{*field, {}};
      if (entry.second.IsMap()) {
        ReadPredicates(entry.second, answer);
      } else if (const auto value = AsTerminalText(entry.second, "answer " + model::QuotedForMessage(field->text))) {
        answer.checks.push_back({TCheckKind::Equals, *value, true});
      }
      expect.answer.push_back(std::move(answer));
    }
  }

  void ReadPredicates(const TYamlNode& node, TAnswerExpectation& answer) {
    // The message lists the known predicates in this order.
    static const std::vector<std::pair<std::string, TCheckKind>> kinds = {
        {"equals", TCheckKind::Equals}, {"not", TCheckKind::Not},         {"matches", TCheckKind::Matches},
        {"less", TCheckKind::Less},     {"more", TCheckKind::More},       {"at least", TCheckKind::AtLeast},
        {"at most", TCheckKind::AtMost}, {"exists", TCheckKind::Exists}};
    for (const auto& entry : node) {
      const std::string key = entry.first.IsScalar() ? entry.first.Scalar() : std::string{};
      const auto kind = std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return k.first == key; });
      if (kind == kinds.end()) {
        Problem(entry.first, "unknown predicate \"" + key +
                                 "\" (known: equals, not, matches, less, more, at least, at most, exists)");
        continue;
      }
      const auto value = AsTerminalText(entry.second, "\"" + key + "\"");
      if (!value) continue;
      TValueCheck check{kind->second, *value, true};
      if (check.kind == TCheckKind::Exists) {
        // A value other than true or false is reported and taken as false.
        if (value->text != "true" && value->text != "false") Problem(entry.second, "\"exists\" wants true or false");
        check.exists = value->text == "true";
      }
      if (check.kind == TCheckKind::Matches) CheckRegex(*value);
      answer.checks.push_back(std::move(check));
    }
  }

  void ReadError(const TYamlNode& node, TExpectation& expect) {
    const auto text = AsText(node, "\"error\"");
    if (!text) return;
    // The text must equal one of these kinds' names exactly; the first match wins.
    for (const TErrorKind kind :
         {TErrorKind::Deadline, TErrorKind::NoAnswer, TErrorKind::Nak, TErrorKind::Closed, TErrorKind::Any})
      if (text->text == ErrorKindName(kind)) {
        expect.error = kind;
        return;
      }
    Problem(node, "\"error\" wants deadline, no answer, nak, closed or any: " + text->text);
  }

  TReadResult& result_;
  const std::map<std::string, std::string>& overrides_;
  // Shared with every mark made while this file is read, so the marks keep its name after file_
  // moves on.
  std::shared_ptr<const std::string> file_;
  std::vector<std::string> stack_;  // the files being read, outermost first
  std::size_t stepsRead_ = 0;
  std::size_t includesRead_ = 0;
  std::size_t textBytes_ = 0;
  // Computed with the include chain of the first time each file was met.
  std::map<std::string, TFileCount> countOfFile_;  // CountOfFile's counts, by canonical path
  bool tooLarge_ = false;
};

}  // namespace

std::string PlanNameOf(const std::string& path) {
  std::string name = fs::path(path).filename().string();
  // Longer suffixes are tried first, so x.plan.yaml gives x, not x.plan. A name that is only a
  // suffix, such as .yaml, is kept whole.
  for (const char* suffix : {".plan.yaml", ".plan.yml", ".yaml", ".yml"})
    if (name.size() > std::string(suffix).size() && name.ends_with(suffix))
      return name.substr(0, name.size() - std::string(suffix).size());
  return name;
}

TReadResult ReadPlanText(const std::string& text, const std::string& path,
                         const std::map<std::string, std::string>& overrides) {
  TReadResult result;
  TReader reader(result, overrides);
  // A yaml-cpp exception that escapes the reader becomes one problem, and the result read so far
  // is kept.
  try {
    reader.ReadTop(text, path);
  } catch (const YAML::Exception& error) {  // a node the reader did not expect to throw
    TProblem problem;
    problem.mark = {std::make_shared<const std::string>(path), error.mark.line + 1, error.mark.column + 1};
    problem.message = "bad YAML: " + error.msg;
    result.problems.push_back(std::move(problem));
  }
  return result;
}

TReadResult ReadPlanFile(const std::string& path, const std::map<std::string, std::string>& overrides) {
  std::string why;
  const auto text = ReadWholeFile(path, why);
  // A plan that cannot be read gives one problem, marked with the file but no line or column, and
  // an empty plan.
  if (!text) {
    TReadResult result;
    result.plan.path = path;
    TProblem problem;
    problem.mark.file = std::make_shared<const std::string>(path);
    problem.message = "cannot read the plan: " + why;
    result.problems.push_back(std::move(problem));
    return result;
  }
  return ReadPlanText(*text, path, overrides);
}

}  // namespace quorvel::plan
