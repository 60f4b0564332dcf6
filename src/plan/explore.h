// SPDX-License-Identifier: MIT
#pragma once
// Exploration: sequences of a terminal file's commands with field values made from each
// field's record (type, length, control, list), sent to a printer until a budget is
// spent. What the printer does wrong is judged by the oracles below, shrunk to the
// shortest sequence and the simplest values that still show it (each try a replay on
// the printer), and kept once per fault. Qt-free: the line is the caller's
// (TExploreLine), so the search runs alike against a port and a test's stand-in.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/commandform.h"
#include "exchange/exchange.h"
#include "model/inimemory.h"
#include "model/sendtext.h"
#include "model/terminalfile.h"

namespace quorvel::plan {

enum class TFaultKind {
  NoAnswer,    // no answer within the protocol's limits
  Closed,      // the line was closed
  Protocol,    // an answer the protocol refuses (see ProtocolFault)
  Nak,         // NAK for a well-formed command frame
  FieldCount,  // an answer whose number of fields is not the file's answer definition's
  Broken,      // the printer no longer answers a command it answered before
  Flaky,       // a replay of the sequence gave another kind of outcome
};
// "no-answer", "closed", "protocol", "nak", "field-count", "broken", "flaky".
const char* FaultKindName(TFaultKind kind);

// One command of the file, as explored.
struct TExploreCommand {
  model::TLoadedCommand loaded;
  std::vector<model::TFieldEntry> starting;  // the form's starting content
  std::size_t answerFields = 0;              // fields of the file's answer definition
  bool answerDefined = false;                // the file defines the answer (else it is not counted)
  // A command of the DGI port: its answer is frames of text, without fields.
  bool Dgi() const { return loaded.dgi; }
};

// The commands to explore, and those left out.
struct TExploreCommands {
  std::vector<TExploreCommand> commands;
  // Commands of the DGI port left out because there is no DGI port to send them to.
  std::vector<std::string> dgiLeftOut;
  std::string refused;  // why nothing can be explored ("" when something can)
};

// Loads every command of the file's groups, or those `paths` name ("GROUP/COMMAND";
// empty: all). Without `dgiPort` the commands of the DGI port are left out (named in
// dgiLeftOut); one that `paths` names is refused, as is a path that names no command.
TExploreCommands ExploreCommands(const model::TIniMemory& file, const std::string& fileName,
                                 const std::vector<std::string>& paths, bool dgiPort);

// One generated value of a field: what kind of value it is and the control's content.
struct TFieldValue {
  std::string kind;  // "valid", "empty", "longest", "over-long", "wrong type", "control byte", ...
  model::TFieldEntry entry;
};

// The values tried for field `index`: valid values (list items, digits for a number,
// dates at month and year ends, ...), boundaries (empty, one character, the maximum
// length, the smallest and largest numbers, zero) and values the form would refuse
// (over-long, wrong type, control bytes, a Latin-1 letter above 0x7F, and `byte` as a
// one-byte text). None for a read-only field: its text is the command's own.
std::vector<TFieldValue> FieldValues(const model::TIniMemory& file, const TExploreCommand& command,
                                     std::size_t index, unsigned char byte);

// One command of a sequence with the content of its fields; `kinds` names each field's
// generated value ("" for the starting content).
struct TExploreStep {
  std::size_t command = 0;
  std::vector<model::TFieldEntry> entries;
  std::vector<std::string> kinds;
};
using TExploreCase = std::vector<TExploreStep>;

// An answer value the answer page cannot show as its type: a warning, not a fault.
struct TValueWarning {
  std::size_t field = 0;  // the answer value's index, from 0
  std::string caption;    // as the page shows it
  int type = 0;           // the answer field's text type code
  std::string why;        // "not a date", ...
  std::string value;      // the value as it came
};

// How one exchange went.
struct TVerdict {
  enum class TKind { Answered, Refused, Fault };
  TKind kind = TKind::Answered;
  TFaultKind fault = TFaultKind::NoAnswer;
  std::string what;    // Fault: what was seen, in words; Refused: why nothing was sent
  int returnCode = 0;  // Answered
  std::vector<TValueWarning> warnings;  // Answered
  // A hang or a closed line: the printer must be brought back before going on.
  bool NeedsRecovery() const {
    return kind == TKind::Fault && (fault == TFaultKind::NoAnswer || fault == TFaultKind::Closed);
  }
};

// The oracles for one exchange of `command`: no answer, a closed line, NAK (the
// command frame was the control's own, well formed), a protocol fault (ProtocolFault,
// or DgiProtocolFault for a command of the DGI port, over `printerBytes` when heard),
// and, for a host command, a number of answer fields other than the file's answer
// definition (when it defines one and the return code is 0: a printer refusing input
// may leave the values out). A command the control refused was not sent: Refused; so is,
// as far as the printer can tell, a DGI command whose data hold ETX (the frame ends
// there), whose NAK is right. A return code other than 0 is an answer. An exchange cancelled at a NAK (its `nak` set)
// is the NAK fault. The values of a host answer with return code 0 that the answer page
// cannot show as their types are the verdict's warnings (`file` and `general` decode
// the answer as the page does).
TVerdict Judge(const model::TIniReader& file, const model::TGeneralSettings& general, const TExploreCommand& command,
               const exchange::TExchangeResult& result, const std::optional<std::string>& printerBytes);

// The printer as the explorer sees it.
class TExploreLine {
 public:
  virtual ~TExploreLine() = default;
  virtual TVerdict Send(const TExploreStep& step) = 0;
  // After a hang or a closed line: waits, closes and opens the port again (the DGI
  // port's with `dgi`). False when it cannot be opened.
  virtual bool Reopen(bool dgi) = 0;
};

// The cases in the order they are tried, the same for the same seed: each command once
// with its starting content; each field's values, one command after the other; each
// command after each other command; each command three times in a row; then random
// sequences of one to three commands with random values, without end.
class TCaseGenerator {
 public:
  TCaseGenerator(const model::TIniMemory& file, const std::vector<TExploreCommand>& commands, std::uint64_t seed);
  TExploreCase Next();
  // The command is not generated again (it fails whatever it is sent with).
  void Drop(std::size_t command);

 private:
  TExploreStep Starting(std::size_t command) const;
  std::uint64_t Random();
  bool Dropped(const TExploreCase& c) const;

  const model::TIniMemory& file_;
  const std::vector<TExploreCommand>& commands_;
  std::vector<TExploreCase> planned_;  // the cases before the random ones
  std::size_t next_ = 0;
  std::vector<bool> dropped_;
  std::uint64_t state_;
  unsigned byte_ = 0;  // the next byte value of a "byte" value
};

// A fault found: its kind, what was seen, and the sequence that shows it, shrunk.
struct TExploreFault {
  TFaultKind kind = TFaultKind::NoAnswer;
  std::string what;
  TExploreCase steps;
  double foundAtMs = 0;  // since the exploration began
  std::size_t caseNumber = 0;  // the case it was found in, from 1
};

struct TCommandTally {
  std::size_t sent = 0;      // exchanges that went to the printer
  std::size_t answered = 0;
  std::size_t refused = 0;   // the control refused the content (nothing was sent), or the
                             // printer a DGI frame cut short by an ETX in its data
  std::size_t faults = 0;    // exchanges an oracle judged faulty
  std::map<int, std::size_t> returnCodes;  // of the answers
  std::vector<bool> fieldsReached;         // a generated value of the field reached the printer
  std::size_t fieldsToReach = 0;           // the fields that are not read-only
  // The answer values the page could not show as their types, per answer field (index
  // from 0): how often, and the first seen.
  struct TWarnings {
    std::size_t count = 0;
    TValueWarning first;
  };
  std::map<std::size_t, TWarnings> warnings;
};

struct TExploreResult {
  std::size_t cases = 0;
  std::size_t exchanges = 0;
  std::vector<TExploreFault> faults;
  std::vector<TCommandTally> tally;  // per command
  bool printerLost = false;          // it did not come back; the exploration ended there
};

struct TExploreOptions {
  std::uint64_t seed = 0;
  std::function<bool()> goOn;            // false: the budget is spent
  std::function<double()> nowMs;         // since the exploration began
  std::function<void(const TExploreResult&)> progress;  // after each case
  std::size_t maxReplays = 40;           // per fault, for shrinking
};

// Explores until the budget is spent or the printer is lost. A fault of the same kind
// on the same last command as one found before is not shrunk again.
TExploreResult Explore(const model::TIniMemory& file, const std::vector<TExploreCommand>& commands,
                       TExploreLine& line, const TExploreOptions& options);

}  // namespace quorvel::plan
