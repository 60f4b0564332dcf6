// SPDX-License-Identifier: MIT
#pragma once
// TForwarderThread: a TLineForwarder on a thread of its own, for a window that must
// never wait on the line. What the forwarder tells is queued as line events; the
// reader takes them in batches (Take) when it is woken. The queue is bounded: when the
// reader falls that far behind, further events are dropped (the forwarding itself
// never waits for the reader) and the reader is told how many bytes it lost. Qt-free.
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "monitor/lineforwarder.h"

namespace quorvel::monitor {

struct TLineEvent {
  enum class TKind {
    Chunk,          // bytes of `direction`
    Speed,          // the application set `bitsPerSecond`; the printer's line follows
    Opened,         // the application opened its side
    Closed,         // the application closed its side
    Lost,           // `lostBytes` were dropped before this event: the reader fell behind
    PrinterClosed,  // the printer's line was closed; nothing follows
  };
  TKind kind = TKind::Chunk;
  TDirection direction = TDirection::HostToPrinter;
  TTimePoint time;
  std::string bytes;
  int bitsPerSecond = 0;
  std::size_t lostBytes = 0;
};

// The bounded hand-over between the forwarding thread and its reader.
class TLineEventQueue {
 public:
  // `maxBytes`: bytes of chunks that may wait; `maxEvents`: events that may wait.
  TLineEventQueue(std::size_t maxBytes, std::size_t maxEvents) : maxBytes_(maxBytes), maxEvents_(maxEvents) {}
  // Queues the event, or drops it when the queue is full (counted as lost bytes). True
  // when the queue was empty before, so the reader must be woken.
  bool Push(TLineEvent event);
  // Everything queued, oldest first; empties the queue. Never waits for the writer
  // beyond one push.
  std::vector<TLineEvent> Take();

 private:
  std::mutex mutex_;
  std::vector<TLineEvent> events_;
  std::size_t bytes_ = 0;
  std::size_t lost_ = 0;
  std::size_t maxBytes_;
  std::size_t maxEvents_;
};

class TForwarderThread {
 public:
  // Called on the forwarding thread when events wait and the reader has not been
  // woken since it last took them; it must only post a wake-up, never block.
  using TWake = std::function<void()>;

  // Makes the forwarder (throws TForwarderError as TLineForwarder does: nothing is
  // started then) and starts forwarding on a new thread.
  TForwarderThread(const std::string& linkPath, std::unique_ptr<platform::TSerialPort> printer, int bitsPerSecond,
                   TWake wake);
  // Stops: the thread ends, the link is removed.
  ~TForwarderThread();
  TForwarderThread(const TForwarderThread&) = delete;
  TForwarderThread& operator=(const TForwarderThread&) = delete;

  // Stops forwarding and removes the link; the events told before stay to be taken.
  // A second call does nothing.
  void Stop();
  bool Running() const { return forwarder_ != nullptr; }
  // The events told since the last call, oldest first.
  std::vector<TLineEvent> Take() { return queue_.Take(); }
  const std::string& SlaveName() const { return slaveName_; }

  // How many bytes of chunks may wait for the reader.
  static constexpr std::size_t kMaxWaitingBytes = std::size_t{8} << 20;
  static constexpr std::size_t kMaxWaitingEvents = std::size_t{1} << 16;

 private:
  class THandOver;

  void Push(TLineEvent event);

  TLineEventQueue queue_{kMaxWaitingBytes, kMaxWaitingEvents};
  TWake wake_;
  std::unique_ptr<TLineForwarder> forwarder_;
  std::unique_ptr<THandOver> handOver_;
  std::string slaveName_;
  int stopFd_ = -1;
  std::thread thread_;
};

}  // namespace quorvel::monitor
