// SPDX-License-Identifier: MIT
// quorvel-cli monitor: sits between an application and its printer on the host line,
// forwards every byte both ways unchanged, and prints what travels, decoded with the
// terminal file, as it happens; the same on the fiscal (DGI) line beside it.
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>


#include "cli/cli.h"
#include "cli/clicapture.h"
#include "cli/clisupport.h"
#include "dgi/fpauxcontrol.h"
#include "model/errors.h"
#include "model/inimemory.h"
#include "model/terminalfile.h"
#include "monitor/lineforwarder.h"
#include "monitor/session.h"
#include "plan/plan.h"
#include "platform/lossywriter.h"
#include "platform/serialport.h"

namespace quorvel::cli {
namespace {

using monitor::TDirection;
using monitor::TTimePoint;

// The usage line; the two ways to run are pty forwarding (--printer and --link) or listening with
// --tap.
const char kUsage[] =
    "monitor (--printer ADDRESS --link PATH | --tap DEVICE_A DEVICE_B) [--file FILE.qvl] [--baud RATE] "
    "[--protocol compatible|extended] [--dgi-printer ADDRESS --dgi-link PATH] [--json [-]] [--plan FILE] [--pcap FILE]";

const char kHelp[] =
    "Sits between an application and its printer and shows what both send, decoded.\n"
    "Makes a pseudo-terminal for the application whose device is a link at PATH, and forwards\n"
    "every byte between it and the printer's line unchanged and at once. One line per event on\n"
    "standard output: the time with microseconds, the direction (host>printer, printer>host;\n"
    "host>fiscal, fiscal>host on the fiscal line)\n"
    "and what was seen (frame, ack, nak, busy, stray, bad-checksum, speed, opened, closed).\n"
    "Forwarding never waits for standard output: what a reader that does not keep up misses\n"
    "is counted in its place (\"N events not shown: output too slow\").\n"
    "A summary per command (count, errors, latency p50/p95/max) follows when it ends:\n"
    "SIGINT or SIGTERM, or the printer's line being closed (exit status 1 then).\n"
    "  --printer ADDRESS          the printer's line: a device path, tcp://HOST:PORT or\n"
    "                             rfc2217://HOST:PORT\n"
    "  --link PATH                where the application finds its port (a symbolic link to the\n"
    "                             pseudo-terminal); an existing file there is refused, except a\n"
    "                             link left behind by an earlier run\n"
    "  --tap DEVICE_A DEVICE_B    listen only, on two receive-only lines of a Y cable: DEVICE_A sees\n"
    "                             what the application sends, DEVICE_B what the printer sends;\n"
    "                             nothing is written to either (instead of --printer and --link)\n"
    "  --file FILE                the terminal file: commands named, fields by caption, answers\n"
    "                             decoded as send shows them (without it: fields in hex)\n"
    "  --baud RATE                the printer line's speed until the application sets one\n"
    "                             (default 9600); speed changes of the application are followed\n"
    "                             (with --tap: the speed of both lines)\n"
    "  --protocol compatible|extended\n"
    "                             how answers are decoded (default: the file's; without a file, by\n"
    "                             the sequence numbers)\n"
    "  --dgi-printer ADDRESS      also the printer's fiscal (DGI) line: forwarded between it and\n"
    "  --dgi-link PATH            a second pseudo-terminal linked at PATH the same way, at\n"
    "                             9600 bit/s until the application sets a speed; its events\n"
    "                             read host>fiscal and fiscal>host (frame, enq, ack, nak,\n"
    "                             intermediate or final answer frame by its status code, stray,\n"
    "                             bad-checksum), its commands are named by the file's fiscal\n"
    "                             port commands and counted in the summary\n"
    "  --json [-]                 the events as JSON Lines, one object per line (- says standard\n"
    "                             output, where they go; not with --pcap -)\n"
    "  --plan FILE                at the end, write what was seen as a regression plan (needs --file)\n"
    "  --pcap FILE                write what crossed both lines as a pcapng capture for Wireshark\n"
    "                             as it happens (- for standard output: the event lines then go to\n"
    "                             standard error); quorvel-cli dissector makes its Lua dissector\n"
    "A pseudo-terminal carries bytes and the speed only: the application's parity, data bits\n"
    "and stop bits are not seen (the line stays 8N1), and it has no modem lines (DTR, RTS, DSR,\n"
    "CTS), so the application's handshake is not passed on. With --tap, bytes of the two lines\n"
    "are merged in the order their reads return: exact to one wake-up when the drivers pass\n"
    "bytes on at once, no better than a USB adapter's latency timer otherwise.";

// Filled by the handlers in Options, except tapPrinter, which CheckArgs takes from the positional
// arguments.
struct TMonitorArgs {
  std::string printer;
  std::string link;
  std::string file;
  std::optional<host::TBaudRate> baud;
  // Empty means no --protocol was given. The help says the file then decides, or the sequence
  // numbers decide without a file.
  std::optional<bool> extended;
  std::string plan;
  std::string tapApplication;  // --tap DEVICE_A
  // --tap stores only its first value; this one is the single positional argument left after
  // parsing.
  std::string tapPrinter;      // DEVICE_B
  std::string dgiPrinter;
  std::string dgiLink;
  std::string pcap;
  bool json = false;
};

// Only --json is a flag; every other option takes a value, and --tap takes its second device as a
// positional argument.
TOptions Options(TMonitorArgs& out) {
  const TOptionTable options = {
      {"--printer", StoreText(out.printer)},
      {"--link", StoreText(out.link)},
      {"--file", StoreText(out.file)},
      {"--baud", StoreBaud(out.baud)},
      {"--plan", StoreText(out.plan)},
      {"--tap", StoreText(out.tapApplication)},
      {"--dgi-printer", StoreText(out.dgiPrinter)},
      {"--dgi-link", StoreText(out.dgiLink)},
      {"--pcap", StoreText(out.pcap)},
      {"--protocol",
       [&out](const std::string& value) -> std::optional<std::string> {
         // The rejected value is appended to the message; on success, extended is set true or
         // false, so it is no longer empty.
         if (value != "compatible" && value != "extended") return "--protocol takes compatible or extended: " + value;
         out.extended = value == "extended";
         return std::nullopt;
       }},
  };
  return {options, {{"--json", &out.json}}};
}

// "--json -" is removed from the positional list first, so the "-" is not reported as unexpected
// or taken as DEVICE_B. StandardOutputClash refuses it together with "--pcap -".
std::optional<std::string> CheckArgs(TMonitorArgs& out, std::vector<std::string>& positional) {
  // "--json -": the event lines on standard output, where they go anyway, said as the
  // other sub-commands say it.
  if (out.json) {
    const auto dash = std::find(positional.begin(), positional.end(), "-");
    if (dash != positional.end()) {
      positional.erase(dash);
      if (auto clash = StandardOutputClash({{"--json", "-"}, {"--pcap", out.pcap}})) return clash;
    }
  }
  // Tap mode returns early, so the --printer, --link, --dgi and --plan checks below apply only to
  // pty forwarding.
  if (!out.tapApplication.empty()) {
    if (!out.printer.empty() || !out.link.empty() || !out.dgiPrinter.empty() || !out.dgiLink.empty())
      return std::string("--tap goes without --printer, --link, --dgi-printer and --dgi-link");
    // After option parsing, DEVICE_A is already in tapApplication, so exactly one positional
    // argument must remain.
    if (positional.size() != 1) return std::string("--tap wants two devices: DEVICE_A DEVICE_B");
    out.tapPrinter = positional.front();
    return std::nullopt;
  }
  if (!positional.empty()) return "unexpected argument " + positional.front();
  if (out.printer.empty() || out.link.empty()) return std::string("--printer and --link are required");
  // The fiscal pair is all or nothing: one without the other is refused.
  if (out.dgiPrinter.empty() != out.dgiLink.empty()) return std::string("--dgi-printer and --dgi-link go together");
  if (!out.dgiLink.empty() && out.dgiLink == out.link) return std::string("--link and --dgi-link must differ");
  // The plan records the terminal file's path, so it cannot be made without --file.
  if (!out.plan.empty() && out.file.empty()) return std::string("--plan needs --file");
  return std::nullopt;
}

// The line that stands for events dropped because standard output was not read.
std::string DroppedLine(std::size_t dropped, bool json) {
  // Used by the lossy writer in place of the events it dropped, in whichever format the events
  // have.
  if (json) return monitor::NotShownJson(monitor::TWallClock::now(), dropped) + "\n";
  return std::to_string(dropped) + " events not shown: output too slow\n";
}

// Prints each event of one line as it comes. The printers of the host and the fiscal
// line run on threads of their own and share `output`, so that each event's lines stay
// together; the text goes to `out`, which never makes the forwarding wait for standard
// output.
class TPrinter : public monitor::TLineForwarder::THandler {
 public:
  TPrinter(monitor::TMonitorLine& line, bool json, std::mutex& output, platform::TLossyWriter& out)
      : line_(line), json_(json), output_(output), out_(out) {}

  // The shared lock is held from decoding through offering. The host and fiscal threads then
  // cannot interleave one event's lines, and the member events_ buffer can be handed to
  // line_.Chunk without a second thread touching it.
  void Chunk(TDirection direction, TTimePoint time, std::string_view bytes) override {
    const std::lock_guard lock(output_);
    line_.Chunk(direction, time, bytes, events_);
    for (const monitor::TMonitorEvent& event : events_) {
      if (json_) {
        out_.Offer(monitor::EventJson(event) + "\n");
      } else {
        // In plain mode an event can give several lines; they are joined into one Offer so they
        // stay together.
        std::string text;
        for (const std::string& line : monitor::EventLines(event)) text += line + "\n";
        out_.Offer(text);
      }
    }
  }
  void SpeedFollowed(TTimePoint time, int bitsPerSecond) override {
    Note(time, "speed", std::to_string(bitsPerSecond));
  }
  void ApplicationOpened(TTimePoint time) override { Note(time, "opened", ""); }
  // The lock is released before Note, which takes the same non-recursive mutex; calling Note
  // inside this block would deadlock.
  void ApplicationClosed(TTimePoint time) override {
    {
      const std::lock_guard lock(output_);
      line_.ApplicationClosed();
    }
    Note(time, "closed", "");
  }

 private:
  // The value is either empty or a decimal number (the speed), which is why stoi can turn it into
  // the JSON integer. The direction is read before the lock is taken.
  void Note(TTimePoint time, const char* what, const std::string& value) {
    const TDirection direction = line_.ApplicationSide();
    const std::lock_guard lock(output_);
    if (json_) {
      out_.Offer(monitor::NoteJson(time, direction, what,
                                   value.empty() ? std::nullopt : std::optional<int>(std::stoi(value))) +
                 "\n");
    } else {
      out_.Offer(monitor::TimeOfDay(time) + " " + monitor::DirectionName(direction) + " " + what +
                 (value.empty() ? "" : " " + value) + "\n");
    }
  }

  // References owned by RunMonitor; both printers share the mutex and the writer.
  monitor::TMonitorLine& line_;
  bool json_;
  std::mutex& output_;
  platform::TLossyWriter& out_;
  // Reused across calls as the buffer line_.Chunk fills.
  std::vector<monitor::TMonitorEvent> events_;
};

// The summary goes the way of the events: a reader that stopped does not hold the end.
void PrintSummary(const std::vector<monitor::TCommandStatistics>& all, bool json, platform::TLossyWriter& out) {
  for (const monitor::TCommandStatistics& statistics : all) {
    if (!json) {
      out.Offer(monitor::SummaryLine(statistics) + "\n");
      continue;
    }
    const auto& latencies = statistics.latenciesMs;
    out.Offer(monitor::SummaryJson(monitor::TWallClock::now(), statistics.command, statistics.count, statistics.errors,
                                   monitor::Percentile(latencies, 50), monitor::Percentile(latencies, 95),
                                   monitor::Percentile(latencies, 100)) +
              "\n");
  }
}

// How long the end waits for a reader of standard output that does not keep up.
constexpr auto kExitFlushLimit = std::chrono::seconds(2);

// Waits until `out` has written what it holds, at most until `until` or another
// signal on `stopFd`. False when it gave up.
bool FlushAtTheEnd(platform::TLossyWriter& out, platform::TLossyWriter::TClock::time_point until, int stopFd) {
  for (;;) {
    const auto now = platform::TLossyWriter::TClock::now();
    if (out.FlushUntil(std::min(until, now + std::chrono::milliseconds(50)))) return true;
    pollfd signal{stopFd, POLLIN, 0};
    if (now >= until || ::poll(&signal, 1, 0) > 0) return false;
  }
}

// Writes the plan and checks it as quorvel-cli run would; false with the reason on
// standard error when it cannot be written.
bool WritePlan(const std::string& path, const std::string& terminal, monitor::TSessionRecording& recording) {
  std::string why;
  std::vector<plan::TProblem> problems;
  const bool written = recording.Write(path, terminal, why, problems);
  for (const plan::TProblem& problem : problems)
    std::fprintf(stderr, "quorvel-cli: the plan needs a look: %s\n", plan::ProblemLine(problem).c_str());
  if (!written) std::fprintf(stderr, "quorvel-cli: cannot write the plan %s: %s\n", path.c_str(), why.c_str());
  return written;
}

// SIGINT and SIGTERM as a descriptor the forwarder's poll() wakes on.
int SignalDescriptor() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  if (sigprocmask(SIG_BLOCK, &signals, nullptr) != 0) return -1;
  return signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
}

// Sets `refused` to Refuse's result and returns null on failure. A line with no descriptor to poll
// is also refused and dropped.
std::unique_ptr<platform::TSerialPort> OpenLine(const std::string& address, std::optional<int>& refused) {
  platform::TOpenFailure failure;
  std::unique_ptr<platform::TSerialPort> line = platform::TSerialPort::Open(address, failure);
  if (!line) {
    refused = Refuse(failure.text);
  } else if (line->PollFd() < 0) {
    refused = Refuse("cannot watch " + address + " for bytes");
    line.reset();
  }
  return line;
}

using TForwarderEnd = monitor::TLineForwarder::TEnd;

// Both pairs, each forwarder on a thread of its own, until a signal on `stopFd` or the
// end of either (a printer's line closed) stops both. The exit status when it cannot start.
std::optional<int> RunBoth(monitor::TLineForwarder& host, TPrinter& hostPrinting, monitor::TLineForwarder& fiscal,
                           TPrinter& fiscalPrinting, int stopFd, TForwarderEnd& hostEnd, TForwarderEnd& fiscalEnd) {
  const int stopBoth = ::eventfd(0, EFD_CLOEXEC);
  const int ended = ::eventfd(0, EFD_CLOEXEC);
  // If only one eventfd was created, that one is closed before refusing.
  if (stopBoth < 0 || ended < 0) {
    const std::string reason = std::strerror(errno);
    for (const int fd : {stopBoth, ended})
      if (fd >= 0) ::close(fd);
    return Refuse("cannot wait for two lines: " + reason);
  }
  // The descriptors are captured by value, and the end is stored before `ended` is written. The
  // main thread reads the ends only after joining.
  const auto run = [stopBoth, ended](monitor::TLineForwarder& forwarder, TPrinter& printing, TForwarderEnd& end) {
    end = forwarder.Run(printing, stopBoth);
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t told = ::write(ended, &one, sizeof one);
  };
  std::thread hostThread(run, std::ref(host), std::ref(hostPrinting), std::ref(hostEnd));
  std::thread fiscalThread(run, std::ref(fiscal), std::ref(fiscalPrinting), std::ref(fiscalEnd));
  pollfd fds[2] = {{stopFd, POLLIN, 0}, {ended, POLLIN, 0}};
  // poll is retried only when interrupted; any other failure falls through to stopping both
  // threads.
  while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t told = ::write(stopBoth, &one, sizeof one);
  hostThread.join();
  fiscalThread.join();
  ::close(stopBoth);
  ::close(ended);
  return std::nullopt;
}

// Between the application's pty and the printer (and its fiscal line when asked), until
// a signal or a printer's line ends it (`closedLine` names the line then). The exit
// status when it cannot start.
std::optional<int> Forward(const TMonitorArgs& args, int bitsPerSecond, TPrinter& printing, TPrinter& fiscalPrinting,
                           int stopFd, std::string& closedLine) {
  // The printer's line opens before the fiscal line; a failure on either returns its refusal
  // before any pseudo-terminal is made.
  std::optional<int> refused;
  std::unique_ptr<platform::TSerialPort> printer = OpenLine(args.printer, refused);
  if (!printer) return refused;
  std::unique_ptr<platform::TSerialPort> fiscalPrinter;
  if (!args.dgiPrinter.empty()) {
    fiscalPrinter = OpenLine(args.dgiPrinter, refused);
    if (!fiscalPrinter) return refused;
  }
  try {
    monitor::TLineForwarder forwarder(args.link, std::move(printer), bitsPerSecond);
    std::fprintf(stderr, "quorvel-cli: monitoring %s at %s\n", forwarder.SlaveName().c_str(), args.link.c_str());
    // With one line, no threads or eventfds are needed: the forwarder runs on this thread and
    // watches stopFd itself.
    if (!fiscalPrinter) {
      if (forwarder.Run(printing, stopFd) == TForwarderEnd::PrinterClosed) closedLine = args.printer;
      return std::nullopt;
    }
    // The fiscal line starts at dgi::kLineBitsPerSecond whatever --baud says; the help gives 9600
    // until the application sets a speed.
    monitor::TLineForwarder fiscal(args.dgiLink, std::move(fiscalPrinter), dgi::kLineBitsPerSecond);
    std::fprintf(stderr, "quorvel-cli: monitoring the fiscal line %s at %s\n", fiscal.SlaveName().c_str(),
                 args.dgiLink.c_str());
    TForwarderEnd hostEnd = TForwarderEnd::Stopped;
    TForwarderEnd fiscalEnd = TForwarderEnd::Stopped;
    if (auto failed = RunBoth(forwarder, printing, fiscal, fiscalPrinting, stopFd, hostEnd, fiscalEnd)) return failed;
    // When both lines closed, the printer's line is the one named.
    if (hostEnd == TForwarderEnd::PrinterClosed) closedLine = args.printer;
    else if (fiscalEnd == TForwarderEnd::PrinterClosed) closedLine = args.dgiPrinter;
  } catch (const monitor::TForwarderError& error) {
    return Refuse(error.what());
  }
  return std::nullopt;
}

// On the two lines of a Y cable, until a signal or a closed line.
std::optional<int> Tap(const TMonitorArgs& args, int bitsPerSecond, TPrinter& printing, int stopFd,
                       std::string& closedLine) {
  std::optional<int> refused;
  std::unique_ptr<platform::TSerialPort> application = OpenLine(args.tapApplication, refused);
  if (!application) return refused;
  std::unique_ptr<platform::TSerialPort> printer = OpenLine(args.tapPrinter, refused);
  if (!printer) return refused;
  monitor::TLineTap tap(std::move(application), std::move(printer), bitsPerSecond);
  std::fprintf(stderr, "quorvel-cli: listening on %s and %s\n", args.tapApplication.c_str(), args.tapPrinter.c_str());
  // Only the Stopped case leaves closedLine empty, so a signal ends with a normal status.
  switch (tap.Run(printing, stopFd)) {
    case monitor::TLineTap::TEnd::ApplicationSideClosed: closedLine = args.tapApplication; break;
    case monitor::TLineTap::TEnd::PrinterSideClosed: closedLine = args.tapPrinter; break;
    case monitor::TLineTap::TEnd::Stopped: break;
  }
  return std::nullopt;
}

// The order of the steps is: load the file, set up the session and capture, block signals, forward
// until the end, then flush, summarize, write the plan and finish the capture.
int RunMonitor(TMonitorArgs& args) {

  std::optional<model::TIniMemory> file;
  monitor::TMonitorOptions options;
  options.extended = args.extended;
  std::string closedLine;
  if (!args.file.empty()) {
    if (const auto missing = RequireTerminalFile(args.file)) return *missing;
    try {
      // The file must exist and be readable; ReadGeneral errors are caught by the same handler.
      file.emplace(args.file, model::TMissingFile::IsAnError);
      options.general = model::ReadGeneral(*file);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s\n", error.what());
      return kExitFileFailed;
    }
    // options keeps a pointer into `file`, which lives until RunMonitor returns and so outlives
    // the session.
    options.file = &*file;
  }

  // The session records for a plan only when --plan was given.
  monitor::TMonitorSession session(options, !args.plan.empty());
  std::unique_ptr<TCaptureFile> capture;
  if (!args.pcap.empty()) {
    std::string why;
    // Unlike host, the capture is opened lossy.
    capture = TCaptureFile::Open(args.pcap, why, /*lossy=*/true);
    if (!capture) return Refuse("quorvel-cli: " + why);
    const bool tap = !args.tapApplication.empty();
    session.Host().CaptureTo(&capture->Line("host", platform::TCapturedLine::Host,
                                            tap ? args.tapApplication + " " + args.tapPrinter : args.printer));
    if (!args.dgiPrinter.empty())
      session.Fiscal().CaptureTo(&capture->Line("fiscal", platform::TCapturedLine::Fiscal, args.dgiPrinter));
  }

  // The signal descriptor is made before any forwarding thread starts, so every thread inherits
  // the blocked mask.
  const int stopFd = SignalDescriptor();
  if (stopFd < 0) return Refuse(std::string("cannot wait for signals: ") + std::strerror(errno));
  std::mutex output;
  // A reader that went away fails the writes (EPIPE) instead of ending the forwarding.
  std::signal(SIGPIPE, SIG_IGN);
  // Buffered stdio output is flushed before the lossy writer takes the raw descriptor, so that
  // text cannot come out after event lines.
  std::fflush(stdout);
  platform::TLossyWriter out(STDOUT_FILENO, [json = args.json](std::size_t dropped) { return DroppedLine(dropped, json); });
  TPrinter printing(session.Host(), args.json, output, out);
  TPrinter fiscalPrinting(session.Fiscal(), args.json, output, out);
  // This speed seeds the printer line and, in tap mode, both lines.
  const int bitsPerSecond = host::BitsPerSecond(args.baud.value_or(host::br9600));
  const std::optional<int> refused = args.tapApplication.empty()
                                         ? Forward(args, bitsPerSecond, printing, fiscalPrinting, stopFd, closedLine)
                                         : Tap(args, bitsPerSecond, printing, stopFd, closedLine);
  // The signal descriptor is closed on the refusal path as well.
  if (refused) {
    ::close(stopFd);
    return *refused;
  }
  // The first signal ended the forwarding; the end waits for a slow reader a little
  // while, and a second signal ends that wait.
  struct signalfd_siginfo first {};
  // Reading the first signal leaves stopFd readable only after a second one, which is what
  // FlushAtTheEnd watches. When a closed line ended the run, no signal is pending and the
  // non-blocking read simply fails.
  [[maybe_unused]] const ssize_t taken = ::read(stopFd, &first, sizeof first);
  // Both flushes share this deadline, so the summary gets only the time the events' flush left.
  const auto until = platform::TLossyWriter::TClock::now() + kExitFlushLimit;
  FlushAtTheEnd(out, until, stopFd);
  // The session is finished before its statistics are read, so the summary reflects everything
  // seen.
  session.Finish();
  PrintSummary(session.Statistics(), args.json, out);
  FlushAtTheEnd(out, until, stopFd);
  ::close(stopFd);
  // With no recording there is nothing to write, which counts as success.
  const bool planWritten =
      !session.Recording() ||
      WritePlan(args.plan, std::filesystem::absolute(args.file).string(), *session.Recording());
  const bool captured = !capture || capture->Finish();
  // A closed line gives kExitErrorEvent even when the plan and capture both succeeded.
  if (!closedLine.empty()) {
    std::fprintf(stderr, "quorvel-cli: the line %s was closed\n", closedLine.c_str());
    return kExitErrorEvent;
  }
  return planWritten && captured ? kExitOk : kExitErrorEvent;
}

// Binds usage, option table, argument check and run into the shape registered below.
constexpr TCommandShape<TMonitorArgs> kShape{kUsage, Options, CheckArgs, RunMonitor};

}  // namespace

QUORVEL_CLI_SHAPED(monitor, kShape, kHelp);

}  // namespace quorvel::cli
