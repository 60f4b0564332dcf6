// SPDX-License-Identifier: MIT
#pragma once
// A port's reads on the line engine: the same burst as TSerialPort::ReadBurst (one
// rule, TBurstRead), with every wait a co_await on the port's line, so that the
// engine's thread never blocks in it. The line is the port's PollFd() joined to the
// engine; a cancel of the line ends the read as the port's own Cancel() does.
#include <cstddef>
#include <cstdint>

#include "platform/lineengine.h"
#include "platform/linetask.h"
#include "platform/serialport.h"

namespace quorvel::platform {

// Engine's thread. Reads one burst of `port` into buf[0, capacity): waits up to
// firstByteTimeoutMs (< 0: no limit) for the first byte, then gapMs for each next one;
// `received` holds the count (it must outlive the read). Ok only when at least one
// byte arrived; a hang-up hands over what came first, then gives Failed.
TLineTask<TIoResult> ReadBurstOn(TLineEngine::TLine& line, TSerialPort& port, std::uint8_t* buf,
                                 std::size_t capacity, int firstByteTimeoutMs, int gapMs, std::size_t& received);

}  // namespace quorvel::platform
