// SPDX-License-Identifier: MIT
#include "terminal/terminal.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateEdit>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusTipEvent>
#include <QScrollArea>
#include <QStyle>
#include <QSplitter>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QTextDocument>
#include <algorithm>
#include <cmath>

#include "model/errors.h"
#include "model/exchange.h"
#include "widgets/accesskeys.h"
#include "widgets/fieldtypecombobox.h"
#include "widgets/fixedfont.h"
#include "widgets/prompts.h"
#include "widgets/qtcolors.h"
#include "widgets/qttext.h"
#include "model/settingsrecord.h"
#include "terminal/answerpage.h"
#include "terminal/childwindow.h"
#include "terminal/commandform.h"
#include "terminal/terminalcontext.h"
#include "terminal/treenodes.h"

namespace quorvel::terminal {

using widgets::SetHint;

namespace {

constexpr int kDefaultTreeWidth = 127;
constexpr int kSplitterWidth = 5;
constexpr int kPanelMainMinWidth = 400;
constexpr int kButtonPanelHeight = 46;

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
  treeWidth_ = storedWidth != 0 ? std::min(static_cast<int>(std::min<std::uint32_t>(storedWidth, 1 << 16)), treeViewCommand_->maximumWidth())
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

QString TFormChildTerminalWindow::InputText(const QString& caption) {
  return widgets::InputText(context_.Prompts(), this, caption);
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
  ReloadFile();
  // The form is built again for whatever node is selected after the tree is read again.
  form_->ShowNoCommand();
  treeViewCommand_->RebuildTree();
  TreeViewCommandChange(treeViewCommand_->currentItem());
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

}  // namespace quorvel::terminal
