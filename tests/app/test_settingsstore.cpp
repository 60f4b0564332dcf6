// SPDX-License-Identifier: MIT
// The per-user settings store: first-run values, the values read at start and
// written at exit, fall-backs for damaged values, and the port map.
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "app/settings.h"

using quorvel::app::TSettingsStore;
using quorvel::model::TSettingsRecord;

// Each slot builds its own store file, except the first, which checks the default location. The
// file is an INI file, read back through QSettings to check what the store wrote.
class TestSettingsStore : public QObject {
  Q_OBJECT

 private slots:
  // Expects the store file directly in XDG_CONFIG_HOME. If that variable is unset, the expected
  // path collapses to "/quorvel.conf", so the run must set it.
  void storeIsNamedAfterTheProgramInTheConfigFolder() {
    const QString expected = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/quorvel.conf");
    QCOMPARE(TSettingsStore(QStringLiteral("quorvel")).FilePath(), expected);
  }

  void firstRunWritesTheFifteenValues() {
    QTemporaryDir dir;
    // The "sub" folder does not exist yet, so a passing test also shows that the first Load
    // creates the missing folder along with the file.
    const QString path = dir.filePath(QStringLiteral("sub/quorvel.conf"));
    TSettingsRecord record;
    record.HComm = 7;  // overwritten by the first-run value
    TSettingsStore::AtPath(path).Load(record);

    QSettings stored(path, QSettings::IniFormat);
    const QList<QPair<QString, QString>> expected = {
        {"TVWidth", "0"},  {"File", ""},       {"Language", "0"},    {"ExtReservedFields", "0"},
        {"HComm", "0"},    {"HBaud", "3"},     {"HTimeOut", "1000"}, {"DComm", "1"},
        {"DBaud", "3"},    {"DTimeOut", "1000"}, {"DGIEnabled", "0"}, {"HostColor", "0"},
        {"FPColor", "0"},  {"DGIColor", "0"},  {"LowLevel", "0"}};
    // Each of the fifteen keys must exist in the file, not just read back as a default. Values are
    // compared as strings, so false and zero both appear as "0".
    for (const auto& [name, value] : expected) {
      QVERIFY2(stored.contains(name), qPrintable(name));
      QCOMPARE(stored.value(name).toString(), value);
    }
    // Port names are numbered from 1 and devices from 0, so ComN maps to /dev/ttyS(N-1): Com1 is
    // ttyS0 and Com16 is ttyS15.
    QCOMPARE(stored.value("Ports/Com1").toString(), QStringLiteral("/dev/ttyS0"));
    QCOMPARE(stored.value("Ports/Com16").toString(), QStringLiteral("/dev/ttyS15"));
    QVERIFY(stored.contains("Ports/USB"));

    // The record holds the same first-run values that were written, replacing the 7 set before
    // Load.
    QCOMPARE(record.HComm, 0);
    QCOMPARE(record.HBaud, 3);
    QCOMPARE(record.DComm, 1);
    QCOMPARE(record.DTimeOut, 1000u);
    QCOMPARE(record.DGIEnabled, false);
    QVERIFY(record.File.empty());
  }

  // Thirteen values are preset, and HTimeOut and DTimeOut... only HTimeOut and DBaud are left out
  // of the file. A store that already exists keeps its absent keys absent while the record still
  // gets defaults.
  void readsTheThirteenValuesAndThePortMap() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quorvel.conf"));
    {
      QSettings stored(path, QSettings::IniFormat);
      stored.setValue("TVWidth", 180);
      stored.setValue("File", QStringLiteral("/tmp/shop floor/ä.qvl"));
      stored.setValue("Language", 1);
      stored.setValue("ExtReservedFields", 5);  // any non-zero value is true
      stored.setValue("HComm", 16);
      stored.setValue("HBaud", 7);
      stored.setValue("DGIEnabled", 1);
      stored.setValue("DComm", 3);
      stored.setValue("DTimeOut", 0);
      stored.setValue("HostColor", 255);
      stored.setValue("FPColor", 32768);
      stored.setValue("DGIColor", 16711680);
      stored.setValue("LowLevel", 1);
      stored.setValue("Ports/Com2", QStringLiteral("/dev/ttyUSB0"));
      stored.setValue("Ports/USB", QStringLiteral("/dev/usb/lp1"));
    }
    TSettingsRecord record;
    TSettingsStore::AtPath(path).Load(record);
    QCOMPARE(record.TVWidth, 180u);
    QCOMPARE(quorvel::app::PathText(record.File), QStringLiteral("/tmp/shop floor/ä.qvl"));
    QCOMPARE(record.Language, 1);
    QCOMPARE(record.ExtReservedFields, true);
    QCOMPARE(record.HComm, 16);
    QCOMPARE(record.HBaud, 7);
    QCOMPARE(record.DGIEnabled, true);
    QCOMPARE(record.DComm, 3);
    QCOMPARE(record.DTimeOut, 0u);
    QCOMPARE(record.HostColor, 255u);
    QCOMPARE(record.FPColor, 32768u);
    QCOMPARE(record.DGIColor, 16711680u);
    QCOMPARE(record.LowLevel, true);
    // The map has only Com2 and USB, so Com1 falls back to its default device while Com2 takes the
    // stored one.
    QCOMPARE(record.ports.com[0], std::string("/dev/ttyS0"));  // missing: the default path
    QCOMPARE(record.ports.com[1], std::string("/dev/ttyUSB0"));
    QCOMPARE(record.ports.usb, std::string("/dev/usb/lp1"));
    // An existing store is not given first-run values.
    QVERIFY(!QSettings(path, QSettings::IniFormat).contains("HTimeOut"));
  }

  // A value falls back to its first-run value when it is not a number ("fast", ""), does not fit
  // an int (99999999999), or is out of range (300 for a port, -1 for a language).
  void damagedValuesFallBackToTheirFirstRunValue() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quorvel.conf"));
    {
      QSettings stored(path, QSettings::IniFormat);
      stored.setValue("HBaud", QStringLiteral("fast"));
      stored.setValue("DTimeOut", QStringLiteral(""));
      stored.setValue("DComm", QStringLiteral("99999999999"));
      stored.setValue("HComm", 300);  // no byte: not cut to port 44
      stored.setValue("Language", -1);
      stored.setValue("HostColor", -16777201);  // a colour stored as a negative number
    }
    TSettingsRecord record;
    TSettingsStore::AtPath(path).Load(record);
    QCOMPARE(record.HBaud, 3);
    QCOMPARE(record.DTimeOut, 1000u);
    QCOMPARE(record.DComm, 1);
    QCOMPARE(record.HComm, 0);
    QCOMPARE(record.Language, 0);
    // The negative colour is read as its 32-bit unsigned pattern: 2^32 - 16777201 = 4278190095 =
    // 0xFF00000F.
    QCOMPARE(record.HostColor, 0xFF00000Fu);
    QCOMPARE(record.TVWidth, 0u);  // missing
  }

  void saveWritesTheThirteenValuesAndThePortMap() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quorvel.conf"));
    TSettingsStore store = TSettingsStore::AtPath(path);
    TSettingsRecord record;
    store.Load(record);
    {
      QSettings stored(path, QSettings::IniFormat);
      // Written behind the store's back after Load; Save must leave this key untouched.
      stored.setValue("HTimeOut", 4321);  // only ever written at first run
    }
    record.TVWidth = 150;
    record.File = "/work/a.qvl";
    record.HComm = 2;
    record.HBaud = 9;
    record.DGIEnabled = true;
    record.LowLevel = true;
    record.DGIColor = 0xFF00FF;
    record.Protocol = 1;  // belongs to the terminal file, not to the store
    record.ports.com[3] = "/dev/ttyUSB7";  // a device path edited in the preferences
    record.ports.com[0] = "rfc2217://bench3:2013?timeout=500&gap=50";  // a network address
    record.FrameEnd = true;
    record.ports.usb = "/dev/usb/lp2";
    // Save reports success as a bool; the last test checks the false case.
    QVERIFY(store.Save(record));

    QSettings stored(path, QSettings::IniFormat);
    QCOMPARE(stored.value("TVWidth").toInt(), 150);
    QCOMPARE(stored.value("File").toString(), QStringLiteral("/work/a.qvl"));
    QCOMPARE(stored.value("HComm").toInt(), 2);
    QCOMPARE(stored.value("HBaud").toInt(), 9);
    QCOMPARE(stored.value("DGIEnabled").toInt(), 1);
    QCOMPARE(stored.value("LowLevel").toInt(), 1);
    QCOMPARE(stored.value("FrameEnd").toInt(), 1);
    // 0xFF00FF is 16711935; it is read back as a 64-bit number so the unsigned colour is compared
    // without any sign change.
    QCOMPARE(stored.value("DGIColor").toLongLong(), 0xFF00FFLL);
    QCOMPARE(stored.value("HTimeOut").toInt(), 4321);
    QVERIFY(!stored.contains("Protocol"));

    // The reload must round-trip edited ports, including a non-device network address. Com5 (index
    // 4) was never edited and still reads as its default /dev/ttyS4.
    TSettingsRecord again;
    store.Load(again);
    QCOMPARE(again.HBaud, 9);
    QCOMPARE(again.File, std::string("/work/a.qvl"));
    QCOMPARE(again.ports.com[3], std::string("/dev/ttyUSB7"));
    QCOMPARE(again.ports.com[0], std::string("rfc2217://bench3:2013?timeout=500&gap=50"));
    QVERIFY(again.FrameEnd);
    QCOMPARE(again.ports.com[4], std::string("/dev/ttyS4"));
    QCOMPARE(again.ports.usb, std::string("/dev/usb/lp2"));
  }

  void saveIntoAFolderThatCannotBeWrittenFails() {
    QTemporaryDir dir;
    // The folder is made read-only so that creating the store file inside it fails.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // An account that can write despite the mode bits (such as root) would make Save succeed, so
    // the test is skipped there.
    if (QFileInfo(dir.path()).isWritable()) QSKIP("running with rights that ignore permissions");
    TSettingsRecord record;
    QVERIFY(!TSettingsStore::AtPath(dir.filePath(QStringLiteral("quorvel.conf"))).Save(record));
    // Write permission is restored so QTemporaryDir can delete the folder when it goes out of
    // scope.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
};

// The store needs no widgets, so the test runs under a core application without a GUI.
QTEST_GUILESS_MAIN(TestSettingsStore)
#include "test_settingsstore.moc"
