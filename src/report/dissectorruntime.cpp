// SPDX-License-Identifier: MIT
// The part of every generated dissector that does not depend on the terminal file: the
// Lua of lua/decode.lua and lua/dissector.lua (built in by the room's CMakeLists.txt),
// each run as a function, after the `terminal` table written before it.
#include <string>

#include "report/dissector.h"

namespace quorvel::report {

extern const std::string_view kLua_decode;
extern const std::string_view kLua_dissector;

std::string_view DissectorRuntime() {
  static const std::string runtime = [] {
    std::string text =
        "-- What follows is the same for every terminal file: the frames of both lines, cut,\n"
        "-- checked, named and decoded with the tables above.\n\n"
        "local decode = (function(...)\n";
    text += kLua_decode;
    text += "end)(terminal);\n\n(function(...)\n";
    text += kLua_dissector;
    text += "end)(decode)\n";
    return text;
  }();
  return runtime;
}

}  // namespace quorvel::report
