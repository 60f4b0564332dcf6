// SPDX-License-Identifier: MIT
// A port's burst read as a coroutine on the line engine, over the two kinds of
// descriptor a port has: a pseudo-terminal and a TCP connection. The test plays the
// far end.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/lineengine.h"
#include "platform/lineio.h"
#include "platform/linetask.h"
#include "platform/ptypair.h"
#include "platform/serialport.h"

using namespace quorvel::platform;
using quorvel::testing::TPtyPair;
using namespace std::chrono_literals;

namespace {

// The far end of a port: a pty's master, or the server side of a TCP connection.
class TFarEnd {
 public:
  // `Path` is what `TSerialPort::Open` is given. `Accept` runs after the port has opened, because
  // only then is there a connection to take.
  virtual ~TFarEnd() = default;
  virtual std::string Path() const = 0;
  // After the port has opened.
  virtual void Accept() {}
  virtual void Send(const std::string& bytes) = 0;
  virtual void HangUp() = 0;
};

// Closing the pty's master is what the port, on the slave side, sees as the far end hanging up.
class TPtyEnd : public TFarEnd {
 public:
  std::string Path() const override { return pty_.SlavePath(); }
  void Send(const std::string& bytes) override { pty_.Send(bytes); }
  void HangUp() override { pty_.CloseMaster(); }

 private:
  TPtyPair pty_;
};

// Port 0 is bound on the loopback, so the system picks a free port, which `getsockname` then reads
// back for `Path`.
class TTcpEnd : public TFarEnd {
 public:
  TTcpEnd() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 1) != 0)
      throw std::runtime_error("cannot listen on the loopback");
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  // The connection is closed before the listener.
  ~TTcpEnd() override {
    HangUp();
    ::close(listener_);
  }
  std::string Path() const override { return "tcp://127.0.0.1:" + std::to_string(port_); }
  // This accept blocks, but the port's connect has already completed into the listen queue, so it
  // returns at once.
  void Accept() override { client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC); }
  void Send(const std::string& bytes) override {
    // `MSG_NOSIGNAL` makes a send to a closed peer fail with an error instead of raising SIGPIPE,
    // and a short send throws.
    if (::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("send failed");
  }
  // Setting `client_` to -1 makes a second hang-up, such as the one in the destructor, do nothing.
  void HangUp() override {
    if (client_ >= 0) ::close(client_);
    client_ = -1;
  }

 private:
  int listener_ = -1;
  int client_ = -1;
  int port_ = 0;
};

struct TReadResult {
  TIoResult result;
  std::string bytes;
};

// Every test runs over both descriptor kinds: "pty" picks the pty pair and any other value picks
// TCP.
class LineRead : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (std::string(GetParam()) == "pty") far_ = std::make_unique<TPtyEnd>();
    else far_ = std::make_unique<TTcpEnd>();
    TOpenFailure failure;
    port_ = TSerialPort::Open(far_->Path(), failure);
    ASSERT_TRUE(port_) << failure.text;
    port_->Configure({});
    far_->Accept();
    // The engine's line waits on the port's poll descriptor, so the port must outlive it.
    line_ = std::make_unique<TLineEngine::TLine>(engine_, port_->PollFd());
  }
  void TearDown() override {
    // The line goes first, so that the engine stops watching the descriptor before the port closes
    // it.
    line_.reset();  // before the port's descriptor closes
    port_.reset();
  }

  // Starts one read on the engine; Get() its result.
  std::future<TReadResult> StartRead(int firstByteTimeoutMs, int gapMs, std::size_t capacity = 256) {
    // The promise is shared between the posted lambda and the coroutine, so it lives until the
    // coroutine sets its value.
    auto done = std::make_shared<std::promise<TReadResult>>();
    std::future<TReadResult> result = done->get_future();
    engine_.Post([this, done, firstByteTimeoutMs, gapMs, capacity] {
      // `root_` is assigned and started only on the engine's thread, and it is reset there too.
      root_ = Read(done, firstByteTimeoutMs, gapMs, capacity);
      root_.Start();
    });
    return result;
  }
  TReadResult ReadOnce(int firstByteTimeoutMs, int gapMs, std::size_t capacity = 256) {
    TReadResult result = StartRead(firstByteTimeoutMs, gapMs, capacity).get();
    // After the result arrives, the finished coroutine's frame is destroyed on the engine's
    // thread, where it ran.
    engine_.Call([this] { root_ = {}; });
    return result;
  }

  TLineTask<> Read(std::shared_ptr<std::promise<TReadResult>> done, int firstByteTimeoutMs, int gapMs,
                   std::size_t capacity) {
    // The buffer has room for `capacity` bytes, and only the `received` bytes the read reports are
    // handed back.
    std::string buffer(capacity, '\0');
    std::size_t received = 0;
    const TIoResult result = co_await ReadBurstOn(*line_, *port_, reinterpret_cast<std::uint8_t*>(buffer.data()),
                                                  capacity, firstByteTimeoutMs, gapMs, received);
    done->set_value({result, buffer.substr(0, received)});
  }

  TLineEngine engine_;
  std::unique_ptr<TFarEnd> far_;
  std::unique_ptr<TSerialPort> port_;
  std::unique_ptr<TLineEngine::TLine> line_;
  TLineTask<> root_;  // engine's thread
};

TEST_P(LineRead, BytesEndTheWaitAndTheGapEndsTheBurst) {
  // -1 sets no limit on the first byte, and a 50 ms pause after bytes arrive ends the burst.
  auto pending = StartRead(-1, 50);
  EXPECT_EQ(pending.wait_for(30ms), std::future_status::timeout);  // no limit: still waiting
  far_->Send("\x02" "AB\x03");
  const TReadResult read = pending.get();
  engine_.Call([this] { root_ = {}; });
  EXPECT_EQ(read.result, TIoResult::Ok);
  EXPECT_EQ(read.bytes, "\x02" "AB\x03");
}

TEST_P(LineRead, SilenceEndsTheReadAfterTheFirstByteLimit) {
  const auto start = std::chrono::steady_clock::now();
  const TReadResult read = ReadOnce(100, 10);
  EXPECT_EQ(read.result, TIoResult::TimedOut);
  EXPECT_EQ(read.bytes, "");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
}

// A 10-byte buffer ends the first burst after 10 of the 100 bytes. The other 90 stay unread on the
// descriptor and make up the next read.
TEST_P(LineRead, AFullBufferEndsTheBurstAndTheRestIsTheNextOnes) {
  far_->Send(std::string(100, 'x'));
  EXPECT_EQ(ReadOnce(3000, 200, 10).bytes, std::string(10, 'x'));
  const TReadResult rest = ReadOnce(3000, 200, 1000);
  EXPECT_EQ(rest.result, TIoResult::Ok);
  EXPECT_EQ(rest.bytes, std::string(90, 'x'));
}

TEST_P(LineRead, AHangUpHandsOverWhatCameThenFails) {
  far_->Send("half");
  EXPECT_EQ(ReadOnce(3000, 50).bytes, "half");
  far_->HangUp();
  // The earlier read already handed over "half", so this read gets no bytes and ends with Failed.
  const TReadResult after = ReadOnce(-1, 50);  // no limit: the hang-up alone ends it
  EXPECT_EQ(after.result, TIoResult::Failed);
  EXPECT_EQ(after.bytes, "");
}

TEST_P(LineRead, ACancelEndsAWaitWithoutLimit) {
  auto pending = StartRead(-1, 10);
  // A cancel from the test's thread ends a wait that has no limit. Until `ResetCancel`, later
  // reads on this line would end the same way.
  line_->Cancel();
  EXPECT_EQ(pending.get().result, TIoResult::Cancelled);
  engine_.Call([this] { root_ = {}; });
  line_->ResetCancel();
  far_->Send("z");
  EXPECT_EQ(ReadOnce(3000, 50).bytes, "z");
}

INSTANTIATE_TEST_SUITE_P(Ports, LineRead, ::testing::Values("pty", "tcp"));

}  // namespace
