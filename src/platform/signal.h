// SPDX-License-Identifier: MIT
#pragma once
// An event that any number of subscribers hear. Connect appends a handler and
// returns its connection; the handler is called until that connection is
// disconnected or destroyed, so a subscription ends with its owner and nobody
// replaces anybody else's handler. Handlers run in the order they were connected.
//
// One thread: the signal, its emissions and its connections belong to the owner's
// thread. A handler may disconnect any connection (its own too) or connect new ones
// while the signal is being emitted: a handler disconnected meanwhile is not called
// any more, one connected meanwhile first hears the next emission. A connection
// may outlive its signal; disconnecting it then does nothing.
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace quorvel::platform {

class TConnection {
 public:
  TConnection() = default;
  explicit TConnection(std::function<void()> disconnect) : disconnect_(std::move(disconnect)) {}
  ~TConnection() { Disconnect(); }
  TConnection(TConnection&& other) noexcept : disconnect_(std::exchange(other.disconnect_, nullptr)) {}
  TConnection& operator=(TConnection&& other) noexcept {
    if (this != &other) {
      Disconnect();
      disconnect_ = std::exchange(other.disconnect_, nullptr);
    }
    return *this;
  }
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;

  // Ends the subscription; safe to call twice.
  void Disconnect() {
    if (auto disconnect = std::exchange(disconnect_, nullptr)) disconnect();
  }
  bool Connected() const { return static_cast<bool>(disconnect_); }

 private:
  std::function<void()> disconnect_;
};

// Subscriptions that end together: with their owner, or at Clear.
class TConnections {
 public:
  TConnections& operator+=(TConnection connection) {
    list_.push_back(std::move(connection));
    return *this;
  }
  void Clear() { list_.clear(); }
  bool Empty() const { return list_.empty(); }

 private:
  std::vector<TConnection> list_;
};

template <typename... TArgs>
class TSignal {
 public:
  using THandler = std::function<void(TArgs...)>;

  TSignal() = default;
  TSignal(const TSignal&) = delete;
  TSignal& operator=(const TSignal&) = delete;

  // Appends `handler`; it hears every emission until the connection ends.
  [[nodiscard]] TConnection Connect(THandler handler) {
    auto slot = std::make_shared<TSlot>(TSlot{std::move(handler), true});
    state_->slots.push_back(slot);
    return TConnection([state = std::weak_ptr<TState>(state_), slot = std::weak_ptr<TSlot>(slot)] {
      const auto locked = slot.lock();
      if (!locked) return;
      locked->connected = false;
      if (const auto list = state.lock()) list->Prune();
    });
  }

  // Calls every connected handler in order. The signal may be destroyed by a
  // handler: the emission then ends with that handler.
  void operator()(TArgs... args) const {
    const std::shared_ptr<TState> state = state_;  // kept while the handlers run
    const std::size_t count = state->slots.size();  // those connected meanwhile wait
    ++state->emitting;
    for (std::size_t i = 0; i < count && !state->dead; ++i) {
      const std::shared_ptr<TSlot> slot = state->slots[i];
      if (slot->connected) slot->handler(args...);
    }
    --state->emitting;
    state->Prune();
  }

  bool Empty() const {
    for (const auto& slot : state_->slots)
      if (slot->connected) return false;
    return true;
  }

  ~TSignal() { state_->dead = true; }

 private:
  struct TSlot {
    THandler handler;
    bool connected;  // the handler is kept until no emission can be running it
  };
  struct TState {
    std::vector<std::shared_ptr<TSlot>> slots;
    int emitting = 0;
    bool dead = false;
    // Drops disconnected slots, unless an emission walks the list now.
    void Prune() {
      if (emitting > 0) return;
      std::erase_if(slots, [](const std::shared_ptr<TSlot>& slot) { return !slot->connected; });
    }
  };
  std::shared_ptr<TState> state_ = std::make_shared<TState>();
};

}  // namespace quorvel::platform
