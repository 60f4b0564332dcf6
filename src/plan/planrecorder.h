// SPDX-License-Identifier: MIT
#pragma once
// A plan made by doing the work once: every command sent by hand, or seen on the line
// by the monitor, becomes a step, its expectations taken from the answer that came
// back, and the steps are written as plan text that the plan reader reads back and
// the engine replays. Qt-free; the window and the monitor fill the steps, this room
// writes them.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/commandform.h"
#include "model/inimemory.h"
#include "model/sendtext.h"

namespace quorvel::plan {

// One command sent while recording, and what came back.
struct TRecordedStep {
  std::string command;  // GROUP/COMMAND
  bool dgi = false;
  std::vector<std::pair<std::string, std::string>> fields;  // caption (without '&') -> typed text
  bool quoteFields = false;  // every field's text in double quotes (texts read off the line, not typed)
  int repeat = 0;                                           // Repeat n; 0 for Send
  bool answered = false;                                    // a final answer (host) or the DGI answer came
  int returnCode = 0;
  std::vector<std::string> fiscalTexts;   // the status texts the answer page showed
  std::vector<std::string> printerTexts;
  std::vector<std::pair<std::string, std::string>> values;  // answer values: caption, value
  // A repeated step: the answer values of each repetition that was answered, in order.
  // Only the values every repetition gave alike are written as its answer.
  std::vector<std::vector<std::pair<std::string, std::string>>> repetitionValues;
  std::vector<std::string> dgiFrames;     // the DGI answer frames, as text
  // An exchange that ended without an answer: the plan's error name ("no answer",
  // "nak", "closed") and what happened, in words.
  std::string error;
  std::string errorText;
  // An error the step expects, as the plan names it ("nak"): the printer was seen to
  // answer so.
  std::string expectedError;
  // Expectations that hold on a sound printer whatever it answers: the number of answer
  // fields ("answer fields: N", host steps) and a clean protocol ("protocol: strict").
  std::optional<std::size_t> answerFields;
  bool strictProtocol = false;
  // What the plan cannot say of the step, written as comment lines below it.
  std::vector<std::string> notes;
};

// The name a plan gives field `index` of a command whose field captions are
// `captions`: its caption (without '&') when that names it alone, else its number from 1.
std::string PlanFieldKey(const std::vector<std::string>& captions, std::size_t index);

// The fields of a command form whose entries differ from the form's starting
// content, by caption (without '&'), with the text a plan types into them: text as
// typed, a date as YYYY-MM-DD (only when it is not `today`). Time controls are left
// out: a plan sends the time of day it runs at. Fields without a caption are named
// by their number from 1, and so are fields whose caption several fields share.
std::vector<std::pair<std::string, std::string>> ChangedFields(const model::TIniMemory& file,
                                                               const model::TCommandForm& form,
                                                               const std::vector<model::TFieldEntry>& entries,
                                                               const model::TDate& today);

// The plan text of the steps: `terminal:` as given (relative to the plan's folder),
// then one step per recorded command. Written with the YAML emitter, so every text
// is quoted as YAML needs. A host step expects the return code and status texts that
// came back; a fiscal-port step its last answer frame, when that is text. The answer
// values ("#answer: {...}") and the error a failed exchange ended with
// ("#expect: {error: ...}") are commented out, for the user to keep or drop: removing
// the "#" makes each an expectation the plan reader takes. A repeated step's answer
// holds only the values that came back the same in every repetition; each other value
// follows as a comment naming what came back, repetition by repetition.
std::string RecordedPlanText(const std::string& terminal, const std::vector<TRecordedStep>& steps);

// The parts RecordedPlanText is made of, for a writer that gathers the steps itself:
// "# COMMENT", a blank line and "terminal: TERMINAL" (each line ending in a newline)...
std::string RecordedPlanHead(const std::string& comment, const std::string& terminal);
// ...and one item of the steps' sequence, its comment lines included.
std::string RecordedStepText(const TRecordedStep& step);
// The item of a step recorded without repetitions and without answer values, run
// `times` times (more than 1) instead: "repeat:" after its first line.
std::string RepeatedStepText(const std::string& stepText, std::size_t times);

}  // namespace quorvel::plan
