// SPDX-License-Identifier: MIT
// Host exchange figures, with the printer emulator in a child process answering at
// once, side by side on the roads a command can take:
//  - a pseudo-terminal with the 10 ms rule, and with frame-aware end;
//  - raw TCP to the emulator listening on loopback (a printer with a LAN port);
//  - RFC 2217 through the real ser2net on loopback, with its chardelay on (its
//    default) and off (when /usr/sbin/ser2net is installed);
// and for each: time from SendCommand to OnFinalAnswer (median, p99), this process's
// CPU time per exchange, and the repeat rate (commands per second back to back).
// Last, this process's CPU time while one command waits out the 3500 ms silence.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../benchutil.h"
#include "common/ser2net.h"
#include "host/fiscalcontrol.h"
#include "platform/queueloop.h"

using namespace quorvel;
using bench::CpuMs;
using Clock = std::chrono::steady_clock;

namespace {

struct TFigures {
  std::vector<double> latencies;
  int failures = 0;
  double cpuPerExchangeMs = 0;
  double commandsPerSecond = 0;
};

class TRoad {
 public:
  TRoad(const std::string& device, bool frameEnd) : control_(loop_) {
    platform::TPortMap ports;
    ports.com[0] = device;
    control_.SetPortMap(ports);
    control_.SetBaudRate(host::br115200);
    control_.SetFrameEnd(frameEnd);
    subscriptions_ += control_.OnFinalAnswer.Connect([&](host::TFPHostControl&) {
      finalAt_ = Clock::now();
      ended_ = ok_ = true;
    });
    subscriptions_ += control_.OnError.Connect([&](host::TFPHostControl&) { ended_ = true; });
    // A printer in a child process may take a moment to listen.
    for (int i = 0; i < 100 && !control_.OpenPort(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ~TRoad() { control_.ClosePort(); }

  bool IsOpen() const { return control_.State() != host::EFP_S_Close; }
  std::string Refusal() const {
    return control_.LastOpenFailure().text;
  }

  // Milliseconds from SendCommand to OnFinalAnswer; -1 when there was none.
  double Exchange(const char* command) {
    ended_ = ok_ = false;
    control_.AddDataField(command);
    const auto sentAt = Clock::now();
    control_.SendCommand();
    loop_.RunUntil([&] { return ended_ && control_.State() == host::EFP_S_Idle; }, std::chrono::seconds(10));
    return ok_ ? std::chrono::duration<double, std::milli>(finalAt_ - sentAt).count() : -1.0;
  }

  TFigures Measure(int exchanges) {
    TFigures figures;
    Exchange("WARMUP");
    const double cpuBefore = CpuMs();
    const auto start = Clock::now();
    for (int i = 0; i < exchanges; ++i) {
      const double ms = Exchange("PING");
      if (ms < 0) ++figures.failures;
      else figures.latencies.push_back(ms);
    }
    const double wallS = std::chrono::duration<double>(Clock::now() - start).count();
    figures.cpuPerExchangeMs = (CpuMs() - cpuBefore) / exchanges;
    figures.commandsPerSecond = exchanges / wallS;
    std::sort(figures.latencies.begin(), figures.latencies.end());
    return figures;
  }

 private:
  platform::TQueueLoop loop_;
  host::TFPHostControl control_;
  platform::TConnections subscriptions_;
  Clock::time_point finalAt_;
  bool ended_ = false;
  bool ok_ = false;
};

double At(const std::vector<double>& sorted, double q) {
  return sorted.empty() ? -1.0 : sorted[static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1))];
}

void PrintRow(const char* road, const TFigures& f) {
  std::printf("%-40s %8.3f %8.3f %8.3f %9.3f %8.0f %7d\n", road, At(f.latencies, 0.5), At(f.latencies, 0.99),
              f.latencies.empty() ? -1.0 : f.latencies.back(), f.cpuPerExchangeMs, f.commandsPerSecond, f.failures);
}

bool MeasureRoad(const char* name, const std::string& device, bool frameEnd, int exchanges) {
  TRoad road(device, frameEnd);
  if (!road.IsOpen()) {
    std::printf("%-40s cannot open: %s\n", name, road.Refusal().c_str());
    return false;
  }
  const TFigures figures = road.Measure(exchanges);
  PrintRow(name, figures);
  return figures.failures == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int exchanges = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
  // Both printers are forked before this process starts any thread.
  const bench::TForkedPrinter printer("quorvel-bench", "SILENT");
  const bench::TForkedPrinter lanPrinter("quorvel-bench", "SILENT", testing::TSer2net::FreePort());
  const std::string& link = printer.Link();

  std::printf("%d exchanges per road; times in ms from SendCommand to OnFinalAnswer\n", exchanges);
  std::printf("%-40s %8s %8s %8s %9s %8s %7s\n", "road", "median", "p99", "max", "CPU/exch", "cmds/s", "failed");
  bool ok = MeasureRoad("pty, 10 ms rule", link, false, exchanges);
  ok = MeasureRoad("pty, frame-aware end", link, true, exchanges) && ok;
  ok = MeasureRoad("raw TCP to the emulator (loopback)", lanPrinter.Link(), false, exchanges) && ok;
  if (testing::TSer2net::Installed()) {
    const std::string slave = std::filesystem::canonical(link).string();
    for (const bool chardelay : {true, false}) {
      testing::TSer2net server(slave, testing::TSer2netOptions{.chardelay = chardelay});
      if (!server.Start()) {
        std::printf("ser2net did not start\n");
        ok = false;
        continue;
      }
      ok = MeasureRoad(chardelay ? "RFC 2217 via ser2net, chardelay on" : "RFC 2217 via ser2net, chardelay off",
                       server.Rfc2217Address(), false, exchanges) && ok;
      server.WaitUntilLineReleased();  // ser2net turns the next client away until then
      ok = MeasureRoad(chardelay ? "raw TCP via ser2net, chardelay on" : "raw TCP via ser2net, chardelay off",
                       server.TcpAddress(), false, exchanges) && ok;
    }
  } else {
    std::printf("(ser2net is not installed: no RFC 2217 figures)\n");
  }

  TRoad road(link, false);
  const double silentCpuBefore = CpuMs();
  const auto silentStart = Clock::now();
  road.Exchange("SILENT");
  const double silentWallMs = std::chrono::duration<double, std::milli>(Clock::now() - silentStart).count();
  std::printf("silent wait: %.0f ms wall, %.2f ms CPU\n", silentWallMs, CpuMs() - silentCpuBefore);
  return ok ? 0 : 1;
}
