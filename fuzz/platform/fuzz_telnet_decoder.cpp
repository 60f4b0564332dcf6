// SPDX-License-Identifier: MIT
// Whatever a server sends during the COM-PORT-OPTION negotiation, into the telnet
// decoder: no crash, option commands are the four telnet ones, no subnegotiation
// handed on is longer than the bound, and no more data comes out than went in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/telnetdecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace platform = quorvel::platform;
  std::size_t dataBytes = 0;
  platform::TTelnetDecoder decoder({[&](std::uint8_t) { ++dataBytes; },
                                    [](std::uint8_t command, std::uint8_t) {
                                      if (command < platform::kTelnetWill || command > platform::kTelnetDont)
                                        std::abort();
                                    },
                                    [](const std::string& body) {
                                      if (body.size() > platform::kMaxSubnegotiationBytes) std::abort();
                                    },
                                    [] {}});
  for (std::size_t i = 0; i < size; ++i) decoder.Feed(data[i]);
  if (dataBytes > size) std::abort();
  return 0;
}
