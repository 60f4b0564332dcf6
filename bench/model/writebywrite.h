// SPDX-License-Identifier: MIT
#pragma once
// The tree operations done the long way, for the benchmark to time against the
// edit layer: one locked replacement of the file per key written, key deleted or
// section erased, as files were once changed.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/extinifile.h"
#include "model/fieldrecords.h"
#include "model/inidocument.h"
#include "model/terminalfile.h"

namespace quorvel::writebywrite {

using model::CommandSectionName;

// A file changed one key at a time: each call is one whole change of its own.
class TKeyByKeyFile {
 public:
  // device_ is declared before reader_, so it is already made when reader_ is built from it;
  // reordering the fields would hand reader_ an empty pointer.
  explicit TKeyByKeyFile(std::string path)
      : device_(std::make_shared<model::TFileDevice>(std::move(path))), reader_(device_) {}

  // Reads go through the TExtIniFile built over the same device that the writes change.
  std::vector<std::string> ReadSectionKeys(std::string_view section) const { return reader_.ReadSectionKeys(section); }
  std::string ReadValue(std::string_view section, std::string_view key, std::string_view defaultValue) const {
    return reader_.ReadValue(section, key, defaultValue);
  }
  // Each write, delete or erase becomes its own ChangeDocument call, so n calls make n separate
  // replacements of the file.
  void WriteKey(std::string_view section, std::string_view key, std::string_view value) {
    Change([&](model::TIniDocument& document) { document.WriteKey(section, key, value); });
  }
  void DeleteKey(std::string_view section, std::string_view key) {
    Change([&](model::TIniDocument& document) { document.DeleteKey(section, key); });
  }
  void EraseSection(std::string_view section) {
    Change([&](model::TIniDocument& document) { document.EraseSection(section); });
  }

 private:
  void Change(const std::function<void(model::TIniDocument&)>& change) { model::ChangeDocument(*device_, change); }

  // Shared so that the reader and the writes use one device.
  std::shared_ptr<model::TFileDevice> device_;
  model::TExtIniFile reader_;
};

// One read and one write per key: copying a section of 12 fields costs 12 whole-file changes.
inline void CopySection(TKeyByKeyFile& file, std::string_view source, std::string_view destination) {
  for (const std::string& key : file.ReadSectionKeys(source)) {
    const std::string value = file.ReadValue(source, key, "");
    // The Commands and Answers lists are copied as they are; every other value is wrapped in
    // double quotes, so Ticket is written as "Ticket".
    const bool fieldList = key == "Commands" || key == "Answers";
    file.WriteKey(destination, key, fieldList ? value : "\"" + value + "\"");
  }
}

inline void AddGroup(TKeyByKeyFile& file, std::string_view name) { file.WriteKey("Groups", name, ""); }

// The command list is read before the loop starts; each command is copied into the new group
// before its old section is erased, and the Groups entry is swapped last.
inline void RenameGroup(TKeyByKeyFile& file, std::string_view oldName, std::string_view newName) {
  for (const std::string& command : file.ReadSectionKeys(oldName)) {
    file.WriteKey(newName, command, "");
    CopySection(file, CommandSectionName(oldName, command), CommandSectionName(newName, command));
    file.EraseSection(CommandSectionName(oldName, command));
  }
  file.EraseSection(oldName);
  file.DeleteKey("Groups", oldName);
  file.WriteKey("Groups", newName, "");
}

inline void RemoveGroup(TKeyByKeyFile& file, std::string_view name) {
  // Command sections are erased while the group section still lists them; erasing the group first
  // would leave their names unreadable.
  for (const std::string& command : file.ReadSectionKeys(name)) file.EraseSection(CommandSectionName(name, command));
  file.EraseSection(name);
  file.DeleteKey("Groups", name);
}

// Three keys, so three file changes.
inline void AddCommand(TKeyByKeyFile& file, std::string_view group, std::string_view name) {
  file.WriteKey(group, name, "");
  file.WriteKey(CommandSectionName(group, name), "Commands", "");
  file.WriteKey(CommandSectionName(group, name), "Answers", "");
}

inline void RenameCommand(TKeyByKeyFile& file, std::string_view group, std::string_view oldName,
                          std::string_view newName) {
  // The new command is listed and filled before the old one is removed.
  file.WriteKey(group, newName, "");
  CopySection(file, CommandSectionName(group, oldName), CommandSectionName(group, newName));
  file.EraseSection(CommandSectionName(group, oldName));
  file.DeleteKey(group, oldName);
}

inline void RemoveCommand(TKeyByKeyFile& file, std::string_view group, std::string_view name) {
  file.EraseSection(CommandSectionName(group, name));
  file.DeleteKey(group, name);
}

inline void DuplicateGroup(TKeyByKeyFile& file, std::string_view source, std::string_view newName) {
  // The source's command list is read before any write; the source group is left in place.
  const std::vector<std::string> commands = file.ReadSectionKeys(source);
  file.WriteKey("Groups", newName, "");
  for (const std::string& command : commands) {
    file.WriteKey(newName, command, "");
    CopySection(file, CommandSectionName(source, command), CommandSectionName(newName, command));
  }
}

// Every source command copied, the target's own ones overwritten.
inline void MergeGroup(TKeyByKeyFile& file, std::string_view source, std::string_view target) {
  // CopySection only writes, so target keys that the source command lacks are kept.
  for (const std::string& command : file.ReadSectionKeys(source)) {
    file.WriteKey(target, command, "");
    CopySection(file, CommandSectionName(source, command), CommandSectionName(target, command));
  }
}

inline void CopyCommandToGroup(TKeyByKeyFile& file, std::string_view sourceGroup, std::string_view sourceCommand,
                               std::string_view targetGroup, std::string_view name) {
  // The copy may take a name other than sourceCommand.
  file.WriteKey(targetGroup, name, "");
  CopySection(file, CommandSectionName(sourceGroup, sourceCommand), CommandSectionName(targetGroup, name));
}

}  // namespace quorvel::writebywrite
