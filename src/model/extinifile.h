// SPDX-License-Identifier: MIT
#pragma once
// The INI layer: every read and write of a terminal file goes through it.
//
// A file's bytes come from and go back to a device (TIniDevice); its lines are split
// by one parser (ForEachIniLine) and compared by one name rule (SameIniName). A
// change loads the whole file under the device's lock, composes the new content in
// memory (inidocument.h) and replaces the file once, atomically, so a refused change
// leaves the old content. Nothing is cached between operations.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/errors.h"

namespace quorvel::model {

// The largest terminal file read: a larger one is refused before it is read, so that
// no file can exhaust the memory.
inline constexpr std::size_t kMaxIniFileBytes = std::size_t{64} << 20;

// Where the INI layer gets a file's bytes from and where it puts them back.
class TIniDevice {
 public:
  virtual ~TIniDevice() = default;
  // The file name used in error messages.
  virtual std::string Name() const = 0;
  // Fills bytes with the whole content. A missing file gives empty bytes and true
  // (unless the device was told it must exist: TMissingFile); false means the file
  // cannot be read completely (bytes are then empty).
  virtual bool Load(std::string& bytes) const = 0;
  // Replaces the whole content at once; false when refused (the old content stays).
  virtual bool Store(const std::string& bytes) = 0;
  // Why the last Load or Store failed, in plain words ("Read-only file system");
  // empty when it did not fail or the reason is unknown.
  virtual std::string FailureReason() const { return {}; }

  // Held by a change from its Load to its Store, so that no other change of the same
  // file, by this program or another, falls between them.
  class TChangeLock {
   public:
    virtual ~TChangeLock() = default;
  };
  // Waits for the changes of other writers to end, at most a few seconds, then
  // throws TIniError "<file> is being changed by another program". Null when the
  // device needs no lock (bytes in memory) or cannot take one (the Load or Store
  // that follows then says what is wrong).
  virtual std::unique_ptr<TChangeLock> LockForChange() { return nullptr; }
};

// The one way a content is changed: under the device's lock, loads the whole
// content, hands it to `change` and stores what `change` returns, once, when it
// differs. A content that cannot be read completely throws TIniError "Unable to
// write to <file>: <reason>" (a file must not be replaced by the part we know of
// it), a text that is not 8-bit text throws as LoadWhole does, and a refused
// store throws TIniError "Unable to write to <file>: <reason>"; `change` may throw
// to refuse, and nothing is written then.
struct TContentChange {
  std::string Before;
  std::string After;
};
TContentChange ChangeContent(TIniDevice& device, const std::function<std::string(const std::string&)>& change);
// The whole content replaced by `bytes` under the device's lock, whatever it was
// (Before is empty when it could not be read); throws TIniError "Unable to write
// to <file>: <reason>" when the store is refused.
TContentChange ReplaceContent(TIniDevice& device, const std::string& bytes);

// Why `path`, a symbolic link, leads to no file: "it is a symbolic link to T, which does
// not exist" or "..., which leads round a loop of links"; nullopt for anything else.
std::optional<std::string> BrokenLinkReason(const std::string& path);

// How long a change waits for another writer of the same file before it gives up.
inline constexpr int kChangeLockWaitMilliseconds = 3000;

// A file on disk. Load refuses, before reading anything, a path that is not a regular
// file (a folder, a FIFO, a device) and a file larger than kMaxIniFileBytes.
//
// Store writes a temporary file ".NAME.tmpPID-N" (NAME shortened and marked with its
// hash when the whole would pass the 255 bytes a name may have) in the same folder, flushes it to the
// disk and renames it over the original. The new file keeps what the user set on the
// old one: its permissions (setuid and setgid aside), owner, group and extended
// attributes (access control lists live there). Where the replacement could not keep
// them all (the owner is another user, an attribute we may not set) and where the
// file has other hard links, the file is rewritten in place instead, crash-safe
// through a copy ".quorvel-keep-DEVICE-INODE" of its old bytes (keptcopy.h): a rewrite killed half-way
// is finished or rolled back by the next Load or LockForChange, which removes the
// copy. A folder the user may not write is named in the reason ("its folder F is
// read-only (Permission denied)").
// Through a symbolic link the link's target is changed; a link whose target does not
// exist, or that leads round a loop of links, is refused, naming the target, and
// nothing is created. Before writing it
// removes the temporary files of the same file left by processes that no longer
// exist (a write killed half-way). A path that exists and is not a regular file is
// never replaced.
//
// LockForChange takes an advisory lock (flock) on the file itself, checking after
// locking that the path still names the locked file (another writer may have
// replaced it meanwhile); while the file does not exist, on its folder. A path that
// cannot be looked at (a name too long, a loop of links, a folder that may not be
// searched) gets no lock, at once: the Load that follows says why.
//
// A missing file reads as empty, as the program has always read it; a reader that
// names a file that must exist (a tool given a path) asks for IsAnError, and Load
// then fails with the reason "No such file or directory", so LoadWhole and every
// reader built on it throw TIniError "Unable to read <file>: No such file or
// directory": one text wherever a missing file is refused.
enum class TMissingFile { ReadsEmpty, IsAnError };

class TFileDevice final : public TIniDevice {
 public:
  explicit TFileDevice(std::string path, TMissingFile missing = TMissingFile::ReadsEmpty,
                       int lockWaitMilliseconds = kChangeLockWaitMilliseconds);
  std::string Name() const override { return path_; }
  bool Load(std::string& bytes) const override;
  bool Store(const std::string& bytes) override;
  std::string FailureReason() const override { return failure_; }
  std::unique_ptr<TChangeLock> LockForChange() override;

 private:
  bool StoreInPlace(const std::string& target, const std::string& bytes);

  std::string path_;
  TMissingFile missing_;
  int lockWaitMilliseconds_;
  mutable std::string failure_;
};

// Bytes in memory, for tests and fuzzers.
class TMemoryDevice final : public TIniDevice {
 public:
  explicit TMemoryDevice(std::string bytes = {}, std::string name = "memory.qvl")
      : Bytes(std::move(bytes)), name_(std::move(name)) {}
  std::string Name() const override { return name_; }
  bool Load(std::string& bytes) const override;
  bool Store(const std::string& bytes) override;

  std::string Bytes;
  bool RefuseLoad = false;
  bool RefuseStore = false;
  int StoreCount = 0;

 private:
  std::string name_;
};

// What every reader of a terminal file offers: the INI layer (TIniFile) and the
// in-memory copy (inimemory.h), each with its own rule for ReadValue and
// ReadSectionKeys, and both with the layer's rule in ReadLayerValue, so that a
// value read by number ([General]) means the same whichever reader holds the file.
class TIniReader {
 public:
  virtual ~TIniReader() = default;
  // The file name used in error messages.
  virtual std::string FileName() const = 0;
  virtual std::string ReadValue(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const = 0;
  virtual std::vector<std::string> ReadSectionKeys(std::string_view section) const = 0;
  // The value as the INI layer reads it: blanks around key and value ignored, one
  // enclosing pair of equal quote characters removed, cut to 2047 characters;
  // defaultValue when the section or key is absent.
  virtual std::string ReadLayerValue(std::string_view section, std::string_view key,
                                     std::string_view defaultValue) const = 0;
};

// ReadLayerValue read as ParseIniInteger does; defaultValue when absent or not a number.
int ReadIniInteger(const TIniReader& reader, std::string_view section, std::string_view key, int defaultValue);

// One line of an INI text. Lines end with CR LF, a lone CR or a lone LF.
enum class TIniLineKind {
  Other,    // before the first section, comment (";"), blank, or without "="
  Section,  // "[" name "]", blanks around the line and the name ignored
  Key,      // name "=" value
};

struct TIniLine {
  std::size_t Begin = 0;  // first byte of the line
  std::size_t End = 0;    // end of its text, before the line ending
  std::size_t Next = 0;   // first byte of the following line
  TIniLineKind Kind = TIniLineKind::Other;
  std::string_view Name;   // section name, or key text exactly as written before "="
  std::string_view Value;  // key lines: the exact text after the first "="
};

// A UTF-8 byte-order mark, as some editors put at the start of a text file.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Splits text into lines (the views point into text). Key lines before the first
// section header are reported as Other. A byte-order mark at the start of the text
// belongs to no line: the first line begins after it, so edits keep it byte for byte.
std::vector<TIniLine> SplitIniLines(std::string_view text);

// The same lines handed to visit one by one, for a reader of a large file that keeps
// only part of them (no vector of every line).
void ForEachIniLine(std::string_view text, const std::function<void(const TIniLine&)>& visit);

// The whole content, for a reader that must not go on with part of a file. Throws
// TIniError "Unable to read <file>: <reason>" when the file exists but cannot be read
// completely, and TIniError "<file> is UTF-16 text; save it as 8-bit text" for a
// text that starts with a UTF-16 byte-order mark or has NUL bytes in its first line
// (it would read as an empty file); a missing file gives empty bytes.
std::string LoadWhole(const TIniDevice& device);

// The refusal of LoadWhole for bytes that are not 8-bit text; nothing for others.
void CheckEightBitText(std::string_view bytes, const std::string& fileName);

// Whether the text holds a CR or an LF: a name or value holding one cannot be stored.
bool HasLineBreak(std::string_view text);

// Name comparison of the whole layer: ASCII and Latin-1 letters without regard to case.
bool SameIniName(std::string_view a, std::string_view b);
// The name with its letters in lower case: equal for names that SameIniName matches.
std::string FoldIniName(std::string_view name);

// A value as read value gives it, before the length cut: without one enclosing pair
// of equal quote characters (" or ') when it has one.
std::string_view StripEnclosingQuotes(std::string_view value);

// A stored number: "0x" or "0X" and hexadecimal digits (up to 32 bits), or a decimal
// integer with an optional sign. False when the text is not such a number.
bool ParseIniInteger(std::string_view text, int& value);

// The INI layer on one file, for reading: every read loads the file as LoadWhole
// does (so a file that exists but cannot be read throws TIniError "Unable to read
// <file>: <reason>"; a missing one reads as empty) and nothing is kept between
// reads. Values read are cut to 2047 characters. Files are changed through
// ChangeDocument (inidocument.h), never here.
class TIniFile : public TIniReader {
 public:
  static constexpr std::size_t kValueLimit = 2047;

  explicit TIniFile(std::string fileName);
  explicit TIniFile(std::shared_ptr<TIniDevice> device);

  std::string FileName() const override { return device_->Name(); }

  // The key's value, or defaultValue when the section or key is absent. Blanks
  // around key and value are ignored; a value whose first and last characters are
  // the same quote character (" or ') loses those two; the result is cut to the limit.
  std::string ReadValue(std::string_view section, std::string_view key,
                        std::string_view defaultValue) const override;
  std::string ReadLayerValue(std::string_view section, std::string_view key,
                             std::string_view defaultValue) const override;
  // Key names of the section in file order; empty when the section is absent.
  std::vector<std::string> ReadSectionKeys(std::string_view section) const override;
  // The key lines ("name=value") of the section in file order.
  std::vector<std::string> ReadSectionLines(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;

 protected:
  TIniFile(std::shared_ptr<TIniDevice> device, std::size_t valueLimit);

 private:
  std::shared_ptr<TIniDevice> device_;
  std::size_t valueLimit_;
};

// The extended reader: values read are cut to 8191 characters. Used for "Commands"
// and "Answers" values and whole command sections.
class TExtIniFile : public TIniFile {
 public:
  static constexpr std::size_t kValueLimit = 8191;

  explicit TExtIniFile(std::string fileName);
  explicit TExtIniFile(std::shared_ptr<TIniDevice> device);
};

}  // namespace quorvel::model
