// SPDX-License-Identifier: MIT
// Modify > OK with nothing changed, through the real editors and their real record
// dialogs, over every record of the demo file and of a file with values at and past
// every limit the dialogs have: the file's bytes stay exactly as they were. A value
// the dialog could not have typed is shown whole and kept while another is changed.
#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <string>
#include <vector>

#include "answermodal.h"
#include "common/tempfolder.h"
#include "editors/amrcmdansfields.h"
#include "editors/amrfixanswer.h"
#include "editors/amrreturncodes.h"
#include "editors/editanswerrecord.h"
#include "editors/editcommandrecord.h"
#include "editors/editfixanswerrecord.h"
#include "editors/editrcrecord.h"
#include "model/fileedit.h"
#include "model/terminalfile.h"
#include "widgets/fieldtypecombobox.h"
#include "widgets/prompts.h"

using quorvel::editors::TDialogRecordDialogs;
using quorvel::editors::TFormEditAnswerRecord;
using quorvel::editors::TFormEditCmdAns;
using quorvel::editors::TFormEditCommandRecord;
using quorvel::editors::TFormEditFixAnswer;
using quorvel::editors::TFormEditFixAnswerRecord;
using quorvel::editors::TFormEditReturnCode;
using quorvel::editors::TFormRcRecord;
using quorvel::editors::testing::AnswerModal;
using quorvel::testing::ReadBytes;
using quorvel::testing::TTempFolder;
using quorvel::testing::WriteBytes;
using quorvel::widgets::TScriptedPrompts;

namespace {

const std::string kLong35 = "Caption of exactly thirty-five chrs";  // the typing limit
const std::string kLongHint = "Command code|Command code sent to the printer (read only)";

// Values at and past every limit of the record dialogs, and values the dialogs
// would write otherwise (numbers with leading zeros, a mode of 2, decimal digits
// where the type has none, lists on a control without a list, an empty last line).
std::string LimitsFile() {
  const std::string commands =
      "Commands=2,\"" + kLong35 + "\",\"" + kLongHint + "\",0,\"" + std::string(60, 'd') + "\",0,007,1,0,3,2,1,"
      "0,\"" + std::string(50, 'C') + "\",\"h\",7,\"NY\",0,1,0,0,0,0,0,"
      "0,\"Date typed\",\"\",8,\"31/12/2026 23:59\",0,8,0,0,0,0,0,"
      "0,\"Date control\",\"\",8,\"today\",3,12,0,0,4,0,0,"
      "0,\"Time control\",\"\",9,\"now\",4,10,0,1,0,0,0,"
      "0,\"List\",\"\",3,\"Z\",2,2,1,0,5,6,0,"
      "0,\"Open list\",\"\",5,\"FF\",1,4,0,0,2,0,0,"
      "0,\"Money\",\"\",2,\"1.005\",0,12,0,0,10,3,0,"
      "0,\"Dec\",\"\",4,\"2.5\",0,6,0,0,1,4,0,"
      "0,\"Bits\",\"\",6,\"0101\",0,8,0,0,2,0,0,"
      "0,\"Letters\",\"\",1,\"abc\",0,0,0,0,0,0,0\r\n";
  return "[General]\r\nProtocol=1\r\n"
         "[Return codes]\r\nRC12=Twelve\r\nRC000007=Leading zeros and a code longer than five digits\r\n"
         "RC3=" + std::string(300, 'r') + "\r\n"
         "[FiscalAnswer]\r\n"
         "Record3=3,16,ffff,0001,\"" + std::string(40, 't') + "\",$00123456\r\n"
         "Record7=7,1,F,1,\"short mask\",clNope\r\n"
         "[PrinterAnswer]\r\nRecord1=1,2,0002,0002,\"Twenty-five characters ok\",clRed\r\n"
         "[Groups]\r\nLimits=\r\n[Limits]\r\nAll=\r\n[LimitsAll]\r\n" + commands +
         "Answers=\"" + std::string(80, 'a') + "\",0,0,\"Flags\",6,3,\"Odd type\",12,0,\"Money\",2,2\r\n"
         "CL1=\"x,y\"\r\nCL6=\"A,B,\"\r\nCL7=\"00,FF\"\r\nNotes=\"\"first\",\"\"\r\n";
}

std::string DemoFile() {
  QFile demo(QStringLiteral(QUORVEL_DEMO_FILE));
  if (!demo.open(QIODevice::ReadOnly)) return {};
  return demo.readAll().toStdString();
}

// Every command section of the file (group name followed by command name).
std::vector<std::string> CommandSections(const std::string& path) {
  std::vector<std::string> sections;
  const quorvel::model::TExtIniFile file(path);
  for (const std::string& group : file.ReadSectionKeys("Groups")) {
    for (const std::string& command : file.ReadSectionKeys(group)) sections.push_back(group + command);
  }
  return sections;
}

}  // namespace

class TestUnchangedRecords : public QObject {
  Q_OBJECT

 private slots:
  void modifyOkWithNothingChangedKeepsTheBytes_data();
  void modifyOkWithNothingChangedKeepsTheBytes();
  void longAndUnlistedValuesAreShownWholeAndKeptBesideAChange();
  void fieldDialogEnterAcceptsAndEscapeCancels();

 private:
  TTempFolder folder_{"quorvel-unchanged"};
  TScriptedPrompts prompts_;
};

void TestUnchangedRecords::modifyOkWithNothingChangedKeepsTheBytes_data() {
  QTest::addColumn<QByteArray>("content");
  const std::string demo = DemoFile();
  QVERIFY2(!demo.empty(), "the demo file cannot be read");
  QTest::newRow("demo") << QByteArray::fromStdString(demo);
  QTest::newRow("limits") << QByteArray::fromStdString(LimitsFile());
}

void TestUnchangedRecords::modifyOkWithNothingChangedKeepsTheBytes() {
  QFETCH(QByteArray, content);
  const std::string path = folder_.File("t.qvl");
  const std::string bytes = content.toStdString();
  WriteBytes(path, bytes);
  int dialogs = 0;
  const auto okAsShown = [&dialogs](auto& dialog) {
    ++dialogs;
    QVERIFY2(dialog.ButtonOk->isEnabled(), qPrintable(dialog.windowTitle()));
    dialog.ButtonOk->click();
  };
  const auto okField = [&dialogs](auto& dialog) {
    ++dialogs;
    QVERIFY2(dialog.ButtonOk()->isEnabled(), qPrintable(dialog.windowTitle()));
    dialog.ButtonOk()->click();
  };

  // Command and answer fields of every command.
  TDialogRecordDialogs recordDialogs;
  for (const std::string& section : CommandSections(path)) {
    TFormEditCmdAns editor(nullptr, path, section, prompts_, recordDialogs);
    const int fields = static_cast<int>(quorvel::model::TTerminalFileEditor(path).ReadCommandFields(section).size());
    for (int row = 0; row < fields; ++row) {
      editor.StringGridCommands()->setCurrentCell(row, 0);
      AnswerModal<TFormEditCommandRecord>(okField);
      editor.ButtonModifyClick();
      QVERIFY2(ReadBytes(path) == bytes, (section + " field " + std::to_string(row + 1)).c_str());
    }
    editor.PageControl()->setCurrentWidget(editor.TabSheetAnswers());
    const int answers = static_cast<int>(quorvel::model::TTerminalFileEditor(path).ReadAnswerFields(section).size());
    for (int row = 0; row < answers; ++row) {
      editor.StringGridAnswers()->setCurrentCell(row, 0);
      AnswerModal<TFormEditAnswerRecord>(okField);
      editor.ButtonModifyClick();
      QVERIFY2(ReadBytes(path) == bytes, (section + " answer " + std::to_string(row + 1)).c_str());
    }
  }

  // Every return code.
  {
    TFormEditReturnCode editor(path, prompts_);
    for (int row = 0; row < editor.StringGridRc->rowCount(); ++row) {
      editor.StringGridRc->selectRow(row);
      AnswerModal<TFormRcRecord>(okAsShown);
      editor.ButtonModify->click();
      QVERIFY2(ReadBytes(path) == bytes, ("return code row " + std::to_string(row + 1)).c_str());
    }
  }

  // Every fixed answer of both sections.
  {
    TFormEditFixAnswer editor(path, prompts_);
    for (int tab = 0; tab < 2; ++tab) {
      editor.PageControl->setCurrentIndex(tab);
      QTableWidget* grid = tab == 0 ? editor.StringGridFiscal : editor.StringGridPrinter;
      for (int row = 0; row < grid->rowCount(); ++row) {
        grid->selectRow(row);
        AnswerModal<TFormEditFixAnswerRecord>(okAsShown);
        editor.ButtonModify->click();
        QVERIFY2(ReadBytes(path) == bytes, ("fixed answer tab " + std::to_string(tab) + " row " +
                                            std::to_string(row + 1)).c_str());
      }
    }
  }
  QVERIFY(dialogs > 20);  // every record was opened
  QVERIFY(prompts_.shown.empty());
}

void TestUnchangedRecords::longAndUnlistedValuesAreShownWholeAndKeptBesideAChange() {
  const std::string path = folder_.File("limits.qvl");
  WriteBytes(path, LimitsFile());
  TDialogRecordDialogs recordDialogs;
  TFormEditCmdAns editor(nullptr, path, "LimitsAll", prompts_, recordDialogs);
  const auto fields = [&] { return quorvel::model::TTerminalFileEditor(path).ReadCommandFields("LimitsAll"); };
  const std::vector<quorvel::model::TCommandField> before = fields();

  // Field 1: the hint is longer than the box takes; the caption is changed.
  editor.StringGridCommands()->setCurrentCell(0, 0);
  AnswerModal<TFormEditCommandRecord>([](TFormEditCommandRecord& dialog) {
    QCOMPARE(dialog.FieldTypeComboBoxHint()->Text().toStdString(), kLongHint);
    QCOMPARE(dialog.FieldTypeComboBoxDefaultText()->Text().size(), 60);
    // Typing at the end of the long hint adds nothing: the limit is its own length.
    dialog.FieldTypeComboBoxHint()->setFocus();
    QTest::keyClick(dialog.FieldTypeComboBoxHint(), Qt::Key_End);
    QTest::keyClicks(dialog.FieldTypeComboBoxHint(), QStringLiteral("more"));
    QCOMPARE(dialog.FieldTypeComboBoxHint()->Text().toStdString(), kLongHint);
    dialog.FieldTypeComboBoxCaption()->SetText(QStringLiteral("Short"));
    dialog.ButtonOk()->click();
  });
  editor.ButtonModifyClick();
  std::vector<quorvel::model::TCommandField> after = fields();
  QCOMPARE(after[0].Caption, std::string("Short"));
  after[0].Caption = before[0].Caption;
  QVERIFY(after[0] == before[0]);  // hint, default text, min length, decimals, mode: kept

  // Field 6: a drop-down list whose default is none of its items; the list is changed.
  editor.StringGridCommands()->setCurrentCell(5, 0);
  AnswerModal<TFormEditCommandRecord>([](TFormEditCommandRecord& dialog) {
    QCOMPARE(dialog.FieldTypeComboBoxDefaultText()->Text(), QStringLiteral("Z"));
    QCOMPARE(dialog.FieldTypeComboBoxMinLength()->Text(), QStringLiteral("5"));
    QCOMPARE(dialog.FieldTypeComboBoxDecimal()->Text(), QStringLiteral("6"));
    dialog.MemoComboLines()->setPlainText(QStringLiteral("A\nB\nC"));
    dialog.ButtonOk()->click();
  });
  editor.ButtonModifyClick();
  QVERIFY(fields()[5] == before[5]);
  QCOMPARE(quorvel::model::TTerminalFileEditor(path).ReadItemList("LimitsAll", 6),
           (std::vector<std::string>{"A", "B", "C"}));

  // A changed type still resets the boxes the type rule resets.
  editor.StringGridCommands()->setCurrentCell(1, 0);
  AnswerModal<TFormEditCommandRecord>([](TFormEditCommandRecord& dialog) {
    QCOMPARE(dialog.FieldTypeComboBoxCaption()->Text().size(), 50);
    QCOMPARE(dialog.FieldTypeComboBoxDefaultText()->Text(), QStringLiteral("NY"));
    dialog.FieldTypeComboBoxTextType()->setCurrentIndex(quorvel::model::kTextAlphaNumeric);
    emit dialog.FieldTypeComboBoxTextType()->activated(quorvel::model::kTextAlphaNumeric);
    QCOMPARE(dialog.FieldTypeComboBoxDefaultText()->Text(), QString());
    dialog.ButtonOk()->click();
  });
  editor.ButtonModifyClick();
  QCOMPARE(fields()[1].TextType, quorvel::model::kTextAlphaNumeric);
  QCOMPARE(fields()[1].Caption, std::string(50, 'C'));

  // A fixed answer's text past 25 characters stays whole while its colour changes.
  TFormEditFixAnswer fixed(path, prompts_);
  fixed.StringGridFiscal->selectRow(0);
  AnswerModal<TFormEditFixAnswerRecord>([](TFormEditFixAnswerRecord& dialog) {
    QCOMPARE(dialog.Text().size(), 40);
    QCOMPARE(dialog.Mask(), QStringLiteral("ffff"));
    dialog.ButtonCancel->click();
  });
  fixed.ButtonModify->click();
  QVERIFY(prompts_.shown.empty());
}

void TestUnchangedRecords::fieldDialogEnterAcceptsAndEscapeCancels() {
  quorvel::model::TCommandField field;
  field.Caption = "Amount";
  {
    TFormEditCommandRecord dialog(nullptr, 1, field, {}, {});
    dialog.show();
    QVERIFY(dialog.ButtonOk()->isDefault() && !dialog.ButtonCancel()->isDefault());
    dialog.FieldTypeComboBoxCaption()->setFocus();
    QTest::keyClick(dialog.FieldTypeComboBoxCaption(), Qt::Key_Return);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
  }
  {
    TFormEditCommandRecord dialog(nullptr, 1, field, {}, {});
    dialog.show();
    dialog.FieldTypeComboBoxCaption()->setFocus();
    QTest::keyClick(dialog.FieldTypeComboBoxCaption(), Qt::Key_Escape);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
  }
  {
    // A new field without a caption: Enter does nothing while Ok is disabled.
    TFormEditCommandRecord dialog(nullptr, true);
    dialog.show();
    dialog.FieldTypeComboBoxHint()->setFocus();
    QTest::keyClick(dialog.FieldTypeComboBoxHint(), Qt::Key_Return);
    QVERIFY(dialog.isVisible());
  }
}

QTEST_MAIN(TestUnchangedRecords)
#include "test_unchangedrecords.moc"
