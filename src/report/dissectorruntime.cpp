// SPDX-License-Identifier: MIT
// The part of every generated dissector that does not depend on the terminal file:
// Lua for Wireshark 4.0 (Lua 5.2), reading the `terminal` table written before it.
#include "report/dissector.h"

namespace quorvel::report {

std::string_view DissectorRuntime() {
  static constexpr std::string_view kRuntime = R"lua(-- What follows is the same for every terminal file: the frames of both lines, cut,
-- checked, named and decoded with the tables above.

local STX, ETX, ENQ, ACK, DC2, NAK, ESC, FS = 0x02, 0x03, 0x05, 0x06, 0x12, 0x15, 0x1B, 0x1C
local INTERMEDIATE_SEQ = 0x80
local band = bit32.band
local fmt = string.format
local current_year = tonumber(os.date("%Y"))

-- ---- texts ----

local function utf8_of_latin1(c)
  local b = c:byte()
  return string.char(0xC0 + math.floor(b / 64), 0x80 + b % 64)
end

-- The bytes as one printable line: control bytes as x'HH', Latin-1 as UTF-8.
local function printable(bytes)
  local text = bytes:gsub("[\0-\31\127]", function(c) return fmt("x'%02X'", c:byte()) end)
  return (text:gsub("[\128-\255]", utf8_of_latin1))
end

local function hex_bytes(bytes)
  return (bytes:gsub(".", function(c) return fmt("%02X ", c:byte()) end):sub(1, -2))
end

-- ---- answer values as the answer page shows them ----

local function bytes_to_integer(bytes)
  if #bytes == 0 or #bytes > 4 then return 0 end
  local value = 0
  for i = 1, #bytes do value = value * 256 + bytes:byte(i) end
  return value
end

local function trim(text) return (text:gsub("^ +", ""):gsub(" +$", "")) end

local function show_currency(text, decimals)
  if decimals <= 0 or decimals >= #text then return text end
  if not text:find("[^ ]") then return text end
  local t = trim(text)
  local point = #t - math.min(#t, decimals)
  return t:sub(1, point) .. "." .. t:sub(point + 1)
end

local function show_decimal(bytes)
  local value = bytes_to_integer(bytes)
  if value >= 0x80000000 then value = value - 0x100000000 end
  return fmt("%d", value)
end

local function show_hexadecimal(bytes)
  local digits = fmt("%X", bytes_to_integer(bytes))
  if #digits < #bytes then digits = string.rep("0", math.min(#bytes, 8192) - #digits) .. digits end
  return digits
end

local function show_binary(bytes)
  local value = bytes_to_integer(bytes)
  local bits = {}
  for bit = #bytes * 8 - 1, 0, -1 do
    bits[#bits + 1] = (bit < 32 and math.floor(value / 2 ^ bit) % 2 == 1) and "1" or "0"
  end
  return table.concat(bits)
end

-- Date format codes: the order of day (d), month (m) and year (y), and a four-digit year.
local DATE_LAYOUTS = {
  [0] = { "d", "m", "y", false }, { "d", "m", "y", true }, { "m", "d", "y", false }, { "m", "d", "y", true },
  { "y", "d", "m", false }, { "y", "d", "m", true }, { "y", "m", "d", false }, { "y", "m", "d", true },
}
local DAYS_IN_MONTH = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 }

local function valid_date(y, m, d)
  if y < 1 or y > 9999 or m < 1 or m > 12 then return false end
  local days = DAYS_IN_MONTH[m]
  if m == 2 and ((y % 4 == 0 and y % 100 ~= 0) or y % 400 == 0) then days = 29 end
  return d >= 1 and d <= days
end

local function windowed_year(two_digits)
  local start = current_year - 50
  local year = start - start % 100 + two_digits
  if year < start then year = year + 100 end
  return year
end

local function show_date(text, input_code, output_code)
  local separated = text
  if not text:find("/", 1, true) then
    local first = (input_code == 5 or input_code == 7) and 4 or 2
    separated = text:sub(1, first) .. "/" .. text:sub(first + 1, first + 2) .. "/" .. text:sub(first + 3)
  end
  local parts = {}
  for part in (separated .. "/"):gmatch("([^/]*)/") do parts[#parts + 1] = part end
  if #parts ~= 3 then return text end
  local layout = DATE_LAYOUTS[input_code] or DATE_LAYOUTS[7]
  local date = { d = 1, m = 1, y = 2000 }
  for i = 1, 3 do
    local part = parts[i]
    if #part == 0 or #part > 4 or part:find("[^0-9]") then return text end
    local number = tonumber(part)
    if layout[i] == "y" and #part <= 2 then number = windowed_year(number) end
    date[layout[i]] = number
  end
  if not valid_date(date.y, date.m, date.d) then return text end
  local out_layout = DATE_LAYOUTS[output_code] or DATE_LAYOUTS[0]
  local shown = {}
  for i = 1, 3 do
    local part = out_layout[i]
    if part ~= "y" then shown[i] = fmt("%02d", date[part])
    elseif out_layout[4] then shown[i] = fmt("%04d", date.y)
    else shown[i] = fmt("%02d", date.y % 100) end
  end
  return table.concat(shown, "/")
end

local function show_time(text)
  if #text == 0 or text:find(":", 1, true) then return text end
  if #text < 5 then return text:sub(1, 2) .. ":" .. text:sub(3) end
  return text:sub(1, 2) .. ":" .. text:sub(3, 4) .. ":" .. text:sub(5)
end

local function show_answer_value(field, value)
  local kind, decimals = field[2], field[3]
  if kind == 2 then return show_currency(value, decimals)
  elseif kind == 4 then return show_decimal(value)
  elseif kind == 5 then return show_hexadecimal(value)
  elseif kind == 6 then return show_binary(value)
  elseif kind == 8 then return show_date(value, terminal.input_date, terminal.output_date)
  elseif kind == 9 then return show_time(value) end
  return value
end

-- The texts of every fixed-answer record that matches a status word, by panel; a
-- later record wins its panel.
local function status_texts(records, word, out)
  local panels, largest = {}, 0
  for _, record in ipairs(records) do
    if record[1] > largest then largest = record[1] end
    if band(word, record[2]) == record[3] then panels[record[1]] = record[4] end
  end
  for panel = 1, math.min(largest, 70) do
    if panels[panel] then out[#out + 1] = panels[panel] end
  end
end

-- ---- the protocol ----

local host = Proto("quorvel", "Quorvel printer host line")
local fiscal = Proto("quorvel_fiscal", "Quorvel printer fiscal line")

local F = {
  piece = ProtoField.string("quorvel.piece", "Piece"),
  seq = ProtoField.uint8("quorvel.seq", "Sequence number", base.HEX),
  variant = ProtoField.string("quorvel.variant", "Protocol variant"),
  command = ProtoField.string("quorvel.command", "Command"),
  field = ProtoField.string("quorvel.field", "Field"),
  caption = ProtoField.string("quorvel.caption", "Caption"),
  value = ProtoField.string("quorvel.value", "Value"),
  checksum = ProtoField.string("quorvel.checksum", "Checksum"),
  checksum_ok = ProtoField.bool("quorvel.checksum_ok", "Checksum right"),
  printer_status = ProtoField.uint16("quorvel.printer_status", "Printer status", base.HEX),
  fiscal_status = ProtoField.uint16("quorvel.fiscal_status", "Fiscal status", base.HEX),
  status_text = ProtoField.string("quorvel.status_text", "Status text"),
  return_code = ProtoField.uint16("quorvel.return_code", "Return code", base.DEC),
  return_text = ProtoField.string("quorvel.return_code_text", "Return code description"),
  answer = ProtoField.string("quorvel.answer", "Answer"),
  latency = ProtoField.double("quorvel.latency_ms", "Latency (ms)"),
  request = ProtoField.framenum("quorvel.command_in", "Command in frame", base.NONE, frametype.REQUEST),
  response = ProtoField.framenum("quorvel.answer_in", "Answer in frame", base.NONE, frametype.RESPONSE),
  data = ProtoField.string("quorvel.data", "Data"),
  fiscal_status_code = ProtoField.string("quorvel.fiscal_line_status", "Status code"),
  bytes = ProtoField.bytes("quorvel.bytes", "Bytes"),
}
host.fields = F

local E = {
  checksum = ProtoExpert.new("quorvel.checksum_bad", "Bad checksum", expert.group.CHECKSUM, expert.severity.ERROR),
  stray = ProtoExpert.new("quorvel.stray", "Stray bytes outside any frame", expert.group.MALFORMED, expert.severity.WARN),
  nak = ProtoExpert.new("quorvel.nak", "NAK: frame refused", expert.group.RESPONSE_CODE, expert.severity.WARN),
  unknown = ProtoExpert.new("quorvel.unknown_command", "Command not in the terminal file", expert.group.UNDECODED,
    expert.severity.NOTE),
  open = ProtoExpert.new("quorvel.frame_continues", "Frame continues in a later record", expert.group.REASSEMBLE,
    expert.severity.CHAT),
}
host.experts = E

local f_interface = Field.new("frame.interface_id")

-- ---- cutting: one direction of a line, byte by byte, as the monitor cuts it ----

-- A stream's state: `state` outside ("out"), in a frame ("in"), after ESC ("esc") or in
-- the checksum ("sum", `left` bytes to come); `carry` holds an open frame's bytes.
local streams = {}
local lines = {}
local results = {}

local function key_of(pinfo)
  local interface = f_interface()
  return (interface and interface.value or 0)
end

local function stream_of(line_key, to_printer)
  local key = line_key .. (to_printer and ">" or "<")
  local stream = streams[key]
  if not stream then
    stream = { state = "out", left = 0, carry = "" }
    streams[key] = stream
  end
  return stream
end

-- Pieces of one record: { kind = "frame"|"control"|"stray"|"open", bytes, first, last }
-- with first/last 1-based offsets in the record (first 1 also for a frame that began
-- in an earlier record: `joined` says so).
local function cut(stream, raw, checksum_length, escapes, is_control)
  local pieces = {}
  local stray_start, frame_start = nil, nil
  local state, left = stream.state, stream.left
  if state ~= "out" then frame_start = 1 end
  local function flush_stray(i)
    if stray_start then
      pieces[#pieces + 1] = { kind = "stray", bytes = raw:sub(stray_start, i - 1), first = stray_start, last = i - 1 }
      stray_start = nil
    end
  end
  for i = 1, #raw do
    local b = raw:byte(i)
    if state == "out" then
      if b == STX then
        flush_stray(i)
        state, frame_start = "in", i
      elseif is_control[b] then
        flush_stray(i)
        pieces[#pieces + 1] = { kind = "control", bytes = string.char(b), first = i, last = i }
      elseif not stray_start then
        stray_start = i
      end
    elseif state == "in" then
      if b == ESC and escapes then state = "esc"
      elseif b == ETX then state, left = "sum", checksum_length end
    elseif state == "esc" then
      state = "in"
    else
      left = left - 1
      if left == 0 then
        local bytes = raw:sub(frame_start, i)
        local joined = frame_start == 1 and #stream.carry > 0
        if joined then bytes = stream.carry .. bytes; stream.carry = "" end
        pieces[#pieces + 1] = { kind = "frame", bytes = bytes, first = frame_start, last = i, joined = joined }
        state = "out"
      end
    end
  end
  flush_stray(#raw + 1)
  if state ~= "out" then
    pieces[#pieces + 1] = { kind = "open", bytes = raw:sub(frame_start), first = frame_start, last = #raw }
    stream.carry = stream.carry .. raw:sub(frame_start)
  end
  stream.state, stream.left = state, left
  return pieces
end

-- ---- host frames ----

local function checksum_of(text)
  local value = 0
  for i = 1, #text do
    local c = text:byte(i)
    local digit
    if c >= 48 and c <= 57 then digit = c - 48
    elseif c >= 65 and c <= 70 then digit = c - 55
    elseif c >= 97 and c <= 102 then digit = c - 87
    else return 0 end
    value = value * 16 + digit
  end
  return value % 65536
end

-- The frame's sequence number, fields (escapes removed) and whether its checksum is right.
local function read_host_frame(frame)
  if #frame < 7 or frame:byte(1) ~= STX then return nil, {}, false end
  local etx = #frame - 4
  local seq = frame:byte(2)
  local sum = STX + seq
  local fields, parts = {}, {}
  local start, escaped, ended = 3, false, false
  for i = 3, etx do
    local b = frame:byte(i)
    sum = sum + b
    if escaped then
      escaped = false
    elseif b == ESC then
      parts[#parts + 1] = frame:sub(start, i - 1); start = i + 1; escaped = true
    elseif b == FS then
      parts[#parts + 1] = frame:sub(start, i - 1); start = i + 1
      fields[#fields + 1] = table.concat(parts); parts = {}
    elseif b == ETX then
      parts[#parts + 1] = frame:sub(start, i - 1); ended = true
      break
    end
  end
  if not ended then parts[#parts + 1] = frame:sub(start, etx) end
  fields[#fields + 1] = table.concat(parts)
  local ok = ended and frame:byte(etx) == ETX and checksum_of(frame:sub(etx + 1)) == sum % 65536
  return seq, fields, ok
end

local function extended_word(field)
  if #field == 0 then field = "00" elseif #field == 1 then field = "0" .. field end
  return field:byte(1) * 256 + field:byte(2)
end

local function compatible_word(field)
  local value = 0
  for i = 1, #field do
    local digit = tonumber(field:sub(i, i), 16)
    if not digit then break end
    value = (value * 16 + digit) % 65536
  end
  return value
end

local function decode_words(fields)
  local n, words = #fields, { printer = 0, fiscal = 0, return_code = 0, extra = {} }
  local fixed
  if terminal.extended then
    if n >= 1 then words.printer = extended_word(fields[1]) end
    if n >= 2 then words.fiscal = extended_word(fields[2]) end
    if n >= 4 then words.return_code = extended_word(fields[4]) end
    fixed = 5
  else
    if n >= 2 then words.printer = compatible_word(fields[2]) end
    if n >= 3 then words.fiscal = compatible_word(fields[3]) end
    fixed = 3
  end
  for i = fixed + 1, n do words.extra[#words.extra + 1] = fields[i] end
  return words
end

-- Milliseconds between two record times, to the microsecond the capture holds.
local function latency_ms(from, to)
  return math.floor((to - from) * 1e6 + 0.5) / 1000
end

local function variant_of(seq)
  if seq == INTERMEDIATE_SEQ then return "intermediate answer" end
  if seq >= 0x81 then return "extended" end
  if seq >= 0x20 and seq <= 0x7F then return "compatible" end
  return "out of range"
end

-- A decoded host piece: what the tree and the columns show, worked out once.
local function decode_command(line, piece, seq, fields, time, number)
  local known = terminal.commands[fields[1]]
  piece.command = known and known.name or nil
  piece.fields = {}
  for i, field in ipairs(fields) do
    local caption = known and known.fields[i] or tostring(i)
    piece.fields[i] = { caption, printable(field) }
  end
  -- The same frame again (after a NAK, or a retry) continues its exchange.
  local exchange = line.exchange
  if exchange and not exchange.answered and exchange.seq == seq and exchange.frame_bytes == piece.bytes then
    exchange.time = time
    piece.info = (piece.command or ("field 1=" .. printable(fields[1]))) .. " (again)"
    return
  end
  line.exchange = { seq = seq, known = known, time = time, number = number, frame_bytes = piece.bytes }
  piece.info = piece.command or ("field 1=" .. printable(fields[1]))
end

local function decode_answer(line, piece, seq, fields, time, number)
  local words = decode_words(fields)
  piece.printer, piece.fiscal, piece.return_code = words.printer, words.fiscal, words.return_code
  local exchange = line.exchange
  local answers = exchange and exchange.seq == seq and not exchange.answered
  local known = answers and exchange.known or nil
  piece.texts = {}
  status_texts(terminal.fiscal_answer, words.fiscal, piece.texts)
  status_texts(terminal.printer_answer, words.printer, piece.texts)
  piece.return_text = terminal.return_codes[words.return_code] or ""
  piece.answers = {}
  local definitions = known and known.answers or {}
  local prefix = terminal.extended and 3 or 0
  for j, value in ipairs(words.extra) do
    if j > 70 - prefix then break end
    local definition = definitions[j]
    if definition then
      piece.answers[j] = { definition[1], printable(show_answer_value(definition, value)) }
    else
      piece.answers[j] = { known and ("Field" .. (j - 1 + prefix)) or tostring(j), printable(value) }
    end
  end
  local result = terminal.extended and fmt("%d %s", words.return_code, piece.return_text)
    or fmt("printer=%04X fiscal=%04X", words.printer, words.fiscal)
  if #piece.texts > 0 then result = result .. "; " .. table.concat(piece.texts, ", ") end
  if answers then
    exchange.answered = true
    piece.command = known and known.name or nil
    piece.latency = latency_ms(exchange.time, time)
    piece.request = exchange.number
    piece.info = fmt("%s answered: %s (%.1f ms)", piece.command or "answer", result, piece.latency)
  else
    piece.info = "answer: " .. result
  end
end

local HOST_CONTROLS_TO_PRINTER = { [ACK] = true, [NAK] = true }
local HOST_CONTROLS_FROM_PRINTER = { [ACK] = true, [NAK] = true, [DC2] = true }
local CONTROL_NAMES = { [ACK] = "ACK", [NAK] = "NAK", [DC2] = "DC2 (busy)", [ENQ] = "ENQ" }

local function decode_host_frame(line, piece, to_printer, time, number)
  local seq, fields, ok = read_host_frame(piece.bytes)
  piece.seq, piece.ok = seq, ok
  if not ok then
    piece.info = "bad checksum"
  elseif to_printer then
    piece.kind = "command"
    decode_command(line, piece, seq, fields, time, number)
  elseif seq == INTERMEDIATE_SEQ then
    piece.kind = "intermediate"
    piece.info = "intermediate answer"
  else
    piece.kind = "final"
    decode_answer(line, piece, seq, fields, time, number)
  end
end

-- ---- fiscal frames ----

local FINAL_CODES = { ["0001"] = true, ["0002"] = true, ["0003"] = true, ["0004"] = true,
                      ["0010"] = true, ["0011"] = true, ["0000"] = true }

local function find_fiscal_command(data)
  for _, entry in ipairs(terminal.fiscal_commands) do
    if data:sub(1, #entry[1]) == entry[1] then return entry[2] end
  end
  return nil
end

-- "NAME " for a piece of a named command, "" otherwise.
local function named(piece)
  return piece.command and piece.command .. " " or ""
end

local function fiscal_answered(line, piece, time)
  local exchange = line.exchange
  exchange.answered = true
  piece.command = exchange.name
  piece.latency = latency_ms(exchange.time, time)
  piece.request = exchange.number
end

local function fiscal_command(line, piece, data, time, number)
  piece.kind = piece.kind == "control" and "enq" or "command"
  piece.command = find_fiscal_command(data)
  local exchange = line.exchange
  if exchange and not exchange.answered and exchange.data == data then
    exchange.time = time
  else
    line.exchange = { data = data, name = piece.command, time = time, number = number }
  end
  piece.info = piece.command or (piece.kind == "enq" and "ENQ" or ("data=" .. printable(data)))
end

local function decode_fiscal_frame(line, piece, to_printer, time, number)
  local frame = piece.bytes
  local sum = 0
  for i = 1, #frame do sum = sum + frame:byte(i) end
  piece.ok = sum % 256 == 0
  if not piece.ok then
    piece.info = "bad checksum"
    return
  end
  local data = #frame >= 3 and frame:sub(2, -3) or ""
  piece.data = printable(data)
  if to_printer then
    fiscal_command(line, piece, data, time, number)
    return
  end
  piece.status = printable(data:sub(1, 4))
  local final = FINAL_CODES[frame:sub(2, 5)]
  piece.kind = final and "final" or "intermediate"
  local exchange = line.exchange
  if final and exchange and not exchange.answered then fiscal_answered(line, piece, time) end
  piece.info = fmt("%s answer status %s", final and "final" or "intermediate", piece.status)
  if piece.latency then piece.info = fmt("%s%s (%.1f ms)", named(piece), piece.info, piece.latency) end
end

local FISCAL_CONTROLS_TO_PRINTER = { [ACK] = true, [NAK] = true, [ENQ] = true }
local FISCAL_CONTROLS_FROM_PRINTER = { [ACK] = true, [NAK] = true }

local function decode_fiscal_control(line, piece, to_printer, time, number)
  local b = piece.bytes:byte(1)
  piece.info = CONTROL_NAMES[b]
  if b == ENQ then
    fiscal_command(line, piece, piece.bytes, time, number)
  elseif b == ACK and not to_printer and line.exchange and not line.exchange.answered then
    fiscal_answered(line, piece, time)
    piece.info = fmt("%sACK (%.1f ms)", named(piece), piece.latency)
  end
end

-- ---- first pass: every record cut and decoded once, in capture order ----

local function analyse(pinfo, raw, is_fiscal)
  local to_printer = pinfo.p2p_dir ~= 1
  local line_key = key_of(pinfo)
  local line = lines[line_key]
  if not line then
    line = {}
    lines[line_key] = line
  end
  local stream = stream_of(line_key, to_printer)
  local controls
  if is_fiscal then
    controls = to_printer and FISCAL_CONTROLS_TO_PRINTER or FISCAL_CONTROLS_FROM_PRINTER
  else
    controls = to_printer and HOST_CONTROLS_TO_PRINTER or HOST_CONTROLS_FROM_PRINTER
  end
  local pieces = cut(stream, raw, is_fiscal and 1 or 4, not is_fiscal, controls)
  local time, number = pinfo.abs_ts, pinfo.number
  for _, piece in ipairs(pieces) do
    if piece.kind == "frame" then
      if is_fiscal then decode_fiscal_frame(line, piece, to_printer, time, number)
      else decode_host_frame(line, piece, to_printer, time, number) end
    elseif piece.kind == "control" then
      local b = piece.bytes:byte(1)
      piece.info = CONTROL_NAMES[b]
      if is_fiscal then decode_fiscal_control(line, piece, to_printer, time, number)
      elseif b == NAK then piece.info = "NAK" end
    elseif piece.kind == "stray" then
      piece.info = fmt("stray %s", hex_bytes(piece.bytes))
    else
      piece.info = "frame continues"
    end
  end
  return { to_printer = to_printer, pieces = pieces }
end

-- ---- showing a record ----

local PIECE_TITLES = {
  command = "Command frame", final = "Answer frame", intermediate = "Intermediate answer frame", enq = "ENQ",
  frame = "Frame with a bad checksum", control = "Control byte", stray = "Stray bytes", open = "Start of a frame",
}

local function show_fields(tree, range, field_list, f)
  for _, pair in ipairs(field_list) do
    local item = tree:add(f, range, pair[1] .. " = " .. pair[2])
    item:set_text(pair[1] .. " = " .. pair[2])
    item:add(F.caption, range, pair[1]):set_hidden()
    item:add(F.value, range, pair[2]):set_hidden()
  end
end

local function show_piece(tvb, tree, proto, piece, is_fiscal)
  local range
  if piece.joined then
    range = ByteArray.tvb(ByteArray.new(piece.bytes, true), "Joined frame"):range()
  else
    range = tvb:range(piece.first - 1, piece.last - piece.first + 1)
  end
  local subtree = tree:add(proto, range, PIECE_TITLES[piece.kind] or "Piece")
  subtree:append_text(": " .. piece.info)
  subtree:add(F.piece, range, piece.kind)
  if piece.kind == "stray" then subtree:add_proto_expert_info(E.stray) end
  if piece.kind == "open" then subtree:add_proto_expert_info(E.open) end
  if piece.kind == "control" and piece.bytes:byte(1) == NAK then subtree:add_proto_expert_info(E.nak) end
  if piece.ok ~= nil then
    if not is_fiscal and piece.seq then
      subtree:add(F.seq, range:range(1, 1), piece.seq)
      subtree:add(F.variant, range:range(1, 1), variant_of(piece.seq))
    end
    local sum_length = is_fiscal and 1 or 4
    local sum_range = range:range(range:len() - sum_length, sum_length)
    subtree:add(F.checksum, sum_range, is_fiscal and fmt("0x%02X", sum_range:uint()) or sum_range:string())
    local item = subtree:add(F.checksum_ok, sum_range, piece.ok)
    if not piece.ok then item:add_proto_expert_info(E.checksum) end
  end
  if piece.command then subtree:add(F.command, range, piece.command) end
  if piece.kind == "command" and not is_fiscal and not piece.command then subtree:add_proto_expert_info(E.unknown) end
  if piece.fields then show_fields(subtree, range, piece.fields, F.field) end
  if piece.data then subtree:add(F.data, range, piece.data) end
  if piece.status then subtree:add(F.fiscal_status_code, range, piece.status) end
  if piece.printer then
    subtree:add(F.printer_status, range, piece.printer)
    subtree:add(F.fiscal_status, range, piece.fiscal)
    for _, text in ipairs(piece.texts) do subtree:add(F.status_text, range, text) end
    subtree:add(F.return_code, range, piece.return_code)
    subtree:add(F.return_text, range, piece.return_text)
    show_fields(subtree, range, piece.answers, F.answer)
  end
  if piece.latency then subtree:add(F.latency, range, piece.latency) end
  if piece.request then subtree:add(F.request, range, piece.request) end
end

local function dissect(tvb, pinfo, tree, proto, is_fiscal)
  local result = results[pinfo.number]
  if not result then
    if pinfo.visited then return end
    result = analyse(pinfo, tvb:raw(), is_fiscal)
    results[pinfo.number] = result
  end
  pinfo.cols.protocol = is_fiscal and "Quorvel fiscal" or "Quorvel"
  pinfo.cols.src = result.to_printer and "host" or (is_fiscal and "fiscal" or "printer")
  pinfo.cols.dst = result.to_printer and (is_fiscal and "fiscal" or "printer") or "host"
  local infos = {}
  for _, piece in ipairs(result.pieces) do
    infos[#infos + 1] = piece.info
    show_piece(tvb, tree, proto, piece, is_fiscal)
  end
  pinfo.cols.info = table.concat(infos, "; ")
  return tvb:len()
end

function host.dissector(tvb, pinfo, tree) return dissect(tvb, pinfo, tree, host, false) end
function fiscal.dissector(tvb, pinfo, tree) return dissect(tvb, pinfo, tree, fiscal, true) end
function host.init()
  streams, lines, results = {}, {}, {}
end
)lua";
  return kRuntime;
}

}  // namespace quorvel::report
