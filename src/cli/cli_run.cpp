// SPDX-License-Identifier: MIT
// quorvel-cli run: regression plans, run unattended. Each plan is checked against
// its terminal file first (nothing is sent when it has a problem), then run through
// the plan engine, once per port; the step lines go to standard output as the steps
// finish, the reports to their files at the end.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli.h"
#include "cli/clisupport.h"
#include "model/inimemory.h"
#include "model/textnumbers.h"
#include "plan/planengine.h"
#include "plan/planlint.h"
#include "plan/planreader.h"
#include "report/reports.h"

namespace quorvel::cli {
namespace {

namespace fs = std::filesystem;

constexpr int kExitPortLost = 3;
constexpr int kExitInterrupted = 130;

const char kHelp[] =
    "Runs regression plans: steps of a terminal file's commands with expectations.\n"
    "Checks each plan against its terminal file first; nothing is sent while it has a problem.\n"
    "  PLAN                  a plan file (YAML); several run one after the other\n"
    "  --port ADDRESS        the host port: a device path, or Com1 ... Com16 or USB through the\n"
    "                        desktop program's port map (default: the plan's port:, else the\n"
    "                        desktop program's); given several times, the plans run on every\n"
    "                        port at the same time and each line starts with [ADDRESS]\n"
    "  --dgi-port ADDRESS    the DGI port, for steps whose command goes there\n"
    "  --var NAME=VALUE      sets the plan variable NAME (${NAME} in the plan)\n"
    "  --keep-going          run every step; by default the first failing step ends the steps\n"
    "                        (teardown runs all the same)\n"
    "  --lint                only check the plans, one line per problem: PLAN:LINE:COLUMN: message\n"
    "  --junit FILE          write a JUnit XML report\n"
    "  --tap FILE            write a TAP 14 report (- for standard output)\n"
    "  --json FILE           write a JSON report with every step's timings and frames\n"
    "  --html FILE           write a self-contained HTML report with timing pictures\n"
    "Output: one line per step, \"ok N NAME (T ms)\", \"FAIL N NAME: why\" followed by the\n"
    "decoded answer and the frames, indented, or \"skip N NAME: why\"; then\n"
    "\"N passed, N failed, N skipped\" (flaky steps, passed after a retry, count as passed\n"
    "and are also counted as \", N flaky\"). On a terminal, standard error shows the progress.\n"
    "Exit status: 0 every step passed, 1 a step failed or a report could not be written,\n"
    "2 a plan or the command line is wrong (nothing was sent), 3 a port could not be opened\n"
    "or was lost, 130 interrupted by SIGINT, SIGTERM or SIGHUP (teardown ran, the reports were\n"
    "written). A standard output that cannot be written (a closed pipe, a full disk) ends the\n"
    "steps as an interruption does, with status 1.";

const char kUsage[] =
    "run PLAN... [--port ADDRESS]... [--dgi-port ADDRESS] [--var NAME=VALUE]... [--keep-going] [--lint] "
    "[--junit FILE] [--tap FILE] [--json FILE] [--html FILE]";

struct TRunArgs {
  std::vector<std::string> plans;
  std::vector<std::string> ports;
  std::string dgiPort;
  std::map<std::string, std::string> variables;
  bool keepGoing = false;
  bool lint = false;
  std::map<std::string, std::string> reports;  // kind -> file
};

std::optional<std::string> ParseArgs(const std::vector<std::string>& args, TRunArgs& out) {
  const auto report = [&out](const char* kind) {
    return [&out, kind](const std::string& value) -> std::optional<std::string> {
      out.reports[kind] = value;
      return std::nullopt;
    };
  };
  const TOptionTable options = {
      {"--port",
       [&out](const std::string& value) -> std::optional<std::string> {
         if (value.empty()) return std::string("--port wants a device path or Com1 ... Com16 or USB");
         if (std::find(out.ports.begin(), out.ports.end(), value) == out.ports.end()) out.ports.push_back(value);
         return std::nullopt;
       }},
      {"--dgi-port", StoreText(out.dgiPort)},
      {"--var",
       [&out](const std::string& value) -> std::optional<std::string> {
         const auto equals = value.find('=');
         if (equals == std::string::npos || equals == 0) return "--var wants NAME=VALUE: " + value;
         out.variables[value.substr(0, equals)] = value.substr(equals + 1);
         return std::nullopt;
       }},
      {"--junit", report("JUnit")},
      {"--tap", report("TAP")},
      {"--json", report("JSON")},
      {"--html", report("HTML")},
  };
  if (auto refused = ReadOptions(args, options, out.plans, {{"--keep-going", &out.keepGoing}, {"--lint", &out.lint}}))
    return refused;
  if (out.plans.empty()) return std::string("a PLAN is required");
  return std::nullopt;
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
    auto found = read.problems;
    const auto lint = plan::LintPlanFile(read.plan);  // what can be checked of a plan with problems too
    found.insert(found.end(), lint.begin(), lint.end());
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
  std::string given;  // as the user wrote it
  std::string device;
  bool usb = false;
};

// "Com3" and "USB" through the user's port map; anything else is a device path.
TPortAddress ResolvePort(const std::string& given, const TUserPorts& user) {
  TPortAddress address{given, given, IsUsbPrinterPath(given)};
  if (model::SameIniName(given, "USB")) return {given, user.ports.UsbPath(), true};
  if (given.size() > 3 && model::SameIniName(given.substr(0, 3), "Com")) {
    const auto number = model::ParseDecimalInt32(given.substr(3));
    if (number && *number >= 1 && *number <= platform::TPortMap::kComCount && given[3] != '+')
      return {given, user.ports.ComPath(*number - 1), false};
  }
  return address;
}

TPortAddress DefaultHostPort(const TUserPorts& user) {
  const bool usb = user.hostPort == host::USB;
  const std::string name = usb ? "USB" : "Com" + std::to_string(std::clamp(user.hostPort, 0, 15) + 1);
  return {name, usb ? user.ports.UsbPath() : user.ports.ComPath(std::clamp(user.hostPort, 0, 15)), usb};
}

// ---- output ----

// Standard output and the progress line on standard error, shared by the ports' threads:
// each step's lines are written whole. When standard output refuses a write (a reader
// that went away, a full disk, a file-size limit) nothing more is written there and
// `outputLost` is called once, so that the run can end with its teardown.
class TConsole {
 public:
  TConsole(bool prefixed, int total, std::function<void()> outputLost)
      : prefixed_(prefixed), total_(total), progress_(::isatty(2) == 1), outputLost_(std::move(outputLost)) {
    started_ = std::chrono::steady_clock::now();
  }

  void Step(const std::string& port, const plan::TStepResult& step, int number) {
    const std::string prefix = prefixed_ ? "[" + port + "] " : "";
    std::string text = prefix + StepLine(step, number) + "\n";
    if (step.outcome == plan::TStepOutcome::Failed) text += Detail(step, prefix);
    const std::lock_guard lock(mutex_);
    ++done_;
    if (step.outcome == plan::TStepOutcome::Failed) ++failed_;
    if (step.outcome == plan::TStepOutcome::Passed || step.outcome == plan::TStepOutcome::Flaky) ++passed_;
    ClearProgress();
    Put(text);
    ShowProgress();
  }

  void Line(const std::string& line) {
    const std::lock_guard lock(mutex_);
    ClearProgress();
    Put(line + "\n");
  }

  // Why standard output refused a write (the system's words); empty while it did not.
  std::string OutputLost() {
    const std::lock_guard lock(mutex_);
    return lostReason_;
  }

  void Done() {
    const std::lock_guard lock(mutex_);
    ClearProgress();
  }

 private:
  static std::string Ms(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", ms);
    return text;
  }

  static std::string StepLine(const plan::TStepResult& step, int number) {
    const std::string head = std::to_string(number) + " " + step.name;
    switch (step.outcome) {
      case plan::TStepOutcome::Passed: return "ok " + head + " (" + Ms(step.durationMs) + ")";
      case plan::TStepOutcome::Flaky: return "ok " + head + " (" + Ms(step.durationMs) + ", flaky: " + step.message + ")";
      case plan::TStepOutcome::Skipped: return "skip " + head + ": " + step.message;
      case plan::TStepOutcome::Failed: break;
    }
    return "FAIL " + head + ": " + step.message;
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

  void Put(const std::string& text) {
    if (!lostReason_.empty()) return;
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0) return;
    lostReason_ = std::strerror(errno != 0 ? errno : EIO);
    if (outputLost_) outputLost_();
  }

  void ClearProgress() {
    if (progress_ && shown_) std::fputs("\r\033[K", stderr);
    shown_ = false;
  }

  void ShowProgress() {
    if (!progress_) return;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    std::fprintf(stderr, "step %d of %d, %d passed, %d failed, %.1f s", done_, total_, passed_, failed_, seconds);
    std::fflush(stderr);
    shown_ = true;
  }

  std::mutex mutex_;
  const bool prefixed_;
  const int total_;
  const bool progress_;
  const std::function<void()> outputLost_;
  std::string lostReason_;
  bool shown_ = false;
  int done_ = 0, passed_ = 0, failed_ = 0;
  std::chrono::steady_clock::time_point started_;
};

// ---- signals ----

int gSignalPipe[2] = {-1, -1};

void OnSignal(int) {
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
    if (::pipe2(gSignalPipe, O_CLOEXEC) != 0) return;
    struct sigaction action{};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : kCancelling) ::sigaction(signal, &action, nullptr);
    for (const int signal : kIgnored) std::signal(signal, SIG_IGN);
    thread_ = std::thread([this] { Watch(); });
  }

  ~TSignalWatch() {
    if (!thread_.joinable()) return;
    const char quit = 'q';
    [[maybe_unused]] const auto written = ::write(gSignalPipe[1], &quit, 1);
    thread_.join();
    for (const int signal : kCancelling) std::signal(signal, SIG_DFL);
    for (const int signal : kIgnored) std::signal(signal, SIG_DFL);
  }

  bool Interrupted() const { return interrupted_.load(); }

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
      CancelAll();
    }
  }

  static constexpr int kCancelling[] = {SIGINT, SIGTERM, SIGHUP};
  static constexpr int kIgnored[] = {SIGPIPE, SIGXFSZ};

  std::vector<plan::TPlanEngine*> engines_;
  std::atomic<bool> interrupted_{false};
  std::thread thread_;
};

// ---- reports ----

using TReportWriter = void (*)(const plan::TRunResult&, std::ostream&);

TReportWriter WriterOf(const std::string& kind) {
  if (kind == "JUnit") return report::WriteJUnit;
  if (kind == "TAP") return report::WriteTap;
  if (kind == "JSON") return report::WriteJson;
  return report::WriteHtml;
}

// Why the report cannot go to `path`, checked before anything is sent.
std::optional<std::string> ReportTargetProblem(const std::string& kind, const std::string& path) {
  if (path == "-") return std::nullopt;
  std::error_code error;
  const std::string head = "cannot write the " + kind + " report to " + path + ": ";
  if (fs::is_directory(path, error)) return head + "it is a folder";
  if (fs::exists(path, error) && !fs::is_regular_file(path, error)) return head + "it is not a regular file";
  // Renaming over a file would replace it even where the user marked it read-only.
  if (fs::exists(path, error) && (fs::status(path, error).permissions() & fs::perms::owner_write) == fs::perms::none)
    return head + "it is read-only";
  const fs::path folder = fs::path(path).parent_path();
  if (!folder.empty() && !fs::is_directory(folder, error)) return head + "there is no folder " + folder.string();
  // The report goes to a temporary file beside it first.
  if (::access(folder.empty() ? "." : folder.c_str(), W_OK) != 0)
    return head + "the folder " + (folder.empty() ? std::string(".") : folder.string()) + " is read-only";
  return std::nullopt;
}

// The whole report to a temporary file next to `path`, then renamed over it: a reader
// never sees half a report. False, with the reason on standard error, when it fails.
bool WriteReport(const std::string& kind, const std::string& path, const plan::TRunResult& run) {
  if (path == "-") {
    std::fflush(stdout);
    std::ostringstream text;
    WriterOf(kind)(run, text);
    const std::string bytes = text.str();
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0) return true;
    std::fprintf(stderr, "quorvel-cli: cannot write the %s report to standard output: the disk refused it (%s)\n",
                 kind.c_str(), std::strerror(errno));
    return false;
  }
  const fs::path target(path);
  std::string temporary = (target.parent_path().empty() ? fs::path(".") : target.parent_path()).string() + "/." +
                          target.filename().string() + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  const auto fail = [&](const std::string& why) {
    if (fd >= 0) ::unlink(temporary.c_str());
    std::fprintf(stderr, "quorvel-cli: cannot write the %s report to %s: %s\n", kind.c_str(), path.c_str(), why.c_str());
    return false;
  };
  if (fd < 0) return fail(std::strerror(errno));
  ::close(fd);
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    WriterOf(kind)(run, out);
    out.flush();
    if (!out) return fail("the disk refused it");
  }
  ::chmod(temporary.c_str(), 0644);
  if (std::rename(temporary.c_str(), path.c_str()) != 0) return fail(std::strerror(errno));
  return true;
}

// ---- running ----

// The plans one port runs, in order, and their suites.
struct TPlanOnPort {
  const TLoadedPlan* loaded = nullptr;
  std::unique_ptr<plan::TPlanEngine> engine;
  TPortAddress dgi;  // the DGI port for its DGI steps (device "" when none)
};

struct TPortJob {
  TPortAddress address;
  std::vector<TPlanOnPort> plans;
  std::vector<plan::TSuiteResult> suites;
};

std::string Totals(const plan::TRunResult& run) {
  int passed = 0, failed = 0, skipped = 0, flaky = 0;
  for (const auto& suite : run.suites) {
    passed += suite.Count(plan::TStepOutcome::Passed) + suite.Count(plan::TStepOutcome::Flaky);
    failed += suite.Count(plan::TStepOutcome::Failed);
    skipped += suite.Count(plan::TStepOutcome::Skipped);
    flaky += suite.Count(plan::TStepOutcome::Flaky);
  }
  std::string line = std::to_string(passed) + " passed, " + std::to_string(failed) + " failed, " +
                     std::to_string(skipped) + " skipped";
  if (flaky > 0) line += ", " + std::to_string(flaky) + " flaky";
  return line;
}

int RunRun(const std::vector<std::string>& arguments) {
  TRunArgs args;
  if (const auto problem = ParseArgs(arguments, args)) return UsageError(*problem, kUsage);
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
  std::vector<std::unique_ptr<TPortJob>> jobs;
  const auto jobFor = [&](const TPortAddress& address) -> TPortJob& {
    for (auto& job : jobs)
      if (job->address.device == address.device) return *job;
    jobs.push_back(std::make_unique<TPortJob>());
    jobs.back()->address = address;
    return *jobs.back();
  };
  int total = 0;
  for (const TLoadedPlan& loaded : plans) {
    std::vector<TPortAddress> addresses;
    for (const auto& port : args.ports) addresses.push_back(ResolvePort(port, user));
    if (addresses.empty())
      addresses.push_back(loaded.plan.port.empty() ? DefaultHostPort(user) : ResolvePort(loaded.plan.port, user));
    const std::string dgiGiven = !args.dgiPort.empty() ? args.dgiPort : loaded.plan.dgiPort;
    for (const TPortAddress& address : addresses) {
      TPlanOnPort entry{&loaded, std::make_unique<plan::TPlanEngine>(loaded.plan, *loaded.terminal), {}};
      if (!dgiGiven.empty()) entry.dgi = ResolvePort(dgiGiven, user);
      total += entry.engine->StepCount();
      jobFor(address).plans.push_back(std::move(entry));
    }
  }

  std::vector<plan::TPlanEngine*> engines;
  for (const auto& job : jobs)
    for (const auto& entry : job->plans) engines.push_back(entry.engine.get());
  TSignalWatch signals(engines);
  TConsole console(jobs.size() > 1, total, [&signals] { signals.CancelAll(); });
  {
    const auto runJob = [&](TPortJob& job) {
      for (TPlanOnPort& entry : job.plans) {
        if (signals.Interrupted()) break;
        plan::TEngineOptions options;
        options.port = job.address.device;
        options.usb = job.address.usb;
        options.portName = job.address.given;
        options.dgiPort = entry.dgi.device;
        options.dgiTimeOutMs = user.dgiTimeOut;
        options.keepGoing = args.keepGoing;
        options.stepDone = [&console, &job](const plan::TStepResult& step, int number, int) {
          console.Step(job.address.given, step, number);
        };
        job.suites.push_back(entry.engine->Run(options));
        if (!job.suites.back().portError.empty())
          console.Line((jobs.size() > 1 ? "[" + job.address.given + "] " : std::string{}) + "error " +
                       job.suites.back().portError);
      }
    };
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < jobs.size(); ++i) threads.emplace_back(runJob, std::ref(*jobs[i]));
    if (!jobs.empty()) runJob(*jobs.front());
    for (auto& thread : threads) thread.join();
  }
  console.Done();

  plan::TRunResult run;
  bool portLost = false, failed = false;
  for (auto& job : jobs)
    for (auto& suite : job->suites) {
      portLost = portLost || !suite.portError.empty();
      failed = failed || suite.Count(plan::TStepOutcome::Failed) > 0;
      run.suites.push_back(std::move(suite));
    }
  console.Line(Totals(run));
  bool reportsWritten = true;
  for (const auto& [kind, path] : args.reports) reportsWritten = WriteReport(kind, path, run) && reportsWritten;
  const std::string outputLost = console.OutputLost();
  if (!outputLost.empty())
    std::fprintf(stderr, "quorvel-cli: cannot write the step lines to standard output: the disk refused it (%s)\n",
                 outputLost.c_str());
  if (signals.Interrupted()) return kExitInterrupted;
  if (portLost) return kExitPortLost;
  if (failed || !reportsWritten || !outputLost.empty()) return kExitErrorEvent;
  return kExitOk;
}

}  // namespace

QUORVEL_CLI_COMMAND(run, kUsage, RunRun, kHelp);

}  // namespace quorvel::cli
