// SPDX-License-Identifier: MIT
// A JSON run report read back for a comparison. The document is read as a stream of
// events (nlohmann's SAX interface): the suites' heads are built as small trees, each
// step is built, turned into a TDigestStep and dropped, and the parts a comparison does
// not need (frames, answer lines) are skipped unbuilt. Memory grows with the digest, not
// with the file.
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>

#include "report/compare.h"

namespace quorvel::report {
namespace {

using json = nlohmann::json;

constexpr std::size_t kReadBuffer = 1 << 20;

plan::TStepOutcome OutcomeOf(const std::string& name) {
  for (const auto outcome : {plan::TStepOutcome::Passed, plan::TStepOutcome::Failed, plan::TStepOutcome::Skipped,
                             plan::TStepOutcome::Flaky})
    if (name == plan::OutcomeName(outcome)) return outcome;
  throw std::invalid_argument("unknown outcome \"" + name + "\"");
}

std::uint16_t WordOf(const json& value) {
  const std::string text = value.get<std::string>();
  std::size_t used = 0;
  unsigned long word = 0;
  try {
    word = std::stoul(text, &used, 16);
  } catch (const std::logic_error&) {
    used = 0;
  }
  if (text.empty() || used != text.size() || word > 0xFFFF)
    throw std::invalid_argument("a status word is four hexadecimal digits, not \"" + text + "\"");
  return static_cast<std::uint16_t>(word);
}

std::string TextOf(const json& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() || found->is_null() ? std::string{} : found->get<std::string>();
}

void ReadAnswer(const json& answer, TDigestStep& step) {
  if (answer.is_null()) return;  // a step without an answer
  step.answered = answer.at("answered").get<bool>();
  step.printerWord = WordOf(answer.at("printerWord"));
  step.fiscalWord = WordOf(answer.at("fiscalWord"));
  step.returnCode = answer.at("returnCode").get<std::uint16_t>();
  step.returnCodeDescription = TextOf(answer, "returnCodeDescription");
  for (const json& panel : answer.at("panels"))
    step.panels.push_back({panel.at("word").get<std::string>(), panel.at("number").get<int>(),
                           panel.at("text").get<std::string>(), 0});
  for (const json& value : answer.at("values"))
    step.values.push_back({value.at("caption").get<std::string>(), value.at("value").get<std::string>(), 0});
}

TDigestStep StepOf(const json& object) {
  TDigestStep step;
  step.name = object.at("name").get<std::string>();
  step.command = object.at("command").get<std::string>();
  step.outcome = OutcomeOf(object.at("outcome").get<std::string>());
  step.error = TextOf(object, "error");
  ReadAnswer(object.at("answer"), step);
  for (const json& exchange : object.at("exchanges")) {
    const json& time = exchange.at("answerTimeMs");
    if (!time.is_null()) step.answerTimesMs.push_back(time.get<double>());
  }
  if (const auto compare = object.find("compare"); compare != object.end())
    for (const json& caption : compare->at("ignore")) step.ignore.push_back(caption.get<std::string>());
  return step;
}

TDigestSuite SuiteOf(const json& head) {
  TDigestSuite suite;
  suite.plan = TextOf(head, "plan");
  suite.port = TextOf(head, "port");
  suite.terminal = TextOf(head, "terminal");
  suite.terminalSha256 = TextOf(head, "terminalSha256");
  return suite;
}

// Builds the document's trees, except that each finished step is handed on and dropped,
// and the values of skipped keys are never built.
class TReportEvents {
 public:
  explicit TReportEvents(TDigestRun& run) : run_(run) {}

  const std::string& Problem() const { return problem_; }
  bool IsRunReport() const {
    const auto format = root_.is_object() ? root_.find("format") : root_.end();
    return root_.is_object() && format != root_.end() && *format == "quorvel-run";
  }

  bool null() { return Value(nullptr); }
  bool boolean(bool value) { return Value(value); }
  bool number_integer(json::number_integer_t value) { return Value(value); }
  bool number_unsigned(json::number_unsigned_t value) { return Value(value); }
  bool number_float(json::number_float_t value, const std::string&) { return Value(value); }
  bool string(std::string& value) { return Value(std::move(value)); }
  bool binary(json::binary_t&) { return Value(nullptr); }

  bool start_object(std::size_t) { return Open(json::object()); }
  bool start_array(std::size_t) { return Open(json::array()); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }

  bool key(std::string& name) {
    if (skipping_ > 0) return true;
    // Inside a step: frames and text lines are not compared.
    skipNext_ = stepDepth_ > 0 && (name == "frames" || name == "lines" || name == "dgiFrames");
    key_ = std::move(name);
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) {
    std::string why = error.what();
    if (const auto colon = why.find("syntax error"); colon != std::string::npos) why = why.substr(colon);
    problem_ = "not JSON (at byte " + std::to_string(position) + "): " + why;
    return false;
  }

 private:
  enum class TRole { Other, Suites, Suite, Steps, Step };
  struct TFrame {
    json* value;
    TRole role = TRole::Other;
  };

  TRole RoleOf(const json& container) const {
    const TRole parent = frames_.empty() ? TRole::Other : frames_.back().role;
    if (frames_.size() == 1 && key_ == "suites" && container.is_array()) return TRole::Suites;
    if (parent == TRole::Suites && container.is_object()) return TRole::Suite;
    if (parent == TRole::Suite && key_ == "steps" && container.is_array()) return TRole::Steps;
    if (parent == TRole::Steps) return TRole::Step;
    return TRole::Other;
  }

  // Where the next value goes: the root, the end of an array, or the pending key.
  json* Place(json&& value) {
    if (frames_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& parent = *frames_.back().value;
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    json& slot = parent[key_];
    slot = std::move(value);
    return &slot;
  }

  bool Value(json&& value) {
    if (skipping_ > 0) return true;
    if (skipNext_) {
      skipNext_ = false;
      return true;
    }
    Place(std::move(value));
    return true;
  }

  bool Open(json&& container) {
    if (skipping_ > 0 || skipNext_) {
      skipNext_ = false;
      ++skipping_;
      return true;
    }
    const TRole role = RoleOf(container);
    if (role == TRole::Suites && !IsRunReport()) return false;  // "format" comes first
    frames_.push_back({Place(std::move(container)), role});
    if (role == TRole::Step || stepDepth_ > 0) ++stepDepth_;
    return true;
  }

  bool Close() {
    if (skipping_ > 0) {
      --skipping_;
      return true;
    }
    const TFrame frame = frames_.back();
    frames_.pop_back();
    if (stepDepth_ > 0) --stepDepth_;
    if (frame.role == TRole::Step) return StepDone(*frames_.back().value);
    if (frame.role == TRole::Suite) return SuiteDone(*frame.value);
    return true;
  }

  bool StepDone(json& steps) {
    try {
      if (!steps.back().is_object()) throw std::invalid_argument("a step is an object");
      steps_.push_back(StepOf(steps.back()));
    } catch (const std::exception& error) {
      problem_ = "step " + std::to_string(steps_.size() + 1) + " of suite " + std::to_string(run_.suites.size() + 1) +
                 " is not as a run report writes it: " + error.what();
      return false;
    }
    steps.erase(steps.size() - 1);
    return true;
  }

  bool SuiteDone(const json& head) {
    try {
      run_.suites.push_back(SuiteOf(head));
    } catch (const std::exception& error) {
      problem_ = "suite " + std::to_string(run_.suites.size() + 1) + " is not as a run report writes it: " + error.what();
      return false;
    }
    run_.suites.back().steps = std::move(steps_);
    steps_.clear();
    return true;
  }

  TDigestRun& run_;
  json root_;
  std::vector<TFrame> frames_;
  std::string key_;
  bool skipNext_ = false;
  int skipping_ = 0;
  int stepDepth_ = 0;  // levels open inside the current step, 0 outside steps
  std::vector<TDigestStep> steps_;  // of the suite being read
  std::string problem_;
};

}  // namespace

TDigestRun ReadRunReport(const std::string& path) {
  const auto fail = [&path](const std::string& why) { return TReportReadError(path + ": " + why); };
  std::ifstream in;
  const auto buffer = std::make_unique<char[]>(kReadBuffer);
  in.rdbuf()->pubsetbuf(buffer.get(), kReadBuffer);
  in.open(path, std::ios::binary);
  if (!in) throw fail(std::string("cannot read it: ") + std::strerror(errno));
  TDigestRun run;
  run.source = path;
  TReportEvents events(run);
  bool parsed = false;
  try {
    parsed = json::sax_parse(in, &events);
  } catch (const std::exception& error) {
    throw fail(std::string("cannot read it: ") + error.what());
  }
  if (in.bad()) throw fail("cannot read it: the read failed");
  if (!parsed && !events.Problem().empty()) throw fail(events.Problem());
  if (!parsed || !events.IsRunReport()) throw fail("not a run report (a JSON report of quorvel-cli run --json)");
  return run;
}

}  // namespace quorvel::report
