// SPDX-License-Identifier: MIT
// quorvel-cli explore: generated sequences of a terminal file's commands sent to a
// printer until a time budget is spent; each fault found is shrunk and written as a plan
// that shows it (plan/explore.h does the search, this file the line and the output).
#include <unistd.h>

#include <charconv>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "cli/clisupport.h"
#include "cli/reportfile.h"
#include "dgi/fpauxcontrol.h"
#include "host/fiscalcontrol.h"
#include "model/commandform.h"
#include "model/convert.h"
#include "model/decodedanswer.h"
#include "model/errors.h"
#include "exchange/exchange.h"
#include "model/inimemory.h"
#include "model/latin1.h"
#include "model/sendtext.h"
#include "model/terminalfile.h"
#include "model/textnumbers.h"
#include "plan/explore.h"
#include "plan/linetap.h"
#include "plan/plan.h"
#include "plan/planrecorder.h"
#include "platform/queueloop.h"

namespace quorvel::cli {
namespace {

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

// 120000 ms is two minutes, the "default 2m" of the help text.
constexpr double kDefaultBudgetMs = 120000;
// The longest a printer may keep one exchange going (busy reports, repeated answers).
constexpr int kExchangeDeadlineMs = 30000;
// After a hang: the pause before the port is opened again, and how long it is tried.
constexpr std::chrono::milliseconds kRecoveryPause{200};
// After the recovery pause, the port is tried again every 100 ms until the limit passes. The limit
// of 5000 ms allows about fifty attempts.
constexpr std::chrono::milliseconds kReopenInterval{100};
constexpr std::chrono::milliseconds kReopenLimit{5000};

const char kHelp[] =
    "Explores a printer with generated command sequences and writes a plan for each fault.\n"
    "Sends sequences of a terminal file's commands, with valid, boundary and refused field\n"
    "values, until the budget is spent. Each fault (no answer, a closed line, a NAK, an\n"
    "answer the protocol refuses, a number of answer fields other than the file's, a printer\n"
    "left broken, a flaky outcome) is shrunk to the shortest sequence with the simplest values\n"
    "and written as NNN-KIND.plan.yaml, a plan that run fails on that printer. An answer\n"
    "value the answer page cannot show as its type is a warning, counted per field.\n"
    "  FILE.qvl              the terminal file\n"
    "  --port ADDRESS        the host port: a device path, Com1 ... Com16 or USB through the\n"
    "                        desktop program's port map, or a network address (tcp://HOST:PORT,\n"
    "                        rfc2217://HOST:PORT)\n"
    "  --dgi-port ADDRESS    the DGI port, for the file's DGI commands (as --port); without\n"
    "                        it they are left out\n"
    "  --budget DURATION     how long to explore: ms, s or m (default 2m)\n"
    "  --seed N              the same seed gives the same cases (default: a new one, printed)\n"
    "  --out DIR             where the plans go (default ./explore-DATE); made only when a\n"
    "                        fault is found\n"
    "  --commands LIST       only these commands, GROUP/COMMAND separated by commas\n"
    "  --json FILE           write the summary as JSON (- for standard output)\n"
    "Output: the summary on standard output (cases, per command the outcomes and return\n"
    "codes, each fault with its plan), a progress line on standard error on a terminal.\n"
    "Exit status: 0 no fault found, 1 faults found (or a file could not be written), 2 bad\n"
    "input, 3 the port cannot be opened.";

const char kUsage[] =
    "explore FILE.qvl --port ADDRESS [--dgi-port ADDRESS] [--budget DURATION] [--seed N] [--out DIR] "
    "[--commands GROUP/COMMAND,...] [--json FILE]";

// Filled by the option handlers and CheckArgs, then read by RunExplore. budgetMs stays at the
// default unless --budget is given. An empty seed means RunExplore draws a new one.
struct TExploreArgs {
  std::string file;
  std::string port;
  std::string dgiPort;
  double budgetMs = kDefaultBudgetMs;
  std::optional<std::uint64_t> seed;
  std::string out;
  std::vector<std::string> commands;
  std::string json;
};

// Always returns at least one item. Empty text gives one empty item. "a,,b" gives "a", "", "b",
// and a trailing comma gives an empty last item, which lets --commands spot empty paths.
std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    items.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return items;
    start = comma + 1;
  }
}

// Each option stores into `out` through its handler. A handler returns the message for a bad
// value, or nullopt to accept it.
TOptions Options(TExploreArgs& out) {
  return {{
      {"--port", StoreText(out.port)},
      {"--dgi-port", StoreText(out.dgiPort)},
      {"--out", StoreText(out.out)},
      {"--json", StoreText(out.json)},
      {"--budget",
       [&out](const std::string& value) -> std::optional<std::string> {
         const auto ms = plan::ParseDurationMs(value);
         // Zero and negative durations are refused along with text that does not parse.
         if (!ms || *ms <= 0) return "--budget wants a duration such as 90s or 10m: " + value;
         out.budgetMs = *ms;
         return std::nullopt;
       }},
      {"--seed",
       [&out](const std::string& value) -> std::optional<std::string> {
         std::uint64_t seed = 0;
         // from_chars on an unsigned type accepts no sign, so "-1" and "+1" are refused. A value
         // above 2^64-1 is out of range, and the full-length check refuses trailing text such as
         // "12x".
         const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seed);
         if (value.empty() || error != std::errc{} || end != value.data() + value.size())
           return "--seed wants a whole number from 0 to 18446744073709551615: " + value;
         out.seed = seed;
         return std::nullopt;
       }},
      {"--commands",
       [&out](const std::string& value) -> std::optional<std::string> {
         // Paths are appended to any already stored. An empty item, as in "A/B,,C/D" or a trailing
         // comma, refuses the whole value.
         for (const std::string& path : SplitCommas(value)) {
           if (path.empty()) return "--commands wants GROUP/COMMAND,...: " + value;
           out.commands.push_back(path);
         }
         return std::nullopt;
       }},
  }, {}};
}

// Needs exactly one positional argument, the terminal file, and a --port. A JSON target is checked
// here, before any port is opened or any time is spent exploring.
std::optional<std::string> CheckArgs(TExploreArgs& args, std::vector<std::string>& positional) {
  if (positional.empty()) return std::string("a terminal file is required");
  if (positional.size() > 1) return "unexpected argument " + positional[1];
  args.file = positional[0];
  if (args.port.empty()) return std::string("--port is required");
  if (!args.json.empty())
    if (auto problem = ReportTargetProblem("JSON", args.json)) return problem;
  return std::nullopt;
}

// ---- the printer ----

class TPrinterLine final : public plan::TExploreLine {
 public:
  // The explorer's link to the real printer. Host and DGI controls share one queue loop and each
  // reports its line traffic to its own tap. The file and command list are held by reference, so
  // they must outlive this object.
  TPrinterLine(const model::TIniMemory& file, const std::vector<plan::TExploreCommand>& commands)
      : file_(file), commands_(commands), general_(model::ReadGeneral(file)), host_(loop_), dgi_(loop_) {}
  ~TPrinterLine() override {
    host_.ClosePort();
    dgi_.ClosePort();
  }

  // Nullopt when the port is open, else why not.
  std::optional<std::string> Open(const TResolvedPort& port) {
    AimHostControl(host_, port.device, port.usb, true);
    // The listener is attached before the port opens, so traffic from the first exchange is
    // already recorded.
    host_.SetLineListener(&hostTap_);
    if (!host_.OpenPort()) return OpenRefusal(host_.LastOpenFailure(), host::ErrorName(host_.LastError()));
    // The protocol is set only after a successful open. Reopen sets it again for the same reason.
    SetProtocol();
    return std::nullopt;
  }
  std::optional<std::string> OpenDgi(const TResolvedPort& port, int timeOutMs) {
    dgi_.SetFrameEnd(true);
    // The DGI control is given a port map built from the device and is then aimed at its first COM
    // slot. The timeout comes from the user's port settings.
    dgi_.SetPortMap(FirstComPortMap(port.device));
    dgi_.SetCommPort(dgi::FCom1);
    dgi_.SetTimeOut(timeOutMs);
    dgi_.SetLineListener(&dgiTap_);
    if (!dgi_.OpenPort()) return OpenRefusal(dgi_.LastOpenFailure(), dgi::ErrorName(dgi_.LastError()));
    return std::nullopt;
  }

  plan::TVerdict Send(const plan::TExploreStep& step) override {
    // step.command indexes the same command list the explorer was given.
    const plan::TExploreCommand& command = commands_[step.command];
    model::TWireFields wire =
        model::BuildWireFields(command.loaded.form.definition.Fields, step.entries, general_.InputDateFormat);
    // Fields with bad escapes are never sent. The step becomes a Refused verdict, and the field is
    // named counting from 1.
    if (wire.badField) {
      plan::TVerdict refused;
      refused.kind = plan::TVerdict::TKind::Refused;
      refused.what = "bad escapes in field " + std::to_string(*wire.badField + 1);
      return refused;
    }
    plan::TLineTap& tap = command.Dgi() ? dgiTap_ : hostTap_;
    // Clearing the tap here means the Take at the end returns only this exchange's traffic.
    tap.Take();  // what came before is not this exchange's
    const exchange::TExchangeOptions options{.deadlineMs = kExchangeDeadlineMs};
    std::optional<exchange::TExchange> started;
    // DGI commands go to the DGI control as one frame text. Host commands go to the host control
    // as separate fields.
    if (command.Dgi()) started.emplace(loop_, dgi_, model::DgiFrameText(wire.fields), options);
    else started.emplace(loop_, host_, std::move(wire.fields), options);
    exchange::TExchange& exchange = *started;
    // A NAK is the fault already: the control's wait for a late answer is not needed.
    bool nak = false;
    // The connection object keeps the listener attached for as long as Send runs.
    const platform::TConnection nakHeard = exchange.OnEvent.Connect([&nak](const exchange::TExchangeEvent& event) {
      if (event.kind == exchange::TExchangeEvent::TKind::Nack) nak = true;
    });
    exchange.Start({});
    const auto overOrNak = [&] { return exchange.Over() || nak; };
    while (!overOrNak()) loop_.RunUntil(overOrNak, std::chrono::hours(1));
    // Only a NAK can leave the exchange running here. It is cancelled, and the loop runs until the
    // cancellation completes so that TakeResult reads a finished exchange.
    if (!exchange.Over()) exchange.Cancel();
    while (!exchange.Over()) loop_.RunUntil([&exchange] { return exchange.Over(); }, std::chrono::hours(1));
    exchange::TExchangeResult result = exchange.TakeResult();
    // The NAK heard by the listener is merged into the result, so the verdict sees it even when
    // the exchange ended by cancellation.
    result.nak = result.nak || nak;
    return plan::Judge(file_, general_, command, result, tap.Take());
  }

  // Closes the chosen port, waits kRecoveryPause, then retries until kReopenLimit has passed since
  // the pause ended. Returns false when the port never opens.
  bool Reopen(bool dgi) override {
    const auto close = [&] { dgi ? dgi_.ClosePort() : host_.ClosePort(); };
    const auto open = [&] { return dgi ? dgi_.OpenPort() : host_.OpenPort(); };
    close();
    // The predicate is never true, so this runs the loop for the full pause and works as a sleep.
    loop_.RunUntil([] { return false; }, kRecoveryPause);  // sleeps; nothing is pending
    const auto until = TClock::now() + kReopenLimit;
    while (!open()) {
      if (TClock::now() >= until) return false;
      loop_.RunUntil([] { return false; }, kReopenInterval);
    }
    // Only the host control has a protocol setting to restore. The DGI settings made in OpenDgi
    // are not set again.
    if (!dgi) SetProtocol();
    return true;
  }

 private:
  void SetProtocol() {
    host_.SetProtocol(model::IsExtendedProtocol(general_.Protocol) ? host::protocol_Extended
                                                                    : host::protocol_Compatible);
  }

  const model::TIniMemory& file_;
  const std::vector<plan::TExploreCommand>& commands_;
  model::TGeneralSettings general_;
  // loop_ is declared before host_ and dgi_, which are built on it. It is therefore constructed
  // before them and destroyed after them.
  platform::TQueueLoop loop_;
  plan::TLineTap hostTap_;
  plan::TLineTap dgiTap_;
  host::TFPHostControl host_;
  dgi::TFPAuxControl dgi_;
};

// ---- output ----

std::string Today() {
  // Gives the local date as YYYY-MM-DD, used for the default output folder name. Ten characters
  // fit the 16-byte buffer.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

// The plan step of one explored step: the fields whose content differs from the form's
// starting content, as typed into the form. A value the form refuses (the printer got it
// all the same) cannot be typed by a plan: it is left out and named in a comment.
plan::TRecordedStep PlanStep(const model::TIniMemory& file, const plan::TExploreCommand& command,
                             const plan::TExploreStep& step, int inputDateFormat) {
  plan::TRecordedStep recorded;
  recorded.command = command.loaded.path;
  recorded.dgi = command.Dgi();
  const auto& fields = command.loaded.form.definition.Fields;
  const auto captions = model::CommandCaptions(fields);
  for (std::size_t f = 0; f < fields.size(); ++f) {
    if (step.kinds[f].empty()) continue;
    // A time field is not recorded, because a plan always sends the time at which it runs. The
    // step only gets a note.
    if (fields[f].ControlType == model::kControlTime) {
      recorded.notes.push_back("field " + plan::PlanFieldKey(captions, f) +
                               " was sent with a time of its own; a plan sends the time it runs at");
      continue;
    }
    std::string text = step.entries[f].text;
    if (fields[f].ControlType == model::kControlDate) {
      char date[16];
      const model::TDate& d = step.entries[f].date;
      // Dates are written as YYYY-MM-DD text whatever input date format the file uses, and then
      // typed into the form like any other text.
      std::snprintf(date, sizeof date, "%04d-%02d-%02d", d.Year, d.Month, d.Day);
      text = date;
    }
    // Typing starts from the form's starting entry, so only this field's text differs from what
    // the form would hold.
    model::TFieldEntry typed = command.starting[f];
    const auto refused = model::TakeFieldText(file, command.loaded.form.section, fields[f], f, text, typed);
    const auto sent = model::FieldBytes(fields[f], step.entries[f], inputDateFormat);
    const auto typedBytes = model::FieldBytes(fields[f], typed, inputDateFormat);
    // The plan can keep a field only if typing its text yields the same bytes the explorer
    // actually sent. A refusal, unbuildable bytes or a byte mismatch all turn the field into a
    // note.
    if (refused || !sent || sent != typedBytes) {
      recorded.notes.push_back("field " + plan::PlanFieldKey(captions, f) + " was sent as " +
                               (sent ? (sent->empty() ? std::string("nothing") : "bytes " + model::HexBytes(*sent)) : "?") +
                               " (" + step.kinds[f] + "), which the form does not take" +
                               (refused ? ": " + *refused : std::string()));
      continue;
    }
    recorded.fields.emplace_back(plan::PlanFieldKey(captions, f), text);
    // Set as soon as one field is recorded.
    recorded.quoteFields = true;
  }
  return recorded;
}

// The plan's head comment carries the fault's kind, its description and the seed. A DGI hint is
// added when any step uses the DGI port. Only the last step, where the fault showed, gets the
// answer field count and strict protocol checking.
std::string PlanText(const model::TIniMemory& file, const std::vector<plan::TExploreCommand>& commands,
                     const plan::TExploreFault& fault, const std::string& terminal, std::uint64_t seed) {
  const int dateFormat = model::ReadGeneral(file).InputDateFormat;
  std::string comment = std::string(plan::FaultKindName(fault.kind)) + ": " + fault.what +
                        " (quorvel-cli explore, seed " + std::to_string(seed) + ")";
  if (std::any_of(fault.steps.begin(), fault.steps.end(),
                  [&](const plan::TExploreStep& step) { return commands[step.command].Dgi(); }))
    comment += "\n# a step goes to the DGI port: run it with quorvel-cli run --dgi-port ADDRESS";
  std::string text = plan::RecordedPlanHead(comment, terminal);
  text += "steps:\n";
  for (std::size_t s = 0; s < fault.steps.size(); ++s) {
    const plan::TExploreStep& step = fault.steps[s];
    const plan::TExploreCommand& command = commands[step.command];
    plan::TRecordedStep recorded = PlanStep(file, command, step, dateFormat);
    if (s + 1 == fault.steps.size()) {
      if (command.answerDefined) recorded.answerFields = command.answerFields;
      recorded.strictProtocol = true;
    }
    text += plan::RecordedStepText(recorded);
  }
  return text;
}

// The highest NNN of the NNN-*.plan.yaml files in the folder, so that a second
// exploration into it adds its plans.
int LastPlanNumber(const fs::path& folder) {
  int last = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    int number = 0;
    const auto [end, failed] = std::from_chars(name.data(), name.data() + name.size(), number);
    // A name counts only when its number ends exactly at the third character and the name ends in
    // .plan.yaml. "007-nak.plan.yaml" gives 7 and "1234-x.plan.yaml" is ignored. A folder that
    // cannot be read leaves the loop empty and returns 0.
    if (failed == std::errc{} && end == name.data() + 3 && name.ends_with(".plan.yaml")) last = std::max(last, number);
  }
  return last;
}

std::string PlanName(int number, plan::TFaultKind kind) {
  char prefix[16];
  // The number is zero-padded to three digits, so 7 gives "007-" followed by the kind's name.
  std::snprintf(prefix, sizeof prefix, "%03d-", number);
  return prefix + std::string(plan::FaultKindName(kind)) + ".plan.yaml";
}

std::size_t WarningCount(const plan::TExploreResult& result) {
  std::size_t count = 0;
  // Adds up the per-field warning counts of every command into one total.
  for (const plan::TCommandTally& tally : result.tally)
    for (const auto& [field, warnings] : tally.warnings) count += warnings.count;
  return count;
}

// Fields are numbered from 1 in the JSON. planPaths runs parallel to result.faults and holds an
// empty string for a plan that was not written.
nlohmann::json SummaryJson(const TExploreArgs& args, std::uint64_t seed, double elapsedMs,
                           const plan::TExploreCommands& explored, const plan::TExploreResult& result,
                           const std::vector<std::string>& planPaths) {
  const std::vector<plan::TExploreCommand>& commands = explored.commands;
  nlohmann::json json;
  json["format"] = "quorvel-explore";
  json["version"] = 1;
  json["file"] = args.file;
  json["port"] = args.port;
  if (!args.dgiPort.empty()) json["dgiPort"] = args.dgiPort;
  json["dgiLeftOut"] = explored.dgiLeftOut;
  json["warnings"] = WarningCount(result);
  json["seed"] = seed;
  json["budgetMs"] = args.budgetMs;
  json["elapsedMs"] = elapsedMs;
  json["cases"] = result.cases;
  json["exchanges"] = result.exchanges;
  json["printerLost"] = result.printerLost;
  json["commands"] = nlohmann::json::array();
  for (std::size_t c = 0; c < commands.size(); ++c) {
    const plan::TCommandTally& tally = result.tally[c];
    nlohmann::json codes = nlohmann::json::array();
    for (const auto& [code, count] : tally.returnCodes) codes.push_back({{"code", code}, {"count", count}});
    // fieldsReached holds one flag per field, and the true flags are counted against
    // fieldsToReach.
    const auto reached = static_cast<std::size_t>(std::count(tally.fieldsReached.begin(), tally.fieldsReached.end(), true));
    nlohmann::json warnings = nlohmann::json::array();
    for (const auto& [field, seen] : tally.warnings)
      warnings.push_back({{"field", field + 1},
                          {"caption", model::Utf8FromLatin1(seen.first.caption)},
                          {"type", model::TextTypeName(seen.first.type)},
                          {"count", seen.count},
                          {"why", seen.first.why},
                          {"firstValue", model::Utf8FromLatin1(model::Printable(seen.first.value))}});
    json["commands"].push_back({{"command", commands[c].loaded.path},
                                {"port", commands[c].Dgi() ? "dgi" : "host"},
                                {"warnings", warnings},
                                {"sent", tally.sent},
                                {"answered", tally.answered},
                                {"refused", tally.refused},
                                {"faults", tally.faults},
                                {"returnCodes", codes},
                                {"fields", tally.fieldsToReach},
                                {"fieldsReached", reached}});
  }
  json["faults"] = nlohmann::json::array();
  for (std::size_t i = 0; i < result.faults.size(); ++i) {
    const plan::TExploreFault& fault = result.faults[i];
    nlohmann::json steps = nlohmann::json::array();
    for (const auto& step : fault.steps) steps.push_back(commands[step.command].loaded.path);
    json["faults"].push_back({{"kind", plan::FaultKindName(fault.kind)},
                              {"what", fault.what},
                              {"steps", steps},
                              {"foundAtMs", fault.foundAtMs},
                              {"case", fault.caseNumber},
                              {"plan", planPaths[i]}});
  }
  return json;
}

void PrintSummary(std::FILE* out, std::uint64_t seed, double elapsedMs, const plan::TExploreCommands& explored,
                  const plan::TExploreResult& result, const std::vector<std::string>& planPaths) {
  const std::vector<plan::TExploreCommand>& commands = explored.commands;
  const double seconds = elapsedMs / 1000;
  // The rate is shown as 0 when no time has elapsed, which avoids dividing by zero.
  std::fprintf(out, "explored %zu cases, %zu exchanges in %.1f s (%.1f cases/s), seed %llu\n", result.cases,
               result.exchanges, seconds, seconds > 0 ? static_cast<double>(result.cases) / seconds : 0.0,
               static_cast<unsigned long long>(seed));
  for (std::size_t c = 0; c < commands.size(); ++c) {
    const plan::TCommandTally& tally = result.tally[c];
    std::string codes;
    // Each code is printed as " code=count", for example " 0=12 3=1". With no codes the line says
    // " none".
    for (const auto& [code, count] : tally.returnCodes) codes += " " + std::to_string(code) + "=" + std::to_string(count);
    const auto reached = std::count(tally.fieldsReached.begin(), tally.fieldsReached.end(), true);
    std::fprintf(out, "command %s: sent %zu, answered %zu, refused %zu, faults %zu, return codes%s, fields reached %zd/%zu\n",
                 commands[c].loaded.path.c_str(), tally.sent, tally.answered, tally.refused, tally.faults,
                 codes.empty() ? " none" : codes.c_str(), static_cast<std::ptrdiff_t>(reached), tally.fieldsToReach);
  }
  if (!explored.dgiLeftOut.empty()) {
    std::string names;
    for (const std::string& path : explored.dgiLeftOut) names += (names.empty() ? "" : ", ") + path;
    std::fprintf(out, "left out %zu DGI commands (no --dgi-port): %s\n", explored.dgiLeftOut.size(), names.c_str());
  }
  for (std::size_t c = 0; c < commands.size(); ++c)
    for (const auto& [field, seen] : result.tally[c].warnings)
      std::fprintf(out, "warning %s answer field %zu \"%s\" (%s): %zu values the answer page cannot show as %s, %s: \"%s\"\n",
                   commands[c].loaded.path.c_str(), field + 1, seen.first.caption.c_str(),
                   model::TextTypeName(seen.first.type).c_str(), seen.count, model::TextTypeName(seen.first.type).c_str(),
                   seen.first.why.c_str(), model::Printable(seen.first.value).c_str());
  for (std::size_t i = 0; i < result.faults.size(); ++i) {
    const plan::TExploreFault& fault = result.faults[i];
    std::string steps;
    for (const auto& step : fault.steps) steps += (steps.empty() ? "" : ", ") + commands[step.command].loaded.path;
    std::fprintf(out, "fault %zu %s: %s; steps: %s; plan %s\n", i + 1, plan::FaultKindName(fault.kind),
                 fault.what.c_str(), steps.c_str(), planPaths[i].empty() ? "not written" : planPaths[i].c_str());
  }
  if (result.printerLost) std::fprintf(out, "the printer did not come back; the exploration ended there\n");
  const std::size_t warnings = WarningCount(result);
  if (warnings > 0) std::fprintf(out, "%zu warnings\n", warnings);
  // The format is chosen by whether any fault was found. The "no fault found" text ignores the
  // count argument.
  std::fprintf(out, result.faults.empty() ? "no fault found\n" : "%zu faults found\n", result.faults.size());
}

int RunExplore(TExploreArgs& args) {
  // A missing terminal file ends the run with the status RequireTerminalFile returns.
  if (const auto missing = RequireTerminalFile(args.file)) return *missing;
  std::optional<model::TIniMemory> loaded;
  try {
    // A missing file is an error here, and any read failure ends the run with kExitFileFailed.
    loaded.emplace(args.file, model::TMissingFile::IsAnError);
  } catch (const model::TIniError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return kExitFileFailed;
  }
  const model::TIniMemory& file = *loaded;
  plan::TExploreCommands explored;
  try {
    explored = plan::ExploreCommands(file, args.file, args.commands, !args.dgiPort.empty());
    // When no command is left to explore, ExploreCommands's reason is reported as a refusal.
    if (explored.commands.empty()) return Refuse(explored.refused);
  } catch (const std::exception& error) {  // a record that cannot be read
    return Refuse(error.what());
  }
  const std::vector<plan::TExploreCommand>& commands = explored.commands;
  // The default folder is explore-DATE under the working directory.
  const fs::path out = args.out.empty() ? fs::path("explore-" + Today()) : fs::path(args.out);
  {
    std::error_code error;
    // Only an existing non-folder is refused, and this happens before any port is opened. The
    // folder itself is made later, and only when a fault is found.
    if (fs::exists(out, error) && !fs::is_directory(out, error))
      return Refuse("--out " + out.string() + " is not a folder");
  }
  // With no --seed, two draws are combined, the first into the upper 32 bits. The seed is printed
  // in the summary so the same cases can be run again.
  const std::uint64_t seed = args.seed.value_or(std::random_device{}() * 0x100000000ull + std::random_device{}());

  TPrinterLine line(file, commands);
  const TUserPorts user = ReadUserPorts();
  if (const auto refused = line.Open(ResolvePortName(args.port, user))) {
    std::fprintf(stderr, "%s\n", refused->c_str());
    return kExitPortLost;
  }
  if (!args.dgiPort.empty())
    if (const auto refused = line.OpenDgi(ResolvePortName(args.dgiPort, user), user.dgiTimeOut)) {
      std::fprintf(stderr, "DGI port: %s\n", refused->c_str());
      return kExitPortLost;
    }
  const auto started = TClock::now();
  const auto elapsedMs = [&] { return std::chrono::duration<double, std::milli>(TClock::now() - started).count(); };
  // Progress is written only when standard error is a terminal, and it rewrites one line with a
  // carriage return.
  const bool tty = ::isatty(2) == 1;
  plan::TExploreOptions options;
  options.seed = seed;
  // The explorer stops starting new work once the wall-clock time since `started` reaches the
  // budget.
  options.goOn = [&] { return elapsedMs() < args.budgetMs; };
  options.nowMs = elapsedMs;
  if (tty)
    options.progress = [&](const plan::TExploreResult& result) {
      std::fprintf(stderr, "\rexplore: %zu cases, %zu faults, %.0f s left ", result.cases, result.faults.size(),
                   std::max(0.0, (args.budgetMs - elapsedMs()) / 1000));
    };
  const plan::TExploreResult result = plan::Explore(file, commands, line, options);
  const double elapsed = elapsedMs();
  if (tty) std::fprintf(stderr, "\n");

  // The plans, one per fault; nothing at all when there is none.
  std::vector<std::string> planPaths(result.faults.size());
  bool written = true;
  if (!result.faults.empty()) {
    std::error_code error;
    fs::create_directories(out, error);
    if (error) {
      std::fprintf(stderr, "cannot make %s: %s\n", out.string().c_str(), error.message().c_str());
      written = false;
    } else {
      // The plan names the terminal file relative to the output folder, so the plan still finds it
      // from there. If no relative path can be made, the path as given is used.
      const std::string terminal = fs::relative(fs::absolute(args.file), fs::absolute(out), error).string();
      // Numbering continues after the plans already in the folder, so a second run there adds
      // plans instead of overwriting them.
      int number = LastPlanNumber(out);
      for (std::size_t i = 0; i < result.faults.size(); ++i) {
        const fs::path path = out / PlanName(++number, result.faults[i].kind);
        const std::string text = PlanText(file, commands, result.faults[i], terminal.empty() ? args.file : terminal, seed);
        // A plan that fails to write keeps an empty path, shows as "not written" in the summary
        // and makes the exit status 1.
        if (WriteReportFile("plan", path.string(), [&](std::ostream& stream) { stream << text; }))
          planPaths[i] = path.string();
        else
          written = false;
      }
    }
  }
  const bool jsonToStdout = args.json == "-";
  // With --json -, the text summary goes to standard error so that standard output carries only
  // the JSON.
  PrintSummary(jsonToStdout ? stderr : stdout, seed, elapsed, explored, result, planPaths);
  if (!args.json.empty())
    written = WriteReportFile("JSON", args.json, [&](std::ostream& stream) {
                stream << SummaryJson(args, seed, elapsed, explored, result, planPaths).dump(2) << "\n";
              }) && written;
  // A failed flush of standard output counts as a failed write.
  if (std::fflush(stdout) != 0) written = false;
  // Faults and write failures outrank a lost printer. A lost printer alone exits with
  // kExitPortLost.
  if (!result.faults.empty() || !written) return kExitErrorEvent;
  return result.printerLost ? kExitPortLost : kExitOk;
}

// Ties the usage line, the option handlers, the argument checks and the run together for
// registration under "explore".
constexpr TCommandShape<TExploreArgs> kShape{kUsage, Options, CheckArgs, RunExplore};

}  // namespace

QUORVEL_CLI_SHAPED(explore, kShape, kHelp);

}  // namespace quorvel::cli
