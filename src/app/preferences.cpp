// SPDX-License-Identifier: MIT
#include "app/preferences.h"

#include "app/language.h"

#include "host/fiscalcontrol.h"
#include "model/colors.h"
#include "model/convert.h"
#include "widgets/colorlist.h"
#include "widgets/dialogwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace quorvel::app {

namespace {

// The USB entry's index equals the number of Com ports, so it sits right after them in the host
// list and in DevicePathOf.
constexpr int kUsbPortIndex = platform::TPortMap::kComCount;  // "USB" follows Com1 ... Com16
// The fiscal port list offers only Com1 to Com4.
constexpr int kDgiPortCount = 4;


QComboBox* NewList(QWidget* parent, const QString& hint, const QStringList& items) {
  auto* box = new QComboBox(parent);
  box->addItems(items);
  box->setToolTip(hint);
  return box;
}

// Names are 1-based while their list indices are 0-based, so index i stands for "Com(i+1)". For
// example, count 4 gives Com1, Com2, Com3 and Com4.
QStringList ComNames(int count) {
  QStringList names;
  for (int i = 1; i <= count; ++i) names << QStringLiteral("Com%1").arg(i);
  return names;
}

// Editable, so a path or network address can be typed. NoInsert keeps typed text out of the item
// list; the text is picked up through editTextChanged instead.
QComboBox* NewDeviceBox(QWidget* parent, const QStringList& devices) {
  auto* box = new QComboBox(parent);
  box->setEditable(true);
  box->setInsertPolicy(QComboBox::NoInsert);
  box->addItems(devices);
  box->setMinimumContentsLength(16);
  box->setToolTip(QObject::tr("Device this port is on, or a network address: "
                              "tcp://HOST:PORT, rfc2217://HOST:PORT[?timeout=S][&gap=MS]"));
  return box;
}

// A stored colour outside the list leaves the list without a selection and stays
// unchanged unless the user picked a colour.
void StoreColor(const QComboBox* box, std::uint32_t& value) {
  if (const auto chosen = widgets::SelectedColor(box)) value = *chosen;
}

// An index outside the list shows no selection; OK then keeps the stored code.
void SelectIndex(QComboBox* box, int index) { box->setCurrentIndex(index < box->count() ? index : -1); }

// A list with no selection (index -1) leaves the stored code untouched. Otherwise the list index
// becomes the code.
void StoreIndex(const QComboBox* box, std::uint8_t& code) {
  if (box->currentIndex() >= 0) code = static_cast<std::uint8_t>(box->currentIndex());
}

QLabel* BuddyLabel(const QString& text, QWidget* buddy) {
  // The label gets the buddy's parent, and its mnemonic moves focus to the buddy.
  auto* label = new QLabel(text, buddy->parentWidget());
  label->setBuddy(buddy);
  return label;
}

QWidget* Row(QWidget* parent, QWidget* first, QWidget* second) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  first->setParent(row);
  second->setParent(row);
  layout->addWidget(first);
  // Only the second widget stretches, so the device box takes the row's spare width.
  layout->addWidget(second, 1);
  return row;
}

// Name order with digit runs compared as numbers: ttyS2 before ttyS10.
bool NaturalLess(const QString& a, const QString& b) {
  qsizetype i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    // When both sides reach digits, each whole digit run is read as a number. For "ttyS2" against
    // "ttyS10", the runs "2" and "10" compare as 2 < 10. Equal values such as "01" and "1" do not
    // decide the order, and the comparison goes on after the runs.
    if (a[i].isDigit() && b[j].isDigit()) {
      const qsizetype startA = i, startB = j;
      while (i < a.size() && a[i].isDigit()) ++i;
      while (j < b.size() && b[j].isDigit()) ++j;
      const qulonglong numberA = a.mid(startA, i - startA).toULongLong();
      const qulonglong numberB = b.mid(startB, j - startB).toULongLong();
      if (numberA != numberB) return numberA < numberB;
    } else {
      // Outside digit runs, characters compare one by one.
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  // When one side runs out, the side with less left over comes first: "ttyS" sorts before "ttyS1".
  // Equal strings give false, as a strict ordering needs.
  return a.size() - i < b.size() - j;
}

bool HasNoUart(const QString& sysTtyDir, const QString& name) {
  QFile type(sysTtyDir + QLatin1Char('/') + name + QStringLiteral("/type"));
  // An unreadable or missing type file counts as having a UART, so the device is kept.
  if (!type.open(QIODevice::ReadOnly)) return false;
  // Only a type of exactly "0", after trimming, marks the port as having no UART.
  return type.readAll().trimmed() == "0";
}

}  // namespace

QStringList TFormPreferences::DevicePathsIn(const QString& devDir, const QString& sysTtyDir) {
  QStringList found;
  const QDir dev(devDir);
  // QDir::System is needed because device nodes are not regular files, so QDir::Files alone would
  // not list them.
  for (const QString& name : dev.entryList({"ttyS*", "ttyUSB*", "ttyACM*"}, QDir::System | QDir::Files)) {
    // Only ttyS* entries are checked for a UART; ttyUSB* and ttyACM* are always kept.
    if (name.startsWith(QLatin1String("ttyS")) && HasNoUart(sysTtyDir, name)) continue;
    found << dev.filePath(name);
  }
  const QDir usb(dev.filePath(QStringLiteral("usb")));
  for (const QString& name : usb.entryList({"lp*"}, QDir::System | QDir::Files)) found << usb.filePath(name);
  // The sort runs over full paths, so "/dev/usb/lp*" entries sort after the "/dev/tty*" ones ('u'
  // after 't').
  std::sort(found.begin(), found.end(), NaturalLess);
  return found;
}

TFormPreferences::TFormPreferences(model::TSettingsRecord& settings, QWidget* parent)
    : QDialog(parent, widgets::kSmallDialogFlags), settings_(settings), ports_(settings.ports) {
  setWindowTitle(tr("System preferences"));
  setAttribute(Qt::WA_AlwaysShowToolTips);
  // The controls must exist before LoadFromSettings fills them.
  CreateControls(DevicePathsIn());
  LoadFromSettings();
  layout()->setSizeConstraint(QLayout::SetFixedSize);  // fixed dialog border
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // adjustSize comes before the move, so the centring uses the dialog's final size.
    adjustSize();
    move(screen->availableGeometry().center() - rect().center());
  }
}

void TFormPreferences::CreateControls(const QStringList& devices) {
  PageControl = new QTabWidget(this);

  auto* host = new QWidget(PageControl);
  ComboBoxProtocoll = NewList(host, tr("Select protocol type"), {tr("Compatible"), tr("Extended")});
  QStringList hostPorts = ComNames(platform::TPortMap::kComCount);
  hostPorts << QStringLiteral("USB");
  ComboBoxHostComm = NewList(host, tr("Select Comm port"), hostPorts);
  ComboBoxHostDevice = NewDeviceBox(host, devices);
  ComboBoxHostBaudRate = NewList(host, tr("Select baud rate port"), {});
  // One item per baud code from br1200 to br115200, shown as bits per second. StoreIndex saves the
  // chosen item's index as HBaud.
  for (int baud = host::br1200; baud <= host::br115200; ++baud)
    ComboBoxHostBaudRate->addItem(QString::number(host::BitsPerSecond(static_cast<host::TBaudRate>(baud))));
  CheckBoxFrameEnd = new QCheckBox(tr("&End reads at the end of a complete frame"), host);
  CheckBoxFrameEnd->setToolTip(tr("Host and fiscal port: a read ends as soon as a complete frame has arrived, "
                                  "instead of after 10 ms of silence (network ports always do)"));
  auto* hostForm = new QFormLayout(host);
  hostForm->addRow(BuddyLabel(tr("&Protocol"), ComboBoxProtocoll), ComboBoxProtocoll);
  QLabel* hostCommLabel = BuddyLabel(tr("Co&mm port"), ComboBoxHostComm);
  hostForm->addRow(hostCommLabel, Row(host, ComboBoxHostComm, ComboBoxHostDevice));
  hostForm->addRow(BuddyLabel(tr("&Baud rate"), ComboBoxHostBaudRate), ComboBoxHostBaudRate);
  hostForm->addRow(CheckBoxFrameEnd);
  PageControl->addTab(host, tr("&Host port"));
  // The tab tool-tip indices 0 to 3 follow the order of the addTab calls.
  PageControl->setTabToolTip(0, tr("Select Host related preferences"));

  auto* fiscal = new QWidget(PageControl);
  ComboBoxDgiComm = NewList(fiscal, tr("Select comm port"), ComNames(kDgiPortCount));
  ComboBoxDgiDevice = NewDeviceBox(fiscal, devices);
  CSpinEditDgiTimeOut = new QSpinBox(fiscal);
  // The upper bound matches the clamp in LoadFromSettings.
  CSpinEditDgiTimeOut->setRange(0, 10000000);
  CSpinEditDgiTimeOut->setSingleStep(100);
  CSpinEditDgiTimeOut->setToolTip(tr("Enter communications time-out in ms. Zero indicate infinite."));
  auto* fiscalForm = new QFormLayout(fiscal);
  fiscalForm->addRow(BuddyLabel(tr("Co&mm port"), ComboBoxDgiComm), Row(fiscal, ComboBoxDgiComm, ComboBoxDgiDevice));
  fiscalForm->addRow(BuddyLabel(tr("Time out &in ms"), CSpinEditDgiTimeOut), CSpinEditDgiTimeOut);
  PageControl->addTab(fiscal, tr("&Fiscal port"));
  PageControl->setTabToolTip(1, tr("Fiscal related preferences"));

  auto* log = new QWidget(PageControl);
  ColorComboBoxHostColor = widgets::NewColorList(log, tr("Select Host frame color"));
  ColorComboBoxFPColor = widgets::NewColorList(log, tr("Select Fiscal printer frame color"));
  ColorComboBoxDgiColor = widgets::NewColorList(log, tr("Select Fiscal frame color"));
  CheckBoxLowLevelLog = new QCheckBox(tr("Lo&w level log"), log);
  CheckBoxLowLevelLog->setToolTip(tr("Enable low level communications log"));
  auto* logForm = new QFormLayout(log);
  logForm->addRow(BuddyLabel(tr("Ho&st frame color"), ColorComboBoxHostColor), ColorComboBoxHostColor);
  logForm->addRow(BuddyLabel(tr("Fiscal &printer frame color"), ColorComboBoxFPColor), ColorComboBoxFPColor);
  logForm->addRow(BuddyLabel(tr("Fisc&al frame color"), ColorComboBoxDgiColor), ColorComboBoxDgiColor);
  logForm->addRow(CheckBoxLowLevelLog);
  PageControl->addTab(log, tr("&Log"));
  PageControl->setTabToolTip(2, tr("Log related preferences"));

  auto* other = new QWidget(PageControl);
  ComboBoxLanguge = NewList(other, tr("Select application language"), {});
  // Each item carries its language code as data; LoadFromSettings and ButtonOkClick go by that
  // code, not by position.
  for (const TWindowLanguage& language : WindowLanguages()) ComboBoxLanguge->addItem(language.name, language.code);
  auto* languageNote = new QLabel(tr("The language takes effect at the next start."), other);
  languageNote->setObjectName(QStringLiteral("LabelLanguageNote"));
  languageNote->setWordWrap(true);
  QStringList formats;
  for (const std::string& format : model::DateFormatNames()) formats << QString::fromStdString(format);
  ComboBoxInputDateFormat = NewList(other, tr("Select inputs fields date format"), formats);
  ComboBoxOutputDateFormat = NewList(other, tr("Select input fields date format"), formats);
  CheckBoxReservedFields = new QCheckBox(tr("&Show reserved fields"), other);
  CheckBoxReservedFields->setToolTip(tr("Show reserved fields in extended protocol"));
  auto* otherForm = new QFormLayout(other);
  otherForm->addRow(BuddyLabel(tr("Lan&guage"), ComboBoxLanguge), ComboBoxLanguge);
  otherForm->addRow(QString(), languageNote);
  otherForm->addRow(BuddyLabel(tr("&Input date format"), ComboBoxInputDateFormat), ComboBoxInputDateFormat);
  otherForm->addRow(BuddyLabel(tr("O&utput date format"), ComboBoxOutputDateFormat), ComboBoxOutputDateFormat);
  otherForm->addRow(CheckBoxReservedFields);
  PageControl->addTab(other, tr("O&ther"));
  PageControl->setTabToolTip(3, tr("Miscellaneous related preferences"));

  auto* buttons = new QDialogButtonBox(this);
  ButtonOk = buttons->addButton(tr("&Ok"), QDialogButtonBox::AcceptRole);
  ButtonCancel = buttons->addButton(tr("&Cancel"), QDialogButtonBox::RejectRole);
  ButtonOk->setAutoDefault(false);
  // Enter triggers the default button, so it closes the dialog without saving.
  ButtonCancel->setDefault(true);  // Enter cancels

  LabelNotKept = new QLabel(tr("This run uses the ports given with --demo-ports: the preferences\n"
                               "apply until the program ends and are not kept."),
                            this);
  LabelNotKept->setObjectName(QStringLiteral("LabelNotKept"));
  LabelNotKept->hide();

  auto* main = new QVBoxLayout(this);
  main->addWidget(PageControl);
  main->addWidget(LabelNotKept);
  main->addWidget(buttons);

  connect(ButtonOk, &QPushButton::clicked, this, &TFormPreferences::ButtonOkClick);
  connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  // A port change shows that port's device path; a device edit writes into `ports_`.
  connect(ComboBoxHostComm, &QComboBox::currentIndexChanged, this, &TFormPreferences::HostPortChanged);
  connect(ComboBoxDgiComm, &QComboBox::currentIndexChanged, this, &TFormPreferences::DgiPortChanged);
  connect(ComboBoxHostDevice, &QComboBox::editTextChanged, this, &TFormPreferences::HostDeviceEdited);
  connect(ComboBoxDgiDevice, &QComboBox::editTextChanged, this, &TFormPreferences::DgiDeviceEdited);
}

void TFormPreferences::LoadFromSettings() {
  widgets::SelectColor(ColorComboBoxHostColor, settings_.HostColor);
  widgets::SelectColor(ColorComboBoxFPColor, settings_.FPColor);
  widgets::SelectColor(ColorComboBoxDgiColor, settings_.DGIColor);
  CheckBoxLowLevelLog->setChecked(settings_.LowLevel);
  CheckBoxFrameEnd->setChecked(settings_.FrameEnd);
  CheckBoxReservedFields->setChecked(settings_.ExtReservedFields);
  SelectIndex(ComboBoxHostBaudRate, settings_.HBaud);
  SelectIndex(ComboBoxHostComm, settings_.HComm);
  SelectIndex(ComboBoxDgiComm, settings_.DComm);
  // An unknown language code makes findData return -1, which std::max turns into the first entry.
  ComboBoxLanguge->setCurrentIndex(std::max(0, ComboBoxLanguge->findData(int(settings_.Language))));
  SelectIndex(ComboBoxProtocoll, settings_.Protocol);
  SelectIndex(ComboBoxInputDateFormat, settings_.InputDateFormat);
  SelectIndex(ComboBoxOutputDateFormat, settings_.OutputDateFormat);
  // Clamping to the spin box range keeps large stored values from overflowing the int cast.
  CSpinEditDgiTimeOut->setValue(static_cast<int>(std::min<std::uint32_t>(settings_.DTimeOut, 10000000)));
  // After addItems the first entry is already current, so a SelectIndex to 0 emits no change
  // signal. These direct calls make sure the device boxes show their paths anyway.
  HostPortChanged(ComboBoxHostComm->currentIndex());
  DgiPortChanged(ComboBoxDgiComm->currentIndex());
}

std::string TFormPreferences::DevicePathOf(int hostPortIndex) const {
  // Any index other than the USB index goes to ComPath; ShowDevicePath calls this only for indices
  // of 0 or more.
  if (hostPortIndex == kUsbPortIndex) return ports_.usb;
  return ports_.ComPath(hostPortIndex);
}

// An emptied USB path means "the last /dev/usb/lp*"; an emptied Com path goes
// back to the port's default device, since a Com port always names one.
void TFormPreferences::SetDevicePathOf(int hostPortIndex, const QString& path) {
  // Surrounding spaces are dropped before the path is stored.
  const std::string bytes = path.trimmed().toStdString();
  if (hostPortIndex == kUsbPortIndex) {
    ports_.usb = bytes;
  } else if (hostPortIndex >= 0 && hostPortIndex < platform::TPortMap::kComCount) {
    const auto port = static_cast<std::size_t>(hostPortIndex);
    ports_.com[port] = bytes.empty() ? platform::TPortMap::DefaultComPaths()[port] : bytes;
  }
}

QString TFormPreferences::EmptyPathMeaning(int hostPortIndex) {
  if (hostPortIndex == kUsbPortIndex) return tr("last /dev/usb/lp*");
  if (hostPortIndex < 0 || hostPortIndex >= platform::TPortMap::kComCount) return {};
  return QString::fromStdString(platform::TPortMap::DefaultComPaths()[static_cast<std::size_t>(hostPortIndex)]);
}

void TFormPreferences::ShowDevicePath(QComboBox* device, int index) {
  // Blocking signals stops setEditText from firing editTextChanged, which would write the shown
  // path back through SetDevicePathOf.
  const QSignalBlocker quiet(device);
  // With no port selected, the box is disabled and shows no text.
  device->setEnabled(index >= 0);
  device->lineEdit()->setPlaceholderText(EmptyPathMeaning(index));
  device->setEditText(index >= 0 ? QString::fromStdString(DevicePathOf(index)) : QString());
}

void TFormPreferences::HostPortChanged(int index) { ShowDevicePath(ComboBoxHostDevice, index); }

void TFormPreferences::DgiPortChanged(int index) { ShowDevicePath(ComboBoxDgiDevice, index); }

// The DGI ports Com1 ... Com4 share the port map with the host port, so an edit
// of one path shows at once in the other choice when both name the same port.
void TFormPreferences::HostDeviceEdited(const QString& path) {
  const int port = ComboBoxHostComm->currentIndex();
  SetDevicePathOf(port, path);
  // If the fiscal list shows the same Com port (for example both at index 1, "Com2"), its box is
  // refreshed. DgiPortChanged blocks that box's signals, so the refresh does not edit back.
  if (port >= 0 && port == ComboBoxDgiComm->currentIndex()) DgiPortChanged(port);
}

void TFormPreferences::DgiDeviceEdited(const QString& path) {
  const int port = ComboBoxDgiComm->currentIndex();
  SetDevicePathOf(port, path);
  // This mirrors HostDeviceEdited, refreshing the host box when it shows the same port.
  if (port >= 0 && port == ComboBoxHostComm->currentIndex()) HostPortChanged(port);
}

void TFormPreferences::SayNotKept() { LabelNotKept->show(); }

void TFormPreferences::ButtonOkClick() {
  // Values are copied into the settings record only here; Cancel rejects the dialog and leaves the
  // record as it was.
  StoreColor(ColorComboBoxHostColor, settings_.HostColor);
  StoreColor(ColorComboBoxFPColor, settings_.FPColor);
  StoreColor(ColorComboBoxDgiColor, settings_.DGIColor);
  settings_.LowLevel = CheckBoxLowLevelLog->isChecked();
  settings_.FrameEnd = CheckBoxFrameEnd->isChecked();
  settings_.ExtReservedFields = CheckBoxReservedFields->isChecked();
  StoreIndex(ComboBoxHostComm, settings_.HComm);
  StoreIndex(ComboBoxHostBaudRate, settings_.HBaud);
  StoreIndex(ComboBoxDgiComm, settings_.DComm);
  // interpretText commits text that is typed but not yet accepted, so value() reflects what the
  // field shows.
  CSpinEditDgiTimeOut->interpretText();  // the field's text, as typed
  settings_.DTimeOut = static_cast<std::uint32_t>(CSpinEditDgiTimeOut->value());
  settings_.Language = static_cast<std::uint8_t>(ComboBoxLanguge->currentData().toInt());
  StoreIndex(ComboBoxProtocoll, settings_.Protocol);
  StoreIndex(ComboBoxOutputDateFormat, settings_.OutputDateFormat);
  StoreIndex(ComboBoxInputDateFormat, settings_.InputDateFormat);
  // The edited port map replaces the settings' map only on OK.
  settings_.ports = ports_;
  accept();
}

}  // namespace quorvel::app
