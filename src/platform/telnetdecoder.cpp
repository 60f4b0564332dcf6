// SPDX-License-Identifier: MIT
#include "platform/telnetdecoder.h"

namespace quorvel::platform {

// Stores one subnegotiation byte while the body is under kMaxSubnegotiationBytes. Past the bound
// the byte is dropped. Because bodyTooLong_ is set only after the check, tooLong is called once
// per overlong subnegotiation, not once per extra byte.
void TTelnetDecoder::KeepInBody(std::uint8_t byte) {
  if (body_.size() < kMaxSubnegotiationBytes) {
    body_.push_back(static_cast<char>(byte));
    return;
  }
  if (!bodyTooLong_ && listener_.tooLong) listener_.tooLong();
  bodyTooLong_ = true;
}

// Each call advances the state machine by exactly one byte, so a command or subnegotiation split
// across several reads decodes the same as one delivered whole; only the body and its overflow
// flag are buffered between calls.
void TTelnetDecoder::Feed(std::uint8_t byte) {
  switch (state_) {
    case TState::Data:
      if (byte == kTelnetIac) state_ = TState::Iac;
      else listener_.data(byte);
      return;
    case TState::Iac:
      if (byte == kTelnetIac) {
        listener_.data(kTelnetIac);
        state_ = TState::Data;
      } else if (byte >= kTelnetWill && byte <= kTelnetDont) {
        command_ = byte;
        state_ = TState::Option;
      } else if (byte == kTelnetSb) {
        body_.clear();
        bodyTooLong_ = false;
        state_ = TState::Sub;
      } else {
        state_ = TState::Data;  // NOP, GA, AYT and the like carry nothing for us
      }
      return;
    case TState::Option:
      listener_.option(command_, byte);
      state_ = TState::Data;
      return;
    case TState::Sub:
      if (byte == kTelnetIac) state_ = TState::SubIac;
      else KeepInBody(byte);
      return;
    case TState::SubIac:
      if (byte == kTelnetIac) {
        KeepInBody(kTelnetIac);
        state_ = TState::Sub;
      } else {
        // Inside a body, IAC followed by anything but IAC ends it. Only SE with a body inside the
        // bound reaches the listener, so an overlong or wrongly closed body is discarded.
        if (byte == kTelnetSe && !bodyTooLong_) listener_.subnegotiation(body_);
        body_.clear();
        state_ = TState::Data;
      }
      return;
  }
}

}  // namespace quorvel::platform
