// SPDX-License-Identifier: MIT
#pragma once
// The bytes of a telnet stream (RFC 854, 855) undone: data, option commands and
// subnegotiations, byte by byte. What a hostile server can send costs bounded memory:
// a subnegotiation longer than kMaxSubnegotiationBytes is dropped whole (it is read
// to its end, never kept; `tooLong` hears of it), and data and commands are handed on
// at once.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace quorvel::platform {

inline constexpr std::uint8_t kTelnetIac = 0xFF;
inline constexpr std::uint8_t kTelnetDont = 0xFE;
inline constexpr std::uint8_t kTelnetDo = 0xFD;
inline constexpr std::uint8_t kTelnetWont = 0xFC;
inline constexpr std::uint8_t kTelnetWill = 0xFB;
inline constexpr std::uint8_t kTelnetSb = 0xFA;
inline constexpr std::uint8_t kTelnetSe = 0xF0;

// Longer than any COM-PORT-OPTION answer (a signature is the longest, a few dozen bytes).
inline constexpr std::size_t kMaxSubnegotiationBytes = 256;

class TTelnetDecoder {
 public:
  struct TListener {
    std::function<void(std::uint8_t)> data;
    std::function<void(std::uint8_t command, std::uint8_t option)> option;
    std::function<void(const std::string& body)> subnegotiation;  // the option byte first
    std::function<void()> tooLong;  // a subnegotiation went past the bound (once for each)
  };
  explicit TTelnetDecoder(TListener listener) : listener_(std::move(listener)) {}

  void Feed(std::uint8_t byte);

 private:
  void KeepInBody(std::uint8_t byte);

  enum class TState { Data, Iac, Option, Sub, SubIac };
  TListener listener_;
  TState state_ = TState::Data;
  std::uint8_t command_ = 0;
  std::string body_;
  bool bodyTooLong_ = false;
};

}  // namespace quorvel::platform
