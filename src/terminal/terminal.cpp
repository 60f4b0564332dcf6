// SPDX-License-Identifier: MIT
// The window builds its parts and wires them: the tree's selection shows a command
// in the form, the buttons hand it to the send controller, and what the controller
// tells is shown in the status bar, in boxes and on the answer pages.
#include "terminal/terminal.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <string>

#include "dgi/fpauxcontrol.h"
#include "host/fiscalcontrol.h"
#include "model/errors.h"
#include "exchange/exchange.h"
#include "model/sendtext.h"
#include "model/settingsrecord.h"
#include "terminal/childwindow.h"
#include "terminal/terminalcontext.h"
#include "widgets/accesskeys.h"
#include "widgets/fixedfont.h"
#include "widgets/prompts.h"
#include "widgets/qttext.h"

namespace quorvel::terminal {

using widgets::SetHint;

namespace {

constexpr int kDefaultTreeWidth = 127;
constexpr int kSplitterWidth = 5;
constexpr int kPanelMainMinWidth = 400;
constexpr int kButtonPanelHeight = 46;

// The window's texts, translated where they are shown.
const char kBadInput[] =
    QT_TRANSLATE_NOOP("quorvel::terminal::TFormChildTerminalWindow", "Bad user data input in control");
const char kNotReady[] =
    QT_TRANSLATE_NOOP("quorvel::terminal::TFormChildTerminalWindow", "Communication errors!!! Fiscal printer not ready.");
const char kBadFrame[] =
    QT_TRANSLATE_NOOP("quorvel::terminal::TFormChildTerminalWindow", "Error!!! Bad data in frame.");
const char kAlive[] =
    QT_TRANSLATE_NOOP("quorvel::terminal::TFormChildTerminalWindow", "     Fiscal Port it's alive !!!     ");
const char kRepeatCaption[] =
    QT_TRANSLATE_NOOP("quorvel::terminal::TFormChildTerminalWindow", "Enter times to repeat the command");
const char kTimeOut[] = QT_TRANSLATE_NOOP("quorvel::terminal::TFormChildTerminalWindow", "TimeOut");
const char kError[] = QT_TRANSLATE_NOOP("quorvel::terminal::TFormChildTerminalWindow", "Error");

constexpr int kStatusPanel = 1;

// How an exchange that failed is shown: status text and error box, or nothing for
// errors that are not the line's.
struct TFailure {
  const char* status = nullptr;
  const char* message = nullptr;
};

TFailure ShownFailure(const exchange::TExchangeResult& result) {
  if (result.nak) return {kError, kBadFrame};
  if (result.silent || result.notWritten) return {kTimeOut, kNotReady};
  return {};
}

}  // namespace

// ---- creation and destruction ----

TFormChildTerminalWindow::TFormChildTerminalWindow(TTerminalContext& context,
                                                   const QString& fileName, QWidget* parent)
    : QWidget(parent),
      context_(context),
      fileName_(fileName),
      terminalFile_(std::make_unique<model::TIniMemory>(QFile::encodeName(fileName_).toStdString())) {
  setObjectName(QStringLiteral("FormChildTerminalWindow"));
  setWindowTitle(fileName_);
  CreateWidgets();
  ConnectSendController();
  ConnectTree();
  treeViewCommand_->ReadTree();
  const std::uint32_t storedWidth = context_.Settings().TVWidth;
  const auto widest = static_cast<std::uint32_t>(treeViewCommand_->maximumWidth());
  treeWidth_ = storedWidth != 0 ? static_cast<int>(std::min(storedWidth, widest))
                                : treeViewCommand_->FittingWidth(kDefaultTreeWidth);
  splitter_->setSizes({treeWidth_, std::max(kPanelMainMinWidth, width() - treeWidth_)});
  ApplySendAvailability();
  fileWatcher_ = new QFileSystemWatcher(this);
  // One change of the file reports several times (the temporary file, the rename,
  // the folder), and a script's edits come in bursts: the file is looked at once
  // they settle.
  fileSettle_ = new QTimer(this);
  fileSettle_->setSingleShot(true);
  fileSettle_->setInterval(kFileSettleMilliseconds);
  connect(fileSettle_, &QTimer::timeout, this, &TFormChildTerminalWindow::FollowFileOnDisk);
  connect(fileWatcher_, &QFileSystemWatcher::fileChanged, fileSettle_, qOverload<>(&QTimer::start));
  // A file that is replaced ends its watch; the folder's change brings it back.
  connect(fileWatcher_, &QFileSystemWatcher::directoryChanged, fileSettle_, qOverload<>(&QTimer::start));
  WatchFile();
}

void TFormChildTerminalWindow::WatchFile() {
  if (!fileWatcher_->files().contains(fileName_) && QFile::exists(fileName_)) fileWatcher_->addPath(fileName_);
  const QString folder = QFileInfo(fileName_).absolutePath();
  if (!fileWatcher_->directories().contains(folder)) fileWatcher_->addPath(folder);
}

void TFormChildTerminalWindow::FollowFileOnDisk() {
  WatchFile();
  std::string bytes;
  const model::TFileDevice device(QFile::encodeName(fileName_).toStdString());
  // Unreadable for now (half-way through another program's write, say): the next
  // change of the file brings us back.
  if (!device.Load(bytes) || bytes == terminalFile_->Bytes()) return;
  // An editor of this program (the return-code or fixed-answer editor, say) wrote it.
  const bool ownChange = treeViewCommand_->LastChangeWrote(bytes);
  ShowFileAgain();
  if (!ownChange) context_.SetStatusText(1, tr(kTextReloaded));
}

TFormChildTerminalWindow::~TFormChildTerminalWindow() {
  context_.Settings().TVWidth = static_cast<std::uint32_t>(treeWidth_);
}

void TFormChildTerminalWindow::CreateWidgets() {
  treeViewCommand_ = new TCommandTree(context_, *terminalFile_, this);
  treeViewCommand_->installEventFilter(this);  // its width is kept

  panelMain_ = new QWidget;
  panelMain_->setObjectName(QStringLiteral("PanelMain"));
  panelMain_->setMinimumWidth(kPanelMainMinWidth);
  auto* mainLayout = new QVBoxLayout(panelMain_);
  mainLayout->setContentsMargins(0, 0, 0, 0);
  mainLayout->setSpacing(0);

  pageControl_ = new QTabWidget;
  pageControl_->setObjectName(QStringLiteral("PageControl"));
  mainLayout->addWidget(pageControl_, 1);

  form_ = new TCommandForm(context_, *terminalFile_, [this] { return TakenAccessKeys(true); });
  connect(form_, &TCommandForm::CommandChanged, this, &TFormChildTerminalWindow::ApplySendAvailability);
  connect(form_, &TCommandForm::CommandChanged, this, &TFormChildTerminalWindow::ApplyTabOrder);
  pageControl_->addTab(form_, tr("Co&mmands"));
  answerPage_ = new TAnswerPage(context_, *terminalFile_, [this] { return TakenAccessKeys(false); });
  connect(answerPage_, &TAnswerPage::ShowRequested, this, [this] { pageControl_->setCurrentWidget(answerPage_); });
  pageControl_->addTab(answerPage_, tr("Host &Answer"));
  CreateFiscalAnswerPage();
  connect(pageControl_, &QTabWidget::currentChanged, this, &TFormChildTerminalWindow::PageControlChange);

  CreateButtonPanel(panelMain_);
  mainLayout->addWidget(buttonPanel_);

  splitter_ = new QSplitter(Qt::Horizontal);
  splitter_->setObjectName(QStringLiteral("Splitter"));
  splitter_->setHandleWidth(kSplitterWidth);
  splitter_->setOpaqueResize(true);
  splitter_->setChildrenCollapsible(false);
  splitter_->addWidget(treeViewCommand_);
  splitter_->addWidget(panelMain_);
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(splitter_);
  ApplyTabOrder();
}

// Page "&Fiscal Answer": the DGI answers as text lines.
void TFormChildTerminalWindow::CreateFiscalAnswerPage() {
  tabSheetFiscalAnswer_ = new QWidget;
  tabSheetFiscalAnswer_->setObjectName(QStringLiteral("TabSheetFiscalAnswer"));
  memoFiscalAnswer_ = new QPlainTextEdit;
  memoFiscalAnswer_->setObjectName(QStringLiteral("MemoFiscalAnswer"));
  memoFiscalAnswer_->setReadOnly(true);
  memoFiscalAnswer_->setAccessibleName(tr("Fiscal port answers"));
  memoFiscalAnswer_->setFrameShape(QFrame::NoFrame);
  memoFiscalAnswer_->setLineWrapMode(QPlainTextEdit::NoWrap);
  memoFiscalAnswer_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memoFiscalAnswer_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memoFiscalAnswer_->setFont(widgets::FixedWidthFontInPixels(13));
  memoFiscalAnswer_->viewport()->installEventFilter(this);
  auto* fiscalLayout = new QVBoxLayout(tabSheetFiscalAnswer_);
  fiscalLayout->setContentsMargins(0, 0, 0, 0);
  fiscalLayout->addWidget(memoFiscalAnswer_);
  pageControl_->addTab(tabSheetFiscalAnswer_, tr("F&iscal Answer"));
}

void TFormChildTerminalWindow::ApplyTabOrder() {
  // The form's controls are made when a command is chosen, after the buttons: left to
  // itself the focus chain would reach them last.
  QWidget* previous = treeViewCommand_;
  for (std::size_t i = 0; i < form_->FieldCount(); ++i) {
    QWidget* control = form_->FieldControl(i);
    if (control == nullptr) continue;
    setTabOrder(previous, control);
    previous = control;
  }
  for (QWidget* next : {static_cast<QWidget*>(buttonSend_), static_cast<QWidget*>(buttonRepeat_),
                        static_cast<QWidget*>(buttonCancel_), static_cast<QWidget*>(pageControl_->tabBar())}) {
    setTabOrder(previous, next);
    previous = next;
  }
}

QSet<QChar> TFormChildTerminalWindow::TakenAccessKeys(bool withButtons) const {
  QSet<QChar> taken = widgets::MenuBarAccessKeys(*this) + widgets::AccessKeysIn(*pageControl_->tabBar());
  if (withButtons) taken += widgets::AccessKeysIn(*buttonPanel_);
  return taken;
}

void TFormChildTerminalWindow::CreateButtonPanel(QWidget* panelMain) {
  buttonPanel_ = new QWidget(panelMain);
  buttonPanel_->setObjectName(QStringLiteral("ButtonPanel"));
  buttonPanel_->setFixedHeight(kButtonPanelHeight);
  struct TButtonEntry {
    QPushButton** button;
    const char* name;
    const char* caption;
    const char* hint;
    int left;
  };
  const TButtonEntry buttonEntries[] = {
      {&buttonSend_, "ButtonSend", QT_TR_NOOP("&Send"), QT_TR_NOOP("Send selected command"), 124},
      {&buttonRepeat_, "ButtonRepeat", QT_TR_NOOP("&Repeat ..."), QT_TR_NOOP("Send commands \"n\" times"), 212},
      {&buttonCancel_, "ButtonCancel", QT_TR_NOOP("&Cancel"), QT_TR_NOOP("Cancel command in progress"), 300},
  };
  for (const TButtonEntry& entry : buttonEntries) {
    auto* button = new QPushButton(tr(entry.caption), buttonPanel_);
    button->setObjectName(QString::fromLatin1(entry.name));
    SetHint(button, tr(entry.hint));
    button->setGeometry(entry.left, 11, 75, 25);
    *entry.button = button;
  }
  connect(buttonSend_, &QPushButton::clicked, this, &TFormChildTerminalWindow::ButtonSendClick);
  connect(buttonRepeat_, &QPushButton::clicked, this,
          &TFormChildTerminalWindow::ButtonRepeatClick);
  connect(buttonCancel_, &QPushButton::clicked, this,
          &TFormChildTerminalWindow::ButtonCancelClick);
  buttonSend_->setEnabled(false);
  buttonRepeat_->setEnabled(false);
}

void TFormChildTerminalWindow::ReloadFile() {
  try {
    terminalFile_->Reload();
  } catch (const model::TIniError& error) {  // the copy keeps what it held
    widgets::ShowError(context_.Prompts(), this, QString::fromLocal8Bit(error.what()));
  }
  answerPage_->ReadFixedAnswerTables();
}

QString TFormChildTerminalWindow::InputText(const QString& caption, const QString& label) {
  return widgets::InputText(context_.Prompts(), this, caption, label);
}

// ---- window events ----

bool TFormChildTerminalWindow::event(QEvent* event) {
  if (event->type() == QEvent::StatusTip) {
    context_.ShowHint(static_cast<QStatusTipEvent*>(event)->tip());
    return true;
  }
  return QWidget::event(event);
}

void TFormChildTerminalWindow::closeEvent(QCloseEvent* event) { terminal::CloseOrMinimize(*this, event, closeAllowed_); }

bool TFormChildTerminalWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == treeViewCommand_ && event->type() == QEvent::Resize && isVisible()) {
    treeWidth_ = treeViewCommand_->width();
  } else if (event->type() == QEvent::MouseButtonDblClick && watched == memoFiscalAnswer_->viewport()) {
    MemoFiscalAnswerDblClick();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// Either answer page hides the buttons; the commands page shows them.
void TFormChildTerminalWindow::PageControlChange(int index) {
  buttonPanel_->setVisible(pageControl_->widget(index) == form_);
}

void TFormChildTerminalWindow::ConnectTree() {
  TCommandTree* tree = treeViewCommand_;
  connect(tree, &TCommandTree::SelectionSettled, this, &TFormChildTerminalWindow::TreeViewCommandChange);
  connect(tree, &TCommandTree::Clicked, this, [this] { pageControl_->setCurrentWidget(form_); });
  connect(tree, &TCommandTree::FileEdited, this, &TFormChildTerminalWindow::ReloadFile);
  connect(tree, &TCommandTree::CommandRenamed, form_, &TCommandForm::FollowRename);
  connect(tree, &TCommandTree::FieldsEdited, this, [this](const std::string& section) {
    ReloadFile();
    ShowCommand(section);
  });
  connect(tree, &TCommandTree::Undone, this, &TFormChildTerminalWindow::ShowFileAgain);
}

void TFormChildTerminalWindow::ShowFileAgain() {
  QWidget* reading = pageControl_->currentWidget();
  ReloadFile();
  // The form is built again for whatever node is selected after the tree is read again.
  form_->ShowNoCommand();
  treeViewCommand_->RebuildTree();
  TreeViewCommandChange(treeViewCommand_->currentItem());
  // An edit of the file (the return codes, say) leaves the user on the page being read.
  pageControl_->setCurrentWidget(reading);
}

void TFormChildTerminalWindow::TreeViewCommandChange(QTreeWidgetItem* node) {
  const std::string section = TCommandTree::CommandSection(node);
  if (section.empty()) return form_->ShowNoCommand();
  if (section != form_->CurrentCommand()) ShowCommand(section);
}

void TFormChildTerminalWindow::ShowCommand(const std::string& section) {
  // The page is the current one before the form is built: its width lays the form out.
  pageControl_->setCurrentWidget(form_);
  form_->ShowCommand(section);
}

void TFormChildTerminalWindow::ApplySendAvailability() {
  const model::TSettingsRecord& settings = context_.Settings();
  bool send = false;
  bool repeat = false;
  if (form_->HasCommand()) {
    if (form_->IsDgiCommand()) {
      send = settings.DgiPortOpen;
    } else {
      send = settings.HostPortOpen;
      repeat = settings.HostPortOpen;
    }
  }
  buttonSend_->setEnabled(send && !sendingLocked_);
  buttonRepeat_->setEnabled(repeat && !sendingLocked_);
}

void TFormChildTerminalWindow::SetSendingLocked(bool locked) {
  sendingLocked_ = locked;
  treeViewCommand_->setEnabled(!locked);
  ApplySendAvailability();
}

// ---- Send, Repeat and Cancel ----

void TFormChildTerminalWindow::SetStatus(const QString& text) { context_.SetStatusText(kStatusPanel, text); }

void TFormChildTerminalWindow::ConnectSendController() {
  sendController_ = new TSendController(context_, *form_, this);
  connect(sendController_, &TSendController::Started, this, [this](int repetition, int count) {
    ReportSent(count, repetition);
    treeViewCommand_->setEnabled(false);
    SetStatus(count == 0 ? tr("Sending ...") : QStringLiteral("%1/%2").arg(repetition).arg(count));
  });
  connect(sendController_, &TSendController::InputRefused, this, [this](std::size_t field) {
    widgets::ShowError(context_.Prompts(), this, tr(kBadInput));
    if (!form_->CommandDefinition().Fields.at(field).ReadOnly) form_->FieldControl(field)->setFocus();
    SetStatus(tr(kError));
    GiveControlsBack();
  });
  connect(sendController_, &TSendController::Stopped, this, [this](TSendController::TStop how) {
    if (how == TSendController::TStop::Error) SetStatus(tr(kError));
    if (how == TSendController::TStop::Abort) SetStatus(tr("Abort"));
    GiveControlsBack();
  });
  connect(sendController_, &TSendController::Answered, this, &TFormChildTerminalWindow::ShowAnswered);
  connect(sendController_, &TSendController::Failed, this, &TFormChildTerminalWindow::ShowExchangeFailure);
  connect(sendController_, &TSendController::DgiAnswer, this, [this](const std::string& answer) {
    pageControl_->setCurrentWidget(tabSheetFiscalAnswer_);
    memoFiscalAnswer_->appendPlainText(widgets::FromBytes(answer));
  });
}

void TFormChildTerminalWindow::ReportSent(int repeat, int repetition) {
  const QTreeWidgetItem* node = treeViewCommand_->currentItem();
  if (node == nullptr || TCommandTree::NodeKind(node) != TCommandTree::TNodeKind::Command) return;
  TTerminalContext::TSentCommand sent;
  sent.group = TCommandTree::NodeName(node->parent());
  sent.command = TCommandTree::NodeName(node);
  sent.section = form_->CurrentCommand();
  sent.definition = &form_->CommandDefinition();
  sent.entries = form_->FieldEntries();
  sent.dgi = form_->IsDgiCommand();
  sent.repeat = repeat;
  sent.repetition = repetition;
  sent.commandNumber = sent.dgi ? context_.Dgi().LastCommand() : context_.Host().LastCommand();
  context_.CommandSent(sent);
}

// ---- the buttons ----

void TFormChildTerminalWindow::ButtonSendClick() {
  buttonSend_->setEnabled(false);  // no second Send while this one waits
  if (form_->IsDgiCommand() && !context_.Settings().DgiPortOpen) return;
  buttonRepeat_->setEnabled(false);
  sendController_->Send();
}

void TFormChildTerminalWindow::ButtonRepeatClick() {
  buttonRepeat_->setEnabled(false);
  if (form_->IsDgiCommand()) return;
  const QString answer = InputText(tr(kRepeatCaption), tr("Times (1 to %1):").arg(model::kMaxRepeatCount));
  const int count = model::ParseRepeatCount(answer.toLatin1().toStdString());
  // Cancel (or nothing typed) ends it quietly; anything else not allowed is told.
  if (!answer.trimmed().isEmpty() && !model::IsRepeatCountValid(count)) {
    widgets::ShowError(context_.Prompts(), this,
                       tr("\"%1\" is no number of repetitions: enter a whole number from 1 to %2.")
                           .arg(answer.trimmed())
                           .arg(model::kMaxRepeatCount));
    GiveControlsBack();
    return;
  }
  treeViewCommand_->setEnabled(false);
  buttonSend_->setEnabled(false);
  if (!sendController_->Repeat(count)) GiveControlsBack();
}

void TFormChildTerminalWindow::ButtonCancelClick() { sendController_->Cancel(); }

void TFormChildTerminalWindow::StopWaiting() { sendController_->StopWaiting(); }

// ---- what the controller tells (the short ones are shown where they are connected) ----

void TFormChildTerminalWindow::GiveControlsBack() {
  treeViewCommand_->setEnabled(!sendingLocked_);
  ApplySendAvailability();
}

// A host command shows its answer when it is still awaited; a DGI command ends with
// its final answer frame, or with the port's ACK when it has no answer (the printer
// is alive).
void TFormChildTerminalWindow::ShowAnswered(const exchange::TExchangeResult& result, bool dgi, bool awaited) {
  GiveControlsBack();
  if (dgi) {
    SetStatus(tr("Ready"));
    if (result.dgiAnswers.empty()) widgets::ShowInformation(context_.Prompts(), this, tr(kAlive));
  } else if (awaited) {
    answerPage_->ShowAnswer(result.fiscalWord, result.printerWord, result.fields, result.returnCode,
                            sendController_->SentSection());
    SetStatus(tr("Ready"));
  }
}

void TFormChildTerminalWindow::ShowExchangeFailure(const exchange::TExchangeResult& result) {
  GiveControlsBack();
  const TFailure failure = ShownFailure(result);
  if (failure.status == nullptr) return;
  SetStatus(tr(failure.status));
  QString message = tr(failure.message);
  const exchange::TEndReason why = exchange::WhyEnded(result);
  if (why == exchange::TEndReason::LineClosed || why == exchange::TEndReason::Overlong) {
    // More than "not ready": the line went away, or the printer answered at a length
    // no answer may have. Said as everywhere else.
    std::string text = exchange::EndReasonText(result);
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    message += u'\n' + QString::fromStdString(text) + u'.';
  }
  widgets::ShowError(context_.Prompts(), this, message);
}

void TFormChildTerminalWindow::MemoFiscalAnswerDblClick() { memoFiscalAnswer_->clear(); }

}  // namespace quorvel::terminal
