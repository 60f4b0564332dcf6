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
  if not bytes:find("[^\32-\126]") then return bytes end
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

local function show_value(kind, decimals, value)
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

-- ---- command values as the command's form shows them ----
-- The terminal file's `shows` say, field by field, what the form's control takes: the
-- values of a closed control (a list, a read-only field) were worked out when the
-- script was made; a typed number control is read back here the way the form reads
-- it, the first text that typed into the control sends the same bytes.

-- A decimal number as the form reads it; nil unless it fits 32 bits.
local function decimal_int32(text)
  if #text == 0 or text:find("[^0-9]") then return nil end
  local value = tonumber(text)
  if value > 2147483647 then return nil end
  return value
end

local function bytes_of_hex(digits)
  if #digits % 2 == 1 then digits = "0" .. digits end
  return (digits:gsub("..", function(pair) return string.char(tonumber(pair, 16)) end))
end

-- A number sent as x'HEX' with at least `width` digits.
local function hex_value_bytes(value, width)
  local digits = fmt("%X", value)
  if #digits < width then digits = string.rep("0", math.min(width, 8192) - #digits) .. digits end
  return bytes_of_hex(digits)
end

-- A currency text sent as digits only, `width` long (0: as typed, without its separator).
local function currency_digits(text, width, decimals)
  local separator = text:find(",", 1, true) or text:find(".", 1, true)
  local digits = separator and text:sub(1, separator - 1) .. text:sub(separator + 1) or text
  if width == 0 then return digits end
  width, decimals = math.min(width, 8192), math.min(decimals, 8192)
  local integer = separator and digits:sub(1, separator - 1) or digits
  local fraction_width = math.max(decimals, 0)
  local fraction = (separator and decimals > 0) and digits:sub(separator, separator + 99) or ""
  fraction = (fraction .. string.rep("0", fraction_width - #fraction)):sub(1, fraction_width)
  if not decimal_int32(integer) or decimal_int32(integer) == 0 then integer = "" end
  if decimals >= width then return fraction:sub(1, width) end
  local integer_width = width - fraction_width
  if #integer > integer_width then integer = integer:sub(-integer_width) end
  return string.rep("0", integer_width - #integer) .. integer .. fraction
end

-- The bytes a typed number control sends for `text`; nil when the control refuses it.
local function typed_bytes(display, text)
  if text:find(display.refused) or (display.max > 0 and #text > display.max) then return nil end
  local kind = display.type
  if kind == 2 then
    if select(2, text:gsub("[.,]", "")) > 1 then return nil end  -- one separator at most
    return currency_digits(text, display.width, display.decimals)
  elseif kind == 4 then
    return hex_value_bytes(decimal_int32(text) or 0, display.width)
  elseif kind == 6 then
    local value = 0
    for i = 1, #text do value = (value * 2 + text:byte(i) - 48) % 4294967296 end
    return hex_value_bytes(value, display.width)
  end
  return bytes_of_hex(text)  -- hexadecimal: sent as x'TEXT'
end

-- The text the command's form shows for a field sent as `bytes`; nil when no text the
-- control takes sends them (the bytes are shown as they are then).
local function form_text(display, bytes)
  local items = display.items
  if items then
    local shown = items[bytes]
    if shown or display.closed then return shown end
  end
  if display.shown then return show_value(display.type, 0, bytes) end  -- a date or time control
  local as_shown = show_value(display.type, display.decimals, bytes)
  local shortest = as_shown:match("^0*(%d.*)$") or as_shown  -- 2.50 as typed, before 00000002.50
  if typed_bytes(display, shortest) == bytes then return shortest end
  if typed_bytes(display, as_shown) == bytes then return as_shown end
  if typed_bytes(display, bytes) == bytes then return bytes end
  return nil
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


-- ---- cutting: one direction of a line, byte by byte, as the monitor cuts it ----

-- Per line (each record names its line as its source port, the writer's tag, so that
-- two lines of one kind keep their frames and exchanges apart): the exchange in
-- progress and a stream per direction. A stream's `state` is outside ("out"), in a
-- frame ("in"), after ESC ("esc") or in the checksum ("sum", `left` bytes to come);
-- `carry` holds an open frame's bytes; `shapes` remembers how records that began and
-- ended outside a frame were cut and decoded, by their bytes, since the same bytes
-- come back all the time (the same command, its answer, an ACK).
local lines = {}
local MAX_SHAPES = 4096

local function new_stream()
  return { state = "out", left = 0, carry = "", shapes = {}, shape_count = 0 }
end

local function line_of(key)
  local line = lines[key]
  if not line then
    line = { to_printer = new_stream(), from_printer = new_stream(), open = false }
    lines[key] = line
  end
  return line
end

-- Pieces of one record: { kind = "frame"|"control"|"stray"|"open", bytes, first, last }
-- with first/last 1-based offsets in the record (first 1 also for a frame that began
-- in an earlier record: `joined` says so).
local function cut(stream, raw, checksum_length, escapes, is_control)
  local pieces = {}
  local stray_start, frame_start = nil, nil
  local state, left = stream.state, stream.left
  if state ~= "out" then frame_start = 1 end
  local i, n = 1, #raw
  local frame_stop = escapes and "[\3\27]" or "\3"
  while i <= n do
    if state == "in" then
      -- Inside a frame only ETX (and ESC) matter: jump to the next one.
      local at = raw:find(frame_stop, i)
      if not at then
        i = n + 1
      else
        if raw:byte(at) == ETX then state, left = "sum", checksum_length else state = "esc" end
        i = at + 1
      end
    elseif state == "esc" then
      state, i = "in", i + 1
    elseif state == "sum" then
      local taken = math.min(left, n - i + 1)
      left, i = left - taken, i + taken
      if left == 0 then
        local bytes = raw:sub(frame_start, i - 1)
        local joined = frame_start == 1 and #stream.carry > 0
        if joined then bytes = stream.carry .. bytes; stream.carry = "" end
        pieces[#pieces + 1] = { kind = "frame", bytes = bytes, first = frame_start, last = i - 1, joined = joined }
        state = "out"
      end
    else
      local b = raw:byte(i)
      if (b == STX or is_control[b]) and stray_start then
        pieces[#pieces + 1] = { kind = "stray", bytes = raw:sub(stray_start, i - 1), first = stray_start, last = i - 1 }
        stray_start = nil
      end
      if b == STX then
        state, frame_start = "in", i
      elseif is_control[b] then
        pieces[#pieces + 1] = { kind = "control", bytes = string.char(b), first = i, last = i }
      elseif not stray_start then
        stray_start = i
      end
      i = i + 1
    end
  end
  if stray_start then
    pieces[#pieces + 1] = { kind = "stray", bytes = raw:sub(stray_start), first = stray_start, last = n }
  end
  if state ~= "out" then
    pieces[#pieces + 1] = { kind = "open", bytes = raw:sub(frame_start), first = frame_start, last = n }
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

-- The sum of bytes first ... last, taken a slice at a time.
local function byte_sum(text, first, last)
  local sum = 0
  for at = first, last, 4000 do
    local slice = { text:byte(at, math.min(last, at + 3999)) }
    for k = 1, #slice do sum = sum + slice[k] end
  end
  return sum
end

-- A frame with escapes, byte by byte: its sequence number, fields and checksum check.
local function read_escaped_host_frame(frame)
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

-- The frame's sequence number, fields (escapes removed) and whether its checksum is
-- right: the sum of every byte from STX to the first ETX, which must come right
-- before the four checksum digits.
local function read_host_frame(frame)
  if #frame < 7 or frame:byte(1) ~= STX then return nil, {}, false end
  if frame:find("\27", 3, true) then return read_escaped_host_frame(frame) end
  local etx = #frame - 4
  local stop = frame:find("\3", 3, true)
  local ended = stop ~= nil and stop <= etx
  local data_end = ended and stop - 1 or etx
  local fields, at = {}, 3
  while true do
    local separator = frame:find("\28", at, true)
    if not separator or separator > data_end then
      fields[#fields + 1] = frame:sub(at, data_end)
      break
    end
    fields[#fields + 1] = frame:sub(at, separator - 1)
    at = separator + 1
  end
  local sum = byte_sum(frame, 1, ended and stop or etx)
  local ok = ended and stop == etx and checksum_of(frame:sub(etx + 1)) == sum % 65536
  return frame:byte(2), fields, ok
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


-- ---- what a piece says on its own (the same bytes always say the same) ----

-- A field as the tree shows it: caption, value and "caption = value".
local function labelled(caption, value)
  return { caption, value, caption .. " = " .. value }
end

local function command_fields(known, fields)
  local shown = {}
  local captions, shows = known and known.fields, known and known.shows
  for i, field in ipairs(fields) do
    local display = shows and shows[i]
    local value = display and form_text(display, field) or field
    shown[i] = labelled(captions and captions[i] or tostring(i), printable(value))
  end
  return shown
end

-- The answer's fields by caption as the answer page of command `known` shows them
-- (by number without one), worked out once per command.
local function answer_fields(piece, known)
  local key = known or false
  local shown = piece.answers_of[key]
  if shown then return shown end
  shown = {}
  local definitions = known and known.answers or {}
  local prefix = terminal.extended and 3 or 0
  for j, value in ipairs(piece.extra) do
    if j > 70 - prefix then break end
    local definition = definitions[j]
    if definition then
      shown[j] = labelled(definition[1], printable(show_value(definition[2], definition[3], value)))
    else
      shown[j] = labelled(known and ("Field" .. (j - 1 + prefix)) or tostring(j), printable(value))
    end
  end
  piece.answers_of[key] = shown
  return shown
end

local function host_answer(piece, fields)
  local words = decode_words(fields)
  piece.kind, piece.role = "final", "host_answer"
  piece.printer, piece.fiscal, piece.return_code = words.printer, words.fiscal, words.return_code
  piece.texts = {}
  status_texts(terminal.fiscal_answer, words.fiscal, piece.texts)
  status_texts(terminal.printer_answer, words.printer, piece.texts)
  piece.return_text = terminal.return_codes[words.return_code] or ""
  piece.extra, piece.answers_of = words.extra, {}
  local result = terminal.extended and fmt("%d %s", words.return_code, piece.return_text)
    or fmt("printer=%04X fiscal=%04X", words.printer, words.fiscal)
  if #piece.texts > 0 then result = result .. "; " .. table.concat(piece.texts, ", ") end
  piece.result, piece.info = result, "answer: " .. result
end

local function host_frame(piece, to_printer)
  local seq, fields, ok = read_host_frame(piece.bytes)
  piece.seq, piece.ok = seq, ok
  if not ok then
    piece.info = "bad checksum"
  elseif to_printer then
    local known = terminal.commands[fields[1]]
    piece.kind, piece.role, piece.known = "command", "host_command", known
    piece.command = known and known.name or nil
    piece.fields = command_fields(known, fields)
    piece.info = piece.command or ("field 1=" .. printable(fields[1]))
  elseif seq == INTERMEDIATE_SEQ then
    piece.kind, piece.info = "intermediate", "intermediate answer"
  else
    host_answer(piece, fields)
  end
end

local FINAL_CODES = { ["0001"] = true, ["0002"] = true, ["0003"] = true, ["0004"] = true,
                      ["0010"] = true, ["0011"] = true, ["0000"] = true }

local function find_fiscal_command(data)
  for _, entry in ipairs(terminal.fiscal_commands) do
    if data:sub(1, #entry[1]) == entry[1] then return entry[2] end
  end
  return nil
end

local function fiscal_frame(piece, to_printer)
  local frame = piece.bytes
  local sum = byte_sum(frame, 1, #frame)
  piece.ok = sum % 256 == 0
  if not piece.ok then
    piece.info = "bad checksum"
    return
  end
  local data = #frame >= 3 and frame:sub(2, -3) or ""
  piece.data = printable(data)
  if to_printer then
    piece.kind, piece.role, piece.sent = "command", "fiscal_command", data
    piece.command = find_fiscal_command(data)
    piece.info = piece.command or ("data=" .. printable(data))
    return
  end
  piece.status = printable(data:sub(1, 4))
  local final = FINAL_CODES[frame:sub(2, 5)]
  piece.kind = final and "final" or "intermediate"
  piece.role = final and "fiscal_answer" or nil
  piece.info = fmt("%s answer status %s", final and "final" or "intermediate", piece.status)
end

local HOST_CONTROLS = { [true] = { [ACK] = true, [NAK] = true }, [false] = { [ACK] = true, [NAK] = true, [DC2] = true } }
local FISCAL_CONTROLS = { [true] = { [ACK] = true, [NAK] = true, [ENQ] = true }, [false] = { [ACK] = true, [NAK] = true } }
local CONTROL_NAMES = { [ACK] = "ACK", [NAK] = "NAK", [DC2] = "DC2 (busy)", [ENQ] = "ENQ" }

local function control(piece, to_printer, is_fiscal)
  local b = piece.bytes:byte(1)
  piece.info = CONTROL_NAMES[b]
  if not is_fiscal then return end
  if b == ENQ then
    piece.kind, piece.role, piece.sent = "enq", "fiscal_command", piece.bytes
    piece.command = find_fiscal_command(piece.bytes)
    piece.info = piece.command or "ENQ"
  elseif b == ACK and not to_printer then
    piece.role = "fiscal_ack"
  end
end

-- A record cut into pieces, each decoded as far as it can be on its own: its `info`
-- for the Info column; `timed` when a piece takes part in an exchange.
local function shape_of(stream, raw, to_printer, is_fiscal)
  local controls = (is_fiscal and FISCAL_CONTROLS or HOST_CONTROLS)[to_printer]
  local pieces = cut(stream, raw, is_fiscal and 1 or 4, not is_fiscal, controls)
  local infos, timed = {}, false
  for k, piece in ipairs(pieces) do
    local kind = piece.kind
    if kind == "frame" then
      if is_fiscal then fiscal_frame(piece, to_printer) else host_frame(piece, to_printer) end
    elseif kind == "control" then
      control(piece, to_printer, is_fiscal)
    elseif kind == "stray" then
      piece.info = fmt("stray %s", hex_bytes(piece.bytes))
    else
      piece.info = "frame continues"
    end
    infos[k] = piece.info
    timed = timed or piece.role ~= nil
  end
  return { to_printer = to_printer, pieces = pieces, info = table.concat(infos, "; "), timed = timed, length = #raw }
end

-- ---- exchanges: commands paired with their answers, in capture order ----
-- Each returns what the piece says in this record beyond its shape: the latency (false
-- for a command sent again), the number of the command's record and the command (its
-- table on the host line, its name on the fiscal line); nothing when it says no more.

local PAIR = {}

-- The same frame again (after a NAK, or a retry) continues its exchange.
function PAIR.host_command(line, piece, time, number)
  if line.open and line.seq == piece.seq and line.sent == piece.bytes then
    line.time = time
    return false
  end
  line.open, line.seq, line.sent, line.command, line.time, line.number = true, piece.seq, piece.bytes, piece.known, time, number
  return nil
end

-- Only the first answer to the command in progress is its answer; a repetition, or an
-- answer to an earlier command, is shown without a latency.
function PAIR.host_answer(line, piece, time)
  if not (line.open and line.seq == piece.seq) then return nil end
  line.open = false
  return latency_ms(line.time, time), line.number, line.command
end

function PAIR.fiscal_command(line, piece, time, number)
  if line.open and line.sent == piece.sent then
    line.time = time
    return nil
  end
  line.open, line.seq, line.sent, line.command, line.time, line.number = true, nil, piece.sent, piece.command, time, number
  return nil
end

function PAIR.fiscal_answer(line, _, time)
  if not line.open then return nil end
  line.open = false
  return latency_ms(line.time, time), line.number, line.command
end
PAIR.fiscal_ack = PAIR.fiscal_answer

-- ---- what each record showed, kept for the passes after the first ----
-- A capture holds many records, and a Lua table or string per record would make every
-- collection of Lua's garbage walk them all (with them tshark -V took 1.5 times as long). So a
-- record keeps a few numbers in the arrays of its block of BLOCK records: in `shape`, the id
-- of its shape; when one of its pieces says more (see PAIR), a row appended to `at` (the
-- record's index), `piece` (which piece; negative: sent again), `latency`, `request` (the
-- command's record) and `command` (the command's id, 0 for none). Appending costs the first
-- pass little; `rows` finds a record's row and is made only when a block is read again. A
-- finished block is packed into one string held outside Lua's heap (a ByteArray) and
-- unpacked when shown again. A record where more than one piece says more (rare) keeps a
-- table in `said_pieces`.
local BLOCK = 4096
local shapes_by_id, commands_by_id, command_ids = {}, {}, {}
local packed_blocks, said_pieces = {}, {}
local writing, writing_number, writing_first, reading, reading_number
local last_analysed  -- the latest record of the first pass
-- Whether the first pass keeps what each record showed. tshark makes a second pass only
-- with -2, and its first pass then has no columns; a first pass with columns is tshark's
-- only one, and keeps nothing. Should a later pass come all the same, the capture is read
-- again from there as a first pass (see dissect).
local keeping = true

local function new_block()
  return { shape = {}, at = {}, piece = {}, latency = {}, request = {}, command = {} }
end

-- Shape ids as text, each converted once: a block holds thousands of them, and turning
-- a number into text is the dearest part of packing.
local id_texts = setmetatable({}, { __index = function(texts, id)
  local text = tostring(id)
  texts[id] = text
  return text
end })

-- The shape ids, then ";" and a row per record that says more. A latency is a whole number
-- of microseconds in milliseconds (see latency_ms), so it is packed as that number and
-- unpacked to the same value.
local function pack_block(block)
  local shapes, rows = {}, {}
  for i = 1, BLOCK do shapes[i] = id_texts[block.shape[i] or 0] end
  for n, at in ipairs(block.at) do
    rows[n] = fmt("%d %d %d %d %d", at, block.piece[n], math.floor(block.latency[n] * 1000 + 0.5), block.request[n],
                  block.command[n])
  end
  return ByteArray.new(table.concat(shapes, ",") .. ";" .. table.concat(rows, ","), true)
end

local function unpack_block(bytes)
  local block, rows = new_block(), {}
  local text = bytes:raw()
  local split = text:find(";", 1, true)
  local i = 0
  for id in text:sub(1, split - 1):gmatch("%d+") do
    i = i + 1
    if id ~= "0" then block.shape[i] = tonumber(id) end
  end
  local n = 0
  for at, piece, latency, request, command in text:sub(split + 1):gmatch("(%d+) (%-?%d+) (%-?%d+) (%d+) (%d+)") do
    n = n + 1
    at = tonumber(at)
    block.at[n], block.piece[n], block.latency[n] = at, tonumber(piece), tonumber(latency) / 1000
    block.request[n], block.command[n] = tonumber(request), tonumber(command)
    rows[at] = n
  end
  block.rows = rows
  return block
end

-- The row of each record of a block that says more, by the record's index.
local function rows_of(block)
  local rows = block.rows
  if rows then return rows end
  rows = {}
  for n, at in ipairs(block.at) do rows[at] = n end
  block.rows = rows
  return rows
end

local function command_id(command)
  local id = command_ids[command]
  if not id then
    id = #commands_by_id + 1
    commands_by_id[id], command_ids[command] = command, id
  end
  return id
end

-- Record i of the block says more in its piece k (see PAIR).
local function append_said(block, i, k, latency, request, command)
  local n = #block.at + 1
  block.at[n], block.piece[n] = i, latency == false and -k or k
  block.latency[n], block.request[n], block.command[n] = latency or 0, request or 0, command and command_id(command) or 0
  if block.rows then block.rows[i] = n end
end

local function reset_records()
  shapes_by_id, commands_by_id, command_ids = {}, {}, {}
  packed_blocks, said_pieces = {}, {}
  writing, writing_number, writing_first, reading, reading_number = new_block(), 1, 1, nil, 0
  last_analysed = 0
end
reset_records()

-- The block of record `number` and the record's index in it; nil when it has none.
local function block_of(number)
  local at = number - writing_first + 1
  if at >= 1 and at <= BLOCK then return writing, at end
  local b = math.floor((number - 1) / BLOCK) + 1
  local i = number - (b - 1) * BLOCK
  if b == writing_number then return writing, i end
  if b ~= reading_number then
    if not packed_blocks[b] then return nil end
    reading, reading_number = unpack_block(packed_blocks[b]), b
  end
  return reading, i
end

-- Record `number`, the latest of the first pass, lies past the block being written:
-- that one is packed and the record's block begun. Returns it and the record's index.
local function next_writing_block(number)
  packed_blocks[writing_number] = pack_block(writing)
  writing_number = math.floor((number - 1) / BLOCK) + 1
  writing, writing_first = new_block(), (writing_number - 1) * BLOCK + 1
  return writing, number - writing_first + 1
end

-- The row of record `number` in its block, when one of its pieces says more.
local function row_of(number)
  local block, i = block_of(number)
  if not block then return nil end
  local n = rows_of(block)[i]
  if not n then return nil end
  return block, n
end

-- What piece k of record `number` says beyond its shape (see PAIR).
local function said_of(number, k)
  local pieces = said_pieces[number]
  if pieces then
    local said = pieces[k]
    if said then return said[1], said[2], said[3] end
    return nil
  end
  local block, n = row_of(number)
  if not block then return nil end
  local piece = block.piece[n]
  if piece == -k then return false end
  if piece ~= k then return nil end
  return block.latency[n], block.request[n], commands_by_id[block.command[n]]
end

local function says_more(number)
  return said_pieces[number] ~= nil or row_of(number) ~= nil
end

-- The name of the command a piece belongs to.
local function command_of(piece, command)
  if piece.command then return piece.command end
  if piece.role == "host_answer" then return command and command.name end
  return command
end

-- A piece's Info text around the latency it says: before and after.
local function info_around(piece, latency, command)
  if latency == false then return piece.info .. " (again", ")" end
  local name = command_of(piece, command)
  if piece.role == "host_answer" then return (name or "answer") .. " answered: " .. piece.result .. " (", " ms)" end
  return (name and name .. " " or "") .. piece.info .. " (", " ms)"
end

local function latency_text(latency)
  return latency and fmt("%.1f", latency) or ""
end

local function info_of(piece, latency, command)
  if latency == nil then return piece.info end
  local before, after = info_around(piece, latency, command)
  return before .. latency_text(latency) .. after
end

-- The Info column of a record whose piece k alone says more: the texts of every piece
-- around the latency, worked out once per shape, piece and command.
local AGAIN, NO_COMMAND = {}, {}

local function record_info_around(shape, k, latency, command)
  local key = latency == false and AGAIN or command or NO_COMMAND
  local by_piece = shape.around or {}
  shape.around = by_piece
  local around = by_piece[k] and by_piece[k][key]
  if around then return around[1], around[2] end
  local before, after = info_around(shape.pieces[k], latency, command)
  local infos = {}
  for j, piece in ipairs(shape.pieces) do infos[j] = piece.info end
  before = table.concat(infos, "; ", 1, k - 1) .. (k > 1 and "; " or "") .. before
  after = after .. (k < #infos and "; " or "") .. table.concat(infos, "; ", k + 1)
  by_piece[k] = by_piece[k] or {}
  by_piece[k][key] = { before, after }
  return before, after
end

-- The Info column: the pieces' texts.
local function record_info(number, shape)
  if not says_more(number) then return shape.info end
  local pieces, infos = shape.pieces, {}
  for k = 1, #pieces do
    local latency, _, command = said_of(number, k)
    infos[k] = info_of(pieces[k], latency, command)
  end
  return table.concat(infos, "; ")
end

-- ---- first pass: every record cut and decoded once, in capture order ----

-- The shape of a record whose bytes are not among the stream's shapes (or that began in
-- a frame), remembered by its bytes when it began and ended outside a frame.
local function new_shape(stream, raw, to_printer, is_fiscal)
  local began_outside = stream.state == "out"
  local shape = shape_of(stream, raw, to_printer, is_fiscal)
  shape.id = #shapes_by_id + 1
  shapes_by_id[shape.id] = shape
  if began_outside and stream.state == "out" then
    if stream.shape_count >= MAX_SHAPES then stream.shapes, stream.shape_count = {}, 0 end
    stream.shapes[raw], stream.shape_count = shape, stream.shape_count + 1
  end
  return shape
end

-- The record's shape, remembered by its number with what its pieces say beyond it: the
-- shape, the Info text when `with_info` (nil: the shape's), and for a record where one
-- piece says more, which piece and what it says.
local function analyse(pinfo, tvb, number, is_fiscal, with_info)
  last_analysed = number
  local to_printer = pinfo.p2p_dir ~= 1
  local port = pinfo.src_port
  local line = lines[port] or line_of(port)
  local stream = to_printer and line.to_printer or line.from_printer
  local raw = tvb:raw()
  -- Bytes seen before and a block not yet full, the common case, take no call.
  local shape = stream.state == "out" and stream.shapes[raw] or new_shape(stream, raw, to_printer, is_fiscal)
  local block, i
  if keeping then
    block, i = writing, number - writing_first + 1
    if i > BLOCK then block, i = next_writing_block(number) end
    block.shape[i] = shape.id
  end
  if not shape.timed then return shape end
  local time = pinfo.abs_ts
  local pieces = shape.pieces
  local said_by, said_latency, said_request, said_command
  for k = 1, #pieces do
    local piece = pieces[k]
    local role = piece.role
    if role then
      local latency, request, command = PAIR[role](line, piece, time, number)
      if latency ~= nil then
        if not said_by then
          said_by, said_latency, said_request, said_command = k, latency, request, command
        else
          local said = said_pieces[number] or { [said_by] = { said_latency, said_request, said_command } }
          said_pieces[number], said[k] = said, { latency, request, command }
        end
      end
    end
  end
  if not said_by then return shape end
  if said_pieces[number] then return shape, with_info and record_info(number, shape) end
  if keeping then append_said(block, i, said_by, said_latency, said_request, said_command) end
  local info
  if with_info then
    local before, after = record_info_around(shape, said_by, said_latency, said_command)
    info = before .. latency_text(said_latency) .. after
  end
  return shape, info, said_by, said_latency, said_request, said_command
end

-- ---- showing a record ----
-- The same piece shows the same items every time, so what it shows is worked out once
-- per piece and command and then replayed: a flat list of four entries per item
-- (field, where, value, label). `where` names the bytes (the piece, its sequence
-- number, its checksum), GROUP starts the hidden item that holds captions and values
-- apart for filters, GROUPED puts an item in it, and NOTE adds an expert note (the
-- field) to the piece or, with a true value, to the item before. Showing a record is
-- then one call into Wireshark per item and little else: tshark -V spends most of its
-- time with this dissector in those calls. The calls depend only on a list's layout
-- (what each entry is, not its values), so each layout is turned once into a function
-- of straight calls that takes the list: going through a list entry by entry cost
-- tshark -V a twelfth of its time.

local PIECE_TITLES = {
  command = "Command frame", final = "Answer frame", intermediate = "Intermediate answer frame", enq = "ENQ",
  frame = "Frame with a bad checksum", control = "Control byte", stray = "Stray bytes", open = "Start of a frame",
}

local WHOLE, SEQ, SUM, GROUP, GROUPED, NOTE = 1, 2, 3, 4, 5, 6
local add, set_hidden, add_note = TreeItem.add, TreeItem.set_hidden, TreeItem.add_proto_expert_info

-- The sequence number and the checksum point at their own bytes where a window shows
-- the bytes of the selected item (Wireshark); tshark prints no byte ranges, and there
-- the two ranges more per frame cost tshark -V about a twentieth of its time.
local EXACT_RANGES = gui_enabled()

local function put(items, field, where, value, label)
  local n = #items
  items[n + 1], items[n + 2], items[n + 3], items[n + 4] = field, where, value, label or false
end

-- Each field as "Caption = value"; for filters also its caption and value apart, under
-- one hidden item (hiding each would cost as much again).
local function put_fields(items, field_list, f)
  if #field_list == 0 then return end
  for _, pair in ipairs(field_list) do put(items, f, WHOLE, pair[3], pair[3]) end
  put(items, false, GROUP, "Captions and values")
  for _, pair in ipairs(field_list) do
    put(items, F.caption, GROUPED, pair[1])
    put(items, F.value, GROUPED, pair[2])
  end
end

local function put_checks(items, piece, is_fiscal)
  if not is_fiscal and piece.seq then
    put(items, F.seq, SEQ, piece.seq)
    put(items, F.variant, SEQ, variant_of(piece.seq))
  end
  local bytes = piece.bytes
  piece.sum_length = is_fiscal and 1 or 4
  put(items, F.checksum, SUM, is_fiscal and fmt("0x%02X", bytes:byte(-1)) or bytes:sub(-4))
  put(items, F.checksum_ok, SUM, piece.ok)
  if not piece.ok then put(items, E.checksum, NOTE, true) end
end

-- The items of a piece below its title; `command` is what the record says it belongs to.
local function items_of(piece, is_fiscal, command)
  local items, kind = {}, piece.kind
  put(items, F.piece, WHOLE, kind)
  if kind == "stray" then put(items, E.stray, NOTE, false) end
  if kind == "open" then put(items, E.open, NOTE, false) end
  if kind == "control" and piece.bytes:byte(1) == NAK then put(items, E.nak, NOTE, false) end
  if piece.ok ~= nil then put_checks(items, piece, is_fiscal) end
  local name = command_of(piece, command)
  if name then put(items, F.command, WHOLE, name) end
  if kind == "command" and not is_fiscal and not name then put(items, E.unknown, NOTE, false) end
  if piece.fields then put_fields(items, piece.fields, F.field) end
  if piece.data then put(items, F.data, WHOLE, piece.data) end
  if piece.status then put(items, F.fiscal_status_code, WHOLE, piece.status) end
  if piece.printer then
    put(items, F.printer_status, WHOLE, piece.printer)
    put(items, F.fiscal_status, WHOLE, piece.fiscal)
    for _, text in ipairs(piece.texts) do put(items, F.status_text, WHOLE, text) end
    put(items, F.return_code, WHOLE, piece.return_code)
    put(items, F.return_text, WHOLE, piece.return_text)
    put_fields(items, answer_fields(piece, command), F.answer)
  end
  return items
end

-- The piece's title: its kind and what the Info column says of it.
local function title_of(piece, latency, command)
  if latency == nil then
    piece.title = piece.title or (PIECE_TITLES[piece.kind] or "Piece") .. ": " .. piece.info
    return piece.title
  end
  local key = latency == false and AGAIN or command or NO_COMMAND
  piece.titles = piece.titles or {}
  local around = piece.titles[key]
  if not around then
    local before, after = info_around(piece, latency, command)
    around = { (PIECE_TITLES[piece.kind] or "Piece") .. ": " .. before, after }
    piece.titles[key] = around
  end
  return around[1] .. latency_text(latency) .. around[2]
end

-- The layout of a list: per entry its `where`, whether it has a label and, for a note,
-- where it goes.
local function layout_of(items)
  local codes = {}
  for j = 1, #items, 4 do
    local where = items[j + 1]
    if where == NOTE then
      codes[#codes + 1] = items[j + 2] and "n" or "N"
    else
      codes[#codes + 1] = items[j + 3] and where .. "l" or where
    end
  end
  return table.concat(codes, " ")
end

-- The function that shows any list of the layout of `items` under a piece's title.
local function compile_layout(items)
  local bytes_of = { [SEQ] = EXACT_RANGES and "seq" or "range", [SUM] = EXACT_RANGES and "sum" or "range" }
  local code = { "local add, set_hidden, add_note = ...",
                 "return function(subtree, range, seq, sum, I)", "local last, group = subtree, nil" }
  for j = 1, #items, 4 do
    local where, label = items[j + 1], items[j + 3]
    local parent, bytes = where == GROUPED and "group" or "subtree", bytes_of[where] or "range"
    if where == GROUP then
      code[#code + 1] = fmt("group = add(subtree, range, I[%d]); set_hidden(group)", j + 2)
    elseif where == NOTE then
      code[#code + 1] = fmt("add_note(%s, I[%d])", items[j + 2] and "last" or "subtree", j)
    elseif label then
      code[#code + 1] = fmt("last = add(%s, I[%d], %s, I[%d], I[%d])", parent, j, bytes, j + 2, j + 3)
    else
      code[#code + 1] = fmt("last = add(%s, I[%d], %s, I[%d])", parent, j, bytes, j + 2)
    end
  end
  code[#code + 1] = "end"
  return assert(load(table.concat(code, "\n"), "=items", "t"))(add, set_hidden, add_note)
end

-- Layouts are few (one per kind of piece and command, and count of status texts), but
-- garbage can make any number of them: past MAX_LAYOUTS they are made anew.
local MAX_LAYOUTS = 1024
local layouts, layout_count = {}, 0

local function show_of(items)
  local layout = layout_of(items)
  local show = layouts[layout]
  if show then return show end
  if layout_count >= MAX_LAYOUTS then layouts, layout_count = {}, 0 end
  show = compile_layout(items)
  layouts[layout], layout_count = show, layout_count + 1
  return show
end

local function show_piece(tvb, tree, proto, piece, is_fiscal, latency, request, command)
  local range
  if piece.joined then
    range = ByteArray.tvb(ByteArray.new(piece.bytes, true), "Joined frame"):range()
  else
    range = tvb:range(piece.first - 1, piece.last - piece.first + 1)
  end
  local subtree = add(tree, proto, range, title_of(piece, latency, command))
  local key = command or NO_COMMAND
  piece.items_of = piece.items_of or {}
  local shown = piece.items_of[key]
  if not shown then
    local items = items_of(piece, is_fiscal, command)
    shown = { items, show_of(items) }
    piece.items_of[key] = shown
  end
  local seq_range, sum_range
  if EXACT_RANGES and piece.sum_length then
    sum_range = range:range(#piece.bytes - piece.sum_length, piece.sum_length)
    if piece.seq then seq_range = range:range(1, 1) end
  end
  shown[2](subtree, range, seq_range, sum_range, shown[1])
  if latency then
    add(subtree, F.latency, range, latency)
    add(subtree, F.request, range, request)
  end
end

local SOURCES = { [true] = "host", [false] = "printer" }
local FISCAL_SOURCES = { [true] = "host", [false] = "fiscal" }

-- What tshark asks of a pass stays the same through it: whether it wants the columns
-- (for a summary line or a column field; without them each column set is a call for
-- nothing) and whether it builds a tree. Wireshark's window asks anew for every record.
local ASKS_EACH_TIME = gui_enabled()
local pass_wants = {}

-- Whether the record's columns and tree are wanted, asked of Wireshark (see pass_wants).
local function wants_of(pinfo, tree, first_pass)
  -- tshark passes no tree (an item without text) when nothing is shown or filtered.
  local tree_wanted = tree.text ~= nil
  if ASKS_EACH_TIME then return true, tree_wanted end
  -- A column without a table of columns behind it shows its own name in brackets.
  local columns_wanted = tostring(pinfo.cols.info) ~= "(info)"
  pass_wants[first_pass] = { columns_wanted, tree_wanted }
  if first_pass then keeping = not columns_wanted end
  return columns_wanted, tree_wanted
end

local function dissect(tvb, pinfo, tree, proto, is_fiscal)
  local number = pinfo.number
  if number <= last_analysed and not keeping then
    -- A later pass after a first that kept nothing: this one is read as a first pass.
    lines, pass_wants, keeping = {}, {}, true
    reset_records()
  end
  local first_pass = number > last_analysed
  local wants = pass_wants[first_pass]
  local columns_wanted, tree_wanted
  if wants then
    columns_wanted, tree_wanted = wants[1], wants[2]
  else
    columns_wanted, tree_wanted = wants_of(pinfo, tree, first_pass)
  end
  local shape, info, said_by, latency, request, command
  if first_pass then
    shape, info, said_by, latency, request, command = analyse(pinfo, tvb, number, is_fiscal, columns_wanted)
  else
    local block, i = block_of(number)
    shape = block and shapes_by_id[block.shape[i]]
    -- A record before the latest of the first pass that has no shape is not one this
    -- dissector was given.
    if not shape then return end
    info = columns_wanted and record_info(number, shape)
  end
  local to_printer = shape.to_printer
  if columns_wanted then
    local names = is_fiscal and FISCAL_SOURCES or SOURCES
    local cols = pinfo.cols
    cols.protocol = is_fiscal and "Quorvel fiscal" or "Quorvel"
    cols.src = names[to_printer]
    cols.dst = names[not to_printer]
    cols.info = info or shape.info
  end
  if not tree_wanted then return shape.length end
  local pieces = shape.pieces
  for k = 1, #pieces do
    if k == said_by then
      show_piece(tvb, tree, proto, pieces[k], is_fiscal, latency, request, command)
    elseif first_pass and not said_pieces[number] then
      show_piece(tvb, tree, proto, pieces[k], is_fiscal)
    else
      show_piece(tvb, tree, proto, pieces[k], is_fiscal, said_of(number, k))
    end
  end
  return shape.length
end

function host.dissector(tvb, pinfo, tree) return dissect(tvb, pinfo, tree, host, false) end
function fiscal.dissector(tvb, pinfo, tree) return dissect(tvb, pinfo, tree, fiscal, true) end
function host.init()
  lines = {}
  pass_wants, keeping = {}, true
  reset_records()
end
)lua";
  return kRuntime;
}

}  // namespace quorvel::report
