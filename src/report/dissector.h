// SPDX-License-Identifier: MIT
#pragma once
// The Lua dissector of a terminal file, for Wireshark 4.0 and later (tshark too): it
// decodes the captures Quorvel writes (platform/pcapng.h) as the monitor does. Host
// line: STX, sequence number with the protocol variant, the fields, ETX and the
// checksum (checked, a wrong one flagged as an error); ACK, NAK, DC2 and stray bytes;
// commands named by the file, their fields by caption; answers with their status
// words, the status texts of every fixed-answer record that matches, the return code
// with its description, the answer fields by caption as the answer page shows them,
// and the latency from the command's last byte. Fiscal line: frames, status codes,
// data, ACK, NAK and ENQ. A frame split over records is joined and decoded once, in
// the record where it ends. Every text of the file is data: it reaches the script as
// an escaped Lua string. Qt-free.
#include <string>
#include <string_view>

#include "model/inimemory.h"
#include "model/terminalfile.h"

namespace quorvel::report {

// The whole script for `file` (read with `general`); `fileName` is named in its first
// line. Throws model::TConvertError for a fixed-answer record the window could not
// read either; a command whose record cannot be read is left out (its frames stay
// unnamed), as the monitor leaves it out.
std::string DissectorScript(const model::TIniMemory& file, const model::TGeneralSettings& general,
                            std::string_view fileName);

// The `terminal` table the script begins with, as a Lua table constructor: the file's
// commands, return codes and fixed answers for the script's decoding (lua/decode.lua
// takes it). Throws as DissectorScript does.
std::string DissectorTerminal(const model::TIniMemory& file, const model::TGeneralSettings& general,
                              std::string_view fileName);

// `bytes` as a Lua string literal in double quotes: printable ASCII stays, with \" and
// \\ escaped; every other byte is written as \ddd, so the script is plain ASCII and
// any byte reaches Lua unchanged.
std::string LuaString(std::string_view bytes);

// The part of every script that does not depend on the terminal file: lua/decode.lua
// and lua/dissector.lua, built in.
std::string_view DissectorRuntime();

}  // namespace quorvel::report
