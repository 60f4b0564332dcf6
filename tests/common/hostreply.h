// SPDX-License-Identifier: MIT
#pragma once
// A healthy answer of the emulator with given extra fields, fiscal word and return code.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "emulator/emulator.h"

namespace quorvel::testing {

inline emulator::THostReply HostAnswer(std::vector<std::string> fields, std::uint16_t fiscal = 0,
                                       std::uint16_t returnCode = 0) {
  emulator::THostReply reply;
  reply.fields = std::move(fields);
  reply.fiscalStatus = fiscal;
  reply.returnCode = returnCode;
  return reply;
}

}  // namespace quorvel::testing
