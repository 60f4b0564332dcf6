// SPDX-License-Identifier: MIT
#include "plan/expectations.h"

#include <algorithm>
#include <cstdio>
#include <tuple>
#include <vector>

#include "dgi/fpauxcontrol.h"
#include "host/hostframe.h"
#include "host/notifications.h"
#include "model/commandform.h"
#include "model/decodedanswer.h"
#include "model/fieldrecords.h"
#include "model/textnumbers.h"
#include "plan/pattern.h"

namespace quorvel::plan {

// Maps how the exchange ended to the plan's error kinds. A closed line, a NAK and a deadline keep
// kinds of their own, and every other failure counts as NoAnswer. An exchange under way, answered
// or cancelled has no error kind.
std::optional<TErrorKind> ErrorKindOf(const exchange::TExchangeResult& exchange) {
  switch (exchange::WhyEnded(exchange)) {
    case exchange::TEndReason::LineClosed: return TErrorKind::Closed;
    case exchange::TEndReason::Nak: return TErrorKind::Nak;
    case exchange::TEndReason::Deadline: return TErrorKind::Deadline;
    case exchange::TEndReason::Refused:
    case exchange::TEndReason::Overlong:
    case exchange::TEndReason::Silent:
    case exchange::TEndReason::NotWritten:
    case exchange::TEndReason::OtherError: return TErrorKind::NoAnswer;
    case exchange::TEndReason::UnderWay:
    case exchange::TEndReason::Answered:
    case exchange::TEndReason::Cancelled: break;
  }
  return std::nullopt;
}
namespace {

// A decimal split into sign and digit strings, normalised so that equal numbers have equal parts:
// "007.50" and "7.5" both give whole "7" and fraction "5".
struct TDecimal {
  bool negative = false;
  std::string whole;     // without leading zeros
  std::string fraction;  // without trailing zeros
};

std::optional<TDecimal> ParseDecimal(std::string_view text) {
  text = model::TrimBlanks(text);
  TDecimal number;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    number.negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Only the first "." or "," splits the number; a second point lands in the fraction and then
  // fails the digit check.
  const auto point = text.find_first_of(".,");
  std::string_view whole = text.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
  const auto digits = [](std::string_view part) {
    return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // One side of the point may be empty, so ".5" and "5." are accepted, while "", "." or a bare
  // sign is not.
  if ((whole.empty() && fraction.empty()) || !digits(whole) || !digits(fraction)) return std::nullopt;
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  number.whole = whole;
  number.fraction = fraction;
  // After stripping, zero has both parts empty; clearing the sign makes "-0.00" equal to "0".
  if (number.whole.empty() && number.fraction.empty()) number.negative = false;  // -0 is 0
  return number;
}

// Compares absolute values. With leading zeros gone, a longer whole part is the larger number, and
// equal lengths compare digit by digit. With trailing zeros gone, fractions order as strings: "4"
// < "45" < "5" matches 0.4 < 0.45 < 0.5.
int CompareMagnitude(const TDecimal& a, const TDecimal& b) {
  if (a.whole.size() != b.whole.size()) return a.whole.size() < b.whole.size() ? -1 : 1;
  if (const int whole = a.whole.compare(b.whole)) return whole < 0 ? -1 : 1;
  const int fraction = a.fraction.compare(b.fraction);
  return fraction < 0 ? -1 : fraction > 0 ? 1 : 0;
}

// Only these text types get numeric equality in CheckValue; other values compare as exact text.
bool IsNumberType(int textType) {
  return textType == model::kTextCurrency || textType == model::kTextNumeric || textType == model::kTextDecimal;
}

std::string Quoted(const std::string& text) { return "\"" + model::Printable(text) + "\""; }

// For example, code 1 with the description "Command not valid" gives "1 (Command not valid)".
// Without a describer, or with an empty description, it gives just "1".
std::string CodeText(int code, const TDescribeReturnCode& describe) {
  const std::string description = describe ? describe(code) : std::string{};
  return std::to_string(code) + (description.empty() ? "" : " (" + description + ")");
}

// The texts of the given word's panels, quoted and comma-separated for failure messages, or "no
// panel".
std::string PanelsShown(const TDecodedAnswer& answer, const std::string& word) {
  std::string texts;
  for (const auto& panel : answer.panels)
    if (panel.word == word) texts += (texts.empty() ? "" : ", ") + Quoted(panel.text);
  return texts.empty() ? "no panel" : texts;
}

// One decimal place, so 12.345 gives "12.3 ms".
std::string Ms(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f ms", ms);
  return text;
}

// The index of an answer value by caption or number; nullopt when there is none or
// the caption is ambiguous (then named in problem).
std::optional<std::size_t> AnswerIndex(const TDecodedAnswer& answer, const std::string& field,
                                       std::string* problem = nullptr) {
  // Captions are copied in value order, so the index found for them indexes answer.values
  // directly.
  std::vector<std::string> captions;
  for (const auto& value : answer.values) captions.push_back(value.caption);
  const auto found = model::FindFieldByCaption(captions, field);
  if (found.ambiguous && problem) *problem = found.problem;
  return found.index;
}

// Runs one expectation's checks against one observed exchange in a fixed order and stops at the
// first failure. problem_ carries the last variable-expansion error to the code that builds the
// message.
class TChecker {
 public:
  TChecker(const TObservedExchange& observed, const TVariableLookup& variables, const TDescribeReturnCode& describe)
      : observed_(observed), variables_(variables), describe_(describe) {}

  // `part`: what failed in the answer (see FirstFailure).
  std::optional<std::string> Check(const TExpectation& expect, std::string& part) {
    // The end is checked first, because it decides whether there is an answer to look at.
    if (auto failure = CheckEnd(expect)) return failure;
    if (expect.error) return std::nullopt;  // a negative step has no answer to check
    // Without an error expectation, CheckEnd has already required an answer, so observed_.answer
    // is not null here.
    const TDecodedAnswer& answer = *observed_.answer;
    // part is set before each answer check so that a failure leaves it naming what failed. It is
    // cleared before the time, frame, field-count and protocol checks, which name no part.
    part = "return code";
    if (auto failure = CheckReturnCode(expect, answer)) return failure;
    for (const auto& [word, expected, value] : {std::tuple{"fiscal", &expect.fiscal, answer.fiscalWord},
                                                std::tuple{"printer", &expect.printer, answer.printerWord}}) {
      part = word;
      if (*expected)
        if (auto failure = CheckWord(**expected, word, value, answer)) return failure;
    }
    for (const auto& field : expect.answer) {
      part = field.field.text;
      if (auto failure = CheckAnswer(field, answer)) return failure;
    }
    part.clear();
    // A time equal to the limit fails, since the answer must come strictly under it. The check is
    // skipped when either time is missing.
    if (expect.timeUnderMs && observed_.answerMs && *observed_.answerMs >= *expect.timeUnderMs)
      return "time: expected under " + Ms(*expect.timeUnderMs) + ", got " + Ms(*observed_.answerMs);
    if (auto failure = CheckFrames(expect, answer)) return failure;
    // The field count and the protocol can be checked only when the exchange result is known.
    if (observed_.exchange && expect.answerFields &&
        observed_.exchange->fields.size() != static_cast<std::size_t>(*expect.answerFields))
      return "answer fields: expected " + std::to_string(*expect.answerFields) + ", got " +
             std::to_string(observed_.exchange->fields.size());
    // The answer's dgi flag chooses which protocol checker reads the printer's bytes.
    if (observed_.exchange && expect.strictProtocol)
      if (auto fault = answer.dgi ? DgiProtocolFault(*observed_.exchange, observed_.printerBytes)
                                  : ProtocolFault(*observed_.exchange, observed_.printerBytes))
        return "protocol: " + *fault;
    return std::nullopt;
  }

 private:
  // Expands variables in an expected text. On failure the problem is kept in problem_ and false is
  // returned, so the caller prefixes it with where it failed.
  bool Expand(const TText& text, std::string& out) {
    const TExpansion expansion = ExpandVariables(text.text, variables_);
    if (!expansion.problem.empty()) {
      problem_ = expansion.problem;
      return false;
    }
    out = expansion.text;
    return true;
  }

  std::optional<std::string> CheckEnd(const TExpectation& expect) {
    // The exchange counts as answered only with a decoded answer whose answered flag is set.
    const bool answered = observed_.answer && observed_.answer->answered;
    if (expect.error) {
      const TErrorKind wanted = *expect.error;
      const std::string wantedText = std::string("the exchange to end with error ") + ErrorKindName(wanted);
      if (answered) return "error: expected " + wantedText + ", got an answer" + AnswerSummary();
      // Any accepts every end without an answer, even one with no error kind recorded.
      if (wanted == TErrorKind::Any || observed_.error == wanted) return std::nullopt;
      return "error: expected " + wantedText + ", got " + GotError();
    }
    if (!answered) return "expected an answer, got " + GotError();
    return std::nullopt;
  }

  std::string AnswerSummary() const {
    const TDecodedAnswer& answer = *observed_.answer;
    // DGI answers carry no return code, so the summary is empty for them.
    if (answer.dgi) return "";
    return " (return code " + CodeText(answer.returnCode, describe_) + ")";
  }

  std::string GotError() const {
    if (!observed_.error) return "no answer";
    std::string text = std::string("error ") + ErrorKindName(*observed_.error);
    if (!observed_.errorName.empty()) text += " (" + observed_.errorName + ")";
    return text;
  }

  std::optional<std::string> CheckReturnCode(const TExpectation& expect, const TDecodedAnswer& answer) {
    if (expect.returnCodes.empty() || answer.dgi) return std::nullopt;
    const int got = answer.returnCode;
    const bool listed = std::find(expect.returnCodes.begin(), expect.returnCodes.end(), got) != expect.returnCodes.end();
    // A plain expectation passes when the code is listed, and a "not" expectation when it is not.
    // For example, codes {0} with "not" and a got code of 0 fails.
    if (listed != expect.returnCodeNot) return std::nullopt;
    std::string wanted;
    if (expect.returnCodeNot) {
      // A "not" message names only the first listed code.
      wanted = "anything but " + CodeText(expect.returnCodes.front(), describe_);
    } else if (expect.returnCodes.size() == 1) {
      wanted = CodeText(expect.returnCodes.front(), describe_);
    } else {
      wanted = "one of ";
      for (std::size_t i = 0; i < expect.returnCodes.size(); ++i)
        wanted += (i ? ", " : "") + CodeText(expect.returnCodes[i], describe_);
    }
    return "return code: expected " + wanted + ", got " + CodeText(got, describe_);
  }

  std::optional<std::string> CheckWord(const TWordExpectation& expect, const std::string& word, std::uint16_t value,
                                       const TDecodedAnswer& answer) {
    // A panel counts only when it belongs to this word and its text is exactly the wanted one.
    const auto shows = [&](const std::string& text) {
      return std::any_of(answer.panels.begin(), answer.panels.end(),
                         [&](const TPanelRecord& panel) { return panel.word == word && panel.text == text; });
    };
    const std::string got = ", got word " + model::Hex4(value) + " showing " + PanelsShown(answer, word);
    for (const TText& text : expect.has) {
      std::string wanted;
      if (!Expand(text, wanted)) return word + ": " + problem_;
      if (!shows(wanted)) return word + ": expected a panel showing " + Quoted(wanted) + got;
    }
    for (const TText& text : expect.lacks) {
      std::string unwanted;
      if (!Expand(text, unwanted)) return word + ": " + problem_;
      if (shows(unwanted)) return word + ": expected no panel showing " + Quoted(unwanted) + got;
    }
    // After the panel texts, the whole word is compared, then the masked bits (mask first, wanted
    // value second). For example, mask 0x0003 and value 0x0001 pass for the word 0x0005, since
    // 0x0005 & 0x0003 = 0x0001.
    if (expect.word && *expect.word != value)
      return word + " word: expected " + model::Hex4(*expect.word) + ", got " + model::Hex4(value);
    if (expect.bits && (value & expect.bits->first) != expect.bits->second)
      return word + " word: expected bits " + model::Hex4(expect.bits->first) + " to be " +
             model::Hex4(expect.bits->second) + ", got " + model::Hex4(value) + " (bits " +
             model::Hex4(static_cast<std::uint16_t>(value & expect.bits->first)) + ")";
    return std::nullopt;
  }

  std::optional<std::string> CheckAnswer(const TAnswerExpectation& field, const TDecodedAnswer& answer) {
    const std::string where = "answer " + Quoted(field.field.text) + ": ";
    std::string problem;
    // problem is set only for an ambiguous caption. A missing value is not a problem here, since
    // an Exists check may want it absent.
    const auto value = AnswerValueOf(answer, field.field.text, problem);
    if (!problem.empty()) return where + problem;
    // The index is looked up again only when a value was found, so it exists. 0 stands in when
    // there is no value, and every check that would use it returns earlier.
    const int textType = value ? answer.values[*AnswerIndex(answer, field.field.text)].textType : 0;
    for (const TValueCheck& check : field.checks) {
      if (check.kind == TCheckKind::Exists) {
        // An Exists check passes when the value's presence matches what is wanted.
        if (value.has_value() == check.exists) continue;
        return where + (check.exists ? "expected it in the answer, got no such value"
                                     : "expected no such value, got " + Quoted(*value));
      }
      if (!value) return where + "expected a value, got no such value in the answer";
      std::string wanted;
      if (!Expand(check.value, wanted)) return where + problem_;
      if (auto failure = CheckValue(check.kind, wanted, *value, textType)) return where + *failure;
    }
    return std::nullopt;
  }

  static std::optional<std::string> CheckValue(TCheckKind kind, const std::string& wanted, const std::string& got,
                                               int textType) {
    const std::string gotText = ", got " + Quoted(got);
    switch (kind) {
      case TCheckKind::Equals:
      case TCheckKind::Not: {
        // For number types, values compare by value, so "1.50" equals "1.5". When either side does
        // not parse, the exact text decides.
        const auto order = IsNumberType(textType) ? CompareDecimal(got, wanted) : std::nullopt;
        const bool same = order ? *order == 0 : got == wanted;
        if (same == (kind == TCheckKind::Equals)) return std::nullopt;
        return (kind == TCheckKind::Equals ? "expected " : "expected anything but ") + Quoted(wanted) + gotText;
      }
      case TCheckKind::Matches: {
        std::string refused;
        // PatternFound gives nullopt for a pattern it refuses, and its reason becomes the failure.
        const std::optional<bool> found = PatternFound(wanted, got, refused);
        if (!found) return refused;
        if (*found) return std::nullopt;
        return "expected a match of " + wanted + gotText;
      }
      default: break;
    }
    // The remaining kinds are the ordering checks; this table gives their words for messages.
    static const std::vector<std::pair<TCheckKind, const char*>> words = {{TCheckKind::Less, "less than"},
                                                                         {TCheckKind::More, "more than"},
                                                                         {TCheckKind::AtLeast, "at least"},
                                                                         {TCheckKind::AtMost, "at most"}};
    const char* word = std::find_if(words.begin(), words.end(), [&](const auto& w) { return w.first == kind; })->second;
    // Ordering checks always compare as decimals, whatever the text type, and fail when either
    // side is not a number.
    const auto order = CompareDecimal(got, wanted);
    if (!order) return std::string("expected ") + word + " " + wanted + gotText + ", which is not a number";
    const bool holds = kind == TCheckKind::Less    ? *order < 0
                       : kind == TCheckKind::More  ? *order > 0
                       : kind == TCheckKind::AtLeast ? *order >= 0
                                                     : *order <= 0;
    if (holds) return std::nullopt;
    return std::string("expected ") + word + " " + wanted + gotText;
  }

  std::optional<std::string> CheckFrames(const TExpectation& expect, const TDecodedAnswer& answer) {
    std::string got;
    // Failure messages list every DGI answer frame, or "no answer frame" when there are none.
    for (const auto& frame : answer.dgiFrames) got += (got.empty() ? "" : ", ") + Quoted(frame);
    if (got.empty()) got = "no answer frame";
    if (expect.framesContain) {
      std::string wanted;
      if (!Expand(*expect.framesContain, wanted)) return "frames: " + problem_;
      const bool found = std::any_of(answer.dgiFrames.begin(), answer.dgiFrames.end(),
                                     [&](const std::string& frame) { return frame.find(wanted) != std::string::npos; });
      if (!found) return "frames: expected one containing " + Quoted(wanted) + ", got " + got;
    }
    if (expect.framesMatch) {
      std::string wanted;
      if (!Expand(*expect.framesMatch, wanted)) return "frames: " + problem_;
      // The pattern is checked once beforehand, so a refused pattern is reported instead of every
      // frame just failing to match.
      if (const auto refused = PatternProblem(wanted)) return "frames: " + *refused;
      std::string ignored;
      const bool found = std::any_of(answer.dgiFrames.begin(), answer.dgiFrames.end(), [&](const std::string& frame) {
        // A refusal is ignored here because the pattern was already checked.
        return PatternFound(wanted, frame, ignored).value_or(false);
      });
      if (!found) return "frames: expected one matching " + wanted + ", got " + got;
    }
    return std::nullopt;
  }

  const TObservedExchange& observed_;
  const TVariableLookup& variables_;
  const TDescribeReturnCode& describe_;
  std::string problem_;
};

}  // namespace

std::optional<std::string> ProtocolFault(const exchange::TExchangeResult& exchange,
                                         const std::optional<std::string>& printerBytes) {
  const auto hex = [](std::uint8_t b) { return model::HexBytes(std::string(1, static_cast<char>(b))); };
  std::optional<std::uint8_t> sent;
  // The command's sequence number is the second byte of the last written frame that starts with
  // STX. Without such a frame there is nothing to compare answers with.
  for (const auto& frame : exchange.frames)
    if (frame.direction == exchange::TFrameRecord::TDirection::Written && frame.bytes.size() > 1 && frame.bytes[0] == static_cast<char>(host::STX))
      sent = static_cast<std::uint8_t>(frame.bytes[1]);
  if (!sent) return std::nullopt;
  host::THostFrameReader reader;
  bool badBefore = false;  // the frame before was an answer with a wrong checksum
  std::string bytes;
  // The printer's full byte stream is preferred, since it also holds bytes between frames;
  // otherwise the frames read stand for it.
  if (printerBytes) bytes = *printerBytes;
  else
    for (const auto& frame : exchange.frames)
      if (frame.direction == exchange::TFrameRecord::TDirection::Read) bytes += frame.bytes;
  {
    for (const char c : bytes) {
      const auto b = static_cast<std::uint8_t>(c);
      const auto step = reader.Feed(b);
      if (step == platform::TFrameScanner::TStep::Outside) {
        // Only ACK, NAK and DC2 may appear outside a frame.
        if (b != host::ACK && b != host::NAK && b != host::DC2) return "a byte outside any frame: " + hex(b);
        continue;
      }
      if (step != platform::TFrameScanner::TStep::End) continue;
      const host::THostFrameContent& content = reader.Content();
      // One bad checksum is tolerated as the protocol asking for a repeat. A second in a row is
      // the fault, and any good frame resets the count.
      if (!content.checksumOk) {
        if (badBefore) return std::string("an answer's checksum was still wrong when repeated");
        badBefore = true;
        continue;
      }
      badBefore = false;
      // Every good answer frame must carry the command's sequence number or the intermediate one.
      if (content.seq != *sent && content.seq != host::kIntermediateSequence)
        return "an answer with sequence number " + hex(content.seq) + " for the command's " + hex(*sent);
    }
  }
  return std::nullopt;
}

std::optional<std::string> DgiProtocolFault(const exchange::TExchangeResult& exchange,
                                            const std::optional<std::string>& printerBytes) {
  std::string bytes;
  if (printerBytes) bytes = *printerBytes;
  else
    for (const auto& frame : exchange.frames)
      if (frame.direction == exchange::TFrameRecord::TDirection::Read) bytes += frame.bytes;
  dgi::TDgiFrameScanner scanner;
  bool badBefore = false;  // the frame before had a wrong checksum
  std::string frame;
  for (const char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    // Unlike the host check, this one collects each frame's bytes itself and checks only checksums
    // and stray bytes, with no sequence numbers.
    switch (scanner.Feed(b)) {
      case platform::TFrameScanner::TStep::Outside:
        if (b != dgi::kAck && b != dgi::kNak)
          return "a byte outside any frame: " + model::HexBytes(std::string(1, c));
        continue;
      // A Start begins a new frame and drops the bytes of any unfinished one.
      case platform::TFrameScanner::TStep::Start: frame.assign(1, c); continue;
      case platform::TFrameScanner::TStep::Inside: frame += c; continue;
      case platform::TFrameScanner::TStep::End: frame += c; break;
    }
    if (!dgi::FrameChecksumOk(frame)) {
      if (badBefore) return std::string("an answer frame's checksum was still wrong when repeated");
      badBefore = true;
    } else {
      badBefore = false;
    }
  }
  return std::nullopt;
}

std::optional<int> CompareDecimal(const std::string& a, const std::string& b) {
  const auto x = ParseDecimal(a), y = ParseDecimal(b);
  if (!x || !y) return std::nullopt;
  // When the signs differ, the negative side is smaller, and zero is never negative after parsing.
  // For example, "-2" against "1" gives -1.
  if (x->negative != y->negative) return x->negative ? -1 : 1;
  const int magnitude = CompareMagnitude(*x, *y);
  // When both are negative, the larger magnitude is the smaller number: "-3" against "-2" has
  // magnitude 1 and gives -1.
  return x->negative ? -magnitude : magnitude;
}

std::optional<std::string> AnswerValueOf(const TDecodedAnswer& answer, const std::string& field,
                                         std::string& problem) {
  const auto index = AnswerIndex(answer, field, &problem);
  if (!index) return std::nullopt;
  return answer.values[*index].value;
}

std::optional<std::string> FirstFailure(const TExpectation& expect, const TObservedExchange& observed,
                                        const TVariableLookup& variables, const TDescribeReturnCode& describe,
                                        std::string* failedPart) {
  std::string part;
  // A fresh checker for each call, so no expansion problem carries over between steps.
  auto failure = TChecker(observed, variables, describe).Check(expect, part);
  // On failure, part is what Check left. It is empty for failures of the end, time, frames, field
  // count or protocol, since those come before part is first set or after it is cleared.
  if (failedPart != nullptr) *failedPart = failure ? part : std::string();
  return failure;
}

}  // namespace quorvel::plan
