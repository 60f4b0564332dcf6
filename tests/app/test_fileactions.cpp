// SPDX-License-Identifier: MIT
// Terminal-file actions of the main window: opening at start and from the
// command line, New, Open, Save As, Close, dropped files, the two windows they
// create and the [General] values they read and write.
#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QMdiArea>
#include <QMenu>
#include <QMimeData>
#include <QStandardPaths>
#include <QUrl>
#include <QtTest>

#include <sys/stat.h>

#include "app/logwindow.h"
#include "app/settings.h"
#include "host/fiscalcontrol.h"
#include "mainwindowfixture.h"
#include "terminal/terminal.h"

using quorvel::app::TFormMain;
using quorvel::app::testing::Action;
using quorvel::app::testing::Child;
using quorvel::app::testing::TMainWindowFixture;
using quorvel::model::TGeneralSettings;

namespace {

// Reads the path the window remembers in its settings. After Close this still names the closed
// file, so it is not proof that a file is open.
QString OpenFile(const TFormMain& window) { return QString::fromStdString(window.Settings().File); }

// Delivers a drag-enter and then a drop, synchronously and with the same mime data, in the order a
// real drag arrives. Several URLs can be passed at once.
void Drop(TFormMain& window, const QStringList& paths) {
  QMimeData data;
  QList<QUrl> urls;
  for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
  data.setUrls(urls);
  QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &enter);
  QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &drop);
}

// ActionEditRC is left out here because it depends on the open file's protocol, not only on a file
// being open.
bool FileActionsEnabled(const TFormMain& window) {
  return Action(window, "ActionClose")->isEnabled() && Action(window, "ActionSaveAs")->isEnabled() &&
         Action(window, "ActionEditFixAnswer")->isEnabled() && Action(window, "ActionTestFixAnswer")->isEnabled();
}

// With no file open, every file action is off, including ActionEditRC.
bool NoFileActionEnabled(const TFormMain& window) {
  return !Action(window, "ActionClose")->isEnabled() && !Action(window, "ActionSaveAs")->isEnabled() &&
         !Action(window, "ActionEditFixAnswer")->isEnabled() && !Action(window, "ActionTestFixAnswer")->isEnabled() &&
         !Action(window, "ActionEditRC")->isEnabled();
}

}  // namespace

class TestFileActions : public QObject {
  Q_OBJECT

 private slots:
  // WriteTerminalFile's second argument sets the protocol, and the file's [General] values come
  // back as 1, 2 and 3. Protocol 1 maps to the extended host protocol. QTRY_VERIFY is used because
  // the opening at start is not finished when StartShown returns.
  void rememberedFileOpensAsTwoWindows() {
    TMainWindowFixture fixture;
    const QString path = fixture.WriteTerminalFile(QStringLiteral("shop.qvl"), 1);
    fixture.SetSetting("File", path);
    auto window = fixture.StartShown();
    QTRY_VERIFY(window->TerminalFileOpen());
    QCOMPARE(window->MdiArea()->subWindowList().size(), 2);
    QVERIFY(window->TerminalSubWindow()->isMaximized());
    QVERIFY(window->LogSubWindow()->isMinimized());
    QCOMPARE(window->TerminalWindow()->FileName(), path);
    // The log lives next to the terminal file, with the same base name and the extension .log.
    QCOMPARE(window->LogWindow()->LogFileName(), fixture.Path(QStringLiteral("shop.log")));
    QCOMPARE(window->Settings().Protocol, 1);
    QCOMPARE(window->Settings().InputDateFormat, 2);
    QCOMPARE(window->Settings().OutputDateFormat, 3);
    QCOMPARE(window->Host().ProtocolType(), quorvel::host::protocol_Extended);
    QVERIFY(FileActionsEnabled(*window));
    QVERIFY(Action(*window, "ActionEditRC")->isEnabled());
  }

  // A remembered path whose file is gone still opens, with protocol 0 read from the empty content,
  // so ActionEditRC stays off.
  void rememberedFileThatNoLongerExistsStillOpens() {
    TMainWindowFixture fixture;
    fixture.SetSetting("File", fixture.Path(QStringLiteral("gone.qvl")));
    auto window = fixture.StartShown();
    QTRY_VERIFY(window->TerminalFileOpen());
    QCOMPARE(window->Settings().Protocol, 0);
    QVERIFY(!Action(*window, "ActionEditRC")->isEnabled());
    QVERIFY(FileActionsEnabled(*window));
  }

  // A FIFO or a file over 64 MiB would hang or exhaust the program: it is refused with
  // the reason before anything is read, and the program runs on without a file.
  void fileThatCannotBeReadCompletelyIsRefusedWithTheReason() {
    TMainWindowFixture fixture;
    const QString fifo = fixture.Path(QStringLiteral("pipe.qvl"));
    // The FIFO is a path that exists but is not a regular file, so the refusal names that reason.
    QVERIFY(mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    fixture.SetSetting("File", fifo);
    auto window = fixture.StartShown();
    const QString refusal = QStringLiteral("Unable to read ") + fifo + QStringLiteral(": not a regular file");
    // On failure, the message texts actually shown are printed to help diagnose.
    QTRY_VERIFY2(fixture.prompts.MessageTexts().contains(refusal),
                 qPrintable(fixture.prompts.MessageTexts().join(QStringLiteral(" | "))));
    QVERIFY(!window->TerminalFileOpen());
    QVERIFY(NoFileActionEnabled(*window));
  }

  // Closing a child window minimizes it instead: the terminal file stays open and the log window
  // still exists.
  void closeBoxOfAChildWindowOnlyMinimizesIt() {
    TMainWindowFixture fixture;
    fixture.SetSetting("File", fixture.WriteTerminalFile(QStringLiteral("shop.qvl")));
    auto window = fixture.StartShown();
    QTRY_VERIFY(window->TerminalFileOpen());
    window->TerminalSubWindow()->close();
    QVERIFY(window->TerminalFileOpen());
    QVERIFY(window->TerminalSubWindow()->isMinimized());
    window->LogSubWindow()->close();
    QVERIFY(window->LogWindow() != nullptr);
  }

  // Only an existing file with the lowercase .qvl extension replaces the remembered one. A name in
  // capitals, a missing file and any other extension all fall back to remembered.qvl.
  void commandLine_data() {
    QTest::addColumn<QString>("argument");
    QTest::addColumn<bool>("taken");
    QTest::newRow("existing .qvl") << "given.qvl" << true;
    QTest::newRow("extension in capitals") << "GIVEN.QVL" << false;
    QTest::newRow("missing file") << "absent.qvl" << false;
    QTest::newRow("other extension") << "given.txt" << false;
  }
  void commandLine() {
    QFETCH(QString, argument);
    QFETCH(bool, taken);
    TMainWindowFixture fixture;
    const QString remembered = fixture.WriteTerminalFile(QStringLiteral("remembered.qvl"));
    fixture.SetSetting("File", remembered);
    // The capital and .txt files exist, so those rows are refused for their extension and not
    // because the file is absent.
    for (const char* name : {"given.qvl", "GIVEN.QVL", "given.txt"}) fixture.WriteTerminalFile(QString::fromLatin1(name));
    // A name without a folder is taken in the working folder.
    const QString previous = QDir::currentPath();
    // The argument carries no folder and is resolved while the window starts. The working folder
    // is restored right after, so later tests do not depend on it.
    QDir::setCurrent(fixture.dir.path());
    auto window = fixture.StartShown({argument});
    QDir::setCurrent(previous);
    QTRY_VERIFY(window->TerminalFileOpen());
    QCOMPARE(OpenFile(*window), taken ? fixture.Path(argument) : remembered);
  }

  // New writes the template into the program folder's default.qvl and opens it.
  void newWritesTheTemplateIntoTheDefaultFile() {
    TMainWindowFixture fixture;
    const QString other = fixture.WriteTerminalFile(QStringLiteral("other.qvl"), 1);
    fixture.SetSetting("File", other);
    auto window = fixture.StartShown();
    QTRY_VERIFY(window->TerminalFileOpen());
    // Protocol 0 is set only in memory. The other file keeps 1 afterwards, which shows that New
    // switches files without writing the values.
    window->Settings().Protocol = 0;  // not written: New drops the open file's values

    const QString target = QDir(fixture.ProgramFolder()).filePath(QStringLiteral("default.qvl"));
    QCOMPARE(window->DefaultTerminalFile(), target);
    Action(*window, "ActionNew")->trigger();
    const std::string_view expected = quorvel::model::NewFileTemplate();
    QCOMPARE(TMainWindowFixture::Bytes(target), QByteArray(expected.data(), static_cast<qsizetype>(expected.size())));
    QCOMPARE(OpenFile(*window), target);
    QCOMPARE(window->TerminalWindow()->FileName(), target);
    QCOMPARE(window->MdiArea()->subWindowList().size(), 2);
    QCOMPARE(TMainWindowFixture::General(other).Protocol, 1);
    QVERIFY(!Action(*window, "ActionEditRC")->isEnabled());

    // A second New, with the default file open, discards what was done to it.
    QFile changed(target);
    QVERIFY(changed.open(QIODevice::Append));
    changed.write("[Groups]\r\nExtra=\r\n");
    changed.close();
    Action(*window, "ActionNew")->trigger();
    QCOMPARE(TMainWindowFixture::Bytes(target).size(), static_cast<qsizetype>(expected.size()));
    QCOMPARE(window->MdiArea()->subWindowList().size(), 2);
  }

  void openTakesTheChosenFileAndCancelChangesNothing() {
    TMainWindowFixture fixture;
    const QString first = fixture.WriteTerminalFile(QStringLiteral("first.qvl"), 1);
    const QString second = fixture.WriteTerminalFile(QStringLiteral("second.qvl"), 0);
    fixture.SetSetting("File", first);
    auto window = fixture.StartShown();
    QTRY_VERIFY(window->TerminalFileOpen());
    auto* terminalBefore = window->TerminalWindow();

    // A std::nullopt answer plays the user cancelling the file dialog. The same terminal window is
    // then still in place.
    fixture.prompts.fileAnswers.push_back(std::nullopt);
    Action(*window, "ActionOpen")->trigger();
    QCOMPARE(window->TerminalWindow(), terminalBefore);
    QCOMPARE(fixture.prompts.shown.back().kind, quorvel::widgets::TScriptedPrompts::TKind::OpenFileName);
    QCOMPARE(fixture.prompts.shown.back().title, QStringLiteral("Open dialog"));

    window->Settings().Protocol = 0;  // not written by Open
    fixture.prompts.fileAnswers.push_back(second);
    Action(*window, "ActionOpen")->trigger();
    QCOMPARE(OpenFile(*window), second);
    QCOMPARE(window->TerminalWindow()->FileName(), second);
    QCOMPARE(window->MdiArea()->subWindowList().size(), 2);
    QCOMPARE(TMainWindowFixture::General(first).Protocol, 1);
    QVERIFY(!Action(*window, "ActionEditRC")->isEnabled());
  }

  // The values are written into the original before it is copied, so the original and the copy end
  // up byte for byte equal and both carry {1, 2, 7}.
  void saveAsCopiesTheFileWithTheCurrentValuesAndOpensTheCopy() {
    TMainWindowFixture fixture;
    const QString original = fixture.WriteTerminalFile(QStringLiteral("original.qvl"), 0);
    fixture.SetSetting("File", original);
    auto window = fixture.StartShown();
    QTRY_VERIFY(window->TerminalFileOpen());
    window->Settings().Protocol = 1;  // as the preferences would
    window->Settings().OutputDateFormat = 7;

    // The path is given without an extension, and Save As adds .qvl.
    fixture.prompts.fileAnswers.push_back(fixture.Path(QStringLiteral("copy")));  // no extension typed
    Action(*window, "ActionSaveAs")->trigger();
    const QString copy = fixture.Path(QStringLiteral("copy.qvl"));
    // The title is compared exactly, trailing space included.
    QCOMPARE(fixture.prompts.shown.back().title, QStringLiteral("Save as "));
    QCOMPARE(OpenFile(*window), copy);
    QCOMPARE(window->TerminalWindow()->FileName(), copy);
    const TGeneralSettings expected{1, 2, 7};
    QCOMPARE(TMainWindowFixture::General(original), expected);
    QCOMPARE(TMainWindowFixture::General(copy), expected);
    QCOMPARE(TMainWindowFixture::Bytes(copy), TMainWindowFixture::Bytes(original));
    QVERIFY(Action(*window, "ActionEditRC")->isEnabled());
  }

  // The values are written into the original even when the file dialog is then cancelled.
  void saveAsCancelledKeepsTheWrittenValues() {
    TMainWindowFixture fixture;
    const QString original = fixture.WriteTerminalFile(QStringLiteral("original.qvl"), 0);
    fixture.SetSetting("File", original);
    auto window = fixture.StartShown();
    QTRY_VERIFY(window->TerminalFileOpen());
    auto* terminalBefore = window->TerminalWindow();
    window->Settings().Protocol = 1;
    fixture.prompts.fileAnswers.push_back(std::nullopt);
    Action(*window, "ActionSaveAs")->trigger();
    QCOMPARE(window->TerminalWindow(), terminalBefore);
    QCOMPARE(TMainWindowFixture::General(original).Protocol, 1);
    // The window knows the write as its own change: Undo takes it back.
    QVERIFY(terminalBefore->CanUndo());
    terminalBefore->Undo();
    QCOMPARE(TMainWindowFixture::General(original).Protocol, 0);
    QVERIFY(!terminalBefore->CanUndo());
  }

  void saveAsOntoItselfReopensTheSameFile() {
    TMainWindowFixture fixture;
    const QString original = fixture.WriteTerminalFile(QStringLiteral("original.qvl"));
    fixture.SetSetting("File", original);
    auto window = fixture.StartShown();
    QTRY_VERIFY(window->TerminalFileOpen());
    const QByteArray before = TMainWindowFixture::Bytes(original);
    // A QPointer is used because the old terminal window is deleted when the same file is
    // reopened; a plain pointer would dangle.
    QPointer<QWidget> terminalBefore = window->TerminalWindow();
    fixture.prompts.fileAnswers.push_back(original);
    Action(*window, "ActionSaveAs")->trigger();
    QVERIFY(terminalBefore.isNull());  // a fresh pair of windows
    QCOMPARE(window->TerminalWindow()->FileName(), original);
    QCOMPARE(TMainWindowFixture::Bytes(original), before);
  }

  void saveAsThatCannotWriteIsReportedAndKeepsTheOpenFile() {
    TMainWindowFixture fixture;
    const QString original = fixture.WriteTerminalFile(QStringLiteral("original.qvl"));
    fixture.SetSetting("File", original);
    auto window = fixture.StartShown();
    QTRY_VERIFY(window->TerminalFileOpen());
    const QString target = fixture.Path(QStringLiteral("no-such-folder/copy.qvl"));
    fixture.prompts.fileAnswers.push_back(target);
    // The prompt log is cleared so that exactly one message, the write error, can be counted.
    fixture.prompts.shown.clear();
    Action(*window, "ActionSaveAs")->trigger();
    const QStringList shown = fixture.prompts.MessageTexts();
    QCOMPARE(shown.size(), 1);
    // The text, then the reason the system gave.
    QVERIFY2(shown.front().startsWith(QStringLiteral("Unable to write to ") + target + QStringLiteral(": ")),
             qPrintable(shown.front()));
    // Checks that the system's reason after ": " is not empty.
    QVERIFY(shown.front().size() > (QStringLiteral("Unable to write to ") + target + QStringLiteral(": ")).size());
    QCOMPARE(OpenFile(*window), original);
    QVERIFY(window->TerminalFileOpen());
  }

  // Close writes {1, 5, 3}: protocol 1 and output format 3 from the file, plus the changed input
  // format 5. It then removes both windows but keeps the path in the settings.
  void closeWritesTheValuesAndTheNextStartOpensTheFileAgain() {
    TMainWindowFixture fixture;
    const QString path = fixture.WriteTerminalFile(QStringLiteral("shop.qvl"), 1);
    fixture.SetSetting("File", path);
    {
      auto window = fixture.StartShown();
      QTRY_VERIFY(window->TerminalFileOpen());
      window->Settings().InputDateFormat = 5;
      Action(*window, "ActionClose")->trigger();
      QVERIFY(!window->TerminalFileOpen());
      QVERIFY(window->MdiArea()->subWindowList().isEmpty());
      QVERIFY(NoFileActionEnabled(*window));
      QCOMPARE(TMainWindowFixture::General(path), (TGeneralSettings{1, 5, 3}));
      QCOMPARE(OpenFile(*window), path);
      // Changed after the close: the exit writes it into the closed file.
      window->Settings().Protocol = 0;
    }
    QCOMPARE(TMainWindowFixture::General(path).Protocol, 0);
    QCOMPARE(fixture.Setting("File").toString(), path);
    auto again = fixture.StartShown();
    QTRY_VERIFY(again->TerminalFileOpen());
    QCOMPARE(again->TerminalWindow()->FileName(), path);
  }

  // Only the values changed in memory differ: the input format keeps the 2 that was written into
  // the file.
  void exitWritesTheValuesIntoTheOpenFile() {
    TMainWindowFixture fixture;
    const QString path = fixture.WriteTerminalFile(QStringLiteral("shop.qvl"), 0);
    fixture.SetSetting("File", path);
    {
      auto window = fixture.StartShown();
      QTRY_VERIFY(window->TerminalFileOpen());
      window->Settings().Protocol = 1;
      window->Settings().OutputDateFormat = 6;
    }
    QCOMPARE(TMainWindowFixture::General(path), (TGeneralSettings{1, 2, 6}));
  }

  // No file is remembered here, so the window starts without one.
  void droppedFiles() {
    TMainWindowFixture fixture;
    const QString first = fixture.WriteTerminalFile(QStringLiteral("first.qvl"));
    const QString capitals = fixture.WriteTerminalFile(QStringLiteral("CAPS.QVL"), 1);
    const QString text = fixture.WriteTerminalFile(QStringLiteral("notes.txt"));
    auto window = fixture.StartShown();
    QVERIFY(!window->TerminalFileOpen());

    // Only the first dropped path is considered, and a .txt file is refused, so nothing opens.
    Drop(*window, {text, first});  // only the first file counts
    QVERIFY(!window->TerminalFileOpen());
    Drop(*window, {first, capitals, text});
    QVERIFY(window->TerminalFileOpen());
    QCOMPARE(OpenFile(*window), first);

    window->Settings().Protocol = 1;  // not written: a drop replaces without writing
    // A dropped file in capitals is accepted, unlike the same extension on the command line. Its
    // protocol 1 turns ActionEditRC on.
    Drop(*window, {capitals});
    QCOMPARE(OpenFile(*window), capitals);
    QCOMPARE(window->MdiArea()->subWindowList().size(), 2);
    QCOMPARE(TMainWindowFixture::General(first).Protocol, 0);
    QVERIFY(Action(*window, "ActionEditRC")->isEnabled());
  }

  // The log is flushed before it is read. Reopening the same file by dropping it appends to the
  // log instead of replacing it, adding exactly one more blank-line separator.
  void aSecondOpeningAppendsToTheLogFile() {
    TMainWindowFixture fixture;
    const QString path = fixture.WriteTerminalFile(QStringLiteral("shop.qvl"));
    fixture.SetSetting("File", path);
    auto window = fixture.StartShown();
    QTRY_VERIFY(window->TerminalFileOpen());
    const QString log = fixture.Path(QStringLiteral("shop.log"));
    window->LogWindow()->FlushLogFile();
    const QByteArray firstContent = TMainWindowFixture::Bytes(log);
    QVERIFY(firstContent.startsWith("Quorvel Project\r\n"));
    Drop(*window, {path});
    window->LogWindow()->FlushLogFile();
    const QByteArray secondContent = TMainWindowFixture::Bytes(log);
    QVERIFY(secondContent.startsWith(firstContent));
    QCOMPARE(secondContent.count("\r\n\r\n"), firstContent.count("\r\n\r\n") + 1);
  }
  // The remembered file opens even though its folder is missing. The message ends with the
  // system's text for the missing folder.
  void refusedGeneralWriteIsReported() {
    TMainWindowFixture fixture;
    // The folder of the remembered file is gone, so nothing can be written there.
    const QString path = fixture.Path(QStringLiteral("gone/shop.qvl"));
    fixture.SetSetting("File", path);
    auto window = fixture.StartShown();
    QTRY_VERIFY(window->TerminalFileOpen());
    fixture.prompts.shown.clear();
    Action(*window, "ActionClose")->trigger();
    QCOMPARE(fixture.prompts.MessageTexts(),
             QStringList{QStringLiteral("Unable to write to ") + path + QStringLiteral(": No such file or directory")});
    QVERIFY(NoFileActionEnabled(*window));  // the windows are gone all the same
  }

  // With a program folder that does not exist, New falls back to <generic data location>/<program
  // base name>/default.qvl without any message.
  void newInAProgramFolderThatCannotBeWrittenUsesTheUsersDataFolder() {
    TMainWindowFixture fixture;
    quorvel::app::TFormMainOptions options;
    options.prompts = &fixture.prompts;
    options.settingsFile = fixture.SettingsPath();
    options.programFolder = fixture.Path(QStringLiteral("missing-folder"));  // as an installed program's
    options.registerFileType = false;
    TFormMain window(options);
    fixture.prompts.shown.clear();
    Action(window, "ActionNew")->trigger();
    const QString target = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                               .filePath(quorvel::app::ProgramBaseName() + QStringLiteral("/default.qvl"));
    QCOMPARE(OpenFile(window), target);
    QCOMPARE(TMainWindowFixture::Bytes(target), QByteArray(quorvel::model::NewFileTemplate().data(), qsizetype(quorvel::model::NewFileTemplate().size())));
    QVERIFY(fixture.prompts.MessageTexts().isEmpty());
    // The target lies outside the fixture's folder, so the test removes it by hand.
    QFile::remove(target);
  }

  // The desktop entry is created empty; only its presence under prefix/share/applications matters.
  void newByAnInstalledProgramNeverWritesIntoItsFolder() {
    // Root may write /usr/bin; the program's desktop entry in ../share/applications
    // says it is installed all the same.
    TMainWindowFixture fixture;
    const QString bin = fixture.Path(QStringLiteral("prefix/bin"));
    QVERIFY(QDir().mkpath(bin));
    const QString entry = fixture.Path(QStringLiteral("prefix/share/applications/") + quorvel::app::ProgramBaseName() +
                                       QStringLiteral(".desktop"));
    QVERIFY(QDir().mkpath(QFileInfo(entry).absolutePath()));
    QVERIFY(QFile(entry).open(QIODevice::WriteOnly));
    quorvel::app::TFormMainOptions options;
    options.prompts = &fixture.prompts;
    options.settingsFile = fixture.SettingsPath();
    options.programFolder = bin;
    options.registerFileType = false;
    TFormMain window(options);
    Action(window, "ActionNew")->trigger();
    const QString target = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                               .filePath(quorvel::app::ProgramBaseName() + QStringLiteral("/default.qvl"));
    QCOMPARE(OpenFile(window), target);
    // The bin folder stays empty, so nothing was written beside the program.
    QVERIFY(QDir(bin).isEmpty());
    QFile::remove(target);
  }

  // A regular file stands where a folder is needed, so creating the data folder fails with ENOTDIR
  // ("Not a directory").
  void newWhereTheTemplateCannotBeWritten() {
    TMainWindowFixture fixture;
    // Neither the program folder nor the user's data folder can hold the file.
    const QString blocker = fixture.Path(QStringLiteral("a-file"));
    QFile(blocker).open(QIODevice::WriteOnly);
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    // GenericDataLocation follows XDG_DATA_HOME. The previous value is restored right after New,
    // so other tests see the original.
    qputenv("XDG_DATA_HOME", (blocker + QStringLiteral("/data")).toLocal8Bit());
    quorvel::app::TFormMainOptions options;
    options.prompts = &fixture.prompts;
    options.settingsFile = fixture.SettingsPath();
    options.programFolder = fixture.Path(QStringLiteral("missing-folder"));
    options.registerFileType = false;
    TFormMain window(options);
    fixture.prompts.shown.clear();
    Action(window, "ActionNew")->trigger();
    qputenv("XDG_DATA_HOME", dataHome);
    const QString target = blocker + QStringLiteral("/data/") + quorvel::app::ProgramBaseName() +
                           QStringLiteral("/default.qvl");
    QCOMPARE(fixture.prompts.MessageTexts(),
             QStringList{QStringLiteral("Unable to write to ") + target + QStringLiteral(": Not a directory")});
    QVERIFY(!QFile::exists(target));
    QCOMPARE(OpenFile(window), target);
    // The window still opens the unwritten target and reads protocol 0 from it.
    QVERIFY(window.TerminalFileOpen());  // on a file that reads as empty
    QCOMPARE(window.Settings().Protocol, 0);
  }

  void minimizedWindowsAreArrangedAlongTheBottom() {
    TMainWindowFixture fixture;
    fixture.SetSetting("File", fixture.WriteTerminalFile(QStringLiteral("shop.qvl")));
    auto window = fixture.StartShown();
    QTRY_VERIFY(window->TerminalFileOpen());
    // A fixed size gives the viewport a known height to compare the icons against.
    window->resize(900, 700);
    Action(*window, "ActionWindowMinimizeAll")->trigger();
    QCoreApplication::processEvents();
    const int bottom = window->MdiArea()->viewport()->height();
    QMdiSubWindow* terminal = window->TerminalSubWindow();
    QMdiSubWindow* log = window->LogSubWindow();
    QVERIFY(terminal->isMinimized() && log->isMinimized());
    // QRect::bottom() is top + height - 1, so adding 1 gives the bottom edge, which must equal the
    // viewport height.
    QCOMPARE(terminal->geometry().bottom() + 1, bottom);
    QCOMPARE(log->geometry().bottom() + 1, bottom);
    QVERIFY(!terminal->geometry().intersects(log->geometry()));
    QCOMPARE(std::min(terminal->x(), log->x()), 0);
  }
  // aboutToShow is invoked by hand so the menu rebuilds its list without being shown. Separators
  // are recorded as "-".
  void windowMenuListsTheChildWindows() {
    TMainWindowFixture fixture;
    const QString path = fixture.WriteTerminalFile(QStringLiteral("shop.qvl"));
    fixture.SetSetting("File", path);
    auto window = fixture.StartShown();
    QTRY_VERIFY(window->TerminalFileOpen());
    auto items = [&window] {
      QMetaObject::invokeMethod(Child<QMenu>(*window, "MenuWindow"), "aboutToShow");
      QStringList texts;
      for (QAction* item : Child<QMenu>(*window, "MenuWindow")->actions()) texts << (item->isSeparator() ? QStringLiteral("-") : item->text());
      return texts;
    };
    // Five fixed entries come first, then a separator, then one numbered entry per child window:
    // the terminal by its path, then the log window.
    QCOMPARE(items(), (QStringList{"&Cascade", "Tile &Horizontally", "&Tile Vertically", "&Minimize All", "&Arrange",
                                   "-", "&1 " + path, "&2 Log window"}));
    // The last entry activates the log window and restores it from its minimized state.
    Child<QMenu>(*window, "MenuWindow")->actions().last()->trigger();
    QCOMPARE(window->MdiArea()->activeSubWindow(), window->LogSubWindow());
    QVERIFY(!window->LogSubWindow()->isMinimized());
    Action(*window, "ActionClose")->trigger();
    // After Close, only the five fixed entries remain, with no separator.
    QCOMPARE(items().size(), 5);
  }
};

QTEST_MAIN(TestFileActions)
#include "test_fileactions.moc"
