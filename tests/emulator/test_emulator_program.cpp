// SPDX-License-Identifier: MIT
// quorvel-emulator as a separate process: links, answers, its output lines, and a
// clean end on SIGTERM.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <filesystem>

#include "common/tempfolder.h"
#include "emulator/lineend.h"

// Declared by hand because posix_spawn takes the environment explicitly; the spawned emulator gets
// this process's environment.
extern char** environ;

namespace quorvel::emulator {
namespace {

using testing::Bytes;
using testing::TLineEnd;

// Runs the emulator program as a child process with its standard output and standard error fed
// into two pipes. Output is read line by line, and the destructor kills and reaps the child unless
// Wait has already reaped it.
class TProgram {
 public:
  explicit TProgram(std::vector<std::string> args) {
    int out[2];
    int err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child gets the pipes' write ends as descriptors 1 and 2; the parent closes its own
    // copies after spawning, so its reads see end of file once the child exits.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // The program path is built into the test. argv points into the strings of args, so args must
    // stay unchanged until posix_spawn has run.
    args.insert(args.begin(), QUORVEL_EMULATOR_PROGRAM);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // posix_spawn returns an error number instead of setting errno; any nonzero value means no
    // child was started.
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
      throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  // Wait sets pid_ to -1, so a child that was already reaped is not signalled or waited for again.
  ~TProgram() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
    ::close(err_);
  }

  // The next line of standard output, or "" once `timeoutMs` pass without one.
  std::string NextLine(int timeoutMs = 5000) {
    // Complete lines already in pending_ are returned first, and more is read only when none is
    // buffered, so one read that brings several lines serves several calls. The timeout applies to
    // each poll, not to the whole wait.
    while (true) {
      const std::size_t newline = pending_.find('\n');
      if (newline != std::string::npos) {
        std::string line = pending_.substr(0, newline);
        pending_.erase(0, newline + 1);
        return line;
      }
      pollfd pfd{out_, POLLIN, 0};
      if (::poll(&pfd, 1, timeoutMs) <= 0) return {};
      char buffer[512];
      const ssize_t n = ::read(out_, buffer, sizeof buffer);
      // End of file or a read error also yields "", just like a timeout; a partial line stays in
      // pending_.
      if (n <= 0) return {};
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  // Reads block until end of file, so this returns only after the child has closed standard error,
  // normally by exiting.
  std::string AllErrors() {
    std::string text;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(err_, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    return text;
  }

  void Signal(int signal) const { ::kill(pid_, signal); }

  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    // A child ended by a signal yields -1 instead of an exit status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string pending_;
};

class EmulatorProgram : public ::testing::Test {
 protected:
  std::string Path(const char* name) const { return dir_.File(name); }

  const quorvel::testing::TTempFolder dir_{"quorvel-emulator-program"};
};

TEST_F(EmulatorProgram, AnswersOnBothLinesAndRemovesTheLinksOnSigterm) {
  const std::string host = Path("host");
  const std::string dgi = Path("dgi");
  TProgram program({"--link", host, "--dgi-link", dgi, "--protocol", "extended", "--on", "*=noack", "--on",
                    "*=status:1234:5:6", "--on", "*=fields:ok", "--dgi-on", "0001=final:0010"});
  // The ready line names both device paths, so the test waits for it before opening either of
  // them.
  ASSERT_EQ(program.NextLine(), "ready host=" + host + " dgi=" + dgi);
  {
    TLineEnd line(host);
    // Extended command "*" with SEQ 0x81 (sum 0x00B0). Answer: words 1234 and 0005, an empty
    // field, word 0006, an empty field, "ok": sum 0x023D, no ACK before it.
    line.Write(Bytes("02 81 2A 03 30 30 42 30"));
    // The answer is 20 bytes but 21 are asked for, so a surplus byte would show up in the result.
    EXPECT_EQ(line.ReadHex(21, 500), "02 81 12 34 1C 00 05 1C 1C 00 06 1C 1C 6F 6B 03 30 32 33 44");
    EXPECT_EQ(program.NextLine(), "host seq=81 command=\"*\" speed=0 frame=02 81 2A 03 30 30 42 30");
  }
  {
    TLineEnd line(dgi);
    // A DGI frame is STX, four data characters, ETX, and one checksum byte.
    line.Write(Bytes("02 30 30 30 31 03 3A"));
    // "0010": 02+30+30+31+30+03 = 0xC6, checksum 0x3A.
    EXPECT_EQ(line.ReadHex(8, 500), "02 30 30 31 30 03 3A");
    EXPECT_EQ(program.NextLine(), "dgi data=\"0001\" frame=02 30 30 30 31 03 3A");
    // A lone ENQ byte is answered with ACK and logged as "dgi enq".
    line.Write("\x05");
    EXPECT_EQ(line.ReadHex(2, 500), "06");
    EXPECT_EQ(program.NextLine(), "dgi enq");
  }
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(), 0);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(host)));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dgi)));
}

TEST_F(EmulatorProgram, ListensOnTcpOneClientAfterAnother) {
  TProgram program({"--listen", "tcp:127.0.0.1:0", "--on", "*=noack"});
  const std::string ready = program.NextLine();
  ASSERT_EQ(ready.rfind("ready host=tcp://127.0.0.1:", 0), 0u) << ready;
  const int port = std::stoi(ready.substr(ready.rfind(':') + 1));
  for (int client = 0; client < 2; ++client) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Compatible command "*" with SEQ 0x20 (sum 0x004F); the answer echoes it.
    const std::string command = Bytes("02 20 2A 03 30 30 34 46");
    ASSERT_EQ(::send(fd, command.data(), command.size(), MSG_NOSIGNAL), static_cast<ssize_t>(command.size()));
    std::string answer;
    char buffer[64];
    // Reading stops once the ETX and the four checksum digits after it have arrived: with ETX at
    // index i, that takes at least i + 5 bytes.
    while (answer.find('\x03') == std::string::npos || answer.size() < answer.find('\x03') + 5) {
      pollfd waiting{fd, POLLIN, 0};
      ASSERT_EQ(::poll(&waiting, 1, 5000), 1) << client;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      ASSERT_GT(n, 0) << client;
      answer.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(answer.substr(0, 3), Bytes("02 20 2A")) << client;
    EXPECT_EQ(program.NextLine(), "host seq=20 command=\"*\" speed=0 frame=02 20 2A 03 30 30 34 46") << client;
    ::close(fd);
  }
}

// An unknown behaviour name makes the program exit with status 2 before it creates the link, with
// the error and the usage text on standard error.
TEST_F(EmulatorProgram, BadOptionGivesUsageAndStatus2) {
  TProgram program({"--link", Path("host"), "--on", "A=wobble"});
  EXPECT_EQ(program.Wait(), 2);
  const std::string errors = program.AllErrors();
  EXPECT_NE(errors.find("unknown host behaviour 'wobble'"), std::string::npos) << errors;
  EXPECT_NE(errors.find("usage: quorvel-emulator"), std::string::npos) << errors;
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Path("host"))));
}

}  // namespace
}  // namespace quorvel::emulator
