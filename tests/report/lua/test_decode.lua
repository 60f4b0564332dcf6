-- SPDX-License-Identifier: MIT
-- The dissector's decoding under plain Lua 5.2, without Wireshark:
--   lua5.2 test_decode.lua DECODE.lua FORM_TERMINAL.lua FORM_VALUES.tsv ANSWER_VALUES.tsv
-- DECODE.lua is src/report/lua/decode.lua; FORM_TERMINAL.lua returns the `terminal`
-- table quorvel-cli dissector writes for tests/report/data/form.qvl; the two .tsv files
-- (tests/report/data) are the tables of command field values and answer values that
-- the C++ rules are checked against too.
-- Prints one line per failed check and exits 1 when any failed.
local decode_path, form_terminal_path, form_values_path, answer_values_path = ...
assert(answer_values_path,
       "usage: lua5.2 test_decode.lua DECODE.lua FORM_TERMINAL.lua FORM_VALUES.tsv ANSWER_VALUES.tsv")

local failures, checks = 0, 0
local current = "?"

local function shown(value)
  if type(value) ~= "string" then return tostring(value) end
  return string.format("%q", value)
end

local function expect_eq(actual, expected, what)
  checks = checks + 1
  if actual ~= expected then
    failures = failures + 1
    print(string.format("FAIL %s: %s: got %s, expected %s", current, what or "", shown(actual), shown(expected)))
  end
end

local tests = {}
local function test(name, body) tests[#tests + 1] = { name, body } end

local function decoder(terminal) return assert(loadfile(decode_path))(terminal) end

-- A small terminal file: one host command with an answer, one fiscal command.
local SHOP = {
  file = "shop.qvl", extended = true, input_date = 0, output_date = 0,
  commands = {
    ["@"] = { name = "Sales/Open receipt", fields = { "Command", "Cashier" }, shows = {},
              answers = { { "Receipt number", 0, 0 }, { "Total", 2, 2 } } },
  },
  fiscal_commands = { { "ST", "Fiscal/Status text" }, { "S", "Fiscal/Status" } },
  return_codes = { [0] = "Command accepted", [7] = "Closed" },
  fiscal_answer = { { 1, 0x0001, 0x0001, "Paper low" }, { 2, 0x0002, 0x0000, "Drawer shut" } },
  printer_answer = { { 1, 0x8000, 0x8000, "Cover open" } },
}

-- A host frame as the printer and the host write it: fields apart by FS, escapes
-- before STX, ETX and 0x1A-0x1F, the four hexadecimal digits of the byte sum.
local function host_frame(seq, fields)
  local escaped = {}
  for i, field in ipairs(fields) do escaped[i] = field:gsub("[\2\3\26-\31]", "\27%0") end
  local frame = "\2" .. string.char(seq) .. table.concat(escaped, "\28") .. "\3"
  local sum = 0
  for i = 1, #frame do sum = sum + frame:byte(i) end
  return frame .. string.format("%04X", sum % 65536)
end

local function fiscal_frame(data)
  local frame = "\2" .. data .. "\3"
  local sum = 0
  for i = 1, #frame do sum = sum + frame:byte(i) end
  return frame .. string.char((256 - sum % 256) % 256)
end

-- The rows of a case table: its lines but comments and blank ones, split at tabs.
local function table_rows(path)
  local lines = io.lines(path)
  return function()
    for line in lines do
      if line ~= "" and not line:find("^#") then
        local columns = {}
        for column in (line .. "\t"):gmatch("([^\t]*)\t") do columns[#columns + 1] = column end
        assert(#columns >= 3, path .. ": a row without its columns: " .. line)
        return columns
      end
    end
    return nil
  end
end

-- "\xHH" and "\\" as in the table's bytes column.
local function unescape(text)
  local bytes, at = {}, 1
  while at <= #text do
    local hex = text:match("^\\x(%x%x)", at)
    if hex then
      bytes[#bytes + 1], at = string.char(tonumber(hex, 16)), at + 4
    elseif text:sub(at, at + 1) == "\\\\" then
      bytes[#bytes + 1], at = "\\", at + 2
    else
      bytes[#bytes + 1], at = text:sub(at, at), at + 1
    end
  end
  return table.concat(bytes)
end

test("command field values are shown as the form shows them", function()
  local terminal = assert(loadfile(form_terminal_path))()
  local d = decoder(terminal)
  local command = terminal.commands["F"]
  assert(command, "the form file's command F is not in its terminal table")
  local cases = 0
  for columns in table_rows(form_values_path) do
    local field, bytes, text = tonumber(columns[1]), columns[2], columns[3]
    local fields = {}
    for i = 1, #command.fields do fields[i] = "" end
    fields[1] = "F"
    fields[field] = unescape(bytes)
    local labelled = d.command_fields(command, fields)[field]
    expect_eq(labelled[3], command.fields[field] .. " = " .. text, "field " .. field .. " sent as " .. bytes)
    cases = cases + 1
  end
  expect_eq(cases >= 10, true, "the table's cases were read")
end)

test("texts are printable with control bytes as x'HH' and Latin-1 as UTF-8", function()
  local d = decoder(SHOP)
  for _, case in ipairs({
    { "Open receipt", "Open receipt" }, { "", "" }, { "\2A\127", "x'02'Ax'7F'" },
    { "caf\233", "caf\195\169" }, { "a\0b", "ax'00'b" },
  }) do
    expect_eq(d.printable(case[1]), case[2], shown(case[1]))
  end
  expect_eq(d.hex_bytes("\n\r\255"), "0A 0D FF")
end)

test("answer values are shown as the answer page shows them", function()
  local cases = 0
  for columns in table_rows(answer_values_path) do
    local kind, decimals, input_date, output_date = tonumber(columns[1]), tonumber(columns[2]), tonumber(columns[3]),
                                                    tonumber(columns[4])
    local d = decoder({ input_date = input_date, output_date = output_date })
    expect_eq(d.show_value(kind, decimals, unescape(columns[5])), columns[6],
              table.concat(columns, " ", 1, 5) .. (columns[7] and " (" .. columns[7] .. ")" or ""))
    cases = cases + 1
  end
  expect_eq(cases >= 10, true, "the table's cases were read")
end)

test("a record is cut into frames, control bytes and stray bytes; a split frame is joined", function()
  local d = decoder(SHOP)
  local frame = host_frame(0x81, { "@", "7" })
  local controls = { [6] = true, [21] = true }
  local stream = d.new_stream()
  local pieces = d.cut(stream, "\6xy" .. frame:sub(1, 4), 4, true, controls)
  expect_eq(#pieces, 3, "pieces of the first record")
  expect_eq(pieces[1].kind, "control")
  expect_eq(pieces[2].kind .. " " .. pieces[2].bytes, "stray xy")
  expect_eq(pieces[3].kind, "open")
  expect_eq(stream.state, "in", "the frame goes on")
  pieces = d.cut(stream, frame:sub(5) .. "\21", 4, true, controls)
  expect_eq(#pieces, 2, "pieces of the second record")
  expect_eq(pieces[1].kind, "frame")
  expect_eq(pieces[1].bytes, frame, "the joined frame")
  expect_eq(pieces[1].joined, true)
  expect_eq(pieces[1].first .. "-" .. pieces[1].last, "1-" .. (#frame - 4))
  expect_eq(pieces[2].kind, "control")
  expect_eq(stream.state, "out")
  -- An escaped ETX does not end the frame; its checksum may be cut off too.
  local escaped = host_frame(0x82, { "a\3b" })
  stream = d.new_stream()
  pieces = d.cut(stream, escaped:sub(1, -3), 4, true, controls)
  expect_eq(pieces[1].kind, "open", "cut in the checksum")
  pieces = d.cut(stream, escaped:sub(-2), 4, true, controls)
  expect_eq(pieces[1].kind == "frame" and pieces[1].bytes, escaped, "escaped ETX")
end)

test("a host frame is read with its fields and its checksum checked", function()
  local d = decoder(SHOP)
  local frame = host_frame(0x81, { "@", "a\28b", "" })
  local seq, fields, ok = d.read_host_frame(frame)
  expect_eq(seq, 0x81)
  expect_eq(table.concat(fields, "|"), "@|a\28b|", "fields, escapes removed")
  expect_eq(ok, true)
  seq, fields, ok = d.read_host_frame(host_frame(0x20, { "X", "Y" }))
  expect_eq(seq .. " " .. table.concat(fields, "|") .. " " .. tostring(ok), "32 X|Y true", "without escapes")
  local bad = frame:sub(1, -2) .. (frame:sub(-1) == "0" and "1" or "0")
  expect_eq(select(3, d.read_host_frame(bad)), false, "wrong checksum")
  expect_eq(select(3, d.read_host_frame("\2\129@\3" .. "00")), false, "too short")
  expect_eq(select(3, d.read_host_frame("\2\129@\3x\3" .. "0000")), false, "ETX not before the checksum")
  expect_eq(d.variant_of(0x80) .. "," .. d.variant_of(0x81) .. "," .. d.variant_of(0x20) .. "," .. d.variant_of(5),
            "intermediate answer,extended,compatible,out of range")
end)

test("a frame named from its first fields reads them as the whole frame does", function()
  local d = decoder(SHOP)
  local plain = host_frame(0x81, { "@", "7", "Item 1", "Ticket" })
  local lower = plain:sub(1, -5) .. plain:sub(-4):lower()
  local frames = {
    plain, lower, host_frame(0x81, { "@" }), host_frame(0x81, { "", "", "", "", "" }),
    host_frame(0x81, { "a\3b", "\2", "c\28", "d" }),            -- escaped
    plain:sub(1, -2) .. (plain:sub(-1) == "0" and "1" or "0"),  -- wrong checksum
    "\2\129@\3" .. "00",                                        -- too short
    "\2\129@\3x\3" .. "0000",                                   -- ETX not before the checksum
    "\2\129@\3\28x\3" .. "0000",                                -- a separator after ETX
    "\2\129@\28x" .. "0000",                                    -- no ETX at all
    "\2\129\3zzzz",                                             -- checksum not in hexadecimal
  }
  for i, frame in ipairs(frames) do
    local seq, fields, ok = d.read_host_frame(frame)
    for wanted = 1, 4 do
      local what = "frame " .. i .. ", " .. wanted .. " fields"
      local head = { d.host_frame_head(frame, wanted) }
      expect_eq(head[1], seq, what .. ": sequence number")
      expect_eq(head[2], ok, what .. ": checksum")
      expect_eq(head[3], math.min(#fields, wanted), what .. ": how many")
      for k = 1, wanted do expect_eq(head[3 + k], fields[k], what .. ": field " .. k) end
    end
  end
  -- A command's fields for the tree are read from its bytes when asked for.
  local command = d.shape_of(d.new_stream(), host_frame(0x81, { "@", "a\3b" }), true, false)
  expect_eq(d.piece_fields(command.pieces[1])[2][3], "Cashier = ax'03'b")
end)

test("status words are read as each protocol writes them", function()
  local extended = decoder(SHOP).decode_words({ "\128\0", "\0\1", "", "\0\7", "", "x", "y" })
  expect_eq(extended.printer, 0x8000)
  expect_eq(extended.fiscal, 1)
  expect_eq(extended.return_code, 7)
  expect_eq(table.concat(extended.extra, ","), "x,y")
  local compatible = decoder({ extended = false }).decode_words({ "", "80A0", "zz", "r" })
  expect_eq(compatible.printer, 0x80A0)
  expect_eq(compatible.fiscal, 0, "not a hexadecimal number")
  expect_eq(table.concat(compatible.extra, ","), "r")
end)

test("pieces are named, and answers paired with their commands", function()
  local d = decoder(SHOP)
  local line = {}
  local to, from = d.new_stream(), d.new_stream()
  local command = d.shape_of(to, host_frame(0x81, { "@", "7" }), true, false)
  expect_eq(command.info, "Sales/Open receipt")
  expect_eq(command.timed, true)
  local piece = command.pieces[1]
  expect_eq(d.PAIR[piece.role](line, piece, 1.000, 1), nil, "a command says nothing more")
  expect_eq(d.PAIR[piece.role](line, piece, 1.005, 2), false, "the same frame again")
  local answer = d.shape_of(from, "\6" .. host_frame(0x81, { "\128\0", "\0\1", "", "\0\7", "", "12", "  1250" }),
                            false, false)
  expect_eq(answer.info, "ACK; answer: 7 Closed; Paper low, Drawer shut, Cover open")
  local latency, request, known = d.PAIR.host_answer(line, answer.pieces[2], 1.0125, 3)
  expect_eq(latency, 7.5, "from the command sent again")
  expect_eq(request, 1)
  expect_eq(known and known.name, "Sales/Open receipt")
  expect_eq(d.PAIR.host_answer(line, answer.pieces[2], 1.02, 4), nil, "a second answer is not timed")
  local fields = d.answer_fields(answer.pieces[2], known)
  expect_eq(fields[1][3] .. "; " .. fields[2][3], "Receipt number = 12; Total = 12.50")
  expect_eq(d.shape_of(to, host_frame(0x82, { "?" }), true, false).info, "field 1=?")
  -- The fiscal line: the longest command that begins the data names it.
  local fiscal = d.shape_of(d.new_stream(), fiscal_frame("ST1"), true, true)
  expect_eq(fiscal.info, "Fiscal/Status text")
  local final = d.shape_of(d.new_stream(), fiscal_frame("0002x"), false, true)
  expect_eq(final.info, "final answer status 0002")
  expect_eq(d.shape_of(d.new_stream(), fiscal_frame("0099"), false, true).info, "intermediate answer status 0099")
  expect_eq(d.shape_of(d.new_stream(), "\2S\3\0", true, true).info, "bad checksum")
end)

for _, entry in ipairs(tests) do
  current = entry[1]
  local ok, message = pcall(entry[2])
  if not ok then
    failures = failures + 1
    print(string.format("FAIL %s: %s", current, tostring(message)))
  end
end
print(string.format("%d tests, %d checks, %d failed", #tests, checks, failures))
os.exit(failures == 0 and 0 or 1)
