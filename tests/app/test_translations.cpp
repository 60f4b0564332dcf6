// SPDX-License-Identifier: MIT
// The Spanish translation is complete and sound: Qt's lupdate, run over every window
// source into a copy of the translation, finds no text without its translation and
// none that is gone; each translation keeps its source's placeholders and access key.
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

namespace {

struct TMessage {
  QString context;
  QString source;
  QString translation;
  QString type;  // "unfinished", "vanished", "obsolete" or empty
};

// The messages of a .ts file; numerus forms are not used by the window.
QList<TMessage> Messages(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QList<TMessage> messages;
  QXmlStreamReader xml(&file);
  QString context;
  while (!xml.atEnd()) {
    if (!xml.readNextStartElement()) continue;
    if (xml.name() == u"name") {
      context = xml.readElementText();
    } else if (xml.name() == u"message") {
      TMessage message{context, {}, {}, {}};
      while (xml.readNextStartElement()) {
        if (xml.name() == u"source") {
          message.source = xml.readElementText();
        } else if (xml.name() == u"translation") {
          message.type = xml.attributes().value(QStringLiteral("type")).toString();
          message.translation = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        } else {
          xml.skipCurrentElement();
        }
      }
      messages << message;
    }
  }
  return messages;
}

QStringList Placeholders(const QString& text) {
  static const QRegularExpression placeholder(QStringLiteral("%\\d"));
  QStringList found;
  for (const QRegularExpressionMatch& match : placeholder.globalMatch(text)) found << match.captured();
  found.sort();
  return found;
}

int AccessKeys(const QString& text) { return static_cast<int>(text.count(u'&') - 2 * text.count(QStringLiteral("&&"))); }

}  // namespace

class TestTranslations : public QObject {
  Q_OBJECT

 private slots:
  void lupdateFindsEveryWindowTextTranslated() {
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("quorvel_es.ts"));
    QVERIFY(QFile::copy(QStringLiteral(QUORVEL_TS_FILE), copy));
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    QProcess lupdate;
    lupdate.setProcessChannelMode(QProcess::MergedChannels);
    lupdate.start(QStringLiteral(QUORVEL_LUPDATE),
                  {QStringLiteral("-I"), QStringLiteral(QUORVEL_SOURCE_DIR), QStringLiteral("-locations"),
                   QStringLiteral("none"), QStringLiteral("@" QUORVEL_WINDOW_SOURCES_LIST), QStringLiteral("-ts"),
                   copy});
    QVERIFY(lupdate.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(lupdate.readAll());
    QVERIFY2(lupdate.exitStatus() == QProcess::NormalExit && lupdate.exitCode() == 0, qPrintable(output));
    // Every text of the sources is in the translation already, and nothing else is.
    QVERIFY2(output.contains(QStringLiteral("(0 new and")), qPrintable(output));
    QStringList faults;
    const QList<TMessage> messages = Messages(copy);
    QVERIFY(messages.size() > 300);
    for (const TMessage& message : messages) {
      const QString where = message.context + QStringLiteral(": '") + message.source + u'\'';
      if (!message.type.isEmpty()) faults << message.type + QStringLiteral(": ") + where;
      else if (message.translation.isEmpty()) faults << QStringLiteral("empty: ") + where;
      else if (Placeholders(message.translation) != Placeholders(message.source)) faults << "placeholders: " + where;
      else if (AccessKeys(message.translation) != AccessKeys(message.source)) faults << "access key: " + where;
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
  }
};

QTEST_GUILESS_MAIN(TestTranslations)
#include "test_translations.moc"
