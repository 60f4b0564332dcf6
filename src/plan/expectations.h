// SPDX-License-Identifier: MIT
#pragma once
// Whether one exchange met a step's expectations, and, when not, the first failing
// expectation in plain words with what was expected and what was got.
#include <functional>
#include <optional>
#include <string>

#include "exchange/exchange.h"
#include "plan/plan.h"
#include "plan/planresult.h"
#include "plan/variables.h"

namespace quorvel::plan {

// How one exchange ended.
struct TObservedExchange {
  const TDecodedAnswer* answer = nullptr;  // answered or not
  std::optional<TErrorKind> error;         // why it ended without an answer (never Any)
  std::string errorName;                   // the control's error name, for messages
  std::optional<double> answerMs;          // from the last byte written to the final answer
  const exchange::TExchangeResult* exchange = nullptr;  // its frames and fields (host answers)
  // Every byte the printer sent during the exchange (see TLineTap), when they were heard;
  // else the exchange's frames stand for them.
  std::optional<std::string> printerBytes = std::nullopt;
};

// Whether the printer broke the host protocol in one exchange, in plain words: an answer
// whose checksum was still wrong when repeated after our NAK, an answer frame whose
// sequence number is neither the command's nor the intermediate one, or a byte outside
// any frame that is none of ACK, NAK and DC2. One wrong checksum that the repeat put
// right is the protocol working. nullopt for a clean exchange. Host exchanges only.
// `printerBytes`: every byte the printer sent during the exchange; nullopt: the bytes of
// the exchange's frames read.
std::optional<std::string> ProtocolFault(const exchange::TExchangeResult& exchange,
                                         const std::optional<std::string>& printerBytes);

// The same for one exchange on the DGI port: an answer frame whose checksum was still
// wrong when repeated after our NAK, or a byte outside any frame that is neither ACK
// nor NAK. nullopt for a clean exchange.
std::optional<std::string> DgiProtocolFault(const exchange::TExchangeResult& exchange,
                                            const std::optional<std::string>& printerBytes);

// The expectations' name for why `exchange` ended without an answer (its end reason);
// nullopt for an answer or a cancel.
std::optional<TErrorKind> ErrorKindOf(const exchange::TExchangeResult& exchange);

// The description of a return code from the terminal file ("" when it has none).
using TDescribeReturnCode = std::function<std::string(int code)>;

// nullopt when every expectation holds; else the first that does not, such as
// "return code: expected 0 (Command accepted), got 1 (Command not valid in this state)".
// Values in the expectations are expanded with `variables` first; an unknown variable
// fails the step with its name. Without an "error" expectation the exchange must end
// with an answer.
// With `failedPart`, a failure of the answer also names what failed in it: the answer
// field as the plan names it, or "return code", "fiscal" or "printer"; else "".
std::optional<std::string> FirstFailure(const TExpectation& expect, const TObservedExchange& observed,
                                        const TVariableLookup& variables, const TDescribeReturnCode& describe,
                                        std::string* failedPart = nullptr);

// The shown value of an answer field by caption (without "&", any case) or number
// from 1; nullopt when the answer has no such value. An ambiguous caption is named
// in `problem`.
std::optional<std::string> AnswerValueOf(const TDecodedAnswer& answer, const std::string& field,
                                         std::string& problem);

// Compares two decimal numbers written with digits, an optional sign and one "."
// or "," (thousands separators are not allowed): -1, 0, 1; nullopt when either is
// not such a number.
std::optional<int> CompareDecimal(const std::string& a, const std::string& b);

}  // namespace quorvel::plan
