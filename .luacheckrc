-- SPDX-License-Identifier: MIT
-- luacheck's settings for the dissector's Lua (src/report/lua) and its tests
-- (tests/report/lua). Run from the checkout: luacheck src/report/lua tests/report/lua
std = "lua52"
max_line_length = 120

-- What Wireshark's Lua (4.0) gives a dissector.
files["src/report/lua/dissector.lua"] = {
  read_globals = {
    "Proto", "ProtoField", "ProtoExpert", "TreeItem", "ByteArray",
    "base", "expert", "frametype", "gui_enabled",
  },
}
