// SPDX-License-Identifier: MIT
// The controls' events: many subscribers, each subscription ending with its owner.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/signal.h"

using quorvel::platform::TConnection;
using quorvel::platform::TConnections;
using quorvel::platform::TSignal;

// Each emission calls the handlers in the order they connected, so "a" comes before "b" both
// times; += keeps both connections alive in TConnections until the end of the test.
TEST(Signal, EverySubscriberHearsEachEmissionInTheOrderTheyConnected) {
  TSignal<const std::string&> signal;
  std::vector<std::string> heard;
  TConnections connections;
  connections += signal.Connect([&](const std::string& text) { heard.push_back("a " + text); });
  connections += signal.Connect([&](const std::string& text) { heard.push_back("b " + text); });
  signal("one");
  signal("two");
  EXPECT_EQ(heard, (std::vector<std::string>{"a one", "b one", "a two", "b two"}));
}

TEST(Signal, ASubscriptionEndsWithItsConnectionAndLeavesTheOthers) {
  TSignal<> signal;
  int first = 0, second = 0;
  TConnection kept = signal.Connect([&] { ++first; });
  {
    // The subscription ends when scoped leaves this block, so second counts only this emission
    // (1), while kept hears two emissions before its Disconnect.
    TConnection scoped = signal.Connect([&] { ++second; });
    signal();
  }
  signal();
  kept.Disconnect();
  kept.Disconnect();  // twice is harmless
  signal();
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 1);
  // With both connections gone the signal holds no subscriber at all, which Empty reports.
  EXPECT_TRUE(signal.Empty());
}

TEST(Signal, AMovedConnectionStillOwnsTheSubscription) {
  TSignal<> signal;
  int calls = 0;
  TConnection moved;
  {
    TConnection original = signal.Connect([&] { ++calls; });
    // The subscription moves with the connection, so original leaving the block does not end it;
    // only assigning an empty TConnection below ends it.
    moved = std::move(original);
  }
  signal();
  EXPECT_EQ(calls, 1);
  moved = TConnection();
  signal();
  EXPECT_EQ(calls, 1);
}

TEST(Signal, HandlersMayDisconnectAndConnectWhileTheSignalIsEmitted) {
  TSignal<> signal;
  std::vector<std::string> heard;
  TConnection self, later, added;
  // During the first emission, self removes itself and later before later is reached, so later
  // never runs, and added, connected mid-emission, is not called until the second emission.
  self = signal.Connect([&] {
    heard.push_back("self");
    self.Disconnect();  // its own subscription, while it runs
    later.Disconnect();  // one not yet called in this emission
    added = signal.Connect([&] { heard.push_back("added"); });
  });
  later = signal.Connect([&] { heard.push_back("later"); });
  signal();
  signal();
  EXPECT_EQ(heard, (std::vector<std::string>{"self", "added"}));
}

TEST(Signal, AConnectionMayOutliveItsSignal) {
  auto signal = std::make_unique<TSignal<int>>();
  int sum = 0;
  TConnection connection = signal->Connect([&](int n) { sum += n; });
  (*signal)(3);
  // The connection must still be disconnectable after its signal is gone, without touching the
  // destroyed signal.
  signal.reset();
  connection.Disconnect();  // nothing left to disconnect from
  EXPECT_EQ(sum, 3);
}

TEST(Signal, AHandlerThatDestroysTheSignalEndsTheEmission) {
  std::optional<TSignal<>> signal(std::in_place);
  int after = 0;
  TConnections connections;
  // Resetting the optional destroys the signal during its own emission; the handler connected
  // after it must then not run, so after stays 0.
  connections += signal->Connect([&] { signal.reset(); });
  connections += signal->Connect([&] { ++after; });
  (*signal)();
  EXPECT_FALSE(signal.has_value());
  EXPECT_EQ(after, 0);
}
