// SPDX-License-Identifier: MIT
#pragma once
// One host answer decoded as the answer page shows it, and as text lines: the
// status words with the panels their fixed-answer records matched, the return code
// with its description, every answer value under its caption. `quorvel-cli send`
// prints the lines; the plan engine checks the values and keeps the lines. Qt-free.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/colors.h"
#include "model/extinifile.h"
#include "model/fieldrecords.h"
#include "model/terminalfile.h"

namespace quorvel::model {

// Bytes as one printable line: control bytes are written as x'HH'.
std::string Printable(const std::string& bytes);

// What a plan written from a fiscal-port exchange expects its answer frames to
// contain: the last frame, when it is printable text; nullopt otherwise (no frame,
// or control bytes a plan's text cannot hold as they are).
std::optional<std::string> DgiExpectedFrame(const std::vector<std::string>& frames);

// "write" and bytes 02 20 give "write 02 20"; no bytes give the bare word.
std::string WithHex(const std::string& word, const std::string& bytes);

// "final printer=HHHH fiscal=HHHH return=HHHH": the first line of a host answer.
std::string FinalLine(std::uint16_t printer, std::uint16_t fiscal, std::uint16_t returnCode);

// One status panel that a record matched.
struct TDecodedPanel {
  std::string word;  // "fiscal" or "printer"
  int number = 0;    // from 1
  std::string text;
  TColor color = clBlack;
};

// The two status words decoded by the file's fixed-answer records: every matched
// panel of the fiscal word, then of the printer word. Throws TConvertError for a
// record the window could not read.
std::vector<TDecodedPanel> DecodeStatusPanels(const TIniReader& file, std::uint16_t fiscal, std::uint16_t printer);

// "status fiscal=HHHH printer=HHHH", then "panel fiscal|printer N color=XXXXXXXX <text>"
// per panel.
std::vector<std::string> StatusLines(std::uint16_t fiscal, std::uint16_t printer,
                                     const std::vector<TDecodedPanel>& panels);

struct TDecodedValue {
  std::string caption;  // as its label shows it (without "&")
  std::string value;    // as shown
  int type = 0;         // the answer field's text type code; 0 without a record
  std::string notAsType;  // why the page cannot show the value as its type ("" when it can)
};

struct THostAnswer {
  std::uint16_t printer = 0;
  std::uint16_t fiscal = 0;
  std::uint16_t returnCode = 0;
  std::string returnCodeDescription;
  std::vector<TDecodedPanel> panels;
  std::vector<TDecodedValue> values;  // in page order, the reserved rows left out
  // The status lines, then per row "returncode N <description>" or "answer CAPTION=VALUE".
  std::vector<std::string> lines;
};

// Decodes one final answer of the command in `section` (its extra fields in
// `values`) under the file's settings. Throws TConvertError for a record the
// window could not read.
THostAnswer DecodeHostAnswer(const TIniReader& file, const std::string& section, const TGeneralSettings& general,
                             std::uint16_t fiscal, std::uint16_t printer, std::uint16_t returnCode,
                             const std::vector<std::string>& values);

}  // namespace quorvel::model
