// SPDX-License-Identifier: MIT
// quorvel-cli run: regression plans, run unattended. Each plan is checked against
// its terminal file first (nothing is sent when it has a problem), then run through
// the plan engine, once per port; the step lines go to standard output as the steps
// finish (to standard error when a report goes to standard output, which then holds
// that report alone); the reports take each step as it finishes (runreports.h).
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli.h"
#include "cli/clicapture.h"
#include "cli/clisupport.h"
#include "cli/reportfile.h"
#include "cli/runreports.h"
#include "model/inimemory.h"
#include "model/textnumbers.h"
#include "plan/planengine.h"
#include "plan/planlint.h"
#include "plan/planreader.h"
#include "plan/runcondition.h"
#include "platform/queueloop.h"
#include "platform/resources.h"
#include "report/reports.h"
#include "plan/runevents.h"

namespace quorvel::cli {
namespace {

namespace fs = std::filesystem;


const char kHelp[] =
    "Runs regression plans: steps of a terminal file's commands with expectations.\n"
    "Checks each plan against its terminal file first; nothing is sent while it has a problem.\n"
    "  PLAN                  a plan file (YAML); several run one after the other\n"
    "  --port [NAME=]ADDRESS  the host port: a device path, Com1 ... Com16 or USB through the\n"
    "                        desktop program's port map, or a network address (default: the\n"
    "                        plan's port:, else the desktop program's); given several times,\n"
    "                        the plans run on every port at the same time and each line starts\n"
    "                        with [NAME]; NAME (letters, digits, -, _, .) names the printer in\n"
    "                        the lines and reports (default: the address)\n"
    "  --baud BPS            the host port's speed, over the plan's baud: (default 9600)\n"
    "  --frame-end           reads on a local line end at the end of a complete frame instead\n"
    "                        of after 10 ms of silence (also the plan's frame-end: true, and the\n"
    "                        desktop program's setting for Com1 ... Com16 and USB)\n"
    "  --lost-after N        give a port up after N steps in a row without a byte from the\n"
    "                        printer: the rest is skipped, teardown still tried (default 3,\n"
    "                        0 = never)\n"
    "  --dgi-port ADDRESS    the DGI port, for steps whose command goes there\n"
    "  --var NAME=VALUE      sets the plan variable NAME (${NAME} in the plan)\n"
    "  --keep-going          run every step; by default the first failing step ends the steps\n"
    "                        (teardown runs all the same)\n"
    "  --duration D          start no step after D (such as 90s, 10m or 8h): the step under way\n"
    "                        ends, the rest are skipped, teardown runs, the reports say so\n"
    "  --until CONDITION     end the steps as --duration does once a step's answer, on any\n"
    "                        printer, meets CONDITION: text=TEXT (a status panel shows TEXT),\n"
    "                        fiscal=TEXT, printer=TEXT, rc=N (the return code) or\n"
    "                        field:NAME=VALUE (an answer field's value); given several times,\n"
    "                        the first met ends them. A plan step with \"repeat: forever\" runs\n"
    "                        only with --duration or --until\n"
    "  --lint                only check the plans, one line per problem: PLAN:LINE:COLUMN: message\n"
    "  --junit FILE          write a JUnit XML report\n"
    "  --tap FILE            write a TAP version 13 report\n"
    "  --json FILE           write a JSON report with every step's timings and frames\n"
    "  --html FILE           write a self-contained HTML report with timing pictures (a run\n"
    "                        of more than 10,000 steps summarised)\n"
    "  --events FILE         write the run's events as JSON Lines as they happen: a line per\n"
    "                        step, and at the start and end of each suite and of the run\n"
    "  --events-exchanges    the event stream also has a line per exchange\n"
    "                        FILE - writes a report to standard output (one report at most);\n"
    "                        the step lines and the totals then go to standard error\n"
    "  --pcap FILE           write what crossed the lines as a pcapng capture for Wireshark, one\n"
    "                        interface per printer and port, named by the printer (NAME, NAME\n"
    "                        fiscal) and described by the port's address (- for standard\n"
    "                        output; the step lines then go to standard error)\n"
    "Output: one line per step, \"step N passed: NAME (T ms)\", \"step N FAILED: NAME: why\"\n"
    "followed by the decoded answer and the frames, indented, \"step N skipped: NAME: why\" or\n"
    "\"step N interrupted: NAME (T ms)\"; then\n"
    "\"N passed, N failed, N skipped\" (flaky steps, passed after a retry, count as passed\n"
    "and are also counted as \", N flaky\"; \", N interrupted\" counts steps stopped on the line).\n"
    "On a terminal, standard error shows the progress in one line: per printer the steps done\n"
    "of its total, the rate, the failures so far and the time left.\n"
    "Exit status: 0 every step passed, 1 a step failed or a report could not be written,\n"
    "2 a plan or the command line is wrong (nothing was sent), 3 a port could not be opened\n"
    "or was lost, 130 interrupted by SIGINT, SIGTERM or SIGHUP (teardown ran, the reports were\n"
    "written; a signal that stopped no step, after the last one, leaves the run's own status).\n"
    "A standard output that cannot be written (a closed pipe, a full disk) ends the\n"
    "steps as an interruption does, with status 1.";

const char kUsage[] =
    "run PLAN... [--port [NAME=]ADDRESS]... [--dgi-port ADDRESS] [--baud BPS] [--frame-end] [--lost-after N] "
    "[--var NAME=VALUE]... [--keep-going] [--duration D] [--until CONDITION]... [--lint] "
    "[--junit FILE] [--tap FILE] [--json FILE] [--html FILE] [--events FILE] [--events-exchanges] [--pcap FILE]";

// A --port as given: "NAME=ADDRESS", or the address alone (its own name then).
struct TNamedPort {
  std::string name;
  std::string address;
};

struct TRunArgs {
  std::vector<std::string> plans;
  std::vector<TNamedPort> ports;
  std::string dgiPort;
  std::optional<host::TBaudRate> baud;
  bool frameEnd = false;
  int lostAfter = 3;
  std::map<std::string, std::string> variables;
  bool keepGoing = false;
  std::optional<double> durationMs;
  std::vector<plan::TRunCondition> until;
  bool lint = false;
  bool eventExchanges = false;
  std::map<std::string, std::string> reports;  // kind -> file ("events": the event stream)
  std::string pcap;
};

bool IsPortNameCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_' || c == '.';
}

// "NAME=ADDRESS" when what comes before the first '=' is a name (no path or URL has only
// name characters before an '='), else the whole text is the address.
TNamedPort SplitNamedPort(const std::string& value) {
  const auto equals = value.find('=');
  if (equals == std::string::npos || equals == 0 ||
      !std::all_of(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(equals), IsPortNameCharacter))
    return {value, value};
  return {value.substr(0, equals), value.substr(equals + 1)};
}

std::optional<std::string> TakePort(const std::string& value, std::vector<TNamedPort>& ports) {
  const TNamedPort port = SplitNamedPort(value);
  if (port.address.empty()) return "--port wants a device path, Com1 ... Com16, USB or an address: " + value;
  for (const TNamedPort& known : ports) {
    if (known.address == port.address && known.name == port.name) return std::nullopt;  // said twice
    if (known.name == port.name) return "--port " + value + ": the name " + port.name + " is taken already";
  }
  ports.push_back(port);
  return std::nullopt;
}

// --duration D: a plan's duration text (ms, s, m, h), more than 0 and at most a year.
std::optional<std::string> TakeDuration(const std::string& value, std::optional<double>& durationMs) {
  constexpr double kYearMs = 366.0 * 24 * 3600000;
  const auto ms = plan::ParseDurationMs(value);
  if (!ms || *ms <= 0 || *ms > kYearMs)
    return "--duration takes a time such as 90s, 10m or 8h (at most 8784h): " + value;
  durationMs = *ms;
  return std::nullopt;
}

// How many reports go to standard output ("-").
long ReportsOnStandardOutput(const TRunArgs& args) {
  return std::count_if(args.reports.begin(), args.reports.end(), [](const auto& entry) { return entry.second == "-"; });
}

// The option that names a report's file.
std::string ReportOption(const std::string& kind) {
  std::string option = "--";
  for (const char c : kind) option += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return option;
}

TOptions Options(TRunArgs& out) {
  const auto report = [&out](const char* kind) {
    return [&out, kind](const std::string& value) -> std::optional<std::string> {
      out.reports[kind] = value;
      return std::nullopt;
    };
  };
  const TOptionTable options = {
      {"--port", [&out](const std::string& value) { return TakePort(value, out.ports); }},
      {"--dgi-port", StoreText(out.dgiPort)},
      {"--baud", StoreBaud(out.baud)},
      {"--lost-after",
       [&out](const std::string& value) -> std::optional<std::string> {
         const auto steps = model::ParseDecimalInt32(value);
         if (!steps || *steps < 0 || value.front() == '+') return "--lost-after takes a number of steps (0 = never): " + value;
         out.lostAfter = *steps;
         return std::nullopt;
       }},
      {"--var",
       [&out](const std::string& value) -> std::optional<std::string> {
         const auto equals = value.find('=');
         if (equals == std::string::npos || equals == 0) return "--var wants NAME=VALUE: " + value;
         std::string problem;
         const std::optional<std::string> text = LocaleTextAsUtf8(value, problem);  // as the plan's UTF-8
         if (!text) return "--var " + value + ": " + problem;
         out.variables[text->substr(0, text->find('='))] = text->substr(text->find('=') + 1);
         return std::nullopt;
       }},
      {"--duration", [&out](const std::string& value) { return TakeDuration(value, out.durationMs); }},
      {"--until",
       [&out](const std::string& value) -> std::optional<std::string> {
         std::string problem;
         const std::optional<std::string> text = LocaleTextAsUtf8(value, problem);
         const auto condition = text ? plan::ParseRunCondition(*text, problem) : std::nullopt;
         if (!condition) return "--until " + value + ": " + problem;
         out.until.push_back(*condition);
         return std::nullopt;
       }},
      {ReportOption("JUnit"), report("JUnit")},
      {ReportOption("TAP"), report("TAP")},
      {ReportOption("JSON"), report("JSON")},
      {ReportOption("HTML"), report("HTML")},
      {ReportOption("events"), report("events")},
      {"--pcap", StoreText(out.pcap)},
  };
  return {options, {{"--keep-going", &out.keepGoing},
                   {"--lint", &out.lint},
                   {"--frame-end", &out.frameEnd},
                   {"--events-exchanges", &out.eventExchanges}}};
}

std::optional<std::string> TakePlans(TRunArgs& out, std::vector<std::string>& positional) {
  out.plans = std::move(positional);
  if (out.plans.empty()) return std::string("a PLAN is required");
  std::vector<std::pair<std::string, std::string>> outputs;
  for (const auto& [kind, path] : out.reports) outputs.emplace_back(ReportOption(kind), path);
  outputs.emplace_back("--pcap", out.pcap);
  return StandardOutputClash(outputs);
}

// ---- plans ----

struct TLoadedPlan {
  plan::TPlan plan;
  std::unique_ptr<model::TIniMemory> terminal;
};

// Reads and checks every plan; the problems, one line each.
std::vector<std::string> LoadPlans(const TRunArgs& args, std::vector<TLoadedPlan>& plans) {
  std::vector<std::string> problems;
  for (const std::string& path : args.plans) {
    plan::TReadResult read = plan::ReadPlanFile(path, args.variables);
    auto found = std::move(read.problems);
    auto lint = plan::LintPlanFile(read.plan);  // what can be checked of a plan with problems too
    found.insert(found.end(), std::make_move_iterator(lint.begin()), std::make_move_iterator(lint.end()));
    lint = plan::EndlessStepProblems(read.plan, args.durationMs || !args.until.empty());
    found.insert(found.end(), std::make_move_iterator(lint.begin()), std::make_move_iterator(lint.end()));
    lint = {};
    std::stable_sort(found.begin(), found.end(), [](const plan::TProblem& a, const plan::TProblem& b) {
      const auto file = [](const plan::TProblem& p) { return p.mark.file ? *p.mark.file : std::string{}; };
      if (file(a) != file(b)) return false;
      return std::make_pair(a.mark.line, a.mark.column) < std::make_pair(b.mark.line, b.mark.column);
    });
    for (const auto& problem : plan::WithoutRepeats(found)) problems.push_back(plan::ProblemLine(problem));
    if (!found.empty()) continue;
    TLoadedPlan loaded;
    loaded.plan = std::move(read.plan);
    try {
      loaded.terminal = std::make_unique<model::TIniMemory>(loaded.plan.terminalPath);
    } catch (const std::exception& error) {
      problems.push_back(path + ": cannot read the terminal file: " + error.what());
      continue;
    }
    plans.push_back(std::move(loaded));
  }
  return problems;
}

// ---- ports ----

struct TPortAddress {
  std::string name;    // in the lines and reports
  std::string given;   // the address as the user wrote it
  std::string device;
  bool usb = false;
  bool mapped = false;  // a name of the desktop program's port map (Com1 ... Com16, USB)
};

TPortAddress ResolvePort(const TNamedPort& port, const TUserPorts& user) {
  const TResolvedPort resolved = ResolvePortName(port.address, user);
  return {port.name, port.address, resolved.device, resolved.usb, resolved.mapped};
}

TPortAddress DefaultHostPort(const TUserPorts& user) {
  const bool usb = user.hostPort == host::USB;
  const std::string name = usb ? "USB" : "Com" + std::to_string(std::clamp(user.hostPort, 0, 15) + 1);
  return ResolvePort({name, name}, user);
}

// ---- output ----

// The progress of a run on a terminal: one compact line, per printer the steps done of
// its total, its rate, its failures so far and, once a step has finished, the time left.
class TProgress {
 public:
  // `printers`: each printer's name (not shown for a single one) and its steps (-1: not
  // known, a step repeats until a limit of the run); `until`: when the run's time is up,
  // if it has a limit.
  explicit TProgress(std::vector<std::pair<std::string, int>> printers,
                     std::optional<std::chrono::steady_clock::time_point> until = std::nullopt)
      : until_(until) {
    for (auto& [name, total] : printers) printers_.push_back({std::move(name), total});
    started_ = std::chrono::steady_clock::now();
  }

  void StepDone(const std::string& name, bool failed) {
    for (TPrinter& printer : printers_)
      if (printer.name == name || printers_.size() == 1) {
        ++printer.done;
        printer.failed += failed ? 1 : 0;
        return;
      }
  }

  std::string Line() const {
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::max(1e-3, std::chrono::duration<double>(now - started_).count());
    std::optional<double> timeUp;
    if (until_) timeUp = std::max(0.0, std::chrono::duration<double>(*until_ - now).count());
    std::string line;
    for (const TPrinter& printer : printers_) {
      if (!line.empty()) line += " | ";
      if (printers_.size() > 1) line += "[" + printer.name + "] ";
      const double rate = printer.done / seconds;
      line += std::to_string(printer.done) + (printer.total >= 0 ? "/" + std::to_string(printer.total) : "") +
              " steps, " + Rate(rate) + "/s, " + std::to_string(printer.failed) + " failed";
      std::optional<double> left = timeUp;
      if (printer.done > 0 && printer.total >= printer.done) {
        const double planned = (printer.total - printer.done) / rate;
        left = left ? std::min(*left, planned) : planned;
      }
      if (left) line += ", " + Clock(*left) + " left";
    }
    return line;
  }

 private:
  struct TPrinter {
    std::string name;
    int total = 0;
    int done = 0;
    int failed = 0;
  };

  static std::string Rate(double rate) {
    char text[32];
    std::snprintf(text, sizeof text, rate < 10 ? "%.1f" : "%.0f", rate);
    return text;
  }

  // H:MM:SS, or M:SS under an hour.
  static std::string Clock(double seconds) {
    const long whole = std::lround(std::min(seconds, 1e7));
    char text[32];
    if (whole >= 3600)
      std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    else
      std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
  }

  std::vector<TPrinter> printers_;
  std::optional<std::chrono::steady_clock::time_point> until_;
  std::chrono::steady_clock::time_point started_;
};

// The step lines (on standard output, or on standard error when a report goes to
// standard output) and the progress line on standard error when it is a terminal,
// shared by the ports' threads: each step's lines are written whole. The progress line
// is drawn in place at most kProgressEveryMs apart (the first step at once), cut to the
// terminal's width so that it can be taken back, and taken back before any other line
// and at the end. A reader that went away (EPIPE) ends the printing there and the run
// goes on; any other refusal (a full disk, a file-size limit) is a write error: nothing
// more is written and `outputLost` is called once, so that the run can end with its
// teardown.
class TConsole {
 public:
  TConsole(bool prefixed, TProgress progress, FILE* out, std::function<void()> outputLost)
      : prefixed_(prefixed), progress_(::isatty(2) == 1), out_(out), outputLost_(std::move(outputLost)),
        counts_(std::move(progress)) {}

  void Step(const std::string& port, const plan::TStepResult& step, int number) {
    const std::string prefix = prefixed_ ? "[" + port + "] " : "";
    std::string text = prefix + StepLine(step, number) + "\n";
    if (step.outcome == plan::TStepOutcome::Failed) text += Detail(step, prefix);
    const std::lock_guard lock(mutex_);
    counts_.StepDone(port, step.outcome == plan::TStepOutcome::Failed);
    ClearProgress();
    Emit(text);
    ShowProgress();
  }

  void Line(const std::string& line) {
    const std::lock_guard lock(mutex_);
    ClearProgress();
    Emit(line + "\n");
  }

  // Why the step lines' stream refused a write (the system's words); empty while it
  // did not, and when its reader merely went away.
  std::string OutputLost() {
    const std::lock_guard lock(mutex_);
    return lostReason_;
  }

  void Done() {
    const std::lock_guard lock(mutex_);
    ClearProgress();
    progress_ = false;
  }

 private:
  static constexpr int kProgressEveryMs = 250;

  static std::string Ms(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", ms);
    return text;
  }

  // "step N passed: NAME (T ms)": no line starts as a TAP line does ("ok", "not ok",
  // "1..N", "Bail out!"), so that a TAP reader fed standard output and standard error
  // together reads the report alone.
  static std::string StepLine(const plan::TStepResult& step, int number) {
    const std::string head = "step " + std::to_string(number);
    switch (step.outcome) {
      case plan::TStepOutcome::Passed: return head + " passed: " + step.name + " (" + Ms(step.durationMs) + ")";
      case plan::TStepOutcome::Flaky:
        return head + " passed: " + step.name + " (" + Ms(step.durationMs) + ", flaky: " + step.message + ")";
      case plan::TStepOutcome::Skipped: return head + " skipped: " + step.name + ": " + step.message;
      case plan::TStepOutcome::Interrupted:
        return head + " interrupted: " + step.name + " (" + Ms(step.durationMs) + ")";
      case plan::TStepOutcome::Failed: break;
    }
    return head + " FAILED: " + step.name + ": " + step.message;
  }

  // The decoded answer as send prints it, then the frames in hex, indented.
  static std::string Detail(const plan::TStepResult& step, const std::string& prefix) {
    std::string text;
    for (const std::string& line : step.answer.lines) text += prefix + "  " + line + "\n";
    for (const auto& frame : step.frames)
      text += prefix + "  " +
              WithHex(frame.direction == plan::TFrameRecord::TDirection::Written ? "write" : "read", frame.bytes) + "\n";
    if (!step.error.empty()) text += prefix + "  error " + step.error + "\n";
    return text;
  }

  void Emit(const std::string& text) {
    if (closed_) return;
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), out_) == text.size();
    if (std::fflush(out_) == 0 && written) return;
    closed_ = true;
    if (errno == EPIPE) return;
    lostReason_ = std::strerror(errno != 0 ? errno : EIO);
    if (outputLost_) outputLost_();
  }

  void ClearProgress() {
    if (progress_ && shown_) std::fputs("\r\033[K", stderr);
    shown_ = false;
  }

  void ShowProgress() {
    if (!progress_) return;
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - lastDrawn_ < std::chrono::milliseconds(kProgressEveryMs)) return;
    drawn_ = true;
    lastDrawn_ = now;
    std::string line = counts_.Line();
    winsize size{};
    const std::size_t width = ::ioctl(2, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 ? size.ws_col - 1u : 79u;
    if (line.size() > width) line.resize(width);
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    shown_ = true;
  }

  std::mutex mutex_;
  const bool prefixed_;
  bool progress_;
  FILE* const out_;
  const std::function<void()> outputLost_;
  bool closed_ = false;
  std::string lostReason_;
  TProgress counts_;
  bool shown_ = false;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point lastDrawn_;
};

// ---- signals ----

int gSignalPipe[2] = {-1, -1};
// Set by the handler itself, so that a signal that came while the reports were written
// counts even before the watching thread has read its byte.
std::atomic<bool> gSignalled{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void OnSignal(int) {
  gSignalled.store(true);
  const char byte = 'i';
  const int saved = errno;
  [[maybe_unused]] const auto written = ::write(gSignalPipe[1], &byte, 1);
  errno = saved;
}

// Turns SIGINT, SIGTERM and SIGHUP (a closed terminal) into Cancel calls on every
// engine, from a thread of its own that sleeps on a pipe the signal handler writes to,
// until it is destroyed: a signal while the reports are written ends nothing early.
// SIGPIPE and SIGXFSZ are ignored meanwhile, so that a reader that went away or a
// file-size limit fails the write (EPIPE, EFBIG) instead of ending the program.
class TSignalWatch {
 public:
  explicit TSignalWatch(std::vector<plan::TPlanEngine*> engines) : engines_(std::move(engines)) {
    gSignalled.store(false);
    if (::pipe2(gSignalPipe, O_CLOEXEC) != 0) return;
    struct sigaction action{};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // A write under way (a report to a slow pipe) goes on instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (const int signal : kCancelling) ::sigaction(signal, &action, nullptr);
    for (std::size_t i = 0; i < std::size(kIgnored); ++i) ignoredBefore_[i] = std::signal(kIgnored[i], SIG_IGN);
    try {
      thread_ = platform::StartThread([this] { Watch(); });
    } catch (const std::system_error&) {
      // Without a thread to hear them, signals keep their usual effect.
      for (const int signal : kCancelling) std::signal(signal, SIG_DFL);
    }
  }

  ~TSignalWatch() {
    if (!thread_.joinable()) return;
    const char quit = 'q';
    [[maybe_unused]] const auto written = ::write(gSignalPipe[1], &quit, 1);
    thread_.join();
    for (const int signal : kCancelling) std::signal(signal, SIG_DFL);
    for (std::size_t i = 0; i < std::size(kIgnored); ++i) std::signal(kIgnored[i], ignoredBefore_[i]);
  }

  bool Interrupted() const { return interrupted_.load() || gSignalled.load(); }

  // Called on the watching thread with the number of signals heard so far, for each
  // signal that comes while steps run.
  void OnHeard(std::function<void(int count)> heard) {
    const std::lock_guard lock(mutex_);
    heard_ = std::move(heard);
  }

  // Every step has finished: a signal from now on stops nothing and is not told.
  void StepsOver() {
    const std::lock_guard lock(mutex_);
    stepsOver_ = true;
  }

  // Ends the steps as a signal would, without counting as an interruption.
  void CancelAll() {
    for (plan::TPlanEngine* engine : engines_) engine->Cancel();
  }

 private:
  void Watch() {
    for (;;) {
      char byte = 0;
      const auto got = ::read(gSignalPipe[0], &byte, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0 || byte == 'q') return;
      interrupted_.store(true);
      {
        // Told before the engines hear it: a cancel can end the last step at once, and
        // a signal that stopped a step must never go untold.
        const std::lock_guard lock(mutex_);
        ++heardCount_;
        if (!stepsOver_ && heard_) heard_(heardCount_);
      }
      CancelAll();
    }
  }

  static constexpr int kCancelling[] = {SIGINT, SIGTERM, SIGHUP};
  static constexpr int kIgnored[] = {SIGPIPE, SIGXFSZ};

  std::vector<plan::TPlanEngine*> engines_;
  sighandler_t ignoredBefore_[std::size(kIgnored)] = {};
  std::atomic<bool> interrupted_{false};
  std::mutex mutex_;
  std::function<void(int)> heard_;
  int heardCount_ = 0;
  bool stepsOver_ = false;
  std::thread thread_;
};

// ---- limits ----

// The limits of a run (--duration, --until) on all of its engines, and which one ended it.
class TRunLimits {
 public:
  explicit TRunLimits(const TRunArgs& args) : conditions_(args.until) {
    if (args.durationMs)
      startUntil_ = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(static_cast<long long>(*args.durationMs));
  }

  void SetEngines(std::vector<plan::TPlanEngine*> engines) { engines_ = std::move(engines); }
  const std::optional<std::chrono::steady_clock::time_point>& StartUntil() const { return startUntil_; }

  // Any port's thread, as each step finishes: the first condition met ends the steps of
  // every engine. Teardown's answers do not count: the steps are over by then.
  void Step(const std::string& port, const plan::TStepResult& step, int number) {
    if (conditions_.empty() || step.phase == plan::TStepPhase::Teardown) return;
    for (const plan::TRunCondition& condition : conditions_) {
      if (!plan::RunConditionMet(condition, step)) continue;
      const std::lock_guard lock(mutex_);
      if (met_) return;
      met_ = plan::TRunEndReason{plan::TRunEnd::ConditionMet, condition.text, port, number, step.name};
      for (plan::TPlanEngine* engine : engines_) engine->EndSteps();
      return;
    }
  }

  // Why the run ended: a signal, a lost port, a condition met, its time up, else its end.
  plan::TRunEndReason End(bool interrupted, bool portLost) {
    const std::lock_guard lock(mutex_);
    if (met_ && !interrupted && !portLost) return *met_;
    plan::TRunEndReason reason;
    if (interrupted) reason.end = plan::TRunEnd::Interrupted;
    else if (portLost) reason.end = plan::TRunEnd::PortLost;
    else if (std::any_of(engines_.begin(), engines_.end(), [](const auto* engine) { return engine->TimeRanOut(); }))
      reason.end = plan::TRunEnd::Duration;
    return reason;
  }

 private:
  const std::vector<plan::TRunCondition> conditions_;
  std::optional<std::chrono::steady_clock::time_point> startUntil_;
  std::vector<plan::TPlanEngine*> engines_;
  std::mutex mutex_;
  std::optional<plan::TRunEndReason> met_;
};

// ---- running ----

// The plans one port runs, in order, and their suites.
struct TPlanOnPort {
  const TLoadedPlan* loaded = nullptr;
  std::unique_ptr<plan::TPlanEngine> engine;
  TPortAddress dgi;  // the DGI port for its DGI steps (device "" when none)
  int suite = 0;     // its suite's place in the reports
  bool begun = false;  // its suite's start is told
};

struct TPortJob {
  TPortAddress address;
  std::vector<TPlanOnPort> plans;
  std::vector<plan::TSuiteResult> suites;
  platform::TLineListener* hostCapture = nullptr;  // its lines in the capture of --pcap
  platform::TLineListener* dgiCapture = nullptr;
};

// One line of the capture per printer and port, named by the printer (its NAME= or its
// address): "NAME" its host port, "NAME fiscal" its DGI port; each description says the
// port and its address, the DGI port's the printer it belongs to, so that two printers
// sharing one DGI port show two lines that tell whose they are.
void AddCaptureLines(TCaptureFile& capture, TPortJob& job) {
  job.hostCapture = &capture.Line(job.address.name, platform::TCapturedLine::Host,
                                  "host port of " + job.address.name + " at " + job.address.given);
  for (const TPlanOnPort& entry : job.plans) {
    if (entry.dgi.device.empty()) continue;
    job.dgiCapture = &capture.Line(job.address.name + " fiscal", platform::TCapturedLine::Fiscal,
                                   "fiscal (DGI) port of " + job.address.name + " at " + entry.dgi.given);
    break;
  }
}

// Every port's plans on one loop, on the calling thread: each port's plans one after
// the other, all ports at once. Each plan's steps go to the reports, the step lines
// and the limits as they finish; its suite is kept on its port's job.
class TPlansOnLoop {
 public:
  TPlansOnLoop(platform::TQueueLoop& loop, const TRunArgs& args, const TUserPorts& user, TRunLimits& limits,
               TRunReports& reports, TConsole& console, TSignalWatch& signals, bool named)
      : loop_(loop), args_(args), user_(user), limits_(limits), reports_(reports), console_(console),
        signals_(signals), named_(named) {}

  void Start(TPortJob& job) {
    ++running_;
    StartPlan(job, 0);
  }

  // Until every port's plans are over.
  void Wait() {
    while (running_ > 0) loop_.RunUntil([this] { return running_ == 0; }, std::chrono::hours(1));
  }

 private:
  plan::TEngineOptions Options(TPortJob& job, TPlanOnPort& entry) const {
    plan::TEngineOptions options;
    options.port = job.address.device;
    options.usb = job.address.usb;
    options.portName = job.address.name;
    options.portAddress = job.address.given;
    options.dgiPort = entry.dgi.device;
    options.dgiTimeOutMs = user_.dgiTimeOut;
    options.hostLine = job.hostCapture;
    options.dgiLine = job.dgiCapture;
    options.keepGoing = args_.keepGoing;
    options.baud = args_.baud;
    options.frameEnd = args_.frameEnd || entry.loaded->plan.frameEnd || (job.address.mapped && user_.frameEnd);
    options.lostAfter = args_.lostAfter;
    options.startUntil = limits_.StartUntil();
    options.keepSteps = false;  // the reports take each step as it finishes
    return options;
  }

  void StartPlan(TPortJob& job, std::size_t index) {
    if (index == job.plans.size()) {
      --running_;
      return;
    }
    TPlanOnPort& entry = job.plans[index];
    // A plan that had not begun when the run was interrupted sends nothing, not even
    // its teardown: its steps are reported skipped ("interrupted").
    if (signals_.Interrupted()) {
      entry.engine->Cancel();
      entry.engine->Cancel();
    }
    plan::TEngineOptions options = Options(job, entry);
    options.stepDone = [this, &job, &entry](const plan::TStepResult& step, int number, int) {
      Begin(entry, entry.engine->Progress());
      plan::TRunEvent event;
      event.suite = entry.suite;
      event.kind = plan::TRunEvent::TKind::StepDone;
      event.step = &step;
      event.number = number;
      reports_.OnRunEvent(event);
      console_.Step(job.address.name, step, number);
      limits_.Step(job.address.name, step, number);
    };
    options.finished = [this, &job, &entry, index] {
      PlanOver(job, entry);
      StartPlan(job, index + 1);
    };
    entry.engine->Start(options);
  }

  void Begin(TPlanOnPort& entry, const plan::TSuiteResult& head) {
    if (entry.begun) return;
    entry.begun = true;
    plan::TRunEvent event;
    event.suite = entry.suite;
    event.kind = plan::TRunEvent::TKind::SuiteBegun;
    event.suiteResult = &head;
    reports_.OnRunEvent(event);
  }

  void PlanOver(TPortJob& job, TPlanOnPort& entry) {
    job.suites.push_back(entry.engine->TakeResult());
    const plan::TSuiteResult& suite = job.suites.back();
    Begin(entry, suite);
    plan::TRunEvent event;
    event.suite = entry.suite;
    event.kind = plan::TRunEvent::TKind::SuiteEnded;
    event.suiteResult = &suite;
    reports_.OnRunEvent(event);
    if (!suite.portError.empty())
      console_.Line((named_ ? "[" + job.address.name + "] " : std::string{}) + "error " + suite.portError);
  }

  platform::TQueueLoop& loop_;
  const TRunArgs& args_;
  const TUserPorts& user_;
  TRunLimits& limits_;
  TRunReports& reports_;
  TConsole& console_;
  TSignalWatch& signals_;
  const bool named_;
  int running_ = 0;  // ports whose plans are not over
};

// What the step lines say when a signal comes while steps run.
std::string InterruptionLine(int count) {
  return count == 1 ? "interrupted: the step under way is stopped, the teardown runs (a second signal ends it)"
                    : "interrupted again: the teardown is stopped";
}

std::string Totals(const plan::TRunResult& run) {
  int passed = 0, failed = 0, skipped = 0, flaky = 0, interrupted = 0;
  for (const auto& suite : run.suites) {
    passed += suite.Count(plan::TStepOutcome::Passed) + suite.Count(plan::TStepOutcome::Flaky);
    failed += suite.Count(plan::TStepOutcome::Failed);
    skipped += suite.Count(plan::TStepOutcome::Skipped);
    flaky += suite.Count(plan::TStepOutcome::Flaky);
    interrupted += suite.Count(plan::TStepOutcome::Interrupted);
  }
  std::string line = std::to_string(passed) + " passed, " + std::to_string(failed) + " failed, " +
                     std::to_string(skipped) + " skipped";
  if (flaky > 0) line += ", " + std::to_string(flaky) + " flaky";
  if (interrupted > 0) line += ", " + std::to_string(interrupted) + " interrupted";
  return line;
}

int RunRun(TRunArgs& args) {
  // A reader that goes away (`run ... | head -3`) ends the printing, not the run.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<TLoadedPlan> plans;
  const std::vector<std::string> problems = LoadPlans(args, plans);
  if (args.lint) {
    for (const auto& line : problems) WriteLine(line);
    return problems.empty() ? kExitOk : kExitRefused;
  }
  if (!problems.empty()) {
    for (const auto& line : problems) std::fprintf(stderr, "%s\n", line.c_str());
    return kExitRefused;
  }
  for (const auto& [kind, path] : args.reports)
    if (const auto problem = ReportTargetProblem(kind, path)) return Refuse("quorvel-cli: " + *problem);

  // One job per port; without --port each plan goes to its own port: its "port:" or
  // the desktop program's.
  const TUserPorts user = ReadUserPorts();
  // Every port's controls and plans run on this loop, on this thread.
  platform::TQueueLoop loop;
  std::vector<std::unique_ptr<TPortJob>> jobs;
  const auto jobFor = [&](const TPortAddress& address) -> TPortJob& {
    for (auto& job : jobs)
      if (job->address.device == address.device) return *job;
    jobs.push_back(std::make_unique<TPortJob>());
    jobs.back()->address = address;
    return *jobs.back();
  };
  for (const TLoadedPlan& loaded : plans) {
    std::vector<TPortAddress> addresses;
    for (const auto& port : args.ports) addresses.push_back(ResolvePort(port, user));
    if (addresses.empty())
      addresses.push_back(loaded.plan.port.empty() ? DefaultHostPort(user)
                                                   : ResolvePort(SplitNamedPort(loaded.plan.port), user));
    const std::string dgiGiven = !args.dgiPort.empty() ? args.dgiPort : loaded.plan.dgiPort;
    for (const TPortAddress& address : addresses) {
      TPlanOnPort entry{&loaded, std::make_unique<plan::TPlanEngine>(loaded.plan, *loaded.terminal, loop), {}, 0};
      if (!dgiGiven.empty()) entry.dgi = ResolvePort({dgiGiven, dgiGiven}, user);
      jobFor(address).plans.push_back(std::move(entry));
    }
  }

  std::unique_ptr<TCaptureFile> capture;
  if (!args.pcap.empty()) {
    std::string why;
    capture = TCaptureFile::Open(args.pcap, why);
    if (!capture) return Refuse("quorvel-cli: " + why);
    for (auto& job : jobs) AddCaptureLines(*capture, *job);
  }

  std::vector<plan::TPlanEngine*> engines;
  int suites = 0;
  for (const auto& job : jobs)
    for (auto& entry : job->plans) {
      engines.push_back(entry.engine.get());
      entry.suite = suites++;
    }
  TSignalWatch signals(engines);
  TRunLimits limits(args);
  limits.SetEngines(engines);
  // Its streamed reports start at once (a signal from here on ends them whole).
  TRunReports reports(args.reports, jobs.size() > 1, args.eventExchanges);
  std::vector<std::pair<std::string, int>> printers;
  for (const auto& job : jobs) {
    int steps = 0;  // -1: a step repeats forever
    for (const auto& entry : job->plans) {
      const int count = entry.engine->StepCount();
      steps = steps < 0 || count < 0 ? -1 : steps + count;
    }
    printers.emplace_back(job->address.name, steps);
  }
  TConsole console(jobs.size() > 1, TProgress(std::move(printers), limits.StartUntil()),
                   ReportsOnStandardOutput(args) > 0 ? stderr : stdout,
                   [&signals] { signals.CancelAll(); });
  signals.OnHeard([&console](int count) { console.Line(InterruptionLine(count)); });
  {
    TPlansOnLoop plansOnLoop(loop, args, user, limits, reports, console, signals, jobs.size() > 1);
    // The other ports' plans begin before the first port's, so their ports open first.
    for (std::size_t i = 1; i < jobs.size(); ++i) plansOnLoop.Start(*jobs[i]);
    if (!jobs.empty()) plansOnLoop.Start(*jobs.front());
    plansOnLoop.Wait();
  }
  // From here on a signal changes no verdict: the reports are written whole and the
  // status is the run's own.
  signals.StepsOver();
  console.Done();

  plan::TRunResult run;
  bool portLost = false, failed = false, interrupted = false;
  for (auto& job : jobs)
    for (auto& suite : job->suites) {
      portLost = portLost || !suite.portError.empty();
      failed = failed || suite.Count(plan::TStepOutcome::Failed) > 0;
      interrupted = interrupted || suite.interrupted;
      run.suites.push_back(std::move(suite));
    }
  console.Line(Totals(run));
  plan::TRunEvent end;
  end.kind = plan::TRunEvent::TKind::RunEnded;
  end.endReason = limits.End(interrupted, portLost);
  reports.OnRunEvent(end);
  if (end.endReason.end == plan::TRunEnd::Duration || end.endReason.end == plan::TRunEnd::ConditionMet)
    console.Line("The run ended: " + plan::RunEndText(end.endReason));
  bool reportsWritten = reports.Finish();
  if (capture) reportsWritten = capture->Finish() && reportsWritten;
  const std::string outputLost = console.OutputLost();
  if (!outputLost.empty())
    std::fprintf(stderr, "quorvel-cli: cannot write the step lines to standard output: the disk refused it (%s)\n",
                 outputLost.c_str());
  // A signal that stopped no step (one after the last step) leaves the run's own status.
  if (interrupted && signals.Interrupted()) return kExitInterrupted;
  if (portLost) return kExitPortLost;
  if (failed || !reportsWritten || !outputLost.empty()) return kExitErrorEvent;
  return kExitOk;
}

constexpr TCommandShape<TRunArgs> kShape{kUsage, Options, TakePlans, RunRun};

}  // namespace

QUORVEL_CLI_SHAPED(run, kShape, kHelp);

}  // namespace quorvel::cli
