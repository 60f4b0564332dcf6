// SPDX-License-Identifier: MIT
// The window in English and in Spanish: the locale chooses the language, every
// window keeps its access keys apart and shows its texts whole in both languages,
// the menu bar opens from the keyboard, and what programs read (the log file, the
// reports) stays the same in either language.
#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSvgWidget>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "app/about.h"
#include "app/comparewindow.h"
#include "app/formmain.h"
#include "app/language.h"
#include "app/logwindow.h"
#include "app/planwindow.h"
#include "app/portscontroller.h"
#include "app/preferences.h"
#include "app/reportwords.h"
#include "emulator/emulator.h"
#include "model/settingsrecord.h"
#include "platform/helddevice.h"
#include "platform/serialport.h"
#include "report/compare.h"
#include "report/pictures.h"
#include "report/reports.h"
#include "widgets/accesskeys.h"
#include "widgets/prompts.h"
#include "windowcatalogue.h"

using quorvel::app::InstallWindowTranslations;
using quorvel::app::TPortsController;
using quorvel::app::testing::TMainWindowFixture;
using quorvel::app::testing::TWindowCatalogue;
using quorvel::widgets::AccessKeyOf;
using quorvel::widgets::WithoutAccessKey;

namespace {

// True when `widget` is shown in `top` and, in a window with sub-windows, belongs to
// the active one or to none: Qt heeds the keys of the active sub-window only.
bool Reachable(const QWidget* widget, const QWidget* top) {
  // isVisibleTo is false for a widget on a hidden tab page or under any hidden parent, so such
  // controls never count as clashing or cut.
  if (!widget->isVisibleTo(top)) return false;
  // The walk climbs from the widget towards `top`. The first QMdiSubWindow it meets decides, so
  // with nested sub-windows the innermost one rules.
  for (const QWidget* up = widget; up != nullptr && up != top; up = up->parentWidget()) {
    if (const auto* sub = qobject_cast<const QMdiSubWindow*>(up)) return sub->mdiArea()->activeSubWindow() == sub;
  }
  // No sub-window lies between the widget and `top`, so its keys are always live while `top` is
  // shown.
  return true;
}

// "Alt+F: '&File' and 'F&iscal Answer'" for each key two texts share in `top` as it stands.
QStringList KeyClashes(QWidget* top, const QString& where) {
  // The multimap is keyed by the access key character, so two texts sharing a key land under the
  // same entry and can be counted afterwards.
  QMultiMap<QChar, QString> keys;
  const auto add = [&keys](const QString& text) {
    if (const QChar key = AccessKeyOf(text); !key.isNull()) keys.insert(key, text);
  };
  // Menu bar titles are added only for a QMainWindow, so a plain dialog passed as `top` checks
  // just its own controls.
  if (auto* window = qobject_cast<QMainWindow*>(top))
    for (QAction* menu : window->menuBar()->actions()) add(menu->text());
  // All kinds of button are gathered here (push, check, radio, tool), unlike CutTexts, which
  // measures only push buttons and check boxes.
  for (QAbstractButton* button : top->findChildren<QAbstractButton*>())
    if (Reachable(button, top)) add(button->text());
  // A label counts only when it has a buddy, because Qt acts on a label's access key only by
  // moving focus to its buddy.
  for (QLabel* label : top->findChildren<QLabel*>())
    if (label->buddy() != nullptr && Reachable(label, top)) add(label->text());
  for (QGroupBox* box : top->findChildren<QGroupBox*>())
    if (Reachable(box, top)) add(box->title());
  // Every tab of a reachable bar is added, not just the current one, because any tab can be chosen
  // by its key whichever page is shown.
  for (QTabBar* bar : top->findChildren<QTabBar*>())
    if (Reachable(bar, top))
      for (int i = 0; i < bar->count(); ++i) add(bar->tabText(i));
  QStringList clashes;
  // uniqueKeys comes back sorted, so the clash lines appear in a stable order from run to run.
  for (const QChar key : keys.uniqueKeys()) {
    const QStringList texts = keys.values(key);
    // For instance, with `where` "Options" and the texts "&Font" and "&Fiscal" both on F, the line
    // reads "Options: Alt+F in &Font / &Fiscal".
    if (texts.size() > 1) clashes << QStringLiteral("%1: Alt+%2 in %3").arg(where, key, texts.join(" / "));
  }
  return clashes;
}

// Clashes of every tab page shown in turn, and within every menu of `top`.
QStringList AllKeyClashes(QWidget* top, const QString& name) {
  // The window is first checked as it stands, with each tab widget on whatever page it currently
  // shows.
  QStringList clashes = KeyClashes(top, name);
  for (QTabWidget* tabs : top->findChildren<QTabWidget*>()) {
    if (!Reachable(tabs, top)) continue;
    // The shown page is remembered so that it can be put back after the loop, leaving the window
    // as the rest of the test found it.
    const int shown = tabs->currentIndex();
    for (int i = 0; i < tabs->count(); ++i) {
      // Switching pages makes that page's children visible to `top`, so the next KeyClashes call
      // sees exactly the controls a user would face on that page.
      tabs->setCurrentIndex(i);
      // The place name grows by the tab's text without its marker, e.g. "Preferences / Other", so
      // a fault names the page it was found on.
      clashes << KeyClashes(top, name + " / " + WithoutAccessKey(tabs->tabText(i)));
    }
    tabs->setCurrentIndex(shown);
  }
  // Each menu is checked on its own, because its items only need keys that differ from one
  // another.
  for (QMenu* menu : top->findChildren<QMenu*>()) {
    QMultiMap<QChar, QString> keys;
    for (QAction* item : menu->actions())
      if (const QChar key = AccessKeyOf(item->text()); !key.isNull() && item->isVisible()) keys.insert(key, item->text());
    for (const QChar key : keys.uniqueKeys())
      if (keys.count(key) > 1)
        clashes << QStringLiteral("%1: menu '%2': Alt+%3 in %4")
                       .arg(name, WithoutAccessKey(menu->title()), key, keys.values(key).join(" / "));
  }
  return clashes;
}

// Texts of `top` cut by the room their widget has: buttons, check boxes, labels on one
// line, group box titles, tabs and the headers of tables.
QStringList CutTexts(QWidget* top, const QString& name) {
  QStringList cut;
  // A cut is recorded only when the needed width is greater than the room. With needed 130 and
  // room 112, it reads "name: 'text' needs 130 px, has 112".
  const auto report = [&](const QString& text, int needed, int room) {
    if (needed > room) cut << QStringLiteral("%1: '%2' needs %3 px, has %4").arg(name, text).arg(needed).arg(room);
  };
  for (QAbstractButton* button : top->findChildren<QAbstractButton*>()) {
    // Buttons with no text, such as icon-only ones, have nothing that can be cut, so they are
    // skipped.
    if (!Reachable(button, top) || button->text().isEmpty()) continue;
    // Only push buttons and check boxes are measured here. Radio and tool buttons still take part
    // in the key check.
    if (!qobject_cast<QPushButton*>(button) && !qobject_cast<QCheckBox*>(button)) continue;
    // The text against the room the style leaves it inside the button's frame and margins.
    QStyleOptionButton option;
    // initFrom copies the button's rectangle, state, direction and palette into the option, so the
    // style works out the contents area for this very button.
    option.initFrom(button);
    option.text = button->text();
    // For a check box, the contents rectangle leaves out the indicator square. For a push button,
    // it leaves out the bevel and margins.
    const QStyle::SubElement contents =
        qobject_cast<QCheckBox*>(button) ? QStyle::SE_CheckBoxContents : QStyle::SE_PushButtonContents;
    // The marker is not drawn, so the text is measured without it.
    const QString text = WithoutAccessKey(button->text());
    report(text, button->fontMetrics().horizontalAdvance(text),
           button->style()->subElementRect(contents, &option, button).width());
  }
  for (QLabel* label : top->findChildren<QLabel*>()) {
    // Word-wrapping labels can use more lines and rich text is laid out differently, so a plain
    // width measure would be wrong for both; they are skipped.
    if (!Reachable(label, top) || label->wordWrap() || label->text().isEmpty() || Qt::mightBeRichText(label->text()))
      continue;
    // The marker is stripped only for buddy labels, the only ones where it is an access key rather
    // than a character drawn as it stands.
    const QString text = label->buddy() != nullptr ? WithoutAccessKey(label->text()) : label->text();
    int needed = 0;
    // The widest line decides. For example, in "Port\nCom1" the larger of the two line widths is
    // compared with the room.
    for (const QString& line : text.split(u'\n')) needed = std::max(needed, label->fontMetrics().horizontalAdvance(line));
    // contentsRect leaves out the label's frame and margins, which is the width the text really
    // has.
    report(text, needed, label->contentsRect().width());
  }
  for (QGroupBox* box : top->findChildren<QGroupBox*>())
    if (Reachable(box, top) && !box->title().isEmpty())
      report(box->title(), box->fontMetrics().horizontalAdvance(WithoutAccessKey(box->title())), box->width());
  for (QTabBar* bar : top->findChildren<QTabBar*>()) {
    if (!Reachable(bar, top)) continue;
    for (int i = 0; i < bar->count(); ++i) {
      const QString text = WithoutAccessKey(bar->tabText(i));
      // A tab with an icon needs the icon's width plus 4 px more. With a 16 px icon that adds 20
      // px; without an icon it adds 0.
      const int icon = bar->tabIcon(i).isNull() ? 0 : bar->iconSize().width() + 4;
      // The needed width is the text, the icon room and the style's horizontal padding for a tab,
      // compared with the rectangle the tab bar gave the tab.
      report(text, bar->fontMetrics().horizontalAdvance(text) + icon +
                       bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar),
             bar->tabRect(i).width());
      // Here the tab's right edge is the need and the bar's width the room. A tab ending at x 399
      // in a 400 px bar passes; one ending at 400 does not.
      report(text, bar->tabRect(i).right() + 1, bar->width());  // no tab behind the scroll arrows
    }
  }
  for (QTableView* table : top->findChildren<QTableView*>()) {
    if (!Reachable(table, top)) continue;
    QHeaderView* header = table->horizontalHeader();
    for (int i = 0; i < header->count(); ++i) {
      // Hidden sections are not drawn, and stretched sections take whatever room is left over, so
      // neither has a fixed width to check.
      if (header->isSectionHidden(i) || header->sectionResizeMode(i) == QHeaderView::Stretch) continue;
      // The header text is read from the model, since the view's header shows what headerData
      // returns.
      const QString text = table->model()->headerData(i, Qt::Horizontal).toString();
      report(text, header->fontMetrics().horizontalAdvance(text) + 8, header->sectionSize(i));
    }
  }
  return cut;
}

// ReadAll gives an empty array both for a file that cannot be opened and for an empty one. The
// callers tell the two apart by what they expect to find.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// Each private slot runs as a test function. The `_data` slots supply their rows, and cleanup runs
// after each row.
class TestLanguage : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // examples_ is the folder holding the demo terminal file. It is handed to every
    // TWindowCatalogue so the windows open on real example data.
    examples_ = QFileInfo(QFINDTESTDATA("../../examples/demo.qvl")).absolutePath();
    QVERIFY(!examples_.isEmpty());
  }
  // cleanup puts English back after each test function and row, so tests that install Spanish need
  // not restore it themselves, and the next test starts in English.
  void cleanup() { InstallWindowTranslations(*QCoreApplication::instance(), QLocale(QLocale::English)); }

  void theLocaleChoosesTheLanguage_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("spanish");
    // The region does not matter: Argentinian Spanish and plain Spanish both get the Spanish
    // texts.
    QTest::newRow("Spanish of Argentina") << "es_AR" << true;
    QTest::newRow("Spanish") << "es" << true;
    QTest::newRow("English") << "en_US" << false;
    // A language without translations falls back to English, and the install call returns false
    // for it.
    QTest::newRow("a language the program does not speak") << "fr_FR" << false;
  }
  void theLocaleChoosesTheLanguage() {
    QFETCH(QString, locale);
    QFETCH(bool, spanish);
    // The return value says whether Spanish texts were installed. Here it must be true exactly on
    // the Spanish rows.
    QCOMPARE(InstallWindowTranslations(*QCoreApplication::instance(), QLocale(locale)), spanish);
    TMainWindowFixture fixture;
    auto window = fixture.Start();
    // The first menu bar title shows that the main window was built with the installed language.
    QCOMPARE(window->menuBar()->actions().at(0)->text(), spanish ? QString("&Archivo") : QString("&File"));
    // Help > About names the language, in that language.
    quorvel::app::TFormAbout about;
    QCOMPARE(about.LabelLanguage->text(), spanish ? QString("Idioma: Español") : QString("Language: English"));
    // Qt's own buttons follow.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), spanish ? QString("Cancelar") : QString("Cancel"));
  }

  // Preferences > Other > Language: each choice stores its code, and the next start
  // speaks the language the code names (the desktop's for 0 and for a code unknown).
  void theChosenLanguageIsTheNextStartsLanguage_data() {
    QTest::addColumn<QString>("choice");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("spoken");
    // The codes are stored numbers: 0 for System, 1 for Spanish, 2 for English. "System" speaks
    // the desktop's language, here the French passed in as `french`.
    QTest::newRow("System") << "System" << 0 << "fr_FR";
    QTest::newRow("English") << "English" << 2 << "en";
    QTest::newRow("Spanish") << QString::fromUtf8("Español") << 1 << "es";
  }
  void theChosenLanguageIsTheNextStartsLanguage() {
    QFETCH(QString, choice);
    QFETCH(int, code);
    QFETCH(QString, spoken);
    quorvel::model::TSettingsRecord record;
    // The record starts at 1 (Spanish), so the English and System rows must change it, and the
    // Spanish row shows that OK keeps a choice that was already made.
    record.Language = 1;
    quorvel::app::TFormPreferences dialog(record);
    // The choice is found by its shown text, and Spanish is listed under its own name, "Español".
    dialog.ComboBoxLanguge->setCurrentIndex(dialog.ComboBoxLanguge->findText(choice));
    dialog.ButtonOk->click();
    // After OK, the record that was handed to the dialog holds the code of the choice.
    QCOMPARE(int(record.Language), code);
    const QLocale french(QStringLiteral("fr_FR"));
    // Only the language is compared: WindowLocale may pick any country for the code, but the
    // language must be the one the row names.
    QCOMPARE(quorvel::app::WindowLocale(record.Language, french).language(), QLocale(spoken).language());
    // Code 9 matches no choice, and the desktop locale comes back whole, country included.
    QCOMPARE(quorvel::app::WindowLocale(9, french), french);
  }

  void everyWindowKeepsItsKeysApartAndItsTextsWhole_data() { LanguageRows(); }
  void everyWindowKeepsItsKeysApartAndItsTextsWhole() {
    QFETCH(QString, locale);
    // The translation is installed before the catalogue builds its windows, so every window is
    // created in that language.
    InstallWindowTranslations(*QCoreApplication::instance(), QLocale(locale));
    TWindowCatalogue catalogue(examples_);
    QStringList faults;
    // A window that does not come up is recorded and the rest are still checked, so one run
    // reports every fault in one message.
    for (const QString& name : TWindowCatalogue::Names()) {
      QWidget* window = catalogue.Show(name);
      if (window == nullptr) {
        faults << name + ": did not come up";
        continue;
      }
      // The key check and the width check run on the same shown window, one after the other.
      faults << AllKeyClashes(window, name) << CutTexts(window, name);
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
  }

  void theMenuBarOpensFromTheKeyboard_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("alt");
    // Alt plus the first menu's key opens it: F for "&File" in English, A for "&Archivo" in
    // Spanish. F10 is expected to open it in either language.
    QTest::newRow("English, Alt+F") << "en" << int(Qt::Key_F) << true;
    QTest::newRow("English, F10") << "en" << int(Qt::Key_F10) << false;
    QTest::newRow("Spanish, Alt+A") << "es" << int(Qt::Key_A) << true;
    QTest::newRow("Spanish, F10") << "es" << int(Qt::Key_F10) << false;
  }
  void theMenuBarOpensFromTheKeyboard() {
    QFETCH(QString, locale);
    QFETCH(int, key);
    QFETCH(bool, alt);
    InstallWindowTranslations(*QCoreApplication::instance(), QLocale(locale));
    TWindowCatalogue catalogue(examples_);
    // The terminal window has its focus inside an MDI child, so the key has to make its way from a
    // child up to the main window's menu bar.
    QWidget* window = catalogue.Show("terminal window");  // the focus in a child window
    QVERIFY(window != nullptr);
    // Key events go to the active window, so the test waits until the window really is active
    // before typing.
    QApplication::setActiveWindow(window);
    QVERIFY(QTest::qWaitForWindowActive(window));
    // If nothing has focus, the key is sent to the window itself.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key(key),
                    alt ? Qt::AltModifier : Qt::NoModifier);
    // "File" is the first action of the menu bar in both languages, whatever its title says.
    QMenu* file = catalogue.Main()->menuBar()->actions().at(0)->menu();
    // qWaitFor keeps the event loop running until the popup shows or the wait times out.
    QVERIFY(QTest::qWaitFor([file] { return file->isVisible(); }));
    // activePopupWidget shows that the File menu is the popup that is open, not merely a visible
    // widget.
    QCOMPARE(QApplication::activePopupWidget(), file);
    // The menu is closed so that no open popup is carried into the next row.
    file->close();
  }

  // What the Qt-free report code works out (a comparison, the pictures of a run) is
  // worded in the window's language; the English words are the ones quorvel-cli writes.
  void theReportsWordsFollowTheWindowsLanguage_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QStringList>("outcomeRow");  // Change, What, A, B
    QTest::addColumn<QStringList>("otherCells");  // missing's B, ignored's kind and B, p, direction, p of too few
    QTest::addColumn<QString>("pictureTitle");
    QTest::addColumn<QStringList>("pictureWords");
    // The English row writes numbers with a point and the Spanish row with a comma, because the
    // default locale is set to the row's language below.
    QTest::newRow("English") << "en"
                             << "1 answer change (and 1 ignored), 1 step in one run only, 1 significant slowdown, "
                                "0 significant speed-ups"
                             << QStringList{"outcome", "outcome", "passed", "failed"}
                             << QStringList{"only in A", "answer (ignored)", "(none)", "4.00e-04 (exact)", "slower",
                                            "too few to test"}
                             << "Sales/Open receipt   A 10.0 ms \u2192 B 12.5 ms (median, +25.0%)"
                             << QStringList{"answer time (last byte written to final answer)", "written", "passed"};
    QTest::newRow("Spanish") << "es"
                             << "1 cambio de respuesta (y 1 ignorado), 1 paso en una sola ejecuci\u00f3n, "
                                "1 ralentizaci\u00f3n significativa, 0 aceleraciones significativas"
                             << QStringList{"resultado", "resultado", "aprobado", "fallido"}
                             << QStringList{"solo en A", "respuesta (ignorado)", "(ninguno)", "4,00e-04 (exacto)",
                                            "m\u00e1s lento", "muy pocos para probar"}
                             << "Sales/Open receipt   A 10,0 ms \u2192 B 12,5 ms (mediana, +25,0%)"
                             << QStringList{"tiempo de respuesta (del \u00faltimo byte escrito a la respuesta final)",
                                            "escrito", "aprobado"};
  }
  void theReportsWordsFollowTheWindowsLanguage() {
    QFETCH(QString, locale);
    QFETCH(QString, summary);
    QFETCH(QStringList, outcomeRow);
    QFETCH(QStringList, otherCells);
    QFETCH(QString, pictureTitle);
    QFETCH(QStringList, pictureWords);
    InstallWindowTranslations(*QCoreApplication::instance(), QLocale(locale));
    // QLocale::setDefault decides how the window formats numbers. A failed QCOMPARE returns from
    // the function, so the scope guard is what resets it to English.
    QLocale::setDefault(QLocale(locale));
    const auto english = qScopeGuard([] { QLocale::setDefault(QLocale(QLocale::English)); });
    using quorvel::report::TChangeKind;
    quorvel::report::TComparison comparison;
    comparison.sourceA = "a.json";
    comparison.sourceB = "b.json";
    // There are three changes: an outcome change, an answer change whose last field marks it
    // ignored, and a step found only in A. They give the summary's "1 answer change (and 1
    // ignored), 1 step in one run only".
    comparison.changes = {
        {TChangeKind::Outcome, "", "Open", "Sales/Open receipt", "outcome", "passed", "failed", "", false},
        {TChangeKind::Answer, "", "Sell", "Sales/Sell item", "Total", "7.50", "(none)", "", true},
        {TChangeKind::Missing, "", "Close", "Sales/Close receipt", "step", "", "", "only in A", false}};
    // Ten samples of 10.0 ms against ten of 12.5 ms: (12.5 − 10) / 10 gives the +25%. An exact
    // test with p 0.0004 and significant set makes it "1 significant slowdown", shown as "4.00e-04
    // (exact)".
    quorvel::report::TTimingRow slower;
    slower.command = "Sales/Open receipt";
    slower.a.assign(10, 10.0);
    slower.b.assign(10, 12.5);
    slower.medianA = slower.p95A = 10;
    slower.medianB = slower.p95B = 12.5;
    slower.changePercent = 25;
    slower.test = quorvel::report::TUTest{0, 0.0004, quorvel::report::TUTestMethod::Exact};
    slower.significant = true;
    // With 2 and 1 samples and tooFew set, this row's p cell reads "too few to test", and it is
    // not counted as a slowdown or a speed-up.
    quorvel::report::TTimingRow few;
    few.command = "Sales/Sell item";
    few.a = {1, 2};
    few.b = {1};
    few.tooFew = true;
    comparison.timing = {slower, few};
    // The window's summary is checked against the report code's in English only, since the Qt-free
    // ComparisonSummary has no Spanish.
    if (locale == "en") QCOMPARE(summary.toStdString(), quorvel::report::ComparisonSummary(comparison));

    quorvel::app::TFormCompare window(comparison);
    // endsWith lets the window put text of its own before the summary, while the summary's words
    // must still match the row.
    QVERIFY2(window.Summary()->text().endsWith(summary), qPrintable(window.Summary()->text()));
    QTableWidget* answers = window.AnswerTable();
    // The checked cells of the first row are columns 0, 2, 3 and 4: change, what, A and B. Column
    // 1 is left out.
    QCOMPARE((QStringList{answers->item(0, 0)->text(), answers->item(0, 2)->text(), answers->item(0, 3)->text(),
                          answers->item(0, 4)->text()}),
             outcomeRow);
    QTableWidget* timing = window.TimingTable();
    // These cells, in order: row 2 column 4 is the missing step's B; row 1 column 0 is the ignored
    // answer's kind and column 4 its B; timing row 0 columns 8 and 9 are p and direction; timing
    // row 1 column 8 is the too-few p.
    QCOMPARE((QStringList{answers->item(2, 4)->text(), answers->item(1, 0)->text(), answers->item(1, 4)->text(),
                          timing->item(0, 8)->text(), timing->item(0, 9)->text(), timing->item(1, 8)->text()}),
             otherCells);
    // The first picture's accessible name carries its title, so the median, the decimal comma and
    // the arrow are checked without reading the drawing.
    QCOMPARE(window.Pictures().front()->accessibleName(), pictureTitle);

    // The pictures: the answer-time axis, the legend's marks and outcomes.
    TWindowCatalogue catalogue(examples_);
    // The plan window from the example gives a real suite result for the pictures to draw.
    QVERIFY(catalogue.Show("plan window") != nullptr);
    const quorvel::plan::TSuiteResult suite = catalogue.Main()->Plans().PlanWindow()->Suite();
    // TReportWords::Pictures takes its words from the installed translation, which is how the
    // Qt-free drawing code receives Spanish words.
    const quorvel::report::TPictureWords words = quorvel::app::TReportWords::Pictures();
    const std::string timeline = quorvel::report::TimelineSvg(suite, {}, words);
    const std::string histogram = quorvel::report::CompareHistogramSvg("", slower.a, slower.b, {}, words);
    // The axis title is searched anywhere in the histogram. The legend words must appear as whole
    // text nodes of the timeline, between '>' and '<'.
    QVERIFY2(histogram.find(pictureWords[0].toStdString()) != std::string::npos, histogram.c_str());
    for (const QString& word : pictureWords.mid(1))
      QVERIFY2(timeline.find(">" + word.toStdString() + "<") != std::string::npos, qPrintable(word));
    // In English the window draws exactly what the reports draw.
    if (locale == "en") {
      // The calls without words are the ones the reports use. Equal output shows that the English
      // words match the reports' defaults exactly.
      QCOMPARE(timeline, quorvel::report::TimelineSvg(suite));
      QCOMPARE(quorvel::report::StatusTimelineSvg(suite, {}, words), quorvel::report::StatusTimelineSvg(suite));
    }
  }

  // Why a port did not open, as the platform found it, in the window's language; in
  // English the very words quorvel-cli writes.
  void portRefusalsSpeakTheWindowsLanguage_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("path");  // "" for the held emulator's device
    QTest::addColumn<QString>("reason");
    // "missing" is never created in the fixture folder, so opening it fails with the system's
    // missing-file reason.
    QTest::newRow("missing, English") << "en" << "missing" << "No such file or directory";
    QTest::newRow("missing, Spanish") << "es" << "missing" << QString::fromUtf8("No existe el archivo o el directorio");
    // The empty path picks the emulator's device, which `held` keeps open, so the open finds it
    // busy.
    QTest::newRow("busy, Spanish") << "es" << ""
                                   << QString::fromUtf8("Dispositivo o recurso ocupado: otro programa tiene el puerto");
    QTest::newRow("a plain file, English") << "en" << "plain"
                                           << "Not a device: a port is a serial line or a USB printer";
    QTest::newRow("a plain file, Spanish")
        << "es" << "plain" << QString::fromUtf8("No es un dispositivo: un puerto es una línea serie o una impresora USB");
  }
  void portRefusalsSpeakTheWindowsLanguage() {
    QFETCH(QString, locale);
    QFETCH(QString, path);
    QFETCH(QString, reason);
    InstallWindowTranslations(*QCoreApplication::instance(), QLocale(locale));
    TMainWindowFixture fixture;
    // The emulator provides a device path for the held row. Its host line is created inside the
    // fixture's folder.
    quorvel::emulator::TEmulator printer(quorvel::emulator::TLine::Host, fixture.Path("host").toStdString());
    // An empty regular file for the "plain" rows, which a port must refuse because it is not a
    // device.
    QFile plain(fixture.Path("plain"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    // An empty path means the emulator's device; any other path is a name inside the fixture
    // folder.
    const QString device = path.isEmpty() ? QString::fromStdString(printer.DevicePath()) : fixture.Path(path);
    // The device is held on every row, though only the busy row opens it.
    quorvel::testing::THeldDevice held(printer.DevicePath());
    QVERIFY(held.Held());
    // Com1 is mapped to the device so that the start below tries to open it and tells why it
    // failed.
    fixture.MapPort(1, device.toStdString());

    quorvel::platform::TOpenFailure refused;
    // Open returns null on failure and fills `refused` with the kind, the reason and the
    // platform's own texts.
    QVERIFY(quorvel::platform::TSerialPort::Open(device.toStdString(), refused) == nullptr);
    if (locale == "en") {
      // In English, Reason gives back the platform's detail unchanged, and Refusal gives back its
      // full text for this device.
      QCOMPARE(TPortsController::Reason(refused), QString::fromStdString(refused.detail));
      QCOMPARE(TPortsController::Refusal(refused, device), QString::fromStdString(refused.text));
    }
    QCOMPARE(TPortsController::Reason(refused), reason);
    // The start-up box says it on its second line, after the port and its device.
    auto window = fixture.StartShown();
    const QStringList boxes = fixture.prompts.MessageTexts();
    QVERIFY(!boxes.isEmpty());
    // section(u'\n', 1) keeps everything from the box's second line on. For "missing" in English
    // it reads "Com1 (<folder>/missing): No such file or directory".
    QCOMPARE(boxes.front().section(u'\n', 1), QStringLiteral("Com1 (%1): %2").arg(device, reason));
  }

  // The words the window has for each kind of reason the platform reports.
  void everyKindOfPortRefusalHasItsSpanishWords_data() {
    QTest::addColumn<int>("reason");
    QTest::addColumn<int>("systemError");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("spanish");
    using quorvel::platform::TOpenReason;
    // Each row holds the reason, the system error number, the group allowed on the port (if any),
    // the English detail and the Spanish words expected for it.
    QTest::newRow("no such device") << int(TOpenReason::NoSuchDevice) << ENXIO << "" << "No such device"
                                    << "No existe el dispositivo";
    // When a group may use the port, the sentence names it in both languages.
    QTest::newRow("permission, a group may") << int(TOpenReason::PermissionDenied) << EACCES << "dialout"
                                             << "Permission denied: add the user to the dialout group"
                                             << QString::fromUtf8("Permiso denegado: añada el usuario al grupo dialout");
    QTest::newRow("permission, none may") << int(TOpenReason::PermissionDenied) << EACCES << "" << "Permission denied"
                                          << "Permiso denegado";
    // The system's own message for EAGAIN is put into both languages as strerror gives it. Only
    // the words around it are translated.
    QTest::newRow("no thread") << int(TOpenReason::NoThread) << EAGAIN << ""
                               << QStringLiteral("no thread could be started for it (%1)")
                                      .arg(QString::fromLocal8Bit(std::strerror(EAGAIN)))
                               << QString::fromUtf8("no se pudo iniciar un hilo para él (%1)")
                                      .arg(QString::fromLocal8Bit(std::strerror(EAGAIN)));
    // A network port's sentence stays as the platform wrote it, even in Spanish.
    QTest::newRow("a network port's sentence") << int(TOpenReason::Network) << ECONNREFUSED << ""
                                               << "cannot connect to bench3:2013: Connection refused"
                                               << "cannot connect to bench3:2013: Connection refused";
  }
  void everyKindOfPortRefusalHasItsSpanishWords() {
    QFETCH(int, reason);
    QFETCH(int, systemError);
    QFETCH(QString, group);
    QFETCH(QString, detail);
    QFETCH(QString, spanish);
    quorvel::platform::TOpenFailure refused;
    refused.kind = quorvel::platform::TOpenError::CannotOpen;
    refused.systemError = systemError;
    refused.reason = static_cast<quorvel::platform::TOpenReason>(reason);
    refused.group = group.toStdString();
    // detail and text are given the same string, so both Reason and Refusal begin from the English
    // words of the row.
    refused.detail = refused.text = detail.toStdString();
    // cleanup left English installed, so before Spanish is installed Reason simply gives the
    // detail back.
    QCOMPARE(TPortsController::Reason(refused), detail);
    InstallWindowTranslations(*QCoreApplication::instance(), QLocale("es"));
    QCOMPARE(TPortsController::Reason(refused), spanish);
    const bool network = refused.reason == quorvel::platform::TOpenReason::Network;
    // In Spanish, Refusal puts "no se puede abrir <device>: " before the reason, except for a
    // network port, whose sentence stands alone.
    QCOMPARE(TPortsController::Refusal(refused, "/dev/ttyUSB0"),
             network ? detail : QStringLiteral("no se puede abrir /dev/ttyUSB0: ") + spanish);
  }

  // The plan window in a narrow pane, in the longer Spanish words: every button shows its
  // whole text, the summary wraps, and the pictures fit the pane's width.
  void aNarrowPlanWindowCutsNothing_data() { LanguageRows(); }
  void aNarrowPlanWindowCutsNothing() {
    QFETCH(QString, locale);
    InstallWindowTranslations(*QCoreApplication::instance(), QLocale(locale));
    TWindowCatalogue catalogue(examples_);
    QVERIFY(catalogue.Show("plan window") != nullptr);
    quorvel::app::TFormChildPlanWindow* plan = catalogue.Main()->Plans().PlanWindow();
    // The plan window lives directly in a QMdiSubWindow, whose size is what the test changes.
    auto* sub = qobject_cast<QMdiSubWindow*>(plan->parentWidget());
    QVERIFY(sub != nullptr);
    // showNormal takes the sub-window out of any maximized state, so the resize calls below take
    // effect.
    sub->showNormal();
    auto* tabs = plan->findChild<QTabWidget*>(QStringLiteral("PlanTabs"));
    // The second tab's page is a scroll area holding the pictures, which must shrink to the pane
    // rather than scroll.
    tabs->setCurrentIndex(1);
    auto* pane = qobject_cast<QScrollArea*>(tabs->currentWidget());
    QVERIFY(pane != nullptr);
    // Two widths are tried: the narrowest the sub-window's layout allows, and 520 px.
    for (const int width : {sub->minimumSizeHint().width(), 520}) {
      sub->resize(width, 640);
      // fits runs pending events first so the layout has caught up with the resize. QTRY_VERIFY2
      // keeps calling it until it holds or the wait times out.
      const auto fits = [&] {
        QCoreApplication::processEvents();
        return pane->widget()->width() <= pane->viewport()->width() && !pane->horizontalScrollBar()->isVisible();
      };
      QTRY_VERIFY2(fits(), qPrintable(QStringLiteral("at %1: pictures %2 wide in %3").arg(width)
                                          .arg(pane->widget()->width()).arg(pane->viewport()->width())));
      QStringList cut = CutTexts(plan, QStringLiteral("plan window at %1").arg(width));
      // Besides the style's measures in CutTexts, every visible push button must be at least as
      // wide as its own size hint.
      for (QPushButton* button : plan->findChildren<QPushButton*>())
        if (button->isVisibleTo(plan) && button->width() < button->sizeHint().width())
          cut << QStringLiteral("at %1: '%2' %3 of %4 px").arg(width).arg(button->text()).arg(button->width())
                     .arg(button->sizeHint().width());
      QLabel* summary = plan->ProgressLabel();
      // heightForWidth gives the height the wrapped summary needs at its current width. A shorter
      // label hides its last lines.
      if (summary->height() < summary->heightForWidth(summary->width()))
        cut << QStringLiteral("at %1: the summary needs %2 px high, has %3").arg(width)
                   .arg(summary->heightForWidth(summary->width())).arg(summary->height());
      QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));
    }
  }

  // The log file and the reports are read by programs: the window's language is not theirs.
  void machineOutputsAreTheSameInEitherLanguage() {
    // Index 0 holds the English pass and index 1 the Spanish one.
    QByteArray logs[2];
    QByteArray reports[2];
    const char* locales[] = {"en", "es"};
    for (int i = 0; i < 2; ++i) {
      InstallWindowTranslations(*QCoreApplication::instance(), QLocale(locales[i]));
      // A new temporary folder on each pass gives each log a file of its own, so the two passes do
      // not mix.
      QTemporaryDir dir;
      quorvel::model::TSettingsRecord settings;
      settings.LowLevel = true;
      quorvel::widgets::TScriptedPrompts prompts;
      {
        quorvel::app::TFormChildLogWindow log(settings, dir.filePath("shop.qvl"), &prompts);
        log.LogHostOpen(0, 4);
        // Both frames carry control bytes, so the log writes them as hex in either language.
        log.LogHostWrite("\x02\x20" "A\x1c" "1\x03" "0123");
        log.LogAck();
        log.LogIntermediateAnswer();
        log.LogFrameRead("\x02\x20" "A\x1c" "0000\x03" "0456");
        log.LogNack();
        log.LogHostClose();
        // processEvents delivers the entries still queued for the window, and FlushLogFile then
        // waits until the file holds them.
        QCoreApplication::processEvents();
        log.FlushLogFile();
      }
      QList<QByteArray> lines = ReadAll(dir.filePath("shop.log")).split('\n');
      QVERIFY(lines.size() > 4);
      // The time the log was opened differs between the two passes, so removing that line is what
      // lets the rest compare equal.
      lines.removeAt(3);  // the date and time the log was opened
      logs[i] = lines.join('\n');

      TWindowCatalogue catalogue(examples_);
      QVERIFY(catalogue.Show("plan window") != nullptr);
      quorvel::app::TFormChildPlanWindow* plan = catalogue.Main()->Plans().PlanWindow();
      quorvel::plan::TRunResult run;
      // A run of one suite, the plan window's, is the input both for the expected JUnit text and
      // for the window's save.
      run.suites.push_back(plan->Suite());
      std::ostringstream expected;
      // WriteJUnit is the Qt-free writer, so its output is the same whatever language is
      // installed.
      quorvel::report::WriteJUnit(run, expected);
      const QString saved = dir.filePath("report.xml");
      // The catalogue's main window uses scripted prompts, so the save dialog's answer can be
      // queued here.
      auto* scripted = dynamic_cast<quorvel::widgets::TScriptedPrompts*>(&catalogue.Main()->Prompts());
      QVERIFY(scripted != nullptr);
      scripted->fileAnswers.push_back(saved);
      // SaveReport asks for a file through the prompts, gets `saved`, and writes the report there.
      QVERIFY(plan->SaveReport());
      reports[i] = ReadAll(saved);
      QCOMPARE(reports[i], QByteArray::fromStdString(expected.str()));
    }
    // Only the log needs this comparison across passes: each report was already checked against
    // WriteJUnit on its own pass.
    QCOMPARE(logs[1], logs[0]);
    QVERIFY(reports[1].contains("<testsuite"));
  }

 private:
  // LanguageRows supplies the English and Spanish rows shared by the tests that run once per
  // language.
  static void LanguageRows() {
    QTest::addColumn<QString>("locale");
    QTest::newRow("English") << "en";
    QTest::newRow("Spanish") << "es";
  }

  QString examples_;
};

// QTEST_MAIN creates the application object and runs every private slot of TestLanguage in the
// order declared.
QTEST_MAIN(TestLanguage)
#include "test_language.moc"
