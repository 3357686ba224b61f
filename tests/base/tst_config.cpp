#include "base/config.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString DOMAIN_KEY = QStringLiteral("/Server/domain");

void writeConfig(const QString &path, const QByteArray &domain)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[Server]\ndomain=" + domain + '\n');
}

} // namespace

class TestConfig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();

    void readsTheFileBesideTheExecutableByDefault();
    void readsAGivenFileInstead();
    void absentFileOrKeyGivesNoValue();

private:
    QString besideExecutable() const
    {
        return QCoreApplication::applicationDirPath() + QStringLiteral("/config.ini");
    }
};

void TestConfig::cleanup()
{
    setConfigFilePath(QString());
    QFile::remove(besideExecutable());
}

void TestConfig::readsTheFileBesideTheExecutableByDefault()
{
    writeConfig(besideExecutable(), "http://beside.test");
    QCOMPARE(configFilePath(), besideExecutable());
    QCOMPARE(readConfig(DOMAIN_KEY).toString(), QStringLiteral("http://beside.test"));
}

void TestConfig::readsAGivenFileInstead()
{
    QTemporaryDir dir;
    writeConfig(besideExecutable(), "http://beside.test");
    const QString given = dir.filePath(QStringLiteral("given.ini"));
    writeConfig(given, "http://given.test");

    setConfigFilePath(given);
    QCOMPARE(readConfig(DOMAIN_KEY).toString(), QStringLiteral("http://given.test"));

    // Read afresh each time: a change to the file shows at once.
    writeConfig(given, "http://changed.test");
    QCOMPARE(readConfig(DOMAIN_KEY).toString(), QStringLiteral("http://changed.test"));

    setConfigFilePath(QString());
    QCOMPARE(readConfig(DOMAIN_KEY).toString(), QStringLiteral("http://beside.test"));
}

void TestConfig::absentFileOrKeyGivesNoValue()
{
    QTemporaryDir dir;
    setConfigFilePath(dir.filePath(QStringLiteral("missing.ini")));
    QVERIFY(!readConfig(DOMAIN_KEY).isValid());

    const QString other = dir.filePath(QStringLiteral("other.ini"));
    QFile file(other);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[Other]\nkey=1\n");
    file.close();
    setConfigFilePath(other);
    QVERIFY(!readConfig(DOMAIN_KEY).isValid());
}

QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
