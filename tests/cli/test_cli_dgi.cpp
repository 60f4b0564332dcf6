// SPDX-License-Identifier: MIT
// Runs the real quorvel-cli dgi against the printer emulator on a pseudo-terminal.
#include <string>
#include <vector>

#include "clirun.h"
#include "dgi/fpauxcontrol.h"
#include "platform/queueloop.h"

namespace {

using quorvel::clitest::TCliRun;
using quorvel::emulator::TDgiReply;
using quorvel::emulator::TEmulator;
using quorvel::emulator::TLine;

// Fixture that starts a printer emulator on the Dgi line and scripts its reply for each command
// text, so every test can drive the real command line against known printer behaviour.
class CliDgi : public quorvel::clitest::TCliTest {
 protected:
  // Runs the base set-up first and returns before starting the emulator if that failed fatally, so
  // no test body runs against a half-built fixture.
  void SetUp() override {
    TCliTest::SetUp();
    if (HasFatalFailure()) return;
    printer = &StartEmulator(TLine::Dgi, "dgi");

    // Command "0001" is answered with two frames instead of a bare ACK; the expected output shows
    // "0005AB" reported as the intermediate answer (30 30 30 35 41 42) and "0001CD" as the final
    // one.
    TDgiReply frames;
    frames.ackOnly = false;
    frames.frames = {"0005AB", "0001CD"};
    printer->SetDgiReplyFor("0001", frames);
    // Command "N" draws a NAK, which the CLI prints as "nack" followed by "error
    // FEFP_E_NackReceived" and exit status 1.
    TDgiReply nak;
    nak.nak = true;
    printer->SetDgiReplyFor("N", nak);
    // Command "S" gets no reply at all; it drives the answer time-out and deadline cases.
    TDgiReply silent;
    silent.silent = true;
    printer->SetDgiReplyFor("S", silent);
  }

  // Takes the arguments by value so that putting the "dgi" sub-command in front does not change
  // the caller's vector.
  TCliRun Run(std::vector<std::string> args) const {
    args.insert(args.begin(), "dgi");
    return RunCli(std::move(args));
  }

  // Not owned here; it points at the emulator that StartEmulator returned.
  TEmulator* printer = nullptr;
};

TEST_F(CliDgi, OneLinePerEventAndTheExitStatus) {
  struct TCase {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err = "";
  };
  // Each "write" line lists the bytes sent: for text commands a 02 start, the data, a 03 end and
  // one check byte (an empty command gives 02 03 FB). Every frame read back from the printer is
  // followed by "write 06".
  const std::string device = printer->DevicePath();
  // x'3030'01 mixes hex bytes 30 30 with the text 01 inside one frame, while x'05' alone goes out
  // as the single byte 05. Options are accepted in either order, and only the time-out case also
  // writes a message to stderr.
  const std::vector<TCase> cases = {
      {{"--device", device, "x'05'"}, 0, "write 05\nack\n"},
      {{"--device", device, ""}, 0, "write 02 03 FB\nack\n"},
      {{"--device", device, "x'3030'01"}, 0,
       "write 02 30 30 30 31 03 3A\n"
       "read 02 30 30 30 35 41 42 03 B3\nanswer intermediate 30 30 30 35 41 42\nwrite 06\n"
       "read 02 30 30 30 31 43 44 03 B3\nanswer final 30 30 30 31 43 44\nwrite 06\n"},
      {{"--timeout", "300", "--device", device, "N"}, 1, "write 02 4E 03 AD\nnack\nerror FEFP_E_NackReceived\n"},
      {{"--device", device, "--timeout", "300", "S"}, 1, "write 02 53 03 A8\nerror FEFP_E_ReadTimeOut\n",
       "quorvel-cli: no answer from the printer\n"},
  };
  // The last argument, the command itself, is streamed into every failure so that it names the
  // case that broke.
  for (const auto& c : cases) {
    const TCliRun run = Run(c.args);
    EXPECT_EQ(run.status, c.status) << c.args.back();
    EXPECT_EQ(run.out, c.out) << c.args.back();
    EXPECT_EQ(run.err, c.err) << c.args.back();
  }
  // The printer received the final ACK before the command line closed the port.
  EXPECT_NE(printer->ReceivedBytes().find(std::string("\x02" "0001\x03\x3A\x06\x06", 9)), std::string::npos);
}

// Three failures before anything is sent, each with exit status 2 and an empty stdout: a path that
// does not exist, a 257-character command, and a port already held by this process.
TEST_F(CliDgi, PortThatCannotBeOpenedOrCommandRefused) {
  const TCliRun missing = Run({"--device", InFolder("no-such-port"), "0001"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "cannot open " + InFolder("no-such-port") + ": No such file or directory\n");

  const TCliRun tooLong = Run({"--device", printer->DevicePath(), std::string(257, 'A')});
  EXPECT_EQ(tooLong.status, 2);
  EXPECT_EQ(tooLong.out, "");
  EXPECT_EQ(tooLong.err, "FEFP_E_MaxDataLengthReached\n");

  // Held by a control of this process.
  quorvel::platform::TQueueLoop loop;
  // The holder opens the emulator's device as COM port index 0 and keeps it open while the CLI run
  // below tries the same path.
  quorvel::dgi::TFPAuxControl holder(loop);
  quorvel::platform::TPortMap ports;
  ports.com[0] = printer->DevicePath();
  holder.SetPortMap(ports);
  ASSERT_TRUE(holder.OpenPort());
  const TCliRun inUse = Run({"--device", printer->DevicePath(), "0001"});
  EXPECT_EQ(inUse.status, 2);
  EXPECT_EQ(inUse.err, "cannot open " + printer->DevicePath() +
                           ": Device or resource busy: another program holds the port\n");
  // Closes the holder's port again, so the emulator's device is no longer held once this check is
  // done.
  ASSERT_TRUE(holder.ClosePort());

  // None of the three refused runs may have put a frame on the line.
  EXPECT_TRUE(printer->ReceivedFrames().empty());
}

// Each malformed command line must exit 2 with nothing on stdout and some message on stderr.
TEST_F(CliDgi, BadArgumentsAreRefusedWithStatus2) {
  const std::string device = printer->DevicePath();
  // In order: no arguments, no --device, no command, two commands, a non-numeric and a negative
  // time-out, an unknown option, and a hex literal holding the non-hex digit G.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"0001"},
      {"--device", device},
      {"--device", device, "A", "B"},
      {"--device", device, "--timeout", "soon", "A"},
      {"--device", device, "--timeout", "-5", "A"},
      {"--device", device, "--speed", "9600", "A"},
      {"--device", device, "x'4G'"},
  };
  for (const auto& args : cases) {
    const TCliRun run = Run(args);
    EXPECT_EQ(run.status, 2) << testing::PrintToString(args);
    EXPECT_EQ(run.out, "") << testing::PrintToString(args);
    EXPECT_NE(run.err, "") << testing::PrintToString(args);
  }
  // Argument errors are caught before the port is written to.
  EXPECT_TRUE(printer->ReceivedFrames().empty());
}

// With no answer time-out a silent printer would be waited for without end; a
// script's deadline ends the wait.
TEST_F(CliDgi, DeadlineEndsAWaitWithoutTimeOut) {
  // --timeout 0 turns the answer time-out off, so only the 800 deadline can end the wait on the
  // silent "S" command; the run exits 1 with "error deadline".
  const TCliRun run = Run({"--device", printer->DevicePath(), "--timeout", "0", "--deadline", "800", "S"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out, "write 02 53 03 A8\nerror deadline\n");
  // A deadline that is not a number is an argument error, status 2.
  EXPECT_EQ(Run({"--device", printer->DevicePath(), "--deadline", "x", "S"}).status, 2);
}

}  // namespace
