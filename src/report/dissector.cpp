// SPDX-License-Identifier: MIT
#include "report/dissector.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "model/commandform.h"
#include "model/inputfilter.h"
#include "model/sendtext.h"
#include "model/textnumbers.h"
#include "monitor/commandbook.h"
#include "report/reporttext.h"

namespace quorvel::report {
namespace {

// A text of the file as Wireshark shows it: UTF-8 (Latin-1 converted), as a Lua string.
std::string LuaText(std::string_view text) { return LuaString(ReadableText(text)); }

bool IsNumberType(int textType) {
  return textType == model::kTextCurrency || textType == model::kTextDecimal || textType == model::kTextHexa ||
         textType == model::kTextBinary;
}

// A Lua pattern that finds a character the typed control of a number type refuses.
// Such a control takes printable ASCII characters only (digits, separators, letters).
std::string RefusedCharacters(int textType) {
  std::string allowed;
  std::string refusal;
  for (int c = 0x20; c < 0x7F; ++c) {
    const std::string typed(1, static_cast<char>(c));
    if (!model::TypeIntoControl(static_cast<model::TFldType>(textType), 0, typed, refusal)) continue;
    if (!std::isalnum(c)) allowed += '%';
    allowed += static_cast<char>(c);
  }
  return LuaString("[^" + allowed + "]");
}

// The texts a field's control can hold from a list, or alone when it is read-only.
std::vector<std::string> ListedTexts(const model::TIniMemory& file, const std::string& section,
                                     const model::TCommandField& field, std::size_t index) {
  if (field.ReadOnly) return {model::StartingEntry(file, section, field, index).text};
  if (field.ControlType == model::kControlDropDown || field.ControlType == model::kControlDropDownList)
    return model::ReadItemList(file, section, static_cast<int>(index + 1));
  return {};
}

// How the command's form shows field `index` from the bytes it sent, as a Lua table for
// the script's form_text: the shown text of every listed value, worked out here with
// the form's own rule; for a typed number control what the script needs to read the
// value back as the form does. Empty when the form shows the bytes as they are (a
// text, or any type that shows a value as it is sent).
std::string FieldShow(const model::TIniMemory& file, const monitor::TKnownCommand& command, std::size_t index,
                      const model::TGeneralSettings& general) {
  const model::TCommandField& field = command.definition.Fields[index];
  if (field.ControlType == model::kControlDate) return "{ shown = true, type = " + std::to_string(model::kTextDate) + " }";
  if (field.ControlType == model::kControlTime) return "{ shown = true, type = " + std::to_string(model::kTextTime) + " }";
  if (!IsNumberType(field.TextType)) return {};
  std::string items;
  for (const std::string& text : ListedTexts(file, command.section, field, index)) {
    model::TFieldEntry entry = model::StartingEntry(file, command.section, field, index);
    entry.text = text;
    const auto bytes = model::FieldBytes(field, entry, general.InputDateFormat);
    if (!bytes) continue;
    if (const auto shown = model::FormTextOf(file, command.section, field, index, *bytes, general))
      items += " [" + LuaString(*bytes) + "] = " + LuaString(*shown) + ",";
  }
  if (field.ReadOnly || field.ControlType == model::kControlDropDownList)
    return "{ closed = true, items = {" + items + " } }";
  return "{ type = " + std::to_string(field.TextType) + ", decimals = " + std::to_string(field.Decimals) +
         ", width = " + std::to_string(field.MinLength) + ", max = " + std::to_string(field.MaxLength) +
         ", refused = " + RefusedCharacters(field.TextType) + (items.empty() ? "" : ", items = {" + items + " }") +
         " }";
}

void AppendHostCommand(std::string& out, const monitor::TKnownCommand& command, const model::TIniMemory& file,
                       const model::TGeneralSettings& general) {
  out += "    [" + LuaString(command.bytes) + "] = { name = " + LuaText(command.path) + ", fields = {";
  for (const model::TCommandField& field : command.definition.Fields)
    out += " " + LuaText(model::CaptionText(field.Caption)) + ",";
  out += " }, shows = {";
  for (std::size_t i = 0; i < command.definition.Fields.size(); ++i) {
    try {
      const std::string show = FieldShow(file, command, i, general);
      if (!show.empty()) out += " [" + std::to_string(i + 1) + "] = " + show + ",";
    } catch (const std::exception&) {
      // A list the window could not read either: the field's bytes are shown as sent.
    }
  }
  out += " }, answers = {";
  try {
    for (const model::TAnswerField& field : model::ReadAnswerDefinition(file, command.section).Fields)
      out += " { " + LuaText(model::CaptionText(field.Caption)) + ", " + std::to_string(field.Type) + ", " +
             std::to_string(field.Decimals) + " },";
  } catch (const std::exception&) {
    // An answer record the window could not read: the values are shown by number.
  }
  out += " } },\n";
}

// Every return code whose key the answer page finds ("RC" and the code in decimal).
void AppendReturnCodes(std::string& out, const model::TIniMemory& file) {
  out += "  return_codes = {\n";
  for (const std::string& key : file.ReadSectionKeys(model::kSectionReturnCodes)) {
    const auto code = key.size() > 2 ? model::ParseDecimalInt32(key.substr(2)) : std::nullopt;
    if (!code || *code < 0 || *code > 0xFFFF || !model::SameIniName(model::ReturnCodeKey(static_cast<unsigned>(*code)), key))
      continue;
    out += "    [" + std::to_string(*code) + "] = " +
           LuaText(model::ReadReturnCodeDescription(file, static_cast<unsigned>(*code))) + ",\n";
  }
  out += "  },\n";
}

void AppendFixedAnswers(std::string& out, const char* name, const model::TIniMemory& file,
                        std::string_view section) {
  out += std::string("  ") + name + " = {\n";
  for (const model::TFixedAnswer& record : model::ReadFixedAnswers(file, section).Records)
    out += "    { " + std::to_string(record.Panel) + ", 0x" + model::Hex4(record.Mask) + ", 0x" +
           model::Hex4(record.Result) + ", " + LuaText(record.Text) + " },\n";
  out += "  },\n";
}

}  // namespace

std::string LuaString(std::string_view bytes) {
  std::string out = "\"";
  char escape[8];
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b >= 0x20 && b < 0x7F) {
      out += c;
    } else {
      std::snprintf(escape, sizeof escape, "\\%03u", static_cast<unsigned>(b));
      out += escape;
    }
  }
  return out + "\"";
}

std::string DissectorTerminal(const model::TIniMemory& file, const model::TGeneralSettings& general,
                              std::string_view fileName) {
  const monitor::TCommandBook book(file, general);
  std::string out = "{\n";
  out += "  file = " + LuaText(fileName) + ",\n";
  out += std::string("  extended = ") + (model::IsExtendedProtocol(general.Protocol) ? "true" : "false") + ",\n";
  out += "  input_date = " + std::to_string(general.InputDateFormat) + ",\n";
  out += "  output_date = " + std::to_string(general.OutputDateFormat) + ",\n";
  out += "  commands = {\n";
  for (const monitor::TKnownCommand* command : book.HostCommands()) AppendHostCommand(out, *command, file, general);
  out += "  },\n  fiscal_commands = {\n";
  for (const monitor::TKnownCommand* command : book.DgiCommands())
    out += "    { " + LuaString(command->bytes) + ", " + LuaText(command->path) + " },\n";
  out += "  },\n";
  AppendReturnCodes(out, file);
  AppendFixedAnswers(out, "fiscal_answer", file, model::kSectionFiscalAnswer);
  AppendFixedAnswers(out, "printer_answer", file, model::kSectionPrinterAnswer);
  out += "}";
  return out;
}

std::string DissectorScript(const model::TIniMemory& file, const model::TGeneralSettings& general,
                            std::string_view fileName) {
  std::string out = "-- Wireshark dissector for the printers of " + ReadableText(fileName) +
                    ", made by quorvel-cli dissector.\n"
                    "-- Load it with tshark -X lua_script:FILE, or put it in ~/.local/lib/wireshark/plugins/.\n\n";
  out += "local terminal = " + DissectorTerminal(file, general, fileName) + "\n\n";
  out += DissectorRuntime();
  return out;
}

}  // namespace quorvel::report
