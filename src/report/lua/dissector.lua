-- SPDX-License-Identifier: MIT
-- The dissector itself: Wireshark's protocols and fields, each record decoded (see
-- decode.lua) in capture order, and what it shows put in the columns and the tree.
-- It takes the functions of decode.lua.
local decode = ...

local fmt = string.format
local NAK = decode.NAK
local PAIR = decode.PAIR
local shape_of, answer_fields, variant_of = decode.shape_of, decode.answer_fields, decode.variant_of
local new_decode_stream = decode.new_stream

-- The directions Wireshark gives a record (P2P_DIR_SENT: towards the printer,
-- P2P_DIR_RECV); any other value says the capture does not hold it.
local SENT, RECEIVED = 0, 1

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
  stray = ProtoExpert.new("quorvel.stray", "Stray bytes outside any frame", expert.group.MALFORMED,
    expert.severity.WARN),
  nak = ProtoExpert.new("quorvel.nak", "NAK: frame refused", expert.group.RESPONSE_CODE, expert.severity.WARN),
  unknown = ProtoExpert.new("quorvel.unknown_command", "Command not in the terminal file", expert.group.UNDECODED,
    expert.severity.NOTE),
  open = ProtoExpert.new("quorvel.frame_continues", "Frame continues in a later record", expert.group.REASSEMBLE,
    expert.severity.CHAT),
  direction = ProtoExpert.new("quorvel.direction_unknown", "Direction unknown: the capture does not say which way "
    .. "these bytes went", expert.group.UNDECODED, expert.severity.WARN),
}
host.experts = E

-- ---- lines ----

-- Per line (each record names its line as its source port, the writer's tag, so that
-- two lines of one kind keep their frames and exchanges apart): the exchange in
-- progress and a stream per direction (see decode.new_stream). A stream's `shapes`
-- remembers how records that began and ended outside a frame were cut and decoded, by
-- their bytes, since the same bytes come back all the time (the same command, its
-- answer, an ACK).
local lines = {}
local MAX_SHAPES = 4096

local function new_stream()
  local stream = new_decode_stream()
  stream.shapes, stream.shape_count = {}, 0
  return stream
end

local function line_of(key)
  local line = lines[key]
  if not line then
    line = { to_printer = new_stream(), from_printer = new_stream(), open = false }
    lines[key] = line
  end
  return line
end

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
  block.latency[n], block.request[n] = latency or 0, request or 0
  block.command[n] = command and command_id(command) or 0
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
local function analyse(pinfo, tvb, number, to_printer, is_fiscal, with_info)
  last_analysed = number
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

-- A record without a direction (a capture turned into classic pcap loses it): a
-- command and an answer cannot be told apart, so its bytes are shown undecoded rather
-- than guessed at, and no line's frames or exchanges take them in.
local function dissect_undirected(tvb, pinfo, tree, proto, is_fiscal)
  local cols = pinfo.cols
  cols.protocol = is_fiscal and "Quorvel fiscal" or "Quorvel"
  cols.info = "direction unknown"
  local range = tvb:range()
  local subtree = tree:add(proto, range, "Direction unknown")
  subtree:add(F.bytes, range)
  subtree:add_proto_expert_info(E.direction)
  return tvb:len()
end

local function dissect(tvb, pinfo, tree, proto, is_fiscal)
  local direction = pinfo.p2p_dir
  if direction ~= SENT and direction ~= RECEIVED then return dissect_undirected(tvb, pinfo, tree, proto, is_fiscal) end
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
    shape, info, said_by, latency, request, command =
      analyse(pinfo, tvb, number, direction == SENT, is_fiscal, columns_wanted)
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
