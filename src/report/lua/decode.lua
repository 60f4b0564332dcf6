-- SPDX-License-Identifier: MIT
-- The decoding of both lines, without Wireshark: texts, values as the answer page and
-- the command's form show them, records cut into frames, frames read and named,
-- commands paired with their answers. It takes the `terminal` table a generated
-- dissector begins with and returns its functions; lua5.2 runs it alone in the tests.
local terminal = ...

local STX, ETX, ENQ, ACK, DC2, NAK, ESC, FS = 0x02, 0x03, 0x05, 0x06, 0x12, 0x15, 0x1B, 0x1C
local INTERMEDIATE_SEQ = 0x80
local band = bit32.band
local fmt = string.format
local byte, find = string.byte, string.find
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

-- Each byte as a string of its own.
local CHARS = {}
for b = 0, 255 do CHARS[b] = string.char(b) end

-- ---- cutting: one direction of a line, byte by byte, as the monitor cuts it ----

-- A stream is one direction of a line. Its `state` is outside ("out"), in a frame
-- ("in"), after ESC ("esc") or in the checksum ("sum", `left` bytes to come); `carry`
-- holds an open frame's bytes.
local function new_stream()
  return { state = "out", left = 0, carry = "" }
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
  -- The next ETX and ESC at or after i (false: none left), each looked for again only
  -- once passed, so that a frame full of escapes is not searched over and over.
  local next_etx, next_esc = 0, escapes and 0 or false
  while i <= n do
    if state == "in" then
      -- Inside a frame only ETX (and ESC) matter: jump to the next one.
      if next_etx and next_etx < i then next_etx = find(raw, "\3", i, true) or false end
      if next_esc and next_esc < i then next_esc = find(raw, "\27", i, true) or false end
      local at = next_etx
      if next_esc and (not at or next_esc < at) then at = next_esc end
      if not at then
        i = n + 1
      else
        if at == next_etx then state, left = "sum", checksum_length else state = "esc" end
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
        pieces[#pieces + 1] = { kind = "control", bytes = CHARS[b], first = i, last = i }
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

-- The value of each hexadecimal digit's byte, either case.
local HEX_DIGITS = {}
for c = 48, 57 do HEX_DIGITS[c] = c - 48 end
for c = 65, 70 do HEX_DIGITS[c] = c - 55; HEX_DIGITS[c + 32] = c - 55 end

-- The checksum written as the frame's last four bytes (0 unless all four are
-- hexadecimal digits).
local function checksum_of(frame)
  local d1, d2, d3, d4 = byte(frame, -4, -1)
  d1, d2, d3, d4 = HEX_DIGITS[d1], HEX_DIGITS[d2], HEX_DIGITS[d3], HEX_DIGITS[d4]
  if not (d1 and d2 and d3 and d4) then return 0 end
  return ((d1 * 16 + d2) * 16 + d3) * 16 + d4
end

-- The sum of bytes first ... last, sixteen at a time (each call into the string
-- library costs more than the additions).
local function byte_sum(text, first, last)
  local sum = 0
  for at = first, last, 16 do
    local stop = at + 15
    if stop > last then stop = last end
    local b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15, b16 = byte(text, at, stop)
    sum = sum + b1 + (b2 or 0) + (b3 or 0) + (b4 or 0) + (b5 or 0) + (b6 or 0) + (b7 or 0) + (b8 or 0) + (b9 or 0)
      + (b10 or 0) + (b11 or 0) + (b12 or 0) + (b13 or 0) + (b14 or 0) + (b15 or 0) + (b16 or 0)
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
  local ok = ended and frame:byte(etx) == ETX and checksum_of(frame) == sum % 65536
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
  local ok = ended and stop == etx and checksum_of(frame) == sum % 65536
  return frame:byte(2), fields, ok
end

-- A word of two bytes; a shorter field is taken with "0" before it.
local function extended_word(field)
  local n = #field
  if n >= 2 then
    local high, low = byte(field, 1, 2)
    return high * 256 + low
  end
  return 48 * 256 + (n == 1 and byte(field) or 48)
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

-- An answer's printer and fiscal words, its return code, and how many of its fields
-- come before the answer's own.
local function answer_words(fields)
  local n, printer, fiscal, return_code = #fields, 0, 0, 0
  if terminal.extended then
    if n >= 1 then printer = extended_word(fields[1]) end
    if n >= 2 then fiscal = extended_word(fields[2]) end
    if n >= 4 then return_code = extended_word(fields[4]) end
    return printer, fiscal, return_code, 5
  end
  if n >= 2 then printer = compatible_word(fields[2]) end
  if n >= 3 then fiscal = compatible_word(fields[3]) end
  return printer, fiscal, return_code, 3
end

-- The answer's own fields: those after the words.
local function extra_fields(fields, fixed)
  local extra = {}
  for i = fixed + 1, #fields do extra[i - fixed] = fields[i] end
  return extra
end

local function decode_words(fields)
  local printer, fiscal, return_code, fixed = answer_words(fields)
  return { printer = printer, fiscal = fiscal, return_code = return_code, extra = extra_fields(fields, fixed) }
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

-- A command piece's fields as the tree shows them, worked out when first asked for
-- (Wireshark asks only when it builds the tree).
local function piece_fields(piece)
  local shown = piece.fields
  if not shown then
    shown = command_fields(piece.known, piece.values)
    piece.fields = shown
  end
  return shown
end

-- The answer's fields by caption as the answer page of command `known` shows them
-- (by number without one), worked out once per command.
local function answer_fields(piece, known)
  local key = known or false
  local answers_of = piece.answers_of
  if not answers_of then
    answers_of = {}
    piece.answers_of, piece.extra = answers_of, extra_fields(piece.values, piece.fixed)
  end
  local shown = answers_of[key]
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
  answers_of[key] = shown
  return shown
end

-- What an answer's three words say: the status texts, the return code's description
-- and the Info text. A printer sends few distinct words, so each set is worked out once
-- (up to MAX_WORDS sets, then afresh).
local MAX_WORDS = 4096
local said_by_words, words_count = {}, 0

local function words_said(printer, fiscal, return_code)
  local key = (printer * 65536 + fiscal) * 65536 + return_code
  local said = said_by_words[key]
  if said then return said end
  local texts = {}
  status_texts(terminal.fiscal_answer, fiscal, texts)
  status_texts(terminal.printer_answer, printer, texts)
  local return_text = terminal.return_codes[return_code] or ""
  local result = terminal.extended and fmt("%d %s", return_code, return_text)
    or fmt("printer=%04X fiscal=%04X", printer, fiscal)
  if #texts > 0 then result = result .. "; " .. table.concat(texts, ", ") end
  said = { texts = texts, return_text = return_text, result = result, info = "answer: " .. result }
  if words_count >= MAX_WORDS then said_by_words, words_count = {}, 0 end
  said_by_words[key], words_count = said, words_count + 1
  return said
end

-- An answer: its words and what they say; its own fields (`extra`) are taken from its
-- `values` when first shown (see answer_fields).
local function host_answer(piece, fields)
  local printer, fiscal, return_code, fixed = answer_words(fields)
  local said = words_said(printer, fiscal, return_code)
  piece.kind, piece.role = "final", "host_answer"
  piece.printer, piece.fiscal, piece.return_code = printer, fiscal, return_code
  piece.texts, piece.return_text = said.texts, said.return_text
  piece.values, piece.fixed = fields, fixed
  piece.result, piece.info = said.result, said.info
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
    piece.values = fields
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

local HOST_CONTROLS = {
  [true] = { [ACK] = true, [NAK] = true },
  [false] = { [ACK] = true, [NAK] = true, [DC2] = true },
}
local FISCAL_CONTROLS = {
  [true] = { [ACK] = true, [NAK] = true, [ENQ] = true },
  [false] = { [ACK] = true, [NAK] = true },
}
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
  local info, timed = nil, false
  for k = 1, #pieces do
    local piece = pieces[k]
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
    info = info and info .. "; " .. piece.info or piece.info
    timed = timed or piece.role ~= nil
  end
  return { to_printer = to_printer, pieces = pieces, info = info or "", timed = timed, length = #raw }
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
  line.open, line.seq, line.sent = true, piece.seq, piece.bytes
  line.command, line.time, line.number = piece.known, time, number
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
  line.open, line.seq, line.sent = true, nil, piece.sent
  line.command, line.time, line.number = piece.command, time, number
  return nil
end

function PAIR.fiscal_answer(line, _, time)
  if not line.open then return nil end
  line.open = false
  return latency_ms(line.time, time), line.number, line.command
end
PAIR.fiscal_ack = PAIR.fiscal_answer

return {
  NAK = NAK,
  printable = printable,
  hex_bytes = hex_bytes,
  show_value = show_value,
  status_texts = status_texts,
  form_text = form_text,
  command_fields = command_fields,
  piece_fields = piece_fields,
  new_stream = new_stream,
  cut = cut,
  read_host_frame = read_host_frame,
  decode_words = decode_words,
  latency_ms = latency_ms,
  variant_of = variant_of,
  answer_fields = answer_fields,
  shape_of = shape_of,
  PAIR = PAIR,
}
