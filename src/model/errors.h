// SPDX-License-Identifier: MIT
#pragma once
// Errors raised while reading or writing a terminal file, and the refusals of its edits.
#include <stdexcept>
#include <string>
#include <utility>

namespace quorvel::model {

// A write or section erase that the file system refused ("Unable to write to %s"),
// or a name or value that cannot be stored in an INI line.
class TIniError : public std::runtime_error {
 public:
  explicit TIniError(const std::string& message) : std::runtime_error(message) {}

  // "Unable to write to <file>", followed by ": <reason>" when the reason is known.
  static TIniError UnableToWrite(const std::string& fileName, const std::string& reason = {}) {
    return TIniError("Unable to write to " + fileName + (reason.empty() ? "" : ": " + reason));
  }
  // "Unable to read <file>", followed by ": <reason>" when the reason is known.
  static TIniError UnableToRead(const std::string& fileName, const std::string& reason = {}) {
    return TIniError("Unable to read " + fileName + (reason.empty() ? "" : ": " + reason));
  }
};

// A stored number that is read strictly and is not a number.
class TConvertError : public std::runtime_error {
 public:
  explicit TConvertError(const std::string& text)
      : std::runtime_error("'" + text + "' is not a valid integer value"), text_(text) {}

  // The offending text.
  const std::string& Text() const { return text_; }

  // The same error, saying where the text was read:
  // "'x' is not a valid integer value (file shop.qvl, section [Sales], key Commands)".
  // An error that already says where is returned unchanged.
  TConvertError At(const std::string& fileName, const std::string& section, const std::string& key) const {
    if (located_) return *this;
    return TConvertError(text_, std::string(what()) + " (file " + fileName + ", section [" + section + "], key " + key + ")");
  }

 private:
  TConvertError(std::string text, const std::string& message)
      : std::runtime_error(message), text_(std::move(text)), located_(true) {}

  std::string text_;
  bool located_ = false;
};

// Why an edit was refused. The exception's message is the text to show.
enum class TEditRefusal {
  GroupExists,        // "Group already exists" (also a fixed section name)
  CommandExists,      // "The command already exists"
  InvalidName,        // a character an INI line cannot hold, or an empty name
  SectionCollision,   // the command section would be another pair's section or a fixed one
  NotFound,           // no such group, command or field
  ValueTooLong,       // the value would be cut when read back
  TooManyFields,      // "Maximum number of dynamic controls reached!!!"
  InvalidValue,       // a field value the record rules refuse
  ConflictUnanswered, // a merge or copy met an existing command and nobody chose
  FileChanged,        // RestoreBytes: the file no longer holds the expected bytes
  ReturnCodeExists,   // "The return codes already exits !!!"
};

class TEditRefused : public std::runtime_error {
 public:
  TEditRefused(TEditRefusal reason, const std::string& message)
      : std::runtime_error(message), reason_(reason) {}
  TEditRefusal Reason() const { return reason_; }

 private:
  TEditRefusal reason_;
};

}  // namespace quorvel::model
