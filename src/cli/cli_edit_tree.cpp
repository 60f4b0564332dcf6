// SPDX-License-Identifier: MIT
// quorvel-cli edit FILE group ... and command ...: the command tree's operations.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_edit.h"
#include "cli/cli_editsupport.h"
#include "model/fileedit.h"

namespace quorvel::cli::edit {
namespace {

using model::TCopyChoice;
using model::TEditRefusal;
using model::TEditRefused;
using model::TMergeChoice;
using model::TTerminalFileEditor;

int GroupAdd(const std::string& file, const std::vector<std::string>& raw) {
  const TEditArgs args = ReadEditArgs(raw, {}, {}, {});
  RequirePositional(args, 1);
  // Needs one positional argument, the new group's name. Its length is checked here, before the
  // editor is built on the file.
  CheckNameLength(args.Positional[0], "group");
  TTerminalFileEditor(file).AddGroup(args.Positional[0]);
  return kExitOk;
}

int GroupRename(const std::string& file, const std::vector<std::string>& raw) {
  const TEditArgs args = ReadEditArgs(raw, {}, {}, {});
  RequirePositional(args, 2);
  // Only the new name is length-checked. The old name is passed on as given and is only looked up.
  CheckNameLength(args.Positional[1], "group");
  TTerminalFileEditor(file).RenameGroup(args.Positional[0], args.Positional[1]);
  return kExitOk;
}

int GroupRemove(const std::string& file, const std::vector<std::string>& raw) {
  const TEditArgs args = ReadEditArgs(raw, {}, {}, {});
  RequirePositional(args, 1);
  // There is no length check here, because the name is only looked up and never written.
  TTerminalFileEditor(file).RemoveGroup(args.Positional[0]);
  return kExitOk;
}

int GroupCopy(const std::string& file, const std::vector<std::string>& raw) {
  const TEditArgs args = ReadEditArgs(raw, {}, {}, {});
  RequirePositional(args, 1);
  // DuplicateGroup chooses the new group's name itself. The name is printed on its own line on
  // standard output, so a caller can capture it, as the usage line promises.
  const auto result = TTerminalFileEditor(file).DuplicateGroup(args.Positional[0]);
  std::printf("%s\n", result.NewGroup.c_str());
  return kExitOk;
}

int GroupMerge(const std::string& file, const std::vector<std::string>& raw) {
  // --overwrite and --skip are flags here. Both decide the answer to every name conflict the merge
  // meets.
  const TEditArgs args = ReadEditArgs(raw, {}, {}, {"--overwrite", "--skip"});
  RequirePositional(args, 2);
  const bool overwrite = args.Has("--overwrite");
  const bool skip = args.Has("--skip");
  // This is checked before the file is opened, so contradictory flags fail as a usage error and
  // the file is never touched.
  if (overwrite && skip) throw TUsageError("--overwrite and --skip exclude each other");
  // The editor is kept in a named variable because the conflict callback below asks it for
  // ConflictingCommands.
  TTerminalFileEditor editor(file);
  const std::string& source = args.Positional[0];
  const std::string& target = args.Positional[1];
  // The callback runs when a command of SOURCE is already in TARGET. Its argument is ignored, and
  // the same choice is returned for every conflict.
  editor.MergeGroup(source, target, [&](const std::string&) {
    // With neither flag given, the first conflict ends the merge with a ConflictUnanswered
    // refusal. The refusal names every conflicting command, not only the one that triggered the
    // callback.
    if (!overwrite && !skip) {
      std::string names;
      for (const std::string& command : editor.ConflictingCommands(source, target)) {
        // Example: commands A and B give the text "A", "B", each quoted, with a comma and space
        // between them.
        names += (names.empty() ? "\"" : ", \"") + command + "\"";
      }
      throw TEditRefused(TEditRefusal::ConflictUnanswered,
                         "Group \"" + target + "\" already has the commands " + names +
                             "; choose --overwrite or --skip");
    }
    return overwrite ? TMergeChoice::Overwrite : TMergeChoice::Skip;
  });
  return kExitOk;
}

int CommandAdd(const std::string& file, const std::vector<std::string>& raw) {
  const TEditArgs args = ReadEditArgs(raw, {}, {}, {});
  // The arguments are GROUP then NAME. Only NAME, the new command, is length-checked.
  RequirePositional(args, 2);
  CheckNameLength(args.Positional[1], "command");
  TTerminalFileEditor(file).AddCommand(args.Positional[0], args.Positional[1]);
  return kExitOk;
}

int CommandRename(const std::string& file, const std::vector<std::string>& raw) {
  const TEditArgs args = ReadEditArgs(raw, {}, {}, {});
  // The arguments are GROUP, OLD and NEW. Only NEW is length-checked, since it is the name that
  // will be written.
  RequirePositional(args, 3);
  CheckNameLength(args.Positional[2], "command");
  TTerminalFileEditor(file).RenameCommand(args.Positional[0], args.Positional[1], args.Positional[2]);
  return kExitOk;
}

int CommandRemove(const std::string& file, const std::vector<std::string>& raw) {
  const TEditArgs args = ReadEditArgs(raw, {}, {}, {});
  RequirePositional(args, 2);
  TTerminalFileEditor(file).RemoveCommand(args.Positional[0], args.Positional[1]);
  return kExitOk;
}

int CommandCopy(const std::string& file, const std::vector<std::string>& raw) {
  // --as takes a value and --overwrite is a flag.
  const TEditArgs args = ReadEditArgs(raw, {"--as"}, {}, {"--overwrite"});
  RequirePositional(args, 2);
  // The first argument is written GROUP/NAME and is resolved against the file into its group and
  // command.
  const TCommandPath source = ResolveCommandPath(file, args.Positional[0]);
  std::string name;
  // Without --as, name stays empty and is passed as it is to CopyCommandToGroup.
  if (const std::string* as = args.Value("--as")) {
    name = *as;
    CheckNameLength(name, "command");
    // An --as given explicitly with an empty value is refused as InvalidName. This keeps it apart
    // from an --as that was left out, which also leaves name empty.
    if (name.empty()) throw TEditRefused(TEditRefusal::InvalidName, "The command name is empty");
  }
  const bool overwrite = args.Has("--overwrite");
  TTerminalFileEditor(file).CopyCommandToGroup(
      source.Group, source.Command, args.Positional[1],
      [overwrite](const std::string&) {
        if (!overwrite) {
          throw TEditRefused(TEditRefusal::ConflictUnanswered, std::string(model::kTextCommandExistsChooseAction));
        }
        return TCopyChoice::Overwrite();
      },
      name);
  return kExitOk;
}

}  // namespace

// Registers each subcommand with its word, the usage line shown for it, and its handler.
QUORVEL_EDIT_FAMILY(group, {
                               {"add", "group add NAME", GroupAdd},
                               {"rename", "group rename OLD NEW", GroupRename},
                               {"remove", "group remove NAME", GroupRemove},
                               {"copy", "group copy NAME   (prints the new group's name)", GroupCopy},
                               {"merge", "group merge SOURCE TARGET [--overwrite | --skip]", GroupMerge},
                           });

QUORVEL_EDIT_FAMILY(command, {
                                 {"add", "command add GROUP NAME", CommandAdd},
                                 {"rename", "command rename GROUP OLD NEW", CommandRename},
                                 {"remove", "command remove GROUP NAME", CommandRemove},
                                 {"copy", "command copy GROUP/NAME TARGETGROUP [--as NEWNAME] [--overwrite]",
                                  CommandCopy},
                             });

}  // namespace quorvel::cli::edit
