// SPDX-License-Identifier: MIT
#pragma once
// Text pieces every report shares: the printer's bytes made safe for XML, JSON and
// HTML, frames in hexadecimal, times, colours and the figures of a suite.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plan/planresult.h"

namespace quorvel::report {

// Text a report can carry whatever the bytes are: valid UTF-8 stays as it is; anything
// else is read as Latin-1, as the window shows the terminal file's and the printer's
// texts. Control characters (but tab), DEL, C1 controls and the non-characters U+FFFE
// and U+FFFF become "x'HH'", as the console lines spell them (for a code point above FF
// "\u{HHHH}"). The result is valid
// UTF-8 that XML 1.0 and JSON accept.
std::string ReadableText(std::string_view bytes);
// ReadableText with &, <, >, " and ' as entities: for an HTML or SVG text node or attribute.
std::string MarkupText(std::string_view bytes);

// An SVG picture as an HTML page inlines it: without its xmlns, which the HTML parser
// gives it.
std::string InlineSvg(std::string svg);

// "02 20 2A": two upper-case digits per byte, one blank between bytes; "" for none.
std::string HexText(std::string_view bytes);

// Milliseconds as seconds with three decimals ("0.012"), as JUnit wants them.
std::string SecondsText(double ms);
// "12.3 ms" below ten seconds, "12.35 s" from there; never negative. `decimalPoint`
// separates the decimals (a window passes its locale's); the C library's locale has
// no say.
std::string DurationText(double ms, char decimalPoint = '.');

// `text` with "%1" ... "%9" replaced by values[0] ... values[8], in one pass (a value
// that holds "%2" stays as it is); a placeholder without its value stays too.
std::string Filled(std::string_view text, const std::vector<std::string>& values);

// A status word as four upper-case hexadecimal digits.
std::string WordText(std::uint16_t word);

// A terminal file colour (TColor, 0x00BBGGRR) as "#RRGGBB".
std::string CssColor(std::uint32_t tcolor);

// The suite's name in a report: the plan's name and the port in brackets.
std::string SuiteName(const plan::TSuiteResult& suite);

// Names for every step of a suite, unique within it: a name seen before gets " (2)",
// " (3)", ... (the engine already makes them unique; this guards the reports).
std::vector<std::string> UniqueStepNames(const plan::TSuiteResult& suite);

// Time from the last byte of the command written to the final answer; none without one.
std::optional<double> AnswerTimeMs(const plan::TExchangeTiming& exchange);

// One line per frame of a step: "12.345 ms write 02 20 2A ..." / "... read ...".
std::vector<std::string> FrameLines(const plan::TStepResult& step);

// "passed after 3 attempts" for a flaky step.
std::string FlakyNote(const plan::TStepResult& step);

}  // namespace quorvel::report
