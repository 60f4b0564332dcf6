-- SPDX-License-Identifier: MIT
-- The dissector itself: Wireshark's protocols and fields, each record decoded (see
-- decode.lua) in capture order, and what it shows put in the columns and the tree.
-- It takes the functions of decode.lua.
local decode = ...

local fmt = string.format
local NAK = decode.NAK
local PAIR = decode.PAIR
local shape_of, answer_fields, variant_of = decode.shape_of, decode.answer_fields, decode.variant_of
local piece_fields = decode.piece_fields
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

-- ---- what a record says beyond its bytes, kept for the passes after the first ----
-- A later pass (Wireshark when a record is selected, tshark -2) decodes a record again
-- from its bytes, with what the records before it decided, kept by record number: where
-- its stream was when it began inside a frame (`resumed`), and what its pieces say (see
-- PAIR): `said_piece` which piece (negative: sent again), `said_latency`,
-- `said_request` and `said_command`; a record where more than one piece says more
-- (rare) keeps a table in `said_pieces` instead. Numbers in a few tables rather than a
-- table per record: every collection of Lua's garbage walks what a capture keeps.
local resumed, said_piece, said_latency, said_request, said_command, said_pieces

local function reset_records()
  resumed, said_piece, said_latency, said_request, said_command, said_pieces = {}, {}, {}, {}, {}, {}
end
reset_records()

-- What piece k of record `number` says beyond its shape (see PAIR).
local function said_of(number, k)
  local pieces = said_pieces[number]
  if pieces then
    local said = pieces[k]
    if said then return said[1], said[2], said[3] end
    return nil
  end
  local piece = said_piece[number]
  if piece == -k then return false end
  if piece ~= k then return nil end
  return said_latency[number], said_request[number], said_command[number]
end

-- Piece k of record `number` says more: the latency (false: sent again), the command's
-- record and the command.
local function keep_said(number, k, latency, request, command)
  local first = said_piece[number]
  if first == nil and not said_pieces[number] then
    said_piece[number] = latency == false and -k or k
    if latency ~= false then
      said_latency[number], said_request[number], said_command[number] = latency, request, command
    end
    return
  end
  local said = said_pieces[number]
  if not said then
    local k1 = first < 0 and -first or first
    said = { [k1] = { said_of(number, k1) } }
    said_pieces[number] = said
    said_piece[number], said_latency[number], said_request[number], said_command[number] = nil, nil, nil, nil
  end
  said[k] = { latency, request, command }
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

-- The Info column: the pieces' texts.
local function record_info(number, shape)
  if said_piece[number] == nil and not said_pieces[number] then return shape.info end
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
  if began_outside and stream.state == "out" then
    if stream.shape_count >= MAX_SHAPES then stream.shapes, stream.shape_count = {}, 0 end
    stream.shapes[raw], stream.shape_count = shape, stream.shape_count + 1
  end
  return shape
end

-- The record's shape, cut and decoded in the state its line's exchanges left, and what
-- its pieces say beyond it kept for later passes.
local function analyse(pinfo, raw, number, to_printer, is_fiscal)
  local port = pinfo.src_port
  local line = lines[port] or line_of(port)
  local stream = to_printer and line.to_printer or line.from_printer
  local shape
  if stream.state == "out" then
    shape = stream.shapes[raw] or new_shape(stream, raw, to_printer, is_fiscal)
  else
    resumed[number] = { state = stream.state, left = stream.left, carry = stream.carry }
    shape = new_shape(stream, raw, to_printer, is_fiscal)
  end
  if not shape.timed then return shape end
  local time = pinfo.abs_ts
  local pieces = shape.pieces
  for k = 1, #pieces do
    local piece = pieces[k]
    local role = piece.role
    if role then
      local latency, request, command = PAIR[role](line, piece, time, number)
      if latency ~= nil then keep_said(number, k, latency, request, command) end
    end
  end
  return shape
end

-- A later pass: the record's shape made again from its bytes and where its stream was.
local function reanalyse(raw, number, to_printer, is_fiscal)
  local stream = new_decode_stream()
  local from = resumed[number]
  if from then stream.state, stream.left, stream.carry = from.state, from.left, from.carry end
  return shape_of(stream, raw, to_printer, is_fiscal)
end

-- ---- showing a record ----
-- Each piece under its title, with one call into Wireshark per item: tshark -V spends
-- most of its time with this dissector in those calls.

local PIECE_TITLES = {
  command = "Command frame", final = "Answer frame", intermediate = "Intermediate answer frame", enq = "ENQ",
  frame = "Frame with a bad checksum", control = "Control byte", stray = "Stray bytes", open = "Start of a frame",
}

local add, set_hidden, add_note = TreeItem.add, TreeItem.set_hidden, TreeItem.add_proto_expert_info

-- The sequence number and the checksum point at their own bytes where a window shows
-- the bytes of the selected item (Wireshark); tshark prints no byte ranges, and there
-- the two ranges more per frame cost tshark -V about a twentieth of its time.
local EXACT_RANGES = gui_enabled()

-- Each field as "Caption = value"; for filters also its caption and value apart, under
-- one hidden item (hiding each would cost as much again).
local function add_fields(subtree, range, field_list, f)
  if #field_list == 0 then return end
  for _, pair in ipairs(field_list) do add(subtree, f, range, pair[3], pair[3]) end
  local group = add(subtree, range, "Captions and values")
  set_hidden(group)
  for _, pair in ipairs(field_list) do
    add(group, F.caption, range, pair[1])
    add(group, F.value, range, pair[2])
  end
end

local function add_checks(subtree, range, piece, is_fiscal)
  local bytes = piece.bytes
  local seq_range, sum_range = range, range
  if EXACT_RANGES then
    local sum_length = is_fiscal and 1 or 4
    sum_range = range:range(#bytes - sum_length, sum_length)
    if piece.seq then seq_range = range:range(1, 1) end
  end
  if not is_fiscal and piece.seq then
    add(subtree, F.seq, seq_range, piece.seq)
    add(subtree, F.variant, seq_range, variant_of(piece.seq))
  end
  add(subtree, F.checksum, sum_range, is_fiscal and fmt("0x%02X", bytes:byte(-1)) or bytes:sub(-4))
  local checked = add(subtree, F.checksum_ok, sum_range, piece.ok)
  if not piece.ok then add_note(checked, E.checksum) end
end

-- A piece under its title: its kind and what the Info column says of it; `command` is
-- what the record says it belongs to.
local function show_piece(tvb, tree, proto, piece, is_fiscal, latency, request, command)
  local range
  if piece.joined then
    range = ByteArray.tvb(ByteArray.new(piece.bytes, true), "Joined frame"):range()
  else
    range = tvb:range(piece.first - 1, piece.last - piece.first + 1)
  end
  local kind = piece.kind
  local subtree = add(tree, proto, range, (PIECE_TITLES[kind] or "Piece") .. ": " .. info_of(piece, latency, command))
  add(subtree, F.piece, range, kind)
  if kind == "stray" then add_note(subtree, E.stray) end
  if kind == "open" then add_note(subtree, E.open) end
  if kind == "control" and piece.bytes:byte(1) == NAK then add_note(subtree, E.nak) end
  if piece.ok ~= nil then add_checks(subtree, range, piece, is_fiscal) end
  local name = command_of(piece, command)
  if name then add(subtree, F.command, range, name) end
  if kind == "command" and not is_fiscal and not name then add_note(subtree, E.unknown) end
  if piece.values then add_fields(subtree, range, piece_fields(piece), F.field) end
  if piece.data then add(subtree, F.data, range, piece.data) end
  if piece.status then add(subtree, F.fiscal_status_code, range, piece.status) end
  if piece.printer then
    add(subtree, F.printer_status, range, piece.printer)
    add(subtree, F.fiscal_status, range, piece.fiscal)
    for _, text in ipairs(piece.texts) do add(subtree, F.status_text, range, text) end
    add(subtree, F.return_code, range, piece.return_code)
    add(subtree, F.return_text, range, piece.return_text)
    add_fields(subtree, range, answer_fields(piece, command), F.answer)
  end
  if latency then
    add(subtree, F.latency, range, latency)
    add(subtree, F.request, range, request)
  end
end

local SOURCES = { [true] = "host", [false] = "printer" }
local FISCAL_SOURCES = { [true] = "host", [false] = "fiscal" }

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
  local to_printer = direction == SENT
  local number = pinfo.number
  local raw = tvb:raw()
  local shape
  if pinfo.visited then
    shape = reanalyse(raw, number, to_printer, is_fiscal)
  else
    shape = analyse(pinfo, raw, number, to_printer, is_fiscal)
  end
  local names = is_fiscal and FISCAL_SOURCES or SOURCES
  local cols = pinfo.cols
  cols.protocol = is_fiscal and "Quorvel fiscal" or "Quorvel"
  cols.src = names[to_printer]
  cols.dst = names[not to_printer]
  cols.info = record_info(number, shape)
  -- Without a tree behind it (tshark when it neither prints nor filters the tree), the
  -- item given has no text: every item added would be dropped.
  if tree.text == nil then return #raw end
  local pieces = shape.pieces
  for k = 1, #pieces do show_piece(tvb, tree, proto, pieces[k], is_fiscal, said_of(number, k)) end
  return #raw
end

function host.dissector(tvb, pinfo, tree) return dissect(tvb, pinfo, tree, host, false) end
function fiscal.dissector(tvb, pinfo, tree) return dissect(tvb, pinfo, tree, fiscal, true) end
function host.init()
  lines = {}
  reset_records()
end
