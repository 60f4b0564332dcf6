// SPDX-License-Identifier: MIT
#include "app/formmain.h"

#include <utility>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <exception>

#include "app/about.h"
#include "app/comparewindow.h"
#include "app/logwindow.h"
#include "app/pictures.h"
#include "app/preferences.h"
#include "app/registration.h"
#include "app/settings.h"
#include "dgi/fpauxcontrol.h"
#include "editors/amrcmdansfields.h"
#include "editors/amrfixanswer.h"
#include "editors/amrreturncodes.h"
#include "editors/overnewdlg.h"
#include "editors/testfixanswer.h"
#include "host/fiscalcontrol.h"
#include "model/errors.h"
#include "model/extinifile.h"
#include "model/fileedit.h"
#include "widgets/prompts.h"
#include "widgets/qttext.h"
#include "model/terminalfile.h"
#include "platform/serialport.h"
#include "terminal/terminal.h"

namespace quorvel::app {

using widgets::LongHint;
using widgets::SetHint;

namespace {

// The status texts of panel 1 and the file filter, in the window's language.
const char kReady[] = QT_TRANSLATE_NOOP("quorvel::app::TFormMain", "Ready");
const char kError[] = QT_TRANSLATE_NOOP("quorvel::app::TFormMain", "Error");
const char kTerminalFilter[] = QT_TRANSLATE_NOOP("quorvel::app::TFormMain", "Quorvel Files ( *.qvl) (*.qvl)");
constexpr std::array<int, 4> kPanelWidths{300, 70, 150, 100};

// Adds `actions` to `widget` in order; nullptr stands for a separator.
void AddActions(QWidget& widget, std::initializer_list<QAction*> actions) {
  for (QAction* action : actions) {
    if (action == nullptr) {
      action = new QAction(&widget);
      action->setSeparator(true);
    }
    widget.addAction(action);
  }
}

}  // namespace

TFormMain::TFormMain(TFormMainOptions options, QWidget* parent)
    : QMainWindow(parent), options_(std::move(options)) {
  prompts_ = options_.prompts;
  if (prompts_ == nullptr) {
    ownPrompts_ = std::make_unique<widgets::TDialogPrompts>();
    prompts_ = ownPrompts_.get();
  }
  monitorQuestion_ = options_.monitorQuestion;
  if (monitorQuestion_ == nullptr) {
    ownMonitorQuestion_ = std::make_unique<TDialogMonitorQuestion>();
    monitorQuestion_ = ownMonitorQuestion_.get();
  }

  // The window and the two controls; neither port is open yet.
  setWindowTitle(QStringLiteral("Quorvel"));
  setWindowIcon(ProgramIcon());
  ports_ = std::make_unique<TPortsController>(settings_);
  connect(ports_.get(), &TPortsController::PortOpened, this, &TFormMain::ShowPortOpened);

  mdiArea_ = new QMdiArea(this);
  mdiArea_->setBackground(QBrush(BackgroundTile()));
  mdiArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mdiArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setCentralWidget(mdiArea_);
  plans_ = new TPlanController(*this, *ports_, *mdiArea_, [this] { return TerminalWindow(); }, this);
  connect(plans_, &TPlanController::RunningChanged, this, &TFormMain::PlanRunningChanged);
  CreateActions();
  CreateMenus();
  CreateToolBar();
  CreateStatusBar();
  connect(qApp, &QApplication::focusChanged, this, &TFormMain::UpdateEditActions);
  connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &TFormMain::UpdateEditActions);

  // Start-up, in order: settings, registration, [General] values, host port,
  // DGI port, status panels, command line, dropped files.
  LoadSettings();
  if (options_.registerFileType) RegisterTerminalFileType(ProgramImage());
  settings_.OutputDateFormat = 0;
  settings_.InputDateFormat = 0;
  settings_.Protocol = 0;
  UpdateActions();
  holdPortErrors_ = true;
  ports_->OpenHostPort();
  ShowFiscalButton(ports_->SwitchDgiPort(settings_.DGIEnabled));
  holdPortErrors_ = false;
  UpdatePortStatus();
  ReadCommandLine(options_.arguments);
  setAcceptDrops(true);
  UpdateEditActions();
}

TFormMain::~TFormMain() { Shutdown(); }

// ---- Construction of the window ----

void TFormMain::CreateActions() {
  struct TActionEntry {
    QAction** action;
    const char* name;
    const char* caption;
    const char* hint;
    QKeySequence shortcut;
    std::optional<TPicture> picture;
    void (TFormMain::*execute)();
  };
  const TActionEntry actionEntries[] = {
      {&actionNew_, "ActionNew", QT_TR_NOOP("&New"), QT_TR_NOOP("New terminal file"),
       {}, TPicture::New, &TFormMain::ActionNewExecute},
      {&actionOpen_, "ActionOpen", QT_TR_NOOP("&Open"), QT_TR_NOOP("Open terminal file"),
       QKeySequence(Qt::CTRL | Qt::Key_O), TPicture::Open, &TFormMain::ActionOpenExecute},
      {&actionClose_, "ActionClose", QT_TR_NOOP("&Close"), QT_TR_NOOP("Close terminal file"),
       {}, {}, &TFormMain::ActionCloseExecute},
      {&actionSaveAs_, "ActionSaveAs", QT_TR_NOOP("Save Terminal &As ..."), QT_TR_NOOP("Save terminal file"),
       {}, TPicture::SaveAs, &TFormMain::ActionSaveAsExecute},
      {&actionMonitor_, "ActionMonitor", QT_TR_NOOP("&Monitor…"), QT_TR_NOOP("Monitor an application and its printer"),
       {}, {}, &TFormMain::ActionMonitorExecute},
      {&actionExit_, "ActionExit", QT_TR_NOOP("E&xit"), QT_TR_NOOP("Application exit "),
       {}, {}, nullptr},
      {&actionEditUndo_, "ActionEditUndo", QT_TR_NOOP("&Undo"),
       QT_TR_NOOP("Undo|Undo the last change made in the command tree or a command's fields"),
       QKeySequence(Qt::CTRL | Qt::Key_Z), {}, &TFormMain::ActionEditUndoExecute},
      {&actionEditCut_, "ActionEditCut", QT_TR_NOOP("Cu&t"), QT_TR_NOOP("Cut|Cut"),
       QKeySequence(Qt::CTRL | Qt::Key_X), TPicture::Cut, &TFormMain::ActionEditCutExecute},
      {&actionEditCopy_, "ActionEditCopy", QT_TR_NOOP("&Copy"), QT_TR_NOOP("Copy|Copy"),
       QKeySequence(Qt::CTRL | Qt::Key_C), TPicture::Copy, &TFormMain::ActionEditCopyExecute},
      {&actionEditPaste_, "ActionEditPaste", QT_TR_NOOP("&Paste"), QT_TR_NOOP("Paste|Paste"),
       QKeySequence(Qt::CTRL | Qt::Key_V), TPicture::Paste, &TFormMain::ActionEditPasteExecute},
      {&actionWindowCascade_, "ActionWindowCascade", QT_TR_NOOP("&Cascade"), QT_TR_NOOP("Cascade windows"),
       {}, TPicture::Cascade, nullptr},
      {&actionWindowTileHorizontal_, "ActionWindowTileHorizontal", QT_TR_NOOP("Tile &Horizontally"),
       QT_TR_NOOP("Tile horizontally"), {}, TPicture::TileHorizontal, &TFormMain::ActionWindowTileHorizontalExecute},
      {&actionWindowTileVertical_, "ActionWindowTileVertical", QT_TR_NOOP("&Tile Vertically"),
       QT_TR_NOOP("Tile vertically"), {}, TPicture::TileVertical, &TFormMain::ActionWindowTileVerticalExecute},
      {&actionWindowMinimizeAll_, "ActionWindowMinimizeAll", QT_TR_NOOP("&Minimize All"),
       QT_TR_NOOP("Minimize windows"), {}, {}, &TFormMain::ActionWindowMinimizeAllExecute},
      {&actionWindowArrange_, "ActionWindowArrange", QT_TR_NOOP("&Arrange"), QT_TR_NOOP("Arrange windows"),
       {}, {}, &TFormMain::ArrangeIcons},
      {&actionEditFixAnswer_, "ActionEditFixAnswer", QT_TR_NOOP("Edit &fixed answer fields"),
       QT_TR_NOOP("Edit fixed answer fields"), {}, TPicture::EditFixAnswer, &TFormMain::ActionEditFixAnswerExecute},
      {&actionTestFixAnswer_, "ActionTestFixAnswer", QT_TR_NOOP("&Test fixed answer fields"),
       QT_TR_NOOP("Test fixed answer fields"), {}, TPicture::TestFixAnswer, &TFormMain::ActionTestFixAnswerExecute},
      {&actionEditRC_, "ActionEditRC", QT_TR_NOOP("Edit Return &code "), QT_TR_NOOP("Edit return code description"),
       {}, TPicture::EditReturnCode, &TFormMain::ActionEditRCExecute},
      {&actionResetPorts_, "ActionResetPorts", QT_TR_NOOP("Re&set serial ports"),
       QT_TR_NOOP("Reset all open serial ports"), {}, {}, &TFormMain::ActionResetPortsExecute},
      {&actionPreferences_, "ActionPreferences", QT_TR_NOOP("&Preferences"),
       QT_TR_NOOP("System preferences|System preferences"), {}, {}, &TFormMain::ActionPreferencesExecute},
      {&actionAbout_, "ActionAbout", QT_TR_NOOP("&About..."),
       QT_TR_NOOP("About|Displays program information, version number, and copyright"),
       {}, {}, &TFormMain::ActionAboutExecute},
  };
  for (const TActionEntry& entry : actionEntries) {
    auto* action = new QAction(tr(entry.caption), this);
    action->setObjectName(QString::fromLatin1(entry.name));
    SetHint(action, tr(entry.hint));
    if (!entry.shortcut.isEmpty()) action->setShortcut(entry.shortcut);
    if (entry.picture) action->setIcon(PictureIcon(*entry.picture));
    if (entry.execute != nullptr) connect(action, &QAction::triggered, this, entry.execute);
    *entry.action = action;
  }
  // New, Close and Exit have no keys of their own: they take every key the desktop
  // binds to the standard action, or the usual one where it binds none. Open keeps its
  // own Ctrl+O.
  const auto standardKeys = [](QAction* action, QKeySequence::StandardKey key, QKeySequence usual) {
    const QList<QKeySequence> bound = QKeySequence::keyBindings(key);
    action->setShortcuts(bound.isEmpty() ? QList<QKeySequence>{usual} : bound);
  };
  standardKeys(actionNew_, QKeySequence::New, QKeySequence(Qt::CTRL | Qt::Key_N));
  standardKeys(actionClose_, QKeySequence::Close, QKeySequence(Qt::CTRL | Qt::Key_W));
  standardKeys(actionExit_, QKeySequence::Quit, QKeySequence(Qt::CTRL | Qt::Key_Q));
  connect(actionExit_, &QAction::triggered, this, &QWidget::close);
  connect(actionWindowCascade_, &QAction::triggered, mdiArea_, &QMdiArea::cascadeSubWindows);
}

void TFormMain::CreateMenus() {
  auto addMenu = [this](const char* name, const QString& title, const QString& hint) {
    QMenu* menu = menuBar()->addMenu(title);
    menu->setObjectName(QString::fromLatin1(name));
    SetHint(menu->menuAction(), hint);
    return menu;
  };
  QMenu* file = addMenu("MenuFile", tr("&File"), tr("File related commands"));
  // The File menu names Save As by its own caption.
  AddActions(*file, {actionNew_, actionOpen_, actionClose_,
                     ProxyOf(actionSaveAs_, "ActionSaveAsInMenu", tr("Save terminal file &As ..."), actionSaveAs_->statusTip()), nullptr,
                     actionMonitor_, nullptr, actionExit_});

  QMenu* edit = addMenu("MenuEdit", tr("&Edit"), tr("Edit commands"));
  AddActions(*edit, {actionEditUndo_, nullptr, actionEditCopy_, actionEditPaste_, actionEditCut_});

  QMenu* optionsMenu = addMenu("MenuOptions", tr("&Options"), tr("Options|Options "));
  AddActions(*optionsMenu, {actionEditFixAnswer_, actionTestFixAnswer_, actionEditRC_, nullptr, actionResetPorts_,
                            nullptr, actionPreferences_});

  QMenu* plan = addMenu("MenuPlan", tr("&Plan"), tr("Regression plans: record one while sending, run one"));
  plans_->FillMenu(*plan);

  menuWindow_ = addMenu("MenuWindow", tr("&Window"), tr("Window related commands"));
  connect(menuWindow_, &QMenu::aboutToShow, this, &TFormMain::FillWindowMenu);
  FillWindowMenu();

  QMenu* help = addMenu("MenuHelp", tr("&Help"), tr("Help topics"));
  help->addAction(actionAbout_);
  // F10 opens the first menu, as on the other desktops' programs.
  auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
  connect(menuKey, &QShortcut::activated, this, [this] { menuBar()->setActiveAction(menuBar()->actions().value(0)); });

  popupMenuMain_ = new QMenu(this);
  popupMenuMain_->setObjectName(QStringLiteral("PopupMenuMain"));
  AddActions(*popupMenuMain_, {actionWindowMinimizeAll_, actionWindowCascade_, actionWindowArrange_});
  mdiArea_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(mdiArea_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { popupMenuMain_->popup(mdiArea_->mapToGlobal(at)); });
}

void TFormMain::FillWindowMenu() {
  menuWindow_->clear();
  AddActions(*menuWindow_, {actionWindowCascade_, actionWindowTileHorizontal_, actionWindowTileVertical_,
                            actionWindowMinimizeAll_, actionWindowArrange_});
  const QList<QMdiSubWindow*> windows = mdiArea_->subWindowList();
  if (!windows.isEmpty()) menuWindow_->addSeparator();
  int number = 1;
  for (QMdiSubWindow* window : windows) {
    QAction* item = menuWindow_->addAction(QStringLiteral("&%1 %2").arg(number++).arg(window->windowTitle()));
    item->setObjectName(QStringLiteral("ActionWindowItem%1").arg(number - 1));
    item->setCheckable(true);
    item->setChecked(window == mdiArea_->activeSubWindow());
    connect(item, &QAction::triggered, window, [this, window] {
      if (window->isMinimized()) window->showNormal();
      mdiArea_->setActiveSubWindow(window);
    });
  }
  // A plan's comparison is a window of its own: listed too, brought forward when chosen.
  if (TFormChildPlanWindow* plan = plans_->PlanWindow(); plan != nullptr && plan->ComparisonWindow() != nullptr) {
    QWidget* comparison = plan->ComparisonWindow();
    if (windows.isEmpty()) menuWindow_->addSeparator();
    QAction* item = menuWindow_->addAction(QStringLiteral("&%1 %2").arg(number).arg(comparison->windowTitle()));
    item->setObjectName(QStringLiteral("ActionWindowItem%1").arg(number));
    connect(item, &QAction::triggered, comparison, [comparison] {
      if (comparison->isMinimized()) comparison->showNormal();
      comparison->raise();
      comparison->activateWindow();
    });
  }
}

// An action that stands for `target` under another caption or hint: it shows the
// target's picture, follows its enabled state and triggers it.
QAction* TFormMain::ProxyOf(QAction* target, const char* name, const QString& text, const QString& hint) {
  auto* proxy = new QAction(target->icon(), text, this);
  proxy->setObjectName(QString::fromLatin1(name));
  SetHint(proxy, hint);
  proxy->setEnabled(target->isEnabled());
  connect(proxy, &QAction::triggered, target, &QAction::trigger);
  connect(target, &QAction::changed, proxy, [proxy, target] { proxy->setEnabled(target->isEnabled()); });
  return proxy;
}

void TFormMain::CreateToolBar() {
  QToolBar* bar = addToolBar(tr("Toolbar"));
  bar->setObjectName(QStringLiteral("ToolBarMain"));
  bar->setMovable(false);
  // The button that shows the tools a narrow window has no room for.
  if (auto* more = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")))
    more->setAccessibleName(tr("More tools"));
  // Save As has a hint of its own on the toolbar. A tooltip set on the button
  // would be reset each time the action changes, so the button gets its own action.
  QAction* saveAs = ProxyOf(actionSaveAs_, "ActionSaveAsOnToolBar", actionSaveAs_->text(),
                             tr("Save terminal file as ..."));
  AddActions(*bar, {actionNew_, actionOpen_, saveAs, nullptr, actionEditCut_, actionEditCopy_, actionEditPaste_, nullptr,
                    actionWindowCascade_, actionWindowTileHorizontal_, actionWindowTileVertical_, nullptr,
                    actionEditFixAnswer_, actionTestFixAnswer_, actionEditRC_, nullptr});
  toolButtonFiscal_ = new QToolButton(bar);
  toolButtonFiscal_->setObjectName(QStringLiteral("ToolButtonFiscal"));
  toolButtonFiscal_->setCheckable(true);
  connect(toolButtonFiscal_, &QToolButton::clicked, this, &TFormMain::ToolButtonFiscalClick);
  bar->addWidget(toolButtonFiscal_)->setObjectName(QStringLiteral("ActionFiscalPortButton"));
  ShowFiscalButton(false);
  AddActions(*bar, {nullptr, plans_->RecordButton()});
}

void TFormMain::CreateStatusBar() {
  for (std::size_t i = 0; i < statusPanels_.size(); ++i) {
    auto* panel = new QLabel(this);
    panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    if (i == 0) {
      // Hints come and go with the pointer: a long one must not push the other panels
      // about, so the panel takes what room the others leave (at least its classic
      // width) and never asks for more.
      panel->setMinimumWidth(kPanelWidths[i]);
      panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    } else {
      // At least the classic width, wider where the text needs it in the desktop's
      // font: a port text is never cut.
      panel->setMinimumWidth(kPanelWidths[i]);
      panel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    }
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    statusBar()->addWidget(panel, i == 0 ? 1 : 0);
    statusPanels_[i] = panel;
  }
  recordingPanel_ = new QLabel(this);
  recordingPanel_->setObjectName(QStringLiteral("StatusRecording"));
  recordingPanel_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  recordingPanel_->hide();
  statusBar()->addPermanentWidget(recordingPanel_);
  connect(plans_, &TPlanController::RecordingChanged, recordingPanel_, [panel = recordingPanel_](const QString& text) {
    panel->setText(text);
    panel->setVisible(!text.isEmpty());
  });
  SetStatusText(1, tr(kReady));
}

// ---- Context of the terminal window ----

void TFormMain::SetStatusText(int panel, const QString& text) {
  if (panel < 0 || panel >= static_cast<int>(statusPanels_.size())) return;
  if (panel == 0) {
    confirmation_ = text;
    confirmationAge_.start();
  }
  statusPanels_[static_cast<std::size_t>(panel)]->setText(text);
}

void TFormMain::ShowHintText(const QString& hint) {
  // The pointer leaving a toolbar button or a menu item sends an empty hint: a fresh
  // confirmation ("Plan … saved to …") comes back instead of being wiped.
  const bool keep = hint.isEmpty() && !confirmation_.isEmpty() && confirmationAge_.isValid() &&
                    confirmationAge_.elapsed() < kConfirmationMilliseconds;
  statusPanels_[0]->setText(keep ? confirmation_ : hint);
}

QString TFormMain::StatusText(int panel) const {
  if (panel < 0 || panel >= static_cast<int>(statusPanels_.size())) return {};
  return statusPanels_[static_cast<std::size_t>(panel)]->text();
}

void TFormMain::ShowHint(const QString& hint) { ShowHintText(LongHint(hint)); }

bool TFormMain::event(QEvent* event) {
  if (event->type() == QEvent::StatusTip) {
    // The long part of the hint under the pointer goes to panel 0, not over the panels.
    ShowHintText(static_cast<QStatusTipEvent*>(event)->tip());
    return true;
  }
  return QMainWindow::event(event);
}

// ---- Settings and ports ----

QString TFormMain::SettingsFilePath() const {
  return options_.settingsFile.isEmpty() ? TSettingsStore(ProgramBaseName()).FilePath() : options_.settingsFile;
}

void TFormMain::LoadSettings() {
  TSettingsStore::AtPath(SettingsFilePath()).Load(settings_);
  if (options_.runPorts) {
    // Host port Com1 and fiscal port Com2, mapped to the given devices, for this run only.
    settings_.HComm = 0;
    settings_.DComm = 1;
    settings_.DGIEnabled = true;
    settings_.ports.com[0] = options_.runPorts->host;
    settings_.ports.com[1] = options_.runPorts->dgi;
  }
}

// The port error box: its own text, and on a second line the system's reason.
void TFormMain::ShowPortOpened(bool opened, const QString& failure, const QString& unavailable) {
  // At start-up the window is not shown yet: a box parented to it would open before
  // (and then behind) it, and hold the start-up until answered.
  if (!opened && !firstShowDone_ && holdPortErrors_) pendingPortErrors_ << failure;
  else if (!opened) widgets::ShowError(*prompts_, this, failure, tr(kError));
  SetStatusText(1, tr(opened ? kReady : kError));
  // Why Send is greyed, where the pointer's hints leave room for it.
  if (!unavailable.isEmpty()) SetStatusText(0, unavailable);
}

void TFormMain::ShowFiscalButton(bool portOn) {
  const QString hint = portOn ? tr("Disable Fiscal port") : tr("Enable Fiscal port");
  toolButtonFiscal_->setToolTip(hint);
  toolButtonFiscal_->setAccessibleName(hint);  // the button shows a picture only
  toolButtonFiscal_->setStatusTip(hint);
  toolButtonFiscal_->setIcon(PictureIcon(portOn ? TPicture::PortOn : TPicture::PortOff));
  toolButtonFiscal_->setChecked(!portOn);  // pressed means the port is off
}

void TFormMain::UpdatePortStatus() {
  SetStatusText(2, QString::fromStdString(HostPortDescription(settings_.HComm, settings_.HBaud)));
  if (settings_.DGIEnabled && settings_.DgiPortOpen) {
    SetStatusText(3, QString::fromStdString(DgiPortDescription(settings_.DComm)));
  } else {
    SetStatusText(3, tr("Disabled"));
  }
}

void TFormMain::ToolButtonFiscalClick() {
  // Pressed means off; a port that does not open leaves the button pressed.
  ShowFiscalButton(ports_->SwitchDgiPort(!toolButtonFiscal_->isChecked()));
  UpdatePortStatus();
}

void TFormMain::ActionMonitorExecute() {
  if (monitorSub_) {
    mdiArea_->setActiveSubWindow(monitorSub_);
    return;
  }
  TMonitorRequest initial = lastMonitorRequest_;
  if (initial.link.isEmpty()) initial.link = QDir::temp().filePath(QStringLiteral("quorvel-printer"));
  if (!settings_.File.empty()) initial.file = PathText(settings_.File);
  QStringList ports = TFormPreferences::DevicePathsIn();
  for (const std::string& path : settings_.ports.com)
    if (path.find("://") != std::string::npos && !ports.contains(QString::fromStdString(path)))
      ports << QString::fromStdString(path);
  const std::optional<TMonitorRequest> request = monitorQuestion_->Ask(this, initial, ports);
  if (!request) return;
  if (const auto refusal = MonitorRequestRefusal(*request)) {
    widgets::ShowError(*prompts_, this, *refusal, tr(kError));
    return;
  }
  lastMonitorRequest_ = *request;
  const std::string address = request->printer.toStdString();
  platform::TOpenFailure failure;
  std::unique_ptr<platform::TSerialPort> printer = platform::TSerialPort::Open(address, failure);
  if (!printer || printer->PollFd() < 0) {
    widgets::ShowError(*prompts_, this, TPortsController::Refusal(failure, request->printer), tr(kError));
    return;
  }
  TFormChildMonitorWindow* window = nullptr;
  if (!Reported(this, [&] {
        window = new TFormChildMonitorWindow(*request, std::move(printer),
                                             host::BitsPerSecond(static_cast<host::TBaudRate>(settings_.HBaud)));
        window->SetPrompts(prompts_);
        connect(window, &TFormChildMonitorWindow::Confirmed, this,
                [this](const QString& text) { SetStatusText(0, text); });
      }))
    return;
  monitorWindow_ = window;
  monitorSub_ = mdiArea_->addSubWindow(window);
  monitorSub_->setAttribute(Qt::WA_DeleteOnClose);
  monitorSub_->resize(std::max(640, mdiArea_->width() - 20), std::max(420, mdiArea_->height() - 20));
  monitorSub_->show();
  mdiArea_->setActiveSubWindow(monitorSub_);
}

void TFormMain::ActionResetPortsExecute() {
  ports_->Purge();
  if (terminalWindow_) terminalWindow_->StopWaiting();
  SetStatusText(1, tr(kReady));
}

void TFormMain::ActionPreferencesExecute() {
  TFormPreferences dialog(settings_, this);
  if (options_.runPorts) dialog.SayNotKept();
  if (dialog.exec() == QDialog::Accepted) ApplyPreferences();
  UpdatePortStatus();
}

void TFormMain::ApplyPreferences() {
  ports_->OpenHostPort();
  ports_->ApplyProtocol();
  UpdateActions();
  if (settings_.DgiPortOpen) ShowFiscalButton(ports_->OpenDgiPort());
  if (logWindow_) QMetaObject::invokeMethod(logWindow_, &TFormChildLogWindow::LogSettingsChanged, Qt::QueuedConnection);
}

// ---- Command line and first show ----

void TFormMain::ReadCommandLine(const QStringList& arguments) {
  if (arguments.isEmpty()) return;
  const QString& argument = arguments.first();
  // Only an existing file whose extension is exactly ".qvl" (capitals do not count).
  if (!argument.endsWith(QStringLiteral(".qvl"), Qt::CaseSensitive)) return;
  const QFileInfo info(argument);
  if (!info.isFile()) return;
  settings_.File = PathBytes(info.absoluteFilePath());
}

void TFormMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (firstShowDone_) return;
  firstShowDone_ = true;
  QMetaObject::invokeMethod(this, &TFormMain::FirstShown, Qt::QueuedConnection);
}

void TFormMain::FirstShown() {
  if (!settings_.File.empty()) OpenTerminalFile();
  ScheduleArrangeIcons();
  // The file is loaded whole before any box is up; the boxes belong to the shown window.
  const QStringList errors = std::exchange(pendingPortErrors_, {});
  for (const QString& failure : errors) widgets::ShowError(*prompts_, this, failure, tr(kError));
}

// ---- Terminal file actions ----

QString TFormMain::DefaultTerminalFile() const {
  const QString name = QStringLiteral("default.qvl");
  const QString programFolder =
      options_.programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : options_.programFolder;
  if (QFileInfo(programFolder).isDir() && QFileInfo(programFolder).isWritable() &&
      !IsInstalledProgramFolder(programFolder, ProgramBaseName()))
    return QDir(programFolder).filePath(name);
  // An installed program: its folder belongs to the system (even when root may
  // write it), so the default file lives in the user's data folder
  // ($XDG_DATA_HOME/quorvel) instead.
  const QString dataFolder =
      QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath(ProgramBaseName());
  QDir().mkpath(dataFolder);
  return QDir(dataFolder).filePath(name);
}

void TFormMain::OpenTerminalFile() {
  const QString fileName = PathText(settings_.File);
  try {
    auto* terminal = new terminal::TFormChildTerminalWindow(*this, fileName);
    terminalWindow_ = terminal;
    terminalSub_ = mdiArea_->addSubWindow(terminal);
    auto* log = new TFormChildLogWindow(settings_, fileName, prompts_);
    log->SetCapture(&ports_->Exchanged());
    connect(log, &TFormChildLogWindow::Confirmed, this, [this](const QString& text) { SetStatusText(0, text); });
    log->Follow(ports_->Host(), ports_->Dgi());
    logWindow_ = log;
    logSub_ = mdiArea_->addSubWindow(log);
  } catch (const std::exception& error) {
    CloseTerminalWindows();
    widgets::ShowError(*prompts_, this, QString::fromLocal8Bit(error.what()), tr(kError));
    UpdateActions();
    return;
  }
  for (QMdiSubWindow* window : {terminalSub_.data(), logSub_.data()}) {
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    // The child's own Close (its system menu) would take the desktop's Close key
    // too, and a key claimed twice does nothing: the key closes the terminal file.
    if (QMenu* menu = window->systemMenu()) {
      for (QAction* action : menu->actions()) {
        const QList<QKeySequence> keys = action->shortcuts();
        if (std::any_of(keys.begin(), keys.end(), [&](const QKeySequence& key) {
              return actionClose_->shortcuts().contains(key);
            }))
          action->setShortcuts({});
      }
    }
    connect(window, &QMdiSubWindow::windowStateChanged, this, &TFormMain::ScheduleArrangeIcons);
  }
  logSub_->showMinimized();
  ReadGeneralSettings();
  ports_->ApplyProtocol();
  UpdateActions();
  terminalSub_->showMaximized();
}

void TFormMain::CloseTerminalWindows() {
  // The terminal window goes first (it stores its tree width), then the log
  // window (it closes its log file).
  if (terminalWindow_) terminalWindow_->SetCloseAllowed(true);
  if (logWindow_) logWindow_->SetCloseAllowed(true);
  delete terminalSub_.data();
  delete terminalWindow_.data();  // when it never got a sub-window
  delete logSub_.data();
  delete logWindow_.data();
  terminalWindow_ = nullptr;
  terminalSub_ = nullptr;
  logWindow_ = nullptr;
  logSub_ = nullptr;
}

void TFormMain::ReadGeneralSettings() {
  // The terminal window's copy, read once; the file itself when there is no window.
  model::TGeneralSettings general;
  Reported(this, [&] {
    general = terminalWindow_ ? model::ReadGeneral(terminalWindow_->TerminalFile())
                              : model::ReadGeneral(model::TIniFile(settings_.File));
  });
  settings_.Protocol = static_cast<std::uint8_t>(general.Protocol);
  settings_.OutputDateFormat = static_cast<std::uint8_t>(general.OutputDateFormat);
  settings_.InputDateFormat = static_cast<std::uint8_t>(general.InputDateFormat);
}

void TFormMain::WriteGeneralSettings() {
  Reported(this, [this] {
    const model::TEditResult written = model::TTerminalFileEditor(settings_.File).WriteGeneral(
        {settings_.Protocol, settings_.InputDateFormat, settings_.OutputDateFormat});
    // An open window takes it as its own change: Undo knows it, the file's watch does not report it.
    if (terminalWindow_) terminalWindow_->RecordUndo(written.Before, written.After);
  });
}

bool TFormMain::Reported(QWidget* owner, const std::function<void()>& work) {
  try {
    work();
    return true;
  } catch (const std::exception& error) {
    widgets::ShowError(*prompts_, owner, QString::fromLocal8Bit(error.what()), tr(kError));
    return false;
  }
}

void TFormMain::UpdateActions() {
  const bool open = TerminalFileOpen();
  const bool idle = !plans_->Running();
  actionSaveAs_->setEnabled(open);
  actionClose_->setEnabled(open);
  actionEditFixAnswer_->setEnabled(open && idle);
  actionTestFixAnswer_->setEnabled(open && idle);
  actionEditRC_->setEnabled(open && idle && model::IsExtendedProtocol(settings_.Protocol));
  actionEditUndo_->setEnabled(open && idle && terminalWindow_->CanUndo());
  actionResetPorts_->setEnabled(idle);
  actionPreferences_->setEnabled(idle);
  toolButtonFiscal_->setEnabled(idle);
  plans_->UpdateActions();
}

// ---- The editors the command tree opens, and Undo ----

void TFormMain::EditFields(QWidget* owner, const std::string& fileName, const std::string& section,
                           const TFileChanged& changed) {
  editors::TDialogRecordDialogs dialogs;
  Reported(owner, [&] { editors::TFormEditCmdAns(owner, fileName, section, *prompts_, dialogs, changed).exec(); });
}

terminal::TTerminalContext::TOverwriteChoice TFormMain::ChooseOverwriteOrNew(QWidget* owner) {
  editors::TFormOverwriteNewCommand dialog(owner);
  switch (dialog.exec()) {
    case editors::TFormOverwriteNewCommand::ResultOk: return TOverwriteChoice::Overwrite;
    case editors::TFormOverwriteNewCommand::ResultYes: return TOverwriteChoice::New;
    default: return TOverwriteChoice::Cancel;
  }
}

void TFormMain::UndoChanged() { UpdateActions(); }

void TFormMain::ActionEditUndoExecute() {
  if (TerminalFileOpen()) terminalWindow_->Undo();
}

void TFormMain::ActionNewExecute() {
  if (plans_->StopThen([this] { ActionNewExecute(); })) return;
  const QString target = DefaultTerminalFile();
  CloseTerminalWindows();
  // On failure the windows still open, on a file that reads as empty.
  Reported(this, [&] { model::WriteTemplate(PathBytes(target)); });
  settings_.File = PathBytes(target);
  OpenTerminalFile();
}

void TFormMain::ActionOpenExecute() {
  if (plans_->StopThen([this] { ActionOpenExecute(); })) return;
  const std::optional<QString> chosen =
      prompts_->OpenFileName(this, tr("Open dialog"), QDir::currentPath(), tr(kTerminalFilter));
  if (!chosen || chosen->isEmpty()) return;
  CloseTerminalWindows();
  settings_.File = PathBytes(QFileInfo(*chosen).absoluteFilePath());
  OpenTerminalFile();
}

void TFormMain::ActionSaveAsExecute() {
  if (plans_->StopThen([this] { ActionSaveAsExecute(); })) return;
  if (!settings_.File.empty()) WriteGeneralSettings();
  std::optional<QString> chosen = prompts_->SaveFileName(this, tr("Save as "), QDir::currentPath(),
                                                         tr(kTerminalFilter), QStringLiteral("qvl"));
  if (!chosen || chosen->isEmpty()) return;
  QString target = QFileInfo(*chosen).absoluteFilePath();
  if (QFileInfo(target).suffix().isEmpty()) target += QStringLiteral(".qvl");
  const QString source = PathText(settings_.File);
  // The copy replaces the target at once, or not at all; when it fails the open file stays open.
  if (QFileInfo(source).absoluteFilePath() != target && QFileInfo::exists(source) &&
      !Reported(this, [&] { model::CopyTerminalFile(settings_.File, PathBytes(target)); }))
    return;
  settings_.File = PathBytes(target);
  CloseTerminalWindows();
  OpenTerminalFile();
}

void TFormMain::ActionCloseExecute() {
  if (plans_->StopThen([this] { ActionCloseExecute(); })) return;
  CloseTerminalWindows();
  if (!settings_.File.empty()) WriteGeneralSettings();
  UpdateActions();
  ScheduleArrangeIcons();
}

void TFormMain::OpenDroppedFile(const QString& path) {
  if (plans_->StopThen([this, path] { OpenDroppedFile(path); })) return;
  if (QFileInfo(path).suffix().toLower() != QStringLiteral("qvl")) return;
  settings_.File = PathBytes(QFileInfo(path).absoluteFilePath());
  CloseTerminalWindows();
  OpenTerminalFile();
}

void TFormMain::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TFormMain::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  event->acceptProposedAction();
  if (!urls.isEmpty() && urls.first().isLocalFile()) OpenDroppedFile(urls.first().toLocalFile());
}

// ---- Editors ----
//
// Each editor is a modal dialog on the open file, which it changes at once; when it
// closes, the terminal window reads the file again.

terminal::TTerminalContext::TFileChanged TFormMain::EditorChanged() {
  const QPointer<terminal::TFormChildTerminalWindow> window(terminalWindow_);
  return [window](const std::string& before, const std::string& after) {
    if (window) window->RecordUndo(before, after);
  };
}

void TFormMain::ActionEditFixAnswerExecute() {
  if (!terminalWindow_) return;
  Reported(this, [this] { editors::TFormEditFixAnswer(settings_.File, *prompts_, this, EditorChanged()).exec(); });
  if (!terminalWindow_) return;
  terminalWindow_->AnswerPage().ClearStatusPanels();
  terminalWindow_->ReloadFile();
}

void TFormMain::ActionTestFixAnswerExecute() {
  if (!terminalWindow_) return;
  editors::TFormTestFixedAnswer tester(this);
  if (tester.exec() != QDialog::Accepted || !terminalWindow_) return;
  terminalSub_->showMaximized();
  terminalWindow_->AnswerPage().ShowTestAnswer(tester.FiscalWord(), tester.PrinterWord());
}

void TFormMain::ActionEditRCExecute() {
  if (!terminalWindow_) return;
  Reported(this, [this] { editors::TFormEditReturnCode(settings_.File, *prompts_, this, EditorChanged()).exec(); });
  if (terminalWindow_) terminalWindow_->ReloadFile();
}

void TFormMain::ActionAboutExecute() {
  TFormAbout about(this);
  about.exec();
}

// ---- Edit actions on the focused control ----

QWidget* TFormMain::FocusedTextControl() const {
  QWidget* focus = QApplication::focusWidget();
  if (auto* combo = qobject_cast<QComboBox*>(focus)) focus = combo->lineEdit();
  if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus)) {
    return focus;
  }
  return nullptr;
}

void TFormMain::UpdateEditActions() {
  QWidget* control = FocusedTextControl();
  if (control != watchedTextControl_) {
    if (watchedTextControl_) disconnect(watchedTextControl_, nullptr, this, nullptr);
    watchedTextControl_ = control;
    // The three kinds of text control share the signal's name and the read-only property.
    if (control != nullptr) connect(control, SIGNAL(selectionChanged()), this, SLOT(UpdateEditActions()));
  }
  const bool editable = control != nullptr && !control->property("readOnly").toBool();
  bool selected = false;
  if (auto* line = qobject_cast<QLineEdit*>(control)) {
    selected = line->hasSelectedText();
  } else if (auto* text = qobject_cast<QTextEdit*>(control)) {
    selected = text->textCursor().hasSelection();
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(control)) {
    selected = plain->textCursor().hasSelection();
  }
  const QClipboard* clipboard = QApplication::clipboard();
  actionEditCut_->setEnabled(selected && editable);
  actionEditCopy_->setEnabled(selected);
  actionEditPaste_->setEnabled(control != nullptr && editable && !clipboard->text().isEmpty());
}

void TFormMain::ActionEditCutExecute() {
  if (QWidget* control = FocusedTextControl()) QMetaObject::invokeMethod(control, "cut");
}

void TFormMain::ActionEditCopyExecute() {
  if (QWidget* control = FocusedTextControl()) QMetaObject::invokeMethod(control, "copy");
}

void TFormMain::ActionEditPasteExecute() {
  if (QWidget* control = FocusedTextControl()) QMetaObject::invokeMethod(control, "paste");
}

// ---- Window arrangement ----

void TFormMain::ActionWindowMinimizeAllExecute() {
  for (QMdiSubWindow* window : mdiArea_->subWindowList()) window->showMinimized();
  ArrangeIcons();
}

namespace {

// Lays the windows that are not minimized side by side (vertical tiling) or
// one above the other (horizontal tiling), each filling its share of the area.
void TileWindows(QMdiArea* area, bool sideBySide) {
  QList<QMdiSubWindow*> windows;
  for (QMdiSubWindow* window : area->subWindowList()) {
    if (!window->isMinimized() && window->isVisible()) windows.append(window);
  }
  if (windows.isEmpty()) return;
  // The row of minimized icons along the bottom stays free.
  QRect room = area->viewport()->rect();
  for (QMdiSubWindow* window : area->subWindowList()) {
    if (window->isMinimized()) {
      room.setBottom(room.bottom() - window->height());
      break;
    }
  }
  const int count = static_cast<int>(windows.size());
  for (int i = 0; i < count; ++i) {
    QMdiSubWindow* window = windows[i];
    if (window->isMaximized()) window->showNormal();
    if (sideBySide) {
      const int width = room.width() / count;
      window->setGeometry(i * width, 0, width, room.height());
    } else {
      const int height = room.height() / count;
      window->setGeometry(0, i * height, room.width(), height);
    }
  }
}

}  // namespace

void TFormMain::ActionWindowTileHorizontalExecute() { TileWindows(mdiArea_, false); }

void TFormMain::ActionWindowTileVerticalExecute() { TileWindows(mdiArea_, true); }

void TFormMain::ArrangeIcons() {
  const QRect room = mdiArea_->viewport()->rect();
  int x = 0;
  int y = room.height();
  int rowHeight = 0;
  for (QMdiSubWindow* window : mdiArea_->subWindowList()) {
    if (!window->isMinimized()) continue;
    const QSize size = window->size();
    if (rowHeight == 0) {
      rowHeight = size.height();
      y -= rowHeight;
    } else if (x + size.width() > room.width() && x > 0) {
      x = 0;
      y -= rowHeight;
    }
    window->move(x, y);
    x += size.width();
  }
}

void TFormMain::ScheduleArrangeIcons() {
  // Done once the events now pending have been handled, and only while no child
  // window is maximized.
  if (arrangeScheduled_) return;
  arrangeScheduled_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        arrangeScheduled_ = false;
        for (QMdiSubWindow* window : mdiArea_->subWindowList()) {
          if (window->isMaximized()) return;
        }
        ArrangeIcons();
      },
      Qt::QueuedConnection);
}

void TFormMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  ScheduleArrangeIcons();
}

// ---- Event routing ----

// ---- Plans ----

void TFormMain::CommandSent(const TSentCommand& sent) { plans_->CommandSent(sent); }

void TFormMain::PlanRunningChanged(bool running) {
  if (terminalWindow_) terminalWindow_->SetSendingLocked(running);
  SetStatusText(1, running ? tr("Running plan ...") : tr(kReady));
  UpdateActions();
}

void TFormMain::closeEvent(QCloseEvent* event) {
  if (plans_->StopThen([this] { close(); }) || !plans_->SettleRecording()) {
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

// ---- Shutdown ----

void TFormMain::Shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  // The plan window first: its run ends (teardown, the engine's subscriptions) while the ports are there.
  plans_->CloseWindow();
  disconnect(qApp, nullptr, this, nullptr);
  disconnect(QApplication::clipboard(), nullptr, this, nullptr);
  if (watchedTextControl_) disconnect(watchedTextControl_, nullptr, this, nullptr);
  CloseTerminalWindows();
  if (!options_.runPorts) {
    TSettingsStore::AtPath(SettingsFilePath()).Save(settings_);
  }
  if (!settings_.File.empty()) WriteGeneralSettings();
  // Last the controls, which closes the ports.
  ports_.reset();
}

}  // namespace quorvel::app
