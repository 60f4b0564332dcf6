// SPDX-License-Identifier: MIT
#include "terminal/answerpage.h"

#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "model/answerdecode.h"
#include "model/errors.h"
#include "model/inimemory.h"
#include "widgets/accesskeys.h"
#include "widgets/prompts.h"
#include "widgets/qtcolors.h"
#include "widgets/qttext.h"
#include "model/settingsrecord.h"
#include "terminal/answerlayout.h"
#include "terminal/terminalcontext.h"

namespace quorvel::terminal {

using widgets::FromBytes;

namespace {

void SetTextColor(QWidget* widget, model::TColor color) {
  const QColor qt = widgets::ToQColor(color);
  // An invalid colour leaves the widget's palette, and so its default text colour, untouched.
  if (!qt.isValid()) return;
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, qt);
  widget->setPalette(palette);
}

}  // namespace

TAnswerPage::TAnswerPage(TTerminalContext& context, const model::TIniMemory& file, TTakenKeys takenKeys,
                         QWidget* parent)
    : QWidget(parent), context_(context), file_(file), takenKeys_(std::move(takenKeys)) {
  setObjectName(QStringLiteral("TabSheetAnswer"));
  scrollBoxAnswer_ = new QScrollArea;
  scrollBoxAnswer_->setObjectName(QStringLiteral("ScrollBoxAnswer"));
  // Send leaves the focus here: named for a screen reader, and framed where it shows.
  scrollBoxAnswer_->setAccessibleName(tr("Host answer"));
  scrollBoxAnswer_->setFocusPolicy(Qt::StrongFocus);
  scrollBoxAnswer_->setStyleSheet(
      QStringLiteral("QScrollArea#ScrollBoxAnswer:focus { border: 2px solid palette(highlight); }"));
  answerForm_ = new QWidget;
  answerForm_->setObjectName(QStringLiteral("AnswerForm"));
  scrollBoxAnswer_->setWidget(answerForm_);
  scrollBoxAnswer_->viewport()->installEventFilter(this);  // its width lays out the page
  groupBoxFiscalAnswer_ = new QGroupBox(tr(kFiscalCaption), answerForm_);
  groupBoxFiscalAnswer_->setObjectName(QStringLiteral("GroupBoxFiscalAnswer"));
  widgets::SetHint(groupBoxFiscalAnswer_, tr("Decode Fiscal state"));
  // Both boxes stay hidden until ShowAnswer builds them.
  groupBoxFiscalAnswer_->hide();
  groupBoxPrinterAnswer_ = new QGroupBox(tr(kPrinterCaption), answerForm_);
  groupBoxPrinterAnswer_->setObjectName(QStringLiteral("GroupBoxPrinterAnswer"));
  widgets::SetHint(groupBoxPrinterAnswer_, tr("Decode Printer state"));
  groupBoxPrinterAnswer_->hide();
  bevelSeparator_ = new QFrame(answerForm_);
  bevelSeparator_->setObjectName(QStringLiteral("BevelSeparator"));
  bevelSeparator_->setFrameShape(QFrame::HLine);
  bevelSeparator_->setFrameShadow(QFrame::Sunken);
  bevelSeparator_->setFixedHeight(3);
  bevelSeparator_->hide();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scrollBoxAnswer_);
  // The tables are read at once, so an unreadable file shows its error box while the page is being
  // built.
  ReadFixedAnswerTables();
}

bool TAnswerPage::eventFilter(QObject* watched, QEvent* event) {
  // Only resizes of the viewport lay out again, and only after an answer is built, so the empty
  // page and half-built answers are never placed.
  if (event->type() == QEvent::Resize && answerPageBuilt_ && watched == scrollBoxAnswer_->viewport()) {
    LayOutAnswerPage();
  }
  return QWidget::eventFilter(watched, event);
}

void TAnswerPage::ReadFixedAnswerTables() {
  // Both tables are emptied first: if the printer table throws, the fiscal one read just before is
  // kept and the printer one decodes nothing.
  fiscalAnswers_ = {};
  printerAnswers_ = {};
  try {
    fiscalAnswers_ = model::ReadFixedAnswers(file_, model::kSectionFiscalAnswer);
    printerAnswers_ = model::ReadFixedAnswers(file_, model::kSectionPrinterAnswer);
  } catch (const model::TConvertError& error) {
    widgets::ShowError(context_.Prompts(), this, QString::fromLatin1(error.what()));
  }
}

void TAnswerPage::ShowAnswer(std::uint16_t fiscalStatus, std::uint16_t printerStatus,
                             const std::vector<std::string>& values, std::uint16_t returnCode,
                             const std::string& section) {
  // Painting is held off while widgets are deleted and created, so the half-built page is never
  // shown; it is turned on again once the layout is done.
  answerForm_->setUpdatesEnabled(false);
  ClearStatusPanels();
  DestroyAnswerRows();
  // Cleared so that resize events raised while rebuilding do not place rows that are being
  // replaced.
  answerPageBuilt_ = false;

  fiscalPanelCount_ = BuildStatusBox(groupBoxFiscalAnswer_, kFiscalCaption, fiscalStatus, fiscalAnswers_,
                                     fiscalPanels_, "PanelFiscal");
  printerPanelCount_ = BuildStatusBox(groupBoxPrinterAnswer_, kPrinterCaption, printerStatus, printerAnswers_,
                                      printerPanels_, "PanelPrinter");
  bevelSeparator_->show();
  BuildAnswerRows(values, returnCode, section);
  answerPageBuilt_ = true;

  scrollBoxAnswer_->show();
  // A page that has never been the current one still has its initial size:
  // its real width is known only once it is shown.
  emit ShowRequested();
  // Lays out after ShowRequested, by which time the page may be the current one and its viewport
  // may have its real width.
  LayOutAnswerPage();
  answerForm_->setUpdatesEnabled(true);
  // Focus goes to the scroll box so that the keyboard scrolls the answer.
  scrollBoxAnswer_->setFocus();
}

void TAnswerPage::ShowTestAnswer(std::uint16_t fiscalStatus, std::uint16_t printerStatus) {
  ShowAnswer(fiscalStatus, printerStatus, {}, 0);
  if (!answerPageBuilt_) return;
  for (QGroupBox* box : {groupBoxFiscalAnswer_, groupBoxPrinterAnswer_})
    box->setTitle(tr("%1 (test: not from the printer)").arg(box->title()));
}

void TAnswerPage::LayOutAnswerPage() {
  // PlaceAnswerWidgets resizes the form, which can show or hide a scroll bar and so resize the
  // viewport; the flag stops the event filter from re-entering here.
  if (!answerPageBuilt_ || layingOutAnswerPage_) return;
  layingOutAnswerPage_ = true;
  // Resizing the content may show or hide a scroll bar, which changes the width
  // again; the content only grows as the width shrinks, so this settles at once.
  for (int pass = 0; pass < 3; ++pass) {
    const int width = scrollBoxAnswer_->viewport()->width();
    PlaceAnswerWidgets(width);
    // Stops as soon as placing the widgets leaves the viewport width unchanged.
    if (scrollBoxAnswer_->viewport()->width() == width) break;
  }
  layingOutAnswerPage_ = false;
}

void TAnswerPage::PlaceAnswerWidgets(int width) {
  // Every position comes from the panel counts, the row count and the width.
  const TAnswerPageLayout page = ComputeAnswerPageLayout(width, fiscalPanelCount_, printerPanelCount_,
                                                         static_cast<int>(answerRows_.size()));
  const auto placePanels = [](QGroupBox* box, const QRect& geometry, const std::vector<QLabel*>& panels,
                              const std::vector<QPoint>& places) {
    box->setGeometry(geometry);
    // After ClearStatusPanels the box keeps its place but has no panels.
    for (std::size_t i = 0; i < panels.size() && i < places.size(); ++i)
      panels[i]->setGeometry(QRect(places[i], QSize(TPanelGrid::kPanelWidth, TPanelGrid::kPanelHeight)));
  };
  placePanels(groupBoxFiscalAnswer_, page.fiscalBox, fiscalPanels_, page.fiscalPanels);
  placePanels(groupBoxPrinterAnswer_, page.printerBox, printerPanels_, page.printerPanels);
  bevelSeparator_->setGeometry(page.separator);
  for (std::size_t i = 0; i < answerRows_.size(); ++i) {
    const QPoint place = page.rowLabels[i];
    answerRows_[i].label->move(place);
    // Each value box sits kLabelToBox below its caption, at the row width the layout gives.
    answerRows_[i].box->setGeometry(place.x(), place.y() + TAnswerGrid::kLabelToBox, page.rows.boxWidth,
                                    TAnswerGrid::kBoxHeight);
  }
  // The form's height comes from the layout, which is what lets the scroll box scroll a tall
  // answer.
  answerForm_->resize(width, page.height);
}

// One status box: caption with the word, one panel per panel number, the matching
// records' texts in their colours. Returns the number of panels.
int TAnswerPage::BuildStatusBox(QGroupBox* box, const char* caption, std::uint16_t word,
                                             const model::TFixedAnswerTable& table, std::vector<QLabel*>& panels,
                                             const char* panelName) {
  // The title is the translated caption followed by the word's caption, e.g. "Fiscal answer = "
  // and then the status word.
  box->setTitle(tr(caption) + FromBytes(model::StatusCaption({}, word)));
  box->show();
  const std::vector<model::TPanelText> decoded = model::DecodeStatusWord(table, word);
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    auto* panel = new QLabel(box);
    // Panels are named from 1, e.g. "PanelFiscal1", "PanelFiscal2".
    panel->setObjectName(QStringLiteral("%1%2").arg(QLatin1String(panelName)).arg(i + 1));
    // An unmatched panel stays blank but keeps its place in the grid.
    if (decoded[i].matched) {
      panel->setText(FromBytes(decoded[i].text));
      SetTextColor(panel, decoded[i].color);
    }
    panel->show();
    panels.push_back(panel);
  }
  return static_cast<int>(decoded.size());
}

// The caption labels and value boxes of the answer rows; LayOutAnswerPage places them.
void TAnswerPage::BuildAnswerRows(const std::vector<std::string>& values, std::uint16_t returnCode,
                                  const std::string& section) {
  std::vector<model::TAnswerField> fields;
  // With no section, or when the definition cannot be read, `fields` stays empty and the values
  // are shown without defined captions.
  if (!section.empty()) {
    try {
      fields = model::ReadAnswerDefinition(file_, section).Fields;
    } catch (const model::TConvertError& error) {
      widgets::ShowError(context_.Prompts(), this, QString::fromLatin1(error.what()));
    }
  }
  const model::TSettingsRecord& settings = context_.Settings();
  model::TAnswerContext answerContext;
  // These settings decide whether reserved fields are shown and how dates are read and written.
  answerContext.extended = model::IsExtendedProtocol(settings.Protocol);
  answerContext.showReserved = settings.ExtReservedFields;
  answerContext.returnCode = returnCode;
  answerContext.returnCodeDescription = model::ReadReturnCodeDescription(file_, returnCode);
  answerContext.inputDateFormat = settings.InputDateFormat;
  answerContext.outputDateFormat = settings.OutputDateFormat;

  const std::vector<model::TAnswerRow> rows = model::BuildAnswerRows(values, fields, answerContext);
  // The window's own captions in its language; a defined field's caption is the file's.
  const auto rowCaption = [this](const model::TAnswerRow& row) {
    using TKind = model::TAnswerRow::TKind;
    switch (row.kind) {
      case TKind::Reserved: return tr("Reserved");
      case TKind::ReturnCode: return tr("Return code");
      case TKind::Raw: return tr("Field%1").arg(FromBytes(row.caption).remove(QStringLiteral("Field")));
      case TKind::Defined: break;
    }
    return FromBytes(row.caption);
  };
  // The file's captions get the access keys the menu bar and the pages leave.
  QSet<QChar> takenKeys = takenKeys_();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const model::TAnswerRow& row = rows[i];
    auto* label = new QLabel(widgets::CaptionWithFreeAccessKey(rowCaption(row), takenKeys), answerForm_);
    label->setObjectName(QStringLiteral("AnswerLabel%1").arg(i));
    label->adjustSize();
    // Rows the model marks as maroon get that text colour; the rest keep the default.
    if (row.maroon) SetTextColor(label, model::clMaroon);
    // The return code with its description beside it, as the monitor shows it too.
    const std::string shown = row.kind == model::TAnswerRow::TKind::ReturnCode
                                  ? model::ReturnCodeText(returnCode, answerContext.returnCodeDescription)
                                  : row.value;
    auto* box = new QLineEdit(FromBytes(shown), answerForm_);
    box->setObjectName(QStringLiteral("AnswerBox%1").arg(i));
    box->setReadOnly(true);
    box->setCursorPosition(0);  // a text longer than its box shows its start: the code first
    QPalette palette = box->palette();
    // The read-only boxes get the inactive-border colour as their background.
    palette.setColor(QPalette::Base, widgets::ToQColor(widgets::clInactiveBorder));
    box->setPalette(palette);
    box->setToolTip(FromBytes(row.hint));
    // With the box as buddy, the caption's access key moves the focus to the value box.
    label->setBuddy(box);
    // Hidden rows stay in `answerRows_`, so the layout's row count and index still include them.
    label->setVisible(row.visible);
    box->setVisible(row.visible);
    answerRows_.push_back({label, box});
  }
}

void TAnswerPage::DestroyAnswerRows() {
  for (const TAnswerRowWidgets& row : answerRows_) {
    // The widgets are children of answerForm_ and would otherwise live on with it; deleting them
    // also removes them from the form.
    delete row.label;
    delete row.box;
  }
  answerRows_.clear();
}

void TAnswerPage::ClearStatusPanels() {
  const auto clear = [](std::vector<QLabel*>& panels, QGroupBox* box) {
    // Nothing to remove; the box is left as it is.
    if (panels.empty()) return;  // not built
    for (QLabel* panel : panels) delete panel;
    panels.clear();
    // The box is only hidden, so the panel counts keep its height and the rows below stay where
    // they are.
    box->hide();
  };
  clear(fiscalPanels_, groupBoxFiscalAnswer_);
  clear(printerPanels_, groupBoxPrinterAnswer_);
}

}  // namespace quorvel::terminal
