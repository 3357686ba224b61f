#include "base/config.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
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
    void initTestCase();
    void cleanup();

    void readsTheFileBesideTheExecutableByDefault();
    void readsAGivenFileInstead();
    void absentFileOrKeyGivesNoValue();
    void looksBesideThenPerUserThenSystem();
    void portableCopyHoldsItsFilesBesideItself();
    void rescanIntervalAndKeptDaysFromTheFile_data();
    void rescanIntervalAndKeptDaysFromTheFile();

private:
    QString besideExecutable() const
    {
        return QCoreApplication::applicationDirPath() + QStringLiteral("/config.ini");
    }
};

void TestConfig::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("zamtu-batch"));
}

void TestConfig::cleanup()
{
    setConfigFilePath(QString());
    QFile::remove(besideExecutable());
    QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/data")).removeRecursively();
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_CONFIG_DIRS");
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

void TestConfig::looksBesideThenPerUserThenSystem()
{
    QTemporaryDir user;
    QTemporaryDir system;
    qputenv("XDG_CONFIG_HOME", user.path().toUtf8());
    qputenv("XDG_CONFIG_DIRS", system.path().toUtf8());
    const QString userFile = user.filePath(QStringLiteral("zamtu-batch/config.ini"));
    const QString systemFile = system.filePath(QStringLiteral("zamtu-batch/config.ini"));
    QCOMPARE(configSearchPaths(), (QStringList{besideExecutable(), userFile, systemFile}));

    QCOMPARE(configFilePath(), QString());
    QVERIFY(!readConfig(DOMAIN_KEY).isValid());
    QVERIFY(configNotFoundText().contains(userFile));

    QVERIFY(QDir().mkpath(QFileInfo(systemFile).path()));
    writeConfig(systemFile, "http://system.test");
    QCOMPARE(readConfig(DOMAIN_KEY).toString(), QStringLiteral("http://system.test"));

    QVERIFY(QDir().mkpath(QFileInfo(userFile).path()));
    writeConfig(userFile, "http://user.test");
    QCOMPARE(readConfig(DOMAIN_KEY).toString(), QStringLiteral("http://user.test"));

    writeConfig(besideExecutable(), "http://beside.test");
    QCOMPARE(configFilePath(), besideExecutable());
    QCOMPARE(readConfig(DOMAIN_KEY).toString(), QStringLiteral("http://beside.test"));
}

void TestConfig::portableCopyHoldsItsFilesBesideItself()
{
    QVERIFY(!isPortableCopy());
    writeConfig(besideExecutable(), "http://beside.test");
    QVERIFY(isPortableCopy());
    QFile::remove(besideExecutable());
    QVERIFY(QDir().mkpath(QCoreApplication::applicationDirPath() + QStringLiteral("/data")));
    QVERIFY(isPortableCopy());
}

void TestConfig::rescanIntervalAndKeptDaysFromTheFile_data()
{
    QTest::addColumn<QByteArray>("lines"); // besides the site's address
    QTest::addColumn<int>("rescanMs");
    QTest::addColumn<int>("keepDays");

    QTest::newRow("neither: the defaults") << QByteArray() << 600000 << 180;
    QTest::newRow("both") << QByteArray("[Watch]\nrescanSeconds=30\n[History]\nkeepDays=7\n") << 30000 << 7;
    QTest::newRow("the shortest rescan") << QByteArray("[Watch]\nrescanSeconds=5\n") << 5000 << 180;
    QTest::newRow("shorter: raised to 5 s") << QByteArray("[Watch]\nrescanSeconds=1\n") << 5000 << 180;
    QTest::newRow("no numbers: the defaults")
        << QByteArray("[Watch]\nrescanSeconds=often\n[History]\nkeepDays=\n") << 600000 << 180;
    QTest::newRow("no day at all: one") << QByteArray("[History]\nkeepDays=0\n") << 600000 << 1;
}

void TestConfig::rescanIntervalAndKeptDaysFromTheFile()
{
    QFETCH(QByteArray, lines);
    QFETCH(int, rescanMs);
    QFETCH(int, keepDays);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("config.ini"));
    writeConfig(file, "http://www.zamtu.test");
    QFile config(file);
    QVERIFY(config.open(QIODevice::Append));
    config.write(lines);
    config.close();
    setConfigFilePath(file);
    QCOMPARE(watchRescanMs(), rescanMs);
    QCOMPARE(historyKeepDays(), keepDays);
}

QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
