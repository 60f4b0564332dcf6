// SPDX-License-Identifier: MIT
#include "model/decodedanswer.h"

#include <cstdio>

#include "model/answerdecode.h"
#include "model/commandform.h"
#include "model/textnumbers.h"

namespace quorvel::model {

std::string Printable(const std::string& bytes) {
  std::string text;
  char escape[8];
  // Bytes are read as unsigned char, so bytes of 0x80 and above stay positive and are copied
  // unchanged; only 0x00 to 0x1F and 0x7F are escaped, as 0x0D becomes x'0D'.
  for (unsigned char byte : bytes) {
    if (byte < 0x20 || byte == 0x7F) {
      // "x'HH'" takes five characters plus the terminator, which fits the eight-byte buffer.
      std::snprintf(escape, sizeof escape, "x'%02X'", byte);
      text += escape;
    } else {
      text += static_cast<char>(byte);
    }
  }
  return text;
}

std::optional<std::string> DgiExpectedFrame(const std::vector<std::string>& frames) {
  // A frame is printable exactly when Printable leaves it unchanged, that is when it holds no byte
  // that Printable would escape.
  if (frames.empty() || frames.back().empty() || Printable(frames.back()) != frames.back()) return std::nullopt;
  return frames.back();
}

std::string WithHex(const std::string& word, const std::string& bytes) {
  return bytes.empty() ? word : word + ' ' + HexBytes(bytes);
}

std::string FinalLine(std::uint16_t printer, std::uint16_t fiscal, std::uint16_t returnCode) {
  return "final printer=" + Hex4(printer) + " fiscal=" + Hex4(fiscal) + " return=" + Hex4(returnCode);
}

std::vector<TDecodedPanel> DecodeStatusPanels(const TIniReader& file, std::uint16_t fiscal, std::uint16_t printer) {
  const TFixedAnswerTable fiscalTable = ReadFixedAnswers(file, kSectionFiscalAnswer);
  const TFixedAnswerTable printerTable = ReadFixedAnswers(file, kSectionPrinterAnswer);
  std::vector<TDecodedPanel> decoded;
  // A panel's number is its 1-based position among all panels of the word, so a panel that did not
  // match still uses up its number; with only panels 1 and 3 matched, the numbers 1 and 3 are
  // kept.
  const auto add = [&decoded](const char* word, const TFixedAnswerTable& table, std::uint16_t status) {
    const auto panels = DecodeStatusWord(table, status);
    for (std::size_t i = 0; i < panels.size(); ++i)
      if (panels[i].matched) decoded.push_back({word, static_cast<int>(i + 1), panels[i].text, panels[i].color});
  };
  // The fiscal panels come first and the printer panels after them, the order StatusLines writes
  // them in.
  add("fiscal", fiscalTable, fiscal);
  add("printer", printerTable, printer);
  return decoded;
}

std::vector<std::string> StatusLines(std::uint16_t fiscal, std::uint16_t printer,
                                     const std::vector<TDecodedPanel>& panels) {
  std::vector<std::string> lines{"status fiscal=" + Hex4(fiscal) + " printer=" + Hex4(printer)};
  char color[16];
  for (const TDecodedPanel& panel : panels) {
    // The color is written as eight upper-case hex digits, so every panel line has the same width
    // up to its text.
    std::snprintf(color, sizeof color, "%08X", static_cast<unsigned>(panel.color));
    lines.push_back("panel " + panel.word + " " + std::to_string(panel.number) + " color=" + color + " " +
                    Printable(panel.text));
  }
  return lines;
}

THostAnswer DecodeHostAnswer(const TIniReader& file, const std::string& section, const TGeneralSettings& general,
                             std::uint16_t fiscal, std::uint16_t printer, std::uint16_t returnCode,
                             const std::vector<std::string>& values) {
  THostAnswer answer;
  answer.printer = printer;
  answer.fiscal = fiscal;
  answer.returnCode = returnCode;
  answer.panels = DecodeStatusPanels(file, fiscal, printer);
  // The panels are decoded first because the status lines are built from them, and those lines
  // must lead answer.lines.
  answer.lines = StatusLines(fiscal, printer, answer.panels);
  TAnswerContext context;
  context.extended = IsExtendedProtocol(general.Protocol);
  context.returnCode = returnCode;
  context.returnCodeDescription = ReadReturnCodeDescription(file, returnCode);
  context.inputDateFormat = general.InputDateFormat;
  context.outputDateFormat = general.OutputDateFormat;
  answer.returnCodeDescription = context.returnCodeDescription;
  // Each field definition lines up with one Defined or Raw row, counted by valueIndex.
  const auto fields = ReadAnswerDefinition(file, section).Fields;
  std::size_t valueIndex = 0;
  for (const TAnswerRow& row : BuildAnswerRows(values, fields, context)) {
    using TKind = TAnswerRow::TKind;
    // The reserved rows of the extended protocol hold no answer value.
    if (row.kind == TKind::ReturnCode) {
      answer.lines.push_back("returncode " + std::to_string(returnCode) + " " +
                             Printable(context.returnCodeDescription));
    } else if (row.kind != TKind::Reserved) {
      const std::string caption = CaptionText(row.caption);
      // A Defined row beyond the defined fields, like a Raw row, gets type 0.
      const int type = row.kind == TKind::Defined && valueIndex < fields.size() ? fields[valueIndex].Type : 0;
      answer.values.push_back({caption, row.value, type, row.notAsType});
      answer.lines.push_back("answer " + caption + "=" + Printable(row.value));
    }
    // ReturnCode and Reserved rows take no field, so only Defined and Raw rows move valueIndex on;
    // this keeps each Defined row paired with its own field record.
    if (row.kind == TKind::Defined || row.kind == TKind::Raw) ++valueIndex;
  }
  return answer;
}

}  // namespace quorvel::model
