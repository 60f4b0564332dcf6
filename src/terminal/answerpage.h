// SPDX-License-Identifier: MIT
#pragma once
// The page "Host Answer" of the terminal window: the two status words decoded into
// captioned panels by the file's fixed-answer tables, a separator, and the answer's
// fields in captioned rows, laid out for the page's width.
#include <QSet>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/terminalfile.h"

class QFrame;
class QGroupBox;
class QLabel;
class QScrollArea;

namespace quorvel::model {
class TIniMemory;
}

namespace quorvel::terminal {

class TTerminalContext;

class TAnswerPage : public QWidget {
  Q_OBJECT

 public:
  // The access keys the rows' captions must leave to the window around it.
  using TTakenKeys = std::function<QSet<QChar>()>;
  // A page decoding by the tables of `file` (which the window keeps and reloads).
  TAnswerPage(TTerminalContext& context, const model::TIniMemory& file, TTakenKeys takenKeys,
              QWidget* parent = nullptr);

  // The status boxes' captions; the word follows in hexadecimal.
  static constexpr const char* kFiscalCaption = QT_TR_NOOP("Fiscal answer = ");
  static constexpr const char* kPrinterCaption = QT_TR_NOOP("Printer answer = ");

  // Reads the fixed-answer tables of the two status words again; a table that cannot
  // be read is reported in an error box and decodes nothing.
  void ReadFixedAnswerTables();
  // Shows an answer: the words decoded, `values` in rows captioned by the answer
  // definition of the command `section` (none: raw fields), and asks to be shown.
  void ShowAnswer(std::uint16_t fiscalStatus, std::uint16_t printerStatus, const std::vector<std::string>& values,
                  std::uint16_t returnCode, const std::string& section = {});
  // The two words decoded as ShowAnswer shows them, each status box's title saying it
  // is a test, not the printer's answer.
  void ShowTestAnswer(std::uint16_t fiscalStatus, std::uint16_t printerStatus);
  // Removes the panels and hides the boxes; the rows keep their place. Twice is harmless.
  void ClearStatusPanels();

 signals:
  // An answer was built: the page wants to be the current one.
  void ShowRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct TAnswerRowWidgets {
    QLabel* label = nullptr;
    QWidget* box = nullptr;
  };
  int BuildStatusBox(QGroupBox* box, const char* caption, std::uint16_t word,
                     const model::TFixedAnswerTable& table, std::vector<QLabel*>& panels,
                     const char* panelName);
  void BuildAnswerRows(const std::vector<std::string>& values, std::uint16_t returnCode, const std::string& section);
  void DestroyAnswerRows();
  // Places the boxes, panels, separator and rows of the shown answer for the
  // current client width of the scroll box; again whenever that width changes.
  void LayOutAnswerPage();
  void PlaceAnswerWidgets(int width);

  TTerminalContext& context_;
  const model::TIniMemory& file_;
  TTakenKeys takenKeys_;
  model::TFixedAnswerTable fiscalAnswers_;
  model::TFixedAnswerTable printerAnswers_;
  QScrollArea* scrollBoxAnswer_ = nullptr;
  QWidget* answerForm_ = nullptr;  // the scroll box's content
  QGroupBox* groupBoxFiscalAnswer_ = nullptr;
  QGroupBox* groupBoxPrinterAnswer_ = nullptr;
  QFrame* bevelSeparator_ = nullptr;
  std::vector<QLabel*> fiscalPanels_;   // built panels of the fiscal-status word
  std::vector<QLabel*> printerPanels_;  // ... and of the printer-status word
  std::vector<TAnswerRowWidgets> answerRows_;
  // The panel counts of the shown answer: the boxes keep their height when
  // ClearStatusPanels removes the panels, so the rows below stay in place.
  int fiscalPanelCount_ = 0;
  int printerPanelCount_ = 0;
  bool answerPageBuilt_ = false;
  bool layingOutAnswerPage_ = false;
};

}  // namespace quorvel::terminal
