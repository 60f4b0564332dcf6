// SPDX-License-Identifier: MIT
#include "model/settingsstore.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <system_error>
#include <type_traits>

#include "model/extinifile.h"
#include "model/inidocument.h"
#include "model/latin1.h"
#include "model/textnumbers.h"

namespace quorvel::model {
namespace {

// The store's two sections: the values of kStoredSettings live in [General], and the device path
// of each logical port lives in [Ports].
constexpr std::string_view kValues = "General";
constexpr std::string_view kPorts = "Ports";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Turns a port index into its key, so 0 gives "Com1" and 15 gives "Com16"; reading and writing
// [Ports] both go through it, so the keys always match.
std::string PortKey(int index) { return "Com" + std::to_string(index + 1); }

// Declared ahead because TStoredValues falls back on it. Its definition searches kStoredSettings,
// whose entries hold lambdas that take a TStoredValues.
int FirstRunValue(std::string_view name);

// Typed reads of one parsed store. It holds a reference, so it must not outlive the document it
// was built on.
class TStoredValues {
 public:
  explicit TStoredValues(const TIniDocument& document) : document_(document) {}

  // A missing key and an empty value both give empty text; a value that is present comes back
  // unquoted and unescaped.
  std::string Text(std::string_view section, std::string_view name) const {
    const auto raw = document_.FindRawValue(section, name);
    return raw ? DecodeSettingsValue(*raw) : std::string();
  }

  // A 32-bit integer; the first-run value when missing or not a number.
  std::int64_t Integer(std::string_view name) const {
    const std::string stored = Text(kValues, name);
    // Blanks at the ends and one leading '+' are accepted, since std::from_chars takes neither;
    // everything left must then be the number: " +12 " gives 12, while "12x" and "" take the
    // first-run value.
    std::string_view text = TrimBlanks(stored);
    if (text.starts_with('+')) text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The range covers both the int32 and the uint32 range, so "-1" and "4294967295" are both
    // accepted as they are.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::uint32_t>::max()) {
      return FirstRunValue(name);
    }
    return value;
  }

  // A value of a field of type T. A byte field's value that does not fit in a
  // byte (HComm=300) takes the first-run value, instead of being cut to another port.
  template <typename T>
  T As(std::string_view name) const {
    const std::int64_t value = Integer(name);
    if constexpr (sizeof(T) < sizeof(std::int32_t)) {
      if (value < 0 || value > std::int64_t{std::numeric_limits<T>::max()}) return static_cast<T>(FirstRunValue(name));
    }
    // A 32-bit unsigned field takes a negative stored value modulo 2^32, so -1 becomes 4294967295.
    return static_cast<T>(value);
  }

  // Any number other than 0 is on. A value that is not a number takes its first-run value;
  // FrameEnd has none, so it reads as off.
  bool Flag(std::string_view name) const { return Integer(name) != 0; }

 private:
  const TIniDocument& document_;
};

// One value of the store: its name, its text on the first run (nullptr: not
// written then; a missing or unreadable number reads as it) and, for the values
// the program keeps in its settings record, how it is read and written.
struct TStoredSetting {
  std::string_view name;
  const char* firstRun;
  void (*read)(const TStoredValues& store, std::string_view name, TSettingsRecord& record);
  std::string (*write)(const TSettingsRecord& record);
};

// Builds the entry for a numeric field from a pointer to member. decltype(record.*Member) is a
// reference type, hence remove_reference before picking As<T>. The lambdas capture nothing, so
// they convert to TStoredSetting's function pointers. std::to_string promotes a byte field to int,
// so Language=1 is written as "1" and not as a character.
template <auto Member>
constexpr TStoredSetting Number(std::string_view name, const char* firstRun) {
  return {name, firstRun,
          [](const TStoredValues& store, std::string_view n, TSettingsRecord& record) {
            record.*Member = store.As<std::remove_reference_t<decltype(record.*Member)>>(n);
          },
          [](const TSettingsRecord& record) { return std::to_string(record.*Member); }};
}

// Written back as "1" or "0" whatever number was stored, so a stored "5" becomes "1" at the next
// save.
template <auto Member>
constexpr TStoredSetting Flag(std::string_view name, const char* firstRun) {
  return {name, firstRun,
          [](const TStoredValues& store, std::string_view n, TSettingsRecord& record) { record.*Member = store.Flag(n); },
          [](const TSettingsRecord& record) { return std::string(record.*Member ? "1" : "0"); }};
}

// No read or write: the value is written only when the store is created, and Save leaves its
// existing line as it is.
constexpr TStoredSetting FirstRunOnly(std::string_view name, const char* firstRun) {
  return {name, firstRun, nullptr, nullptr};
}

using R = TSettingsRecord;

// Every value of [General], in the order a first run writes them; a value missing
// from a store is added in this order when it is saved.
constexpr std::array<TStoredSetting, 16> kStoredSettings{{
    Number<&R::TVWidth>("TVWidth", "0"),
    {"File", "",
     [](const TStoredValues& store, std::string_view n, R& record) { record.File = store.Text(kValues, n); },
     [](const R& record) { return EncodeSettingsValue(record.File); }},
    Number<&R::Language>("Language", "0"),
    Flag<&R::ExtReservedFields>("ExtReservedFields", "0"),
    Number<&R::HComm>("HComm", "0"),
    Number<&R::HBaud>("HBaud", "3"),
    FirstRunOnly("HTimeOut", "1000"),
    Number<&R::DComm>("DComm", "1"),
    FirstRunOnly("DBaud", "3"),
    Number<&R::DTimeOut>("DTimeOut", "1000"),
    Flag<&R::DGIEnabled>("DGIEnabled", "0"),
    Number<&R::HostColor>("HostColor", "0"),
    Number<&R::FPColor>("FPColor", "0"),
    Number<&R::DGIColor>("DGIColor", "0"),
    Flag<&R::LowLevel>("LowLevel", "0"),
    Flag<&R::FrameEnd>("FrameEnd", nullptr),  // not a first-run value: missing reads as off
}};

// Searches the table by name, and atoi turns the first-run text into its number: "HBaud" gives 3.
// A name not in the table, or FrameEnd with no first-run text, gives 0.
int FirstRunValue(std::string_view name) {
  for (const TStoredSetting& setting : kStoredSettings) {
    if (setting.name == name && setting.firstRun != nullptr) return std::atoi(setting.firstRun);
  }
  return 0;
}

// Every Com key and USB is written, empty paths too; EncodeSettingsValue leaves an empty text
// empty.
void WritePortMap(TIniDocument& document, const platform::TPortMap& ports) {
  for (int i = 0; i < platform::TPortMap::kComCount; ++i) {
    document.WriteKey(kPorts, PortKey(i), EncodeSettingsValue(ports.com[static_cast<std::size_t>(i)]));
  }
  document.WriteKey(kPorts, "USB", EncodeSettingsValue(ports.usb));
}

// Applies `change` to the store's document through ChangeDocument. The error from making the
// folder is ignored; only an exception from the device or from ChangeDocument makes the result
// false, and callers see no more than that bool.
bool ChangeStore(const std::string& path, const std::function<void(TIniDocument&)>& change) {
  try {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    TFileDevice device(path);
    ChangeDocument(device, change);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

// With XDG_CONFIG_HOME unset and HOME=/home/u, the result is "/home/u/.config/quorvel.conf". With
// HOME unset as well, the folder becomes "/.config".
std::string UserSettingsPath(std::string_view programName) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string folder;
  if (config != nullptr && *config != '\0') {
    folder = config;
  } else {
    const char* home = std::getenv("HOME");
    folder = std::string(home != nullptr ? home : "") + "/.config";
  }
  return folder + "/" + std::string(programName) + ".conf";
}

// Double quotes are toggled and dropped wherever they stand, and escapes are decoded both inside
// and outside them. A backslash as the last character is kept. An escaped quote comes through the
// default case, so it never toggles.
std::string DecodeSettingsValue(std::string_view stored) {
  std::string text;
  bool quoted = false;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    const char c = stored[i];
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (c != '\\' || i + 1 == stored.size()) {
      text += c;
      continue;
    }
    const char escaped = stored[++i];
    switch (escaped) {
      case 'n': text += '\n'; break;
      case 'r': text += '\r'; break;
      case 't': text += '\t'; break;
      case '0': text += '\0'; break;
      // Takes at most four hex digits and stops at the first character that is not one: "\x00e9"
      // gives U+00E9, that is the bytes C3 A9, and "\x41z" gives "Az".
      case 'x': {
        std::uint32_t code = 0;
        std::size_t digits = 0;
        while (digits < 4 && i + 1 < stored.size() && HexDigitValue(stored[i + 1]) >= 0) {
          code = code * 16 + static_cast<std::uint32_t>(HexDigitValue(stored[++i]));
          ++digits;
        }
        AppendUtf8(text, code);
        break;
      }
      default: text += escaped;  // \\ and \" and any other character as itself
    }
  }
  return text;
}

std::string EncodeSettingsValue(std::string_view text) {
  bool quote = !text.empty() && (IsBlank(text.front()) || IsBlank(text.back()) || text.front() == '@');
  for (const char c : text) {
    if (c == ',' || c == ';' || c == '"' || c == '=' || c == '\\' || static_cast<unsigned char>(c) < 0x20) quote = true;
  }
  if (!quote) return std::string(text);
  std::string stored = "\"";
  for (const char c : text) {
    switch (c) {
      case '\\': stored += "\\\\"; break;
      case '"': stored += "\\\""; break;
      case '\n': stored += "\\n"; break;
      case '\r': stored += "\\r"; break;
      case '\t': stored += "\\t"; break;
      default:
        // Other control bytes, NUL included, become \x followed by 00 and two hex digits, so 0x01
        // becomes \x0001.
        if (static_cast<unsigned char>(c) < 0x20) {
          // All four digits: a hex digit that follows must not be read into the escape.
          static const char* hex = "0123456789abcdef";
          stored += "\\x00";
          stored += hex[(c >> 4) & 0xF];
          stored += hex[c & 0xF];
        } else {
          stored += c;
        }
    }
  }
  return stored + "\"";
}

TUserSettingsStore::TUserSettingsStore(std::string filePath) : filePath_(std::move(filePath)) {}

// Only when the file is absent are the fifteen values with first-run text (FrameEnd has none) and
// a default-constructed port map written. ChangeStore's result is discarded, and Read then serves
// first-run values for a store that could not be made.
void TUserSettingsStore::Load(TSettingsRecord& record) const {
  std::error_code missing;
  if (!std::filesystem::exists(filePath_, missing)) {
    ChangeStore(filePath_, [](TIniDocument& document) {
      for (const TStoredSetting& setting : kStoredSettings) {
        if (setting.firstRun != nullptr) document.WriteKey(kValues, setting.name, setting.firstRun);
      }
      WritePortMap(document, platform::TPortMap{});
    });
  }
  Read(record);
}

// A failed read leaves the bytes empty, so every key is missing and each field takes its first-run
// value. Only the fourteen entries with a read function are set; other record fields, such as
// Protocol, the date formats and the open flags, keep what they held.
void TUserSettingsStore::Read(TSettingsRecord& record) const {
  std::string bytes;
  try {
    bytes = LoadWhole(TFileDevice(filePath_));
  } catch (const std::exception&) {
    bytes.clear();  // unreadable: every value its first-run value
  }
  const TIniDocument document(bytes);
  const TStoredValues store(document);
  for (const TStoredSetting& setting : kStoredSettings) {
    if (setting.read != nullptr) setting.read(store, setting.name, record);
  }
  // Reset first, so no path from an earlier read survives. A Com entry is set only from a
  // non-empty path and otherwise keeps the default-constructed one, while USB is assigned even
  // when empty.
  record.ports = platform::TPortMap{};
  for (int i = 0; i < platform::TPortMap::kComCount; ++i) {
    const std::string path(TrimBlanks(store.Text(kPorts, PortKey(i))));
    if (!path.empty()) record.ports.com[static_cast<std::size_t>(i)] = path;
  }
  record.ports.usb = std::string(TrimBlanks(store.Text(kPorts, "USB")));
}

// Only entries with a write function are written, each key where it stands or appended in table
// order when missing; HTimeOut, DBaud and every other line stay as they were.
bool TUserSettingsStore::Save(const TSettingsRecord& record) const {
  return ChangeStore(filePath_, [&record](TIniDocument& document) {
    for (const TStoredSetting& setting : kStoredSettings) {
      if (setting.write != nullptr) document.WriteKey(kValues, setting.name, setting.write(record));
    }
    WritePortMap(document, record.ports);  // device paths chosen in the preferences
  });
}

}  // namespace quorvel::model
