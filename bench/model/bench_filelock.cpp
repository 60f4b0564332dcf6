// SPDX-License-Identifier: MIT
// What the lock of a change costs: taking and releasing the advisory lock of a
// terminal file, alone, and one small change of a 2,000-command file with and
// without it. Asserts nothing.
//   bench_filelock [folder]
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "benchutil.h"
#include "common/tempfolder.h"
#include "model/extinifile.h"
#include "model/inidocument.h"

namespace {

using quorvel::model::TFileDevice;
using quorvel::model::TIniDevice;

// The same device without the lock: the change as it was made before.
class TUnlockedDevice final : public TIniDevice {
 public:
  // Forwards Name, Load and Store to a TFileDevice on the same path; these three are the only
  // members it overrides.
  explicit TUnlockedDevice(std::string path) : file_(std::move(path)) {}
  std::string Name() const override { return file_.Name(); }
  bool Load(std::string& bytes) const override { return file_.Load(bytes); }
  bool Store(const std::string& bytes) override { return file_.Store(bytes); }

 private:
  TFileDevice file_;
};

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// 20 groups of 100 commands give 2,000 command sections, each with 12 fields and one answer, all
// lines ending in CRLF.
std::string LargeFile() {
  std::string bytes = "[General]\r\nProtocol=1\r\n[Groups]\r\n";
  for (int g = 0; g < 20; ++g) bytes += "G" + std::to_string(g) + "=\r\n";
  for (int g = 0; g < 20; ++g) {
    bytes += "[G" + std::to_string(g) + "]\r\n";
    for (int c = 0; c < 100; ++c) bytes += "C" + std::to_string(c) + "=\r\n";
  }
  for (int g = 0; g < 20; ++g) {
    for (int c = 0; c < 100; ++c) {
      bytes += "[G" + std::to_string(g) + "C" + std::to_string(c) + "]\r\nCommands=";
      // A comma goes before each field but the first, joining the 12 fields into one value.
      for (int f = 0; f < 12; ++f) bytes += std::string(f ? "," : "") + "0,\"Field\",\"Hint\",0,\"\",0,10,0,0,0,0,0";
      bytes += "\r\nAnswers=\"A\",0,0\r\n";
    }
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const quorvel::testing::TTempFolder temp("bench_filelock");
  // The temporary folder is used only when no folder argument is given.
  const std::string folder = argc > 1 ? argv[1] : temp.Path().string();
  const std::string path = folder + "/large.qvl";
  quorvel::testing::WriteBytes(path, LargeFile());

  TFileDevice device(path);
  std::vector<double> lock;
  for (int i = 0; i < 2000; ++i) {
    const auto start = std::chrono::steady_clock::now();
    { const auto held = device.LockForChange(); }
    lock.push_back(MsSince(start));
  }
  quorvel::bench::Report("take and release the lock", lock);

  // Flips Protocol between 1 and 0 on each call, so every change writes a value other than the one
  // read.
  const auto change = [](quorvel::model::TIniDocument& document) {
    document.WriteKey("General", "Protocol", document.ReadValue("General", "Protocol", "", 10) == "1" ? "0" : "1");
  };
  std::vector<double> locked;
  std::vector<double> unlocked;
  TUnlockedDevice plain(path);
  // Locked and unlocked changes alternate in each round, so a slow spell of the machine falls on
  // both series alike; 60 flips in all leave Protocol at 1, its starting value.
  for (int i = 0; i < 30; ++i) {
    auto start = std::chrono::steady_clock::now();
    quorvel::model::ChangeDocument(device, change);
    locked.push_back(MsSince(start));
    start = std::chrono::steady_clock::now();
    quorvel::model::ChangeDocument(plain, change);
    unlocked.push_back(MsSince(start));
  }
  quorvel::bench::Report("one change, 1.8 MB file, locked", locked);
  quorvel::bench::Report("one change, 1.8 MB file, no lock", unlocked);
  // Returns 0 whatever the figures, since nothing is asserted.
  return 0;
}
