// SPDX-License-Identifier: MIT
#pragma once
// TPortWorker: the thread on which a protocol control carries out its commands, one
// exchange at a time, on an open port. It owns what every protocol needs around an
// exchange: the thread and its end, the command-start signal and the pending
// command, the cancel of a wait on the line, the lock, the texts handed over to the
// owner's thread in posting order, the identity that every notification carries
// so that those of a replaced worker can be told apart, and whether the line was
// found closed. The protocol itself (what is written, how the answer is read and
// what is posted) is a TProtocol. Where a read of an answer ends (the line's gap, or
// the end of a frame, by the protocol's own test) is the worker's too, so both
// protocols share one rule.
// OpenWorkerPort opens a port and starts a protocol's worker on it.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/linelistener.h"
#include "platform/messagesink.h"
#include "platform/resources.h"
#include "platform/serialport.h"

namespace quorvel::platform {

class TPortWorker {
 public:
  // What a protocol does on the worker's thread.
  class TProtocol {
   public:
    virtual ~TProtocol() = default;
    // The start signal woke the worker, before it looks for a command (a wake-up may
    // also come from an abort, which leaves no command to carry out).
    virtual void Woken() {}
    // Carries out one command: writes `frame` and reads the answer. Every wait on the
    // line returns Cancelled at once when the command is aborted or the worker ends.
    virtual void Exchange(const std::string& frame) = 0;
  };

  // Texts (or field lists) the worker hands to the owner's thread, one per
  // notification, under the worker's lock: the worker puts one before it posts the
  // notification that announces it, the owner takes one while handling that
  // notification, so a notification handled late still gets its own text. Taking
  // from an empty hand-over gives T{}.
  template <typename T>
  class THandOver {
   public:
    explicit THandOver(TPortWorker& worker) : lock_(worker.lock_) {}
    void Put(T value) {
      std::lock_guard guard(lock_);
      queue_.push_back(std::move(value));
    }
    T Take() {
      std::lock_guard guard(lock_);
      return TakeFront(queue_);
    }

   private:
    std::mutex& lock_;
    std::deque<T> queue_;
  };

  // The worker posts to `sink` and cancels waits on `port`; both must outlive it. A
  // frame handed over is cut to `sendBufferSize` bytes.
  TPortWorker(TSerialPort& port, TMessageSink& sink, TProtocol& protocol, std::size_t sendBufferSize);
  // Terminate().
  ~TPortWorker();
  TPortWorker(const TPortWorker&) = delete;
  TPortWorker& operator=(const TPortWorker&) = delete;

  // Starts the thread. Throws std::system_error when it cannot be created.
  void Start();
  // Asks the thread to end, cancels its wait on the line, wakes it and waits until it
  // has left its loop. A command not taken yet is dropped. Safe to call twice.
  void Terminate();

  // The identity carried by every notification of this worker, never 0 and never
  // shared with another worker of this process.
  std::uint64_t Identity() const { return identity_; }
  // True when this worker posted `n`; false for a notification of a replaced worker.
  bool IsOwn(const TNotification& n) const { return n.worker == identity_; }

  // Owner's thread. Hands `frame` over as the pending command and returns its number
  // (never 0), which every notification of its exchange carries.
  std::uint32_t StartCommand(std::string_view frame);
  // Owner's thread. Sets the command-start signal: the worker takes the pending command.
  void SignalStartCommand();
  // Owner's thread. Clears the command-start signal unless a command is pending.
  void SignalEndCommand();
  // Owner's thread. Drops the pending command, cancels the exchange in progress (its
  // wait on the line returns at once) and wakes the worker. An exchange that starts
  // afterwards is not affected.
  void AbortSignaledEvents();
  // Owner's thread. Waits until the worker has finished the cycle of command
  // `command` (or a later one), or has been asked to end.
  void WaitForCycleEnd(std::uint32_t command);
  // Owner's thread. Whether the worker took command `command` for an exchange (and
  // so reports its end); false for a command an abort dropped before it was taken.
  bool Took(std::uint32_t command) const;

  // Worker's thread. Posts `code` with `param`, this worker's identity and the number
  // of the command in progress.
  void Notify(std::uint32_t code, std::int32_t param = 0);

  // Before Start(). Every byte written and read from now on is told to `listener`
  // (nullptr: to nobody), on the worker's thread; it must outlive the worker.
  void SetLineListener(TLineListener* listener) { listener_ = listener; }

  // Worker's thread. The port's own Write and ReadBurst; a result of Failed (hang-up,
  // unplugged device, I/O error) is remembered for LineClosed. What was written (when
  // all of it was) and what was read go to the line listener.
  TIoResult Write(const std::uint8_t* bytes, std::size_t count, int timeoutMs);
  TIoResult ReadBurst(std::uint8_t* buffer, std::size_t capacity, int firstByteTimeoutMs, int gapMs,
                      std::size_t& received);
  // The protocol's frame-end test: true when bytes[0, count) end at a frame boundary
  // (a complete frame, or a control byte outside any frame); false inside a frame.
  using TFrameEndTest = bool (*)(const std::uint8_t* bytes, std::size_t count);
  // Before Start(). Where a read of an answer ends: with `endsAtFrame`, as soon as what
  // has arrived ends at a frame boundary, else once `frameGapMs` (nullopt: the caller's
  // line gap) passes without a byte; without it (nullptr), the line gap alone.
  void SetReadEnd(TFrameEndTest endsAtFrame, std::optional<int> frameGapMs = std::nullopt) {
    endsAtFrame_ = endsAtFrame;
    frameGapMs_ = frameGapMs;
  }
  // Worker's thread. Reads the next part of an answer into buffer[held, capacity), where
  // buffer[0, held) is what the protocol keeps of the frame it is receiving, ending as
  // SetReadEnd says (`lineGapMs` is the line gap). `received` counts the new bytes;
  // held >= capacity gives TimedOut.
  TIoResult ReadAnswer(std::uint8_t* buffer, std::size_t held, std::size_t capacity, int firstByteTimeoutMs,
                       int lineGapMs, std::size_t& received);
  // Any thread. True when the line failed during the exchange in progress or the last
  // one finished; a silent printer leaves it false.
  bool LineClosed() const { return lineClosed_.load(); }

 private:
  void Execute();
  bool TakeCommand(std::string& frame);
  void EndOfCycle();

  TSerialPort& port_;
  TMessageSink& sink_;
  TProtocol& protocol_;
  const std::size_t sendBufferSize_;
  const std::uint64_t identity_;

  // Guards the state below and every THandOver of this worker.
  mutable std::mutex lock_;
  std::condition_variable changed_;
  bool startSignal_ = false;
  bool pendingCommand_ = false;
  bool terminate_ = false;
  std::string sendBuffer_;
  std::uint32_t lastNumber_ = 0;      // of the command handed over last
  std::uint32_t finishedNumber_ = 0;  // of the last cycle finished

  // Set before Start().
  TFrameEndTest endsAtFrame_ = nullptr;
  std::optional<int> frameGapMs_;
  TLineListener* listener_ = nullptr;

  // Worker's thread only.
  std::uint32_t currentNumber_ = 0;
  std::atomic<bool> lineClosed_{false};

  std::thread thread_;
};

// How opening a port for a protocol's worker ended.
enum class TPortOpening { Opened, NoSuchDevice, CannotOpen, CannotStart };

// A control's own error codes for the ways an opening ends.
template <typename TError>
struct TOpeningErrors {
  TError opened, noSuchDevice, cannotOpen, cannotStart;
  TError operator()(TPortOpening opening) const {
    switch (opening) {
      case TPortOpening::Opened: return opened;
      case TPortOpening::NoSuchDevice: return noSuchDevice;
      case TPortOpening::CannotOpen: return cannotOpen;
      case TPortOpening::CannotStart: break;
    }
    return cannotStart;
  }
};

// Opens the device with `open(failure)` (TSerialPort::Open or a protocol's own way of
// finding its device), lets `prepare(port)` set the line up (it returns the failure of
// the settings, empty when they took), then makes the protocol's worker with
// `make(port)` (a std::unique_ptr to a class with Start()) and starts its thread. On
// Opened, `port` and `worker` hold them; on anything else both are left as they were,
// and a worker made is stopped before its device is closed again. Settings refused (a
// network server's) make it CannotOpen; a thread that cannot be started, CannotStart.
// `failure` says why, naming `device` (read once `open` has run); it is empty on Opened.
template <typename TWorker, typename TOpen, typename TPrepare, typename TMake>
TPortOpening OpenWorkerPort(TOpen&& open, TPrepare&& prepare, TMake&& make, const std::string& device,
                            std::unique_ptr<TSerialPort>& port, std::unique_ptr<TWorker>& worker,
                            TOpenFailure& failure) {
  failure = {};
  std::unique_ptr<TSerialPort> opened = open(failure);
  if (!opened)
    return failure.kind == TOpenError::NoSuchDevice ? TPortOpening::NoSuchDevice : TPortOpening::CannotOpen;
  if (TOpenFailure refused = prepare(*opened)) {
    failure = std::move(refused);
    return TPortOpening::CannotOpen;
  }
  std::unique_ptr<TWorker> started;  // goes before `opened`, whose device it uses
  try {
    started = make(*opened);
    started->Start();
  } catch (const std::system_error& error) {
    failure = ThreadFailure(device, error);
    return TPortOpening::CannotStart;
  }
  port = std::move(opened);
  worker = std::move(started);
  return TPortOpening::Opened;
}

}  // namespace quorvel::platform
