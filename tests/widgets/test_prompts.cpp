// SPDX-License-Identifier: MIT
// The real boxes behind the prompts interface, driven as a user would, and the
// scripted answers the other tests rely on.
#include <QAccessible>
#include <QApplication>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "widgets/accessiblenames.h"
#include "widgets/dialogwindow.h"
#include "widgets/prompts.h"

using namespace quorvel::widgets;

namespace {

// Runs `act` on the next modal dialog that appears.
void OnNextModal(std::function<void(QWidget*)> act) {
  auto* poll = new QTimer;
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, [poll, act] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) return;
    poll->stop();
    poll->deleteLater();
    act(modal);
  });
  poll->start();
}

}  // namespace

class TestPrompts : public QObject {
  Q_OBJECT

 private slots:
  void inputBoxShowsItsPromptAndIsCutTo25();
  void cancelledInputBoxGivesTheEmptyText();
  void messageBoxReportsTheButtonPressed();
  void spelledOutTitlesAreSpokenAsWords_data();
  void spelledOutTitlesAreSpokenAsWords();
  void scriptedPromptsRecordAndAnswer();
  void promptsAreSmallDialogsWideEnoughForTheirTitle();
  void accessKeyMarkupUnderlinesTheKey();
};

// Types 30 characters and presses Return, yet the answer holds 25, so the box keeps only the first
// 25 characters. The prompt passed to InputText becomes the window caption, while the label always
// reads "Input text:".
void TestPrompts::inputBoxShowsItsPromptAndIsCutTo25() {
  TDialogPrompts prompts;
  QString label;
  QString caption;
  // The dialog opens inside the modal loop that InputText starts, so its checks and keystrokes
  // must be queued before that call. The captured locals are read only after InputText returns.
  OnNextModal([&](QWidget* modal) {
    caption = modal->windowTitle();
    label = modal->findChild<QLabel*>()->text();
    QLineEdit* edit = modal->findChild<QLineEdit*>();
    // With no default text given, the box opens empty.
    QVERIFY(edit->text().isEmpty());
    QTest::keyClicks(edit, QString(30, 'x').toLatin1().constData());
    QTest::keyClick(edit, Qt::Key_Return);
  });
  const QString answer = InputText(prompts, nullptr, "Enter times to repeat the command");
  QCOMPARE(caption, QString("Enter times to repeat the command"));
  QCOMPARE(label, QString("Input text:"));
  QCOMPARE(answer, QString(25, 'x'));
}

// Escape cancels even after "abc" was typed. The interface method reports the cancel as an empty
// optional, and the free InputText turns it into an empty QString.
void TestPrompts::cancelledInputBoxGivesTheEmptyText() {
  TDialogPrompts prompts;
  OnNextModal([](QWidget* modal) {
    QTest::keyClicks(modal->findChild<QLineEdit*>(), "abc");
    QTest::keyClick(modal, Qt::Key_Escape);
  });
  QCOMPARE(prompts.InputText(nullptr, "Name", QString()), std::optional<QString>());
  OnNextModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
  QCOMPARE(InputText(prompts, nullptr, "Name"), QString());
}

// Clicking No on a YesNo box must come back as TPromptResult::No. The box's spoken name is read
// through Qt's accessibility interface for that same widget.
void TestPrompts::messageBoxReportsTheButtonPressed() {
  TDialogPrompts prompts;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString title;
  QString spoken;
  OnNextModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    text = box->text();
    icon = box->icon();
    title = box->windowTitle();
    spoken = QAccessible::queryAccessibleInterface(box)->text(QAccessible::Name);
    box->button(QMessageBox::No)->click();
  });
  const TPromptResult result = prompts.Message(nullptr, TPromptIcon::Warning, " W A R N I N G ",
                                               "Remove?", TPromptButtons::YesNo);
  QCOMPARE(result, TPromptResult::No);
  QCOMPARE(text, QString("Remove?"));
  QCOMPARE(icon, QMessageBox::Warning);
  // The title as the user sees it, the word as a screen reader says it.
  QCOMPARE(title, QString(" W A R N I N G "));
  QCOMPARE(spoken, QString("WARNING"));
}

// The spelled-out rows separate single letters with spaces and pad both ends. Two letters, digits,
// an ordinary title and the empty string must come back unchanged.
void TestPrompts::spelledOutTitlesAreSpokenAsWords_data() {
  QTest::addColumn<QString>("title");
  QTest::addColumn<QString>("spoken");
  QTest::newRow("English") << " W A R N I N G " << "WARNING";
  QTest::newRow("Spanish") << " A D V E R T E N C I A " << "ADVERTENCIA";
  QTest::newRow("a plain title") << "Save plan" << "Save plan";
  QTest::newRow("two letters are no word") << "A B" << "A B";
  QTest::newRow("digits are not spelled") << "1 2 3" << "1 2 3";
  QTest::newRow("empty") << "" << "";
}

void TestPrompts::spelledOutTitlesAreSpokenAsWords() {
  QFETCH(QString, title);
  QTEST(SpokenTitle(title), "spoken");
}

// Every call is recorded in `shown` in call order. Index 0 and 1 are the two messages, 2 is
// ShowError, 3 is the input and 4 is the file dialog. MessageTexts lists the message-style
// entries, ShowError's included.
void TestPrompts::scriptedPromptsRecordAndAnswer() {
  TScriptedPrompts prompts;
  // Queued answers are used one per Message call, first in first out.
  prompts.messageAnswers = {TPromptResult::No};
  QCOMPARE(prompts.Message(nullptr, TPromptIcon::Warning, "t", "first", TPromptButtons::YesNo),
           TPromptResult::No);
  // Without queued answers: the affirmative button, and Cancel for inputs.
  QCOMPARE(prompts.Message(nullptr, TPromptIcon::Warning, "t", "second", TPromptButtons::YesNo),
           TPromptResult::Yes);
  ShowError(prompts, nullptr, "Error when trying to open the Host port");
  QCOMPARE(prompts.InputText(nullptr, "c", QString()), std::optional<QString>());
  QCOMPARE(prompts.OpenFileName(nullptr, "Open dialog", ".", "*.qvl"), std::optional<QString>());
  QCOMPARE(prompts.MessageTexts(),
           QStringList({"first", "second", "Error when trying to open the Host port"}));
  // ShowError is recorded as a message with the Error icon and the title "Error".
  QCOMPARE(prompts.shown.at(2).icon, TPromptIcon::Error);
  QCOMPARE(prompts.shown.at(2).title, QString("Error"));
  QCOMPARE(prompts.shown.at(4).kind, TScriptedPrompts::TKind::OpenFileName);
}

// The long title must fit in the window's width as TitleBarWidth measures it. Both kinds of dialog
// must lack minimize and maximize buttons, and the input box must keep its title and close button.
void TestPrompts::promptsAreSmallDialogsWideEnoughForTheirTitle() {
  TDialogPrompts prompts;
  const QString title = QStringLiteral("Rename command \"Open a receipt for a customer\"");
  Qt::WindowFlags flags;
  int width = 0, wanted = 0;
  OnNextModal([&](QWidget* modal) {
    flags = modal->windowFlags();
    width = modal->width();
    wanted = TitleBarWidth(*modal, title);
    QTest::keyClick(modal, Qt::Key_Escape);
  });
  InputText(prompts, nullptr, title);
  QVERIFY2(width >= wanted, qPrintable(QString("%1 < %2").arg(width).arg(wanted)));
  QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
  QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint) && flags.testFlag(Qt::WindowTitleHint));
  OnNextModal([&](QWidget* modal) {
    flags = modal->windowFlags();
    qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Ok)->click();
  });
  prompts.Message(nullptr, TPromptIcon::Warning, "Warning", "Text", TPromptButtons::Ok);
  QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
}

// "&" underlines the character after it, "&&" is a literal ampersand, and HTML special characters
// are escaped. A trailing "&" with no key after it is dropped.
void TestPrompts::accessKeyMarkupUnderlinesTheKey() {
  QCOMPARE(AccessKeyMarkup("Note&s"), QString("Note<u>s</u>"));
  QCOMPARE(AccessKeyMarkup("Salt && <pepper>"), QString("Salt &amp; &lt;pepper&gt;"));
  QCOMPARE(AccessKeyMarkup("Trailing&"), QString("Trailing"));
}

QTEST_MAIN(TestPrompts)
#include "test_prompts.moc"
