// SPDX-License-Identifier: MIT
// quorvel-emulator: a fiscal printer on pseudo-terminals for the demo and for scripts.
#include <signal.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>

#include "emulator/emulator.h"
#include "emulator/rules.h"
#include "emulator/shop.h"
#include "emulator/wire.h"
#include "quorvel_version.h"

namespace quorvel::emulator {
namespace {

// Serializes output lines: the host and DGI emulators each call their frame observer on their own
// thread, and without the lock two lines could interleave on stdout.
std::mutex outputMutex;

// Flushes after every line so that a script reading a pipe sees each command as soon as it is
// reported, not when the buffer fills.
void PrintLine(const std::string& line) {
  std::lock_guard lock(outputMutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Re-parses the recorded frame by feeding its bytes one at a time into a fresh reader. The byte
// right after STX is shown as the SEQ. A frame that does not parse to a command is still printed,
// with an empty command text.
std::string DescribeHostFrame(const std::string& frame, int lineSpeed) {
  wire::THostCommandReader reader;
  std::optional<wire::THostCommand> command;
  // Only the result of the last Feed is kept, so the command is found only when the frame's final
  // byte completes it.
  for (char c : frame) command = reader.Feed(c);
  std::string line = "host seq=" + wire::HexBytes(frame.substr(1, 1)) + " command=\"" +
                     PrintableText(command ? command->fields.front() : std::string{}) + "\"";
  if (command && !command->checksumOk) line += " badsum";
  return line + " speed=" + std::to_string(lineSpeed) + " frame=" + wire::HexBytes(frame);
}

// A lone ENQ is recorded as a frame of its own and is printed as "dgi enq" without its bytes.
std::string DescribeDgiFrame(const std::string& frame) {
  wire::TDgiCommandReader reader;
  std::optional<wire::TDgiCommand> command;
  for (char c : frame) command = reader.Feed(c);
  if (command && command->enq) return "dgi enq";
  std::string line = "dgi data=\"" + PrintableText(command ? command->data : std::string{}) + "\"";
  if (command && !command->checksumOk) line += " badsum";
  return line + " frame=" + wire::HexBytes(frame);
}

// Chooses TCP when --listen was given and otherwise a pseudo-terminal with the --link path. Rules
// and the answerer are installed before the pointer is returned.
std::unique_ptr<TEmulator> StartHost(const TOptions& options) {
  auto host = options.listen ? std::make_unique<TEmulator>(TLine::Host, *options.listen)
                             : std::make_unique<TEmulator>(TLine::Host, options.link);
  host->SetHostProtocol(options.protocol);
  if (options.hostDefault) host->SetDefaultHostReply(*options.hostDefault);
  for (const auto& [command, reply] : options.hostRules) host->SetHostReplyFor(command, reply);
  if (options.shop) {
    // The shop is held by the lambda's copy of the shared pointer, so its receipt state lasts
    // across commands for as long as the answerer is kept.
    auto shop = std::make_shared<TShopPrinter>();
    host->SetHostAnswerer([shop](const std::vector<std::string>& fields, const THostReply& chosen) {
      return shop->Answer(fields, chosen);
    });
  }
  // The observer captures the raw pointer, because the unique_ptr itself is moved out to the
  // caller; the line speed is read each time a frame is reported.
  TEmulator* printer = host.get();
  host->SetFrameObserver(
      [printer](const std::string& frame) { PrintLine(DescribeHostFrame(frame, printer->LineSpeed())); });
  return host;
}

// The DGI line is always a pseudo-terminal; --listen applies only to the host line.
std::unique_ptr<TEmulator> StartDgi(const TOptions& options) {
  auto dgi = std::make_unique<TEmulator>(TLine::Dgi, options.dgiLink);
  if (options.dgiDefault) dgi->SetDefaultDgiReply(*options.dgiDefault);
  for (const auto& [data, reply] : options.dgiRules) dgi->SetDgiReplyFor(data, reply);
  dgi->SetFrameObserver([](const std::string& frame) { PrintLine(DescribeDgiFrame(frame)); });
  return dgi;
}

// Exit codes: 2 for a bad command line (printed with the usage), 1 when a line cannot be made or
// the help text cannot be written, 0 after a stop signal.
int Run(int argc, char** argv) {
  TOptions options;
  try {
    options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::invalid_argument& error) {
    std::cerr << "quorvel-emulator: " << error.what() << "\n\n" << UsageText();
    return 2;
  }
  if (options.help || options.version) {
    std::cout << (options.help ? UsageText() : std::string("quorvel-emulator ") + kVersion + "\n") << std::flush;
    return std::cout ? 0 : 1;
  }

  // Block the stop signals before any thread starts, so only sigwait below sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  // The mask is set in this thread before the emulators start, and threads created later inherit
  // it; so the signals stay pending until sigwait collects them, rather than killing the process
  // before the links are removed.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);  // a reader of our output that goes away must not skip the cleanup

  std::unique_ptr<TEmulator> host;
  std::unique_ptr<TEmulator> dgi;
  try {
    host = StartHost(options);
    if (!options.dgiLink.empty()) dgi = StartDgi(options);
  } catch (const std::exception& error) {
    std::cerr << "quorvel-emulator: " << error.what() << '\n';
    return 1;
  }
  PrintLine("ready host=" + host->DevicePath() + (dgi ? " dgi=" + dgi->DevicePath() : std::string{}));

  int signal = 0;
  // Which of the three signals arrived makes no difference; each leads to the same shutdown.
  sigwait(&stopSignals, &signal);
  dgi.reset();  // the destructors stop the lines and remove the links
  host.reset();
  return 0;
}

}  // namespace
}  // namespace quorvel::emulator

int main(int argc, char** argv) { return quorvel::emulator::Run(argc, argv); }
