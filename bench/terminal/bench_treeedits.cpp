// SPDX-License-Identifier: MIT
// The command tree and field list editors on a large terminal file: 20 groups x
// 100 commands x 12 command fields (2,000 commands). Each figure is one edit end
// to end: the file replaced and the window showing it (tree, in-memory copy,
// command page). Every edit is undone afterwards, outside the timing, so each run
// starts from the same file. For comparison, two edits are also made the way a
// key-by-key writer would make them (one replacement of the file per key
// written, section erased or key deleted), then shown the same way.
// Asserts nothing.
//   bench_treeedits            (run with QT_QPA_PLATFORM=offscreen headless)
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "../benchutil.h"
#include "../model/generatedfile.h"
#include "../model/writebywrite.h"
#include "model/extinifile.h"
#include "model/fileedit.h"
#include "model/settingsrecord.h"
#include "model/terminalfile.h"
#include "terminal/terminal.h"
#include "terminal/terminalcontext.h"
#include "widgets/prompts.h"

namespace {

using quorvel::terminal::TFormChildTerminalWindow;
using quorvel::terminal::TTerminalContext;

// kGroups times kCommandsPerGroup gives the 20 x 100 = 2,000 commands the printf reports. The
// group indices 10 and 11 used below must stay under kGroups, and the command index 50 must stay
// under kCommandsPerGroup.
constexpr int kGroups = 20;
constexpr int kCommandsPerGroup = 100;
// Each measured edit runs this many times, so Report gets 15 figures per edit. The key-by-key
// rename below uses its own count of 3 instead.
constexpr int kRuns = 15;

// The window's context, with everything an edit reaches answered in-process. Settings live here,
// prompts come from scripted queues, field editing goes to editFields, and the overwrite choice is
// fixed. Host, Dgi and Loop abort, so an edit that reaches a port ends the run.
class TBenchContext : public TTerminalContext {
 public:
  quorvel::model::TSettingsRecord settings;
  quorvel::widgets::TScriptedPrompts prompts;
  // Set by fieldChange below. While it is empty, EditFields returns without changing anything or
  // calling `changed`.
  std::function<void(const std::string&, const std::string&, const TFileChanged&)> editFields;
  // Returned every time the window asks whether to overwrite or make a new command.
  TOverwriteChoice overwrite = TOverwriteChoice::Overwrite;
  quorvel::model::TSettingsRecord& Settings() override { return settings; }
  quorvel::host::TFPHostControl& Host() override { std::abort(); }
  quorvel::dgi::TFPAuxControl& Dgi() override { std::abort(); }
  quorvel::platform::TEventLoop& Loop() override { std::abort(); }
  quorvel::widgets::TPrompts& Prompts() override { return prompts; }
  void SetStatusText(int, const QString&) override {}
  void ShowHint(const QString&) override {}
  void EditFields(QWidget*, const std::string& fileName, const std::string& section,
                  const TFileChanged& changed) override {
    if (editFields) editFields(fileName, section, changed);
  }
  TOverwriteChoice ChooseOverwriteOrNew(QWidget*) override { return overwrite; }
};

// The g-th child of the tree's first top-level item, counted from 0: Group(window, 10) is the
// eleventh. Each edit is undone before the next prepare, so the same index finds the same group in
// every run.
QTreeWidgetItem* Group(TFormChildTerminalWindow& window, int g) {
  return window.TreeViewCommand()->topLevelItem(0)->child(g);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QTemporaryDir folder;
  // QTemporaryDir removes the folder and the file when main returns.
  const QString path = folder.filePath("large.qvl");
  {
    // The inner scope closes the QFile before the window opens the path, so the window reads the
    // whole generated text.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return 1;
    file.write(QByteArray::fromStdString(quorvel::bench::GenerateFileOf(kGroups, kCommandsPerGroup)));
  }
  // The path as encoded file-system bytes, for the model classes, which take std::string.
  const std::string fileName = QFile::encodeName(path).toStdString();
  std::printf("file %s: %lld bytes, %d commands\n", qPrintable(path), static_cast<long long>(QFile(path).size()),
              kGroups * kCommandsPerGroup);

  TBenchContext context;
  TFormChildTerminalWindow window(context, path);
  window.resize(1000, 700);
  window.show();
  // Events are processed once here so the tree and page are built before the first timer starts.
  QApplication::processEvents();
  QTreeWidget* tree = window.TreeViewCommand();

  // One edit: `prepare` (untimed) selects and queues answers, `act` is timed
  // until the window has handled every pending event, then Undo (untimed).
  const auto measure = [&](const char* what, const std::function<void()>& prepare, const std::function<void()>& act) {
    std::vector<double> ms;
    for (int run = 0; run < kRuns; ++run) {
      prepare();
      QElapsedTimer timer;
      timer.start();
      // The timer covers the triggered action and the events it queued (tree, in-memory copy and
      // page rebuilt), not just the call.
      act();
      QApplication::processEvents();
      // Nanoseconds divided by 1e6 gives fractional milliseconds: 2,500,000 ns becomes 2.5.
      ms.push_back(double(timer.nsecsElapsed()) / 1e6);
      // Undo restores the file outside the timing. The following processEvents lets the window
      // show it again before the next prepare selects a node.
      window.Undo();
      QApplication::processEvents();
    }
    quorvel::bench::Report(what, ms);
  };
  // Makes the node current first, then runs TerminalWindowPopupMenuPopup, so the popup handler
  // sees the new current item.
  const auto select = [&](QTreeWidgetItem* node) {
    tree->setCurrentItem(node);
    window.TreeViewCommand()->TerminalWindowPopupMenuPopup();
  };
  // Looks the tree's menu item up by the name given and triggers it synchronously.
  const auto trigger = [&](const char* item) {
    window.TreeViewCommand()->MenuItem(QString::fromLatin1(item))->trigger();
  };
  // Queues a reply for the next input prompt. Replies are taken in the order they were pushed.
  const auto answer = [&](const QString& text) { context.prompts.inputAnswers.push_back(text); };

  measure("add a group", [&] { select(tree->topLevelItem(0)); answer("NewGroup"); },
          [&] { trigger("MenuItemGroupAdd"); });
  // Group 10 holds 100 commands, so the rename carries all of them and their sections.
  measure("rename a group of 100 commands", [&] { select(Group(window, 10)); answer("Renamed"); },
          [&] { trigger("MenuItemGroupModify"); });
  // Removal asks for confirmation, so one Ok is queued for the message prompt.
  measure("remove a group of 100 commands",
          [&] { select(Group(window, 10)); context.prompts.messageAnswers.push_back(quorvel::widgets::TPromptResult::Ok); },
          [&] { trigger("MenuItemGroupRemove"); });
  measure("add a command", [&] { select(Group(window, 10)); answer("NewCommand"); },
          [&] { trigger("MemuItemCommandAdd"); });
  measure("rename a command", [&] { select(Group(window, 10)->child(50)); answer("Renamed"); },
          [&] { trigger("MenuItemCommandModify"); });
  measure("remove a command",
          [&] {
            select(Group(window, 10)->child(50));
            context.prompts.messageAnswers.push_back(quorvel::widgets::TPromptResult::Ok);
          },
          [&] { trigger("MenuItemCommandRemove"); });
  // The copy is made in prepare and is not timed. "Copy" is queued as the input reply for the
  // paste into group 11.
  measure("paste a command into another group",
          [&] { select(Group(window, 10)->child(50)); trigger("MenuItemCopyCommand"); select(Group(window, 11)); answer("Copy"); },
          [&] { trigger("MenuItemPasteCommand"); });
  // Group 10 is pasted onto the root item. No input reply is queued for this paste.
  measure("duplicate a group of 100 commands",
          [&] { select(Group(window, 10)); trigger("MenuItemCopyCommand"); select(tree->topLevelItem(0)); },
          [&] { trigger("MenuItemPasteCommand"); });
  measure("merge a group of 100 into another",
          [&] {
            select(Group(window, 10));
            trigger("MenuItemCopyCommand");
            select(Group(window, 11));
            // One Ok is queued per command, 100 in all, for the message prompts the paste may
            // raise.
            for (int i = 0; i < kCommandsPerGroup; ++i) {
              context.prompts.messageAnswers.push_back(quorvel::widgets::TPromptResult::Ok);
            }
          },
          [&] { trigger("MenuItemPasteCommand"); });

  // Field list changes: the layer's operation, then the window rebuilds the command page.
  quorvel::model::TTerminalFileEditor editor(fileName);
  // Installs editFields so that MenuItemEditFields on group 10's command 50 runs `change` on the
  // section the window passes, instead of a dialog. It then hands Before and After to `changed`
  // for the window to record and show.
  const auto fieldChange = [&](const char* what, const std::function<quorvel::model::TEditResult(const std::string&)>& change) {
    context.editFields = [&](const std::string&, const std::string& section, const TTerminalContext::TFileChanged& changed) {
      const quorvel::model::TEditResult result = change(section);
      changed(result.Before, result.After);
    };
    measure(what, [&] { select(Group(window, 10)->child(50)); }, [&] { trigger("MenuItemEditFields"); });
  };
  // One entry, caption "New field" with the items a and b, is reused by both the add and the
  // modify.
  quorvel::model::TCommandFieldEntry entry;
  entry.Field.Caption = "New field";
  entry.Items = {"a", "b"};
  fieldChange("add a command field", [&](const std::string& s) { return editor.AddCommandField(s, entry); });
  fieldChange("modify command field 1", [&](const std::string& s) { return editor.ModifyCommandField(s, 1, entry); });
  fieldChange("remove command field 1", [&](const std::string& s) { return editor.RemoveCommandField(s, 1); });
  fieldChange("add an answer field", [&](const std::string& s) {
    return editor.AddAnswerField(s, {"Total", quorvel::model::kTextCurrency, 2});
  });

  // The same two edits key by key, each write one replacement of the file, shown the same way.
  std::vector<double> keyByKey;
  // Three runs only, where the other figures use kRuns.
  for (int run = 0; run < 3; ++run) {
    std::string before;
    // The file's bytes are read before the edit, so the Store below can put them back untimed.
    quorvel::model::TFileDevice(fileName).Load(before);
    QElapsedTimer timer;
    timer.start();
    // The writer is built inside the timing, so any read it makes of the file is counted.
    quorvel::writebywrite::TKeyByKeyFile file(fileName);
    const std::string oldName = "Group10";
    const std::string newName = "Renamed";
    // For each command key of Group10, the command's section "Group10" + name is copied key by key
    // to "Renamed" + name, then erased. For command X that means "Group10X" becomes "RenamedX".
    for (const std::string& command : file.ReadSectionKeys(oldName)) {
      file.WriteKey(newName, command, "");
      for (const std::string& key : file.ReadSectionKeys(oldName + command)) {
        std::string value = file.ReadValue(oldName + command, key, "");
        // Every key except Commands and Answers is rewritten inside double quotes, so abc is
        // written as "abc". Commands and Answers keep the value as read.
        if (key != "Commands" && key != "Answers") value = "\"" + value + "\"";
        file.WriteKey(newName + command, key, value);
      }
      file.EraseSection(oldName + command);
    }
    // Only after every command section has moved are the group section and its Groups entry
    // replaced.
    file.EraseSection(oldName);
    file.DeleteKey("Groups", oldName);
    file.WriteKey("Groups", newName, "");
    // The reload and event processing sit inside the timing, so the figure includes showing the
    // result, as the measured edits do.
    window.ReloadFile();
    QApplication::processEvents();
    keyByKey.push_back(double(timer.nsecsElapsed()) / 1e6);
    // Restores the file untimed and shows it again, so every run starts from the same file and
    // window.
    quorvel::model::TFileDevice(fileName).Store(before);
    window.ReloadFile();
  }
  quorvel::bench::Report("rename a group of 100, key by key", keyByKey);
  keyByKey.clear();
  for (int run = 0; run < kRuns; ++run) {
    std::string before;
    quorvel::model::TFileDevice(fileName).Load(before);
    QElapsedTimer timer;
    timer.start();
    quorvel::writebywrite::TKeyByKeyFile file(fileName);
    // Three writes: the command key in Group10, then empty Commands and Answers in its section
    // "Group10NewCommand".
    file.WriteKey("Group10", "NewCommand", "");
    file.WriteKey("Group10NewCommand", "Commands", "");
    file.WriteKey("Group10NewCommand", "Answers", "");
    window.ReloadFile();
    QApplication::processEvents();
    keyByKey.push_back(double(timer.nsecsElapsed()) / 1e6);
    quorvel::model::TFileDevice(fileName).Store(before);
    window.ReloadFile();
  }
  quorvel::bench::Report("add a command, key by key", keyByKey);
  return 0;
}
