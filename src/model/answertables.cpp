// SPDX-License-Identifier: MIT
#include "model/answertables.h"

#include <algorithm>
#include <utility>

#include "model/commalist.h"
#include "model/errors.h"
#include "model/inidocument.h"
#include "model/textnumbers.h"

namespace quorvel::model {
namespace {

// An empty text is not all digits, so every caller refuses it too.
bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A text a record line holds whole: no line break, and no NUL, which ends a comma list.
bool FitsOneLine(std::string_view text) { return !HasLineBreak(text) && text.find('\0') == std::string_view::npos; }

// A stored code read as a number, as the sort and the search by number read it.
std::optional<long> CodeNumber(std::string_view code) {
  // Nine digits at most keep stol within even a 32-bit long (999999999 < 2^31). Longer codes or
  // codes with non-digits give no number.
  if (!AllDigits(code) || code.size() > 9) return std::nullopt;
  return std::stol(std::string(code));
}

void CheckDescription(std::string_view description) {
  if (description.empty()) throw TEditRefused(TEditRefusal::InvalidValue, "A return code needs a description");
  if (!FitsOneLine(description))
    throw TEditRefused(TEditRefusal::InvalidValue, "A return code description is one line: line breaks are refused");
}

bool HasCode(const std::vector<TReturnCodeEntry>& rows, const std::string& code) {
  // Duplicates are found with SameIniName rather than ==, so they match the way the file's names
  // match.
  return std::any_of(rows.begin(), rows.end(), [&](const TReturnCodeEntry& entry) { return SameIniName(entry.Code, code); });
}

// Where the row shown at `index` is in the table as the file holds it now: the
// same place when it is still there, else the first equal row; refused when gone.
template <typename Row>
std::size_t RowNow(const std::vector<Row>& rows, std::size_t index, const Row& shown) {
  // Another program may have changed the file since the table was shown. The row is first looked
  // for at its old place, then anywhere. If it was shifted from 2 to 3 by an insertion, it is
  // still found.
  if (index < rows.size() && rows[index] == shown) return index;
  const auto found = std::find(rows.begin(), rows.end(), shown);
  if (found == rows.end())
    throw TEditRefused(TEditRefusal::FileChanged,
                       "The row was changed by another program meanwhile; the table is shown as the file holds it");
  return static_cast<std::size_t>(found - rows.begin());
}

// One change of a table under the file's lock: the rows as the file holds them,
// changed, written back as the whole section; `shown` becomes the new rows.
template <typename Row, typename ReadRows, typename KeysOf, typename Change>
TEditResult ChangeTable(TIniDevice& device, std::string_view section, ReadRows readRows, KeysOf keysOf,
                        const Change& change, std::vector<Row>& shown) {
  std::vector<Row> rows;
  TContentChange done = ChangeDocument(device, [&](TIniDocument& document) {
    // The rows are read again from the document under the lock, so a change applies to what the
    // file holds now, not to what was shown.
    rows = readRows(document.SectionLines(section));
    const std::vector<Row> before = rows;
    change(rows);
    // Rows that come back as they were leave the section's bytes alone.
    if (rows != before) document.ReplaceSection(section, keysOf(rows));
  });
  // `shown` takes the reread rows even when nothing was written, so edits from other programs show
  // up too.
  shown = std::move(rows);
  return {std::move(done.Before), std::move(done.After)};
}

// Refuses a row number beyond the table: "There is no <what> <n> (it has <count>)".
void CheckRow(std::size_t row, std::size_t rows, const std::string& what) {
  // `row` counts from zero but the message counts from one: row 3 in a table of 3 reads "There is
  // no ... 4 (it has 3)".
  if (row >= rows)
    throw TEditRefused(TEditRefusal::NotFound, "There is no " + what + " " + std::to_string(row + 1) + " (it has " +
                                                   std::to_string(rows) + ")");
}

}  // namespace

// ---- return codes ----

std::string NormaliseReturnCode(std::string_view typed) {
  // Non-digit text, the empty text included, is a conversion error rather than a refusal.
  if (!AllDigits(typed)) throw TConvertError(std::string(typed));
  // Leading zeros are stripped, but the last digit is always kept: "0042" gives "42" and "000"
  // gives "0". AllDigits has ruled out the empty text, so size() - 1 cannot wrap.
  const std::size_t first = std::min(typed.find_first_not_of('0'), typed.size() - 1);
  const std::string_view digits = typed.substr(first);
  // The digit limit applies after stripping, so "00012" counts as 2 digits.
  if (digits.size() > kMaxReturnCodeDigits)
    throw TEditRefused(TEditRefusal::InvalidValue, "A return code has at most " + std::to_string(kMaxReturnCodeDigits) +
                                                       " digits: " + std::string(typed));
  return std::string(digits);
}

void SortReturnCodes(std::vector<TReturnCodeEntry>& rows) {
  if (rows.size() < 2) return;
  // Every code is converted before anything moves, so a code that is not a number
  // leaves the rows as they were. A stable sort gives the same order as the
  // neighbour-swapping sort the table has always used: equal codes keep their order.
  std::vector<std::pair<long, std::size_t>> keys;
  keys.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::optional<long> number = CodeNumber(rows[i].Code);
    if (!number) throw TConvertError(rows[i].Code);
    // Each key pairs the number with the row's old index, so rows can be moved in key order
    // afterwards.
    keys.emplace_back(*number, i);
  }
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<TReturnCodeEntry> sorted;
  sorted.reserve(rows.size());
  // Entries are moved out of `rows` and then replaced as a whole, so no half-moved state is left
  // after the assignment.
  for (const auto& key : keys) sorted.push_back(std::move(rows[key.second]));
  rows = std::move(sorted);
}

TReturnCodeTable::TReturnCodeTable(std::string fileName)
    : TReturnCodeTable(std::make_shared<TFileDevice>(std::move(fileName))) {}

TReturnCodeTable::TReturnCodeTable(std::shared_ptr<TIniDevice> device) : device_(device), file_(std::move(device)) {
  // Reading at construction fills the rows before any edit checks row numbers against them.
  Reload();
}

// Reads without the lock that ChangeTable takes. Edits reread the file anyway.
void TReturnCodeTable::Reload() { rows_ = ReadReturnCodes(file_); }

TEditResult TReturnCodeTable::Change(const TChange& change) {
  return ChangeTable(*device_, kSectionReturnCodes, ReturnCodesOfLines, ReturnCodeKeys, change, rows_);
}

TEditResult TReturnCodeTable::Add(std::string_view code, std::string_view description) {
  // Code and description are checked before the lock is taken. Duplicates can only be checked
  // inside, against the file's current rows.
  const std::string normalised = NormaliseReturnCode(code);
  CheckDescription(description);
  return Change([&](std::vector<TReturnCodeEntry>& rows) {
    if (HasCode(rows, normalised)) throw TEditRefused(TEditRefusal::ReturnCodeExists, std::string(kReturnCodeExists));
    rows.push_back({normalised, std::string(description)});
    // The new code goes in sorted, not at the end.
    SortReturnCodes(rows);
  });
}

TEditResult TReturnCodeTable::Modify(std::size_t row, std::string_view code, std::string_view description) {
  CheckRow(row, rows_.size(), "return code row");
  const std::string normalised = NormaliseReturnCode(code);
  CheckDescription(description);
  // The row is copied before Change, because ChangeTable replaces rows_ at the end.
  const TReturnCodeEntry shown = rows_[row];
  return Change([&](std::vector<TReturnCodeEntry>& rows) {
    const std::size_t at = RowNow(rows, row, shown);
    // The typed code is compared as typed, not normalised. An unchanged row returns without
    // sorting, so ChangeTable finds no difference and leaves the section unwritten.
    if (rows[at].Code == code && rows[at].Description == description) return;  // nothing changed
    // The duplicate check runs only when the code changes, so a row may keep its own code.
    if (normalised != rows[at].Code && HasCode(rows, normalised))
      throw TEditRefused(TEditRefusal::ReturnCodeExists, std::string(kReturnCodeExists));
    rows[at] = {normalised, std::string(description)};
    SortReturnCodes(rows);
  });
}

TEditResult TReturnCodeTable::Remove(std::size_t row) {
  CheckRow(row, rows_.size(), "return code row");
  const TReturnCodeEntry shown = rows_[row];
  return Change([&](std::vector<TReturnCodeEntry>& rows) {
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(RowNow(rows, row, shown)));
  });
}

std::optional<std::size_t> TReturnCodeTable::Find(std::string_view code) const {
  const std::optional<long> wanted = CodeNumber(code);
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const std::optional<long> number = CodeNumber(rows_[i].Code);
    // When both sides are numbers they compare as numbers, so "007" finds "7". Otherwise the match
    // is made with SameIniName.
    if (wanted && number ? *wanted == *number : SameIniName(rows_[i].Code, code)) return i;
  }
  return std::nullopt;
}

// ---- fixed answers ----

std::string PadHexWord(std::string_view typed) {
  // Pads 1 to 3 characters to four with leading zeros: "A" gives "000A". An empty or longer text
  // stays as it is.
  std::string word(typed);
  if (!word.empty() && word.size() < 4) word.insert(0, 4 - word.size(), '0');
  return word;
}

TFixedAnswerRow MakeFixedAnswerRow(std::string_view panel, std::string_view mask, std::string_view result,
                                   std::string_view text, TColor color) {
  // Two digits at most are parsed. Anything else is refused by the range check below.
  const std::optional<std::int32_t> panelNumber =
      AllDigits(panel) && panel.size() <= 2 ? ParseDecimalInt32(panel) : std::nullopt;
  if (!panelNumber || *panelNumber < 1 || *panelNumber > kMaxStatusPanels)
    throw TEditRefused(TEditRefusal::InvalidValue, "The panel number must be 1 to 16: " + std::string(panel));
  const auto checkHex = [](std::string_view value, const char* name) {
    if (value.empty() || value.size() > 4 || !ParseHexDigits(value, 0xFFFF))
      throw TEditRefused(TEditRefusal::InvalidValue,
                         std::string("The ") + name + " must be 1 to 4 hexadecimal digits: " + std::string(value));
  };
  checkHex(mask, "mask");
  checkHex(result, "result");
  if (text.empty()) throw TEditRefused(TEditRefusal::InvalidValue, "The text on true cannot be empty");
  if (text.size() > kMaxFixedAnswerText)
    throw TEditRefused(TEditRefusal::InvalidValue, "The text on true has at most 25 characters: " + std::string(text));
  if (!FitsOneLine(text))
    throw TEditRefused(TEditRefusal::InvalidValue, "The text on true is one line: line breaks are refused");
  // The panel is stored as its number, so "07" is written "7". Mask and result are stored padded
  // to four digits.
  return TFixedAnswerRow{std::to_string(*panelNumber), PadHexWord(mask), PadHexWord(result), std::string(text),
                         ColorToString(color)};
}

std::vector<TFixedAnswerRow> ReadFixedAnswerRows(const TIniFile& file, std::string_view section) {
  return FixedAnswerRowsOfLines(file.ReadSectionLines(section));
}

std::vector<TFixedAnswerRow> FixedAnswerRowsOfLines(const std::vector<std::string>& lines) {
  std::vector<TFixedAnswerRow> rows;
  for (const std::string& line : lines) {
    // The first item of a line is passed over. Padding to six items gives a short line empty
    // trailing fields rather than an out-of-range read.
    std::vector<std::string> items = DecodeCommaList(line);
    items.resize(std::max<std::size_t>(items.size(), 6));
    rows.push_back(
        {std::move(items[1]), std::move(items[2]), std::move(items[3]), std::move(items[4]), std::move(items[5])});
  }
  return rows;
}

TFixedAnswerSection::TFixedAnswerSection(std::string fileName, std::string section)
    : TFixedAnswerSection(std::make_shared<TFileDevice>(std::move(fileName)), std::move(section)) {}

TFixedAnswerSection::TFixedAnswerSection(std::shared_ptr<TIniDevice> device, std::string section)
    : device_(device), file_(std::move(device)), section_(std::move(section)) {
  Reload();
}

// Fills CheckRow's message, as in "There is no record in [S], number 5 (it has 4)".
std::string TFixedAnswerSection::RowName() const { return "record in [" + section_ + "], number"; }

const TFixedAnswerRow& TFixedAnswerSection::Row(std::size_t index) const {
  CheckRow(index, rows_.size(), RowName());
  return rows_[index];
}

void TFixedAnswerSection::Reload() { rows_ = ReadFixedAnswerRows(file_, section_); }

TEditResult TFixedAnswerSection::Change(const TChange& change) {
  return ChangeTable(*device_, section_, FixedAnswerRowsOfLines, FixedAnswerKeys, change, rows_);
}

TEditResult TFixedAnswerSection::Add(const TFixedAnswerRow& row) {
  // The row is appended unchecked and unsorted. File order matters to DecodeStatusWord, where a
  // later match wins its panel.
  return Change([&](std::vector<TFixedAnswerRow>& rows) { rows.push_back(row); });
}

TEditResult TFixedAnswerSection::Modify(std::size_t index, const TFixedAnswerRow& row) {
  CheckRow(index, rows_.size(), RowName());
  const TFixedAnswerRow shown = rows_[index];
  // No unchanged test is needed here, because ChangeTable skips the write when the rows come back
  // equal.
  return Change([&](std::vector<TFixedAnswerRow>& rows) { rows[RowNow(rows, index, shown)] = row; });
}

TEditResult TFixedAnswerSection::Remove(std::size_t index) {
  CheckRow(index, rows_.size(), RowName());
  const TFixedAnswerRow shown = rows_[index];
  return Change([&](std::vector<TFixedAnswerRow>& rows) {
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(RowNow(rows, index, shown)));
  });
}

}  // namespace quorvel::model
