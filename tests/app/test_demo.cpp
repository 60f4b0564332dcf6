// SPDX-License-Identifier: MIT
// The demo terminal file: its format, that it shows every text type and control
// type with lists, notes, required and read-only fields, and that every command
// builds its form in the terminal window without an error.
#include <QFile>
#include <QLabel>
#include <QTreeWidget>
#include <QtTest>

#include <set>

#include "emulator/emulator.h"
#include "mainwindowfixture.h"
#include "model/fieldrecords.h"
#include "model/inimemory.h"
#include "terminal/terminal.h"

using quorvel::app::testing::TMainWindowFixture;
namespace model = quorvel::model;

namespace {

// One command of the file: its group, its own name, and the section that holds its definition, as
// model::CommandSectionName names it.
struct TDemoCommand {
  std::string group;
  std::string name;
  std::string section;
};

// Keeps the order ReadGroups and ReadGroupCommands give, group by group. The tree walk in
// everyCommandBuildsItsFormInTheTerminalWindow relies on that order matching the tree's. A group
// without commands adds nothing.
std::vector<TDemoCommand> Commands(const model::TIniReader& file) {
  std::vector<TDemoCommand> commands;
  for (const std::string& group : model::ReadGroups(file)) {
    for (const std::string& command : model::ReadGroupCommands(file, group)) {
      commands.push_back({group, command, model::CommandSectionName(group, command)});
    }
  }
  return commands;
}

}  // namespace

class TestDemo : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // QFINDTESTDATA gives an empty string when it finds no such file, so the check stops the tests
    // here instead of each one opening an empty path.
    demoPath_ = QFINDTESTDATA("../../examples/demo.qvl");
    QVERIFY(!demoPath_.isEmpty());
  }

  void everyLineEndsWithCrLf() {
    QFile file(demoPath_);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.endsWith("\r\n"));
    // Every '\n' must belong to a "\r\n", and the next line requires the same of every '\r'. So a
    // lone LF or CR fails: "a\r\nb\n" has two '\n' but one "\r\n".
    QCOMPARE(bytes.count('\n'), bytes.count("\r\n"));
    QCOMPARE(bytes.count('\r'), bytes.count("\r\n"));
  }

  void showsEveryKindOfField() {
    // The same file is opened through two readers: TIniFile for the general settings and return
    // codes, TIniMemory for the fixed answers and the commands.
    const model::TIniFile file(QFile::encodeName(demoPath_).toStdString());
    const model::TIniMemory copy(QFile::encodeName(demoPath_).toStdString());
    QCOMPARE(model::ReadGeneral(file).Protocol, 1);
    QVERIFY(model::ReadReturnCodes(file).size() >= 2);
    QVERIFY(!model::ReadFixedAnswers(copy, model::kSectionFiscalAnswer).Records.empty());
    QVERIFY(!model::ReadFixedAnswers(copy, model::kSectionPrinterAnswer).Records.empty());

    // Each set gathers every value seen over all commands and fields. The equality checks below
    // need each text type 0 to 9 and each control type 0 to 4 at least once, and no other value.
    std::set<int> textTypes, controlTypes, modes, groups;
    bool required = false, readOnly = false, notes = false, listItems = false, autoIncrement = false;
    bool answers = false;
    const auto commands = Commands(copy);
    QVERIFY(commands.size() >= 6);
    std::set<std::string> groupNames;
    for (const TDemoCommand& command : commands) {
      groupNames.insert(command.group);
      const model::TCommandDefinition definition = model::ReadCommandDefinition(copy, command.section);
      QVERIFY2(!definition.Fields.empty(), command.section.c_str());
      modes.insert(definition.Mode);
      for (std::size_t i = 0; i < definition.Fields.size(); ++i) {
        const model::TCommandField& field = definition.Fields[i];
        textTypes.insert(field.TextType);
        controlTypes.insert(field.ControlType);
        required = required || field.Required;
        readOnly = readOnly || field.ReadOnly;
        autoIncrement = autoIncrement || field.AutoIncrement;
        // Control types 1 and 2 must have an item list. ReadItemList takes the field's number
        // counted from 1, so the field at index 0 is asked for as 1.
        if (field.ControlType == 1 || field.ControlType == 2) {
          const bool hasItems = !model::ReadItemList(copy, command.section, static_cast<int>(i + 1)).empty();
          QVERIFY2(hasItems, command.section.c_str());
          listItems = true;
        }
      }
      notes = notes || !model::ReadNotes(copy, command.section).empty();
      answers = answers || !model::ReadAnswerDefinition(copy, command.section).Fields.empty();
    }
    QVERIFY(groupNames.size() >= 3);
    QCOMPARE(textTypes, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    QCOMPARE(controlTypes, (std::set<int>{0, 1, 2, 3, 4}));
    QCOMPARE(modes, (std::set<int>{0, 1}));
    QVERIFY(required && readOnly && notes && listItems && autoIncrement && answers);
  }

  void everyCommandBuildsItsFormInTheTerminalWindow() {
    TMainWindowFixture fixture;
    const QString copy = fixture.Path(QStringLiteral("demo.qvl"));
    QVERIFY(QFile::copy(demoPath_, copy));
    fixture.SetSetting("File", copy);
    auto window = fixture.StartShown();
    QTRY_VERIFY(window->TerminalFileOpen());
    // Prompts shown while the window started are cleared, so the last check counts only messages
    // raised by selecting commands.
    fixture.prompts.shown.clear();

    auto* terminal = window->TerminalWindow();
    QTreeWidget* tree = terminal->TreeViewCommand();
    const model::TIniMemory file(QFile::encodeName(copy).toStdString());
    const auto commands = Commands(file);
    std::size_t visited = 0;
    QTreeWidgetItem* root = tree->topLevelItem(0);
    for (int g = 0; g < root->childCount(); ++g) {
      for (int c = 0; c < root->child(g)->childCount(); ++c) {
        QTreeWidgetItem* node = root->child(g)->child(c);
        tree->setCurrentItem(node);
        terminal->TreeViewCommandChange(node);
        // at() throws if the tree holds more commands than the file lists. The count check after
        // the loop catches a tree that holds fewer.
        const TDemoCommand& expected = commands.at(visited++);
        QCOMPARE(terminal->Form().CurrentCommand(), expected.section);
        // The form must build one field for each field of the file's definition of the selected
        // command.
        QCOMPARE(terminal->Form().FieldCount(), model::ReadCommandDefinition(file, expected.section).Fields.size());
      }
    }
    QCOMPARE(visited, commands.size());
    QCOMPARE(fixture.prompts.MessageTexts(), QStringList());
  }

  void aDemoCommandSentToTheEmulatorShowsItsDecodedAnswer() {
    TMainWindowFixture fixture;
    namespace emulator = quorvel::emulator;
    emulator::TEmulator host(emulator::TLine::Host, fixture.Path(QStringLiteral("host")).toStdString());
    host.SetHostProtocol(emulator::THostProtocol::Extended);
    emulator::THostReply reply;
    reply.printerStatus = 0x0004;  // "Paper out"
    reply.fiscalStatus = 0x1000;   // "Receipt open"
    reply.fields = std::vector<std::string>{"\x01", "*"};
    host.SetDefaultHostReply(reply);
    fixture.MapPort(1, host.DevicePath());
    const QString copy = fixture.Path(QStringLiteral("demo.qvl"));
    QVERIFY(QFile::copy(demoPath_, copy));
    fixture.SetSetting("File", copy);
    auto window = fixture.StartShown();
    QTRY_VERIFY(window->TerminalFileOpen());
    fixture.prompts.shown.clear();

    auto* terminal = window->TerminalWindow();
    // The first command of the first group, which the next check requires to be the section
    // "InformationPrinter status".
    QTreeWidgetItem* printerStatus = terminal->TreeViewCommand()->topLevelItem(0)->child(0)->child(0);
    terminal->TreeViewCommand()->setCurrentItem(printerStatus);
    terminal->TreeViewCommandChange(printerStatus);
    QCOMPARE(terminal->Form().CurrentCommand(), std::string("InformationPrinter status"));
    terminal->ButtonSendClick();
    // Waits up to 10 s for the emulator to receive the first frame. The answer is decoded only
    // after that frame is answered.
    QVERIFY(host.WaitForFrames(1, 10000));
    auto shows = [terminal](const QString& text) {
      for (const QLabel* label : terminal->findChildren<QLabel*>()) {
        if (label->text() == text) return true;
      }
      return false;
    };
    // Polls the labels until the decoded fiscal status shows. The printer status from the same
    // reply is then checked once, without waiting.
    QTRY_VERIFY_WITH_TIMEOUT(shows(QStringLiteral("Receipt open")), 15000);
    QVERIFY(shows(QStringLiteral("Paper out")));
    QCOMPARE(fixture.prompts.MessageTexts(), QStringList());
    // The command went out as its read-only code and the chosen list item.
    const std::string frame = host.ReceivedFrames().at(0);
    QVERIFY(frame.find(std::string("*\x1CN")) != std::string::npos);
  }

 private:
  // Set once in initTestCase and read by every test. The tests that start a window work on a copy
  // in the fixture's temporary folder.
  QString demoPath_;
};

QTEST_MAIN(TestDemo)
#include "test_demo.moc"
