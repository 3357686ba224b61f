#include "desktop/autostart.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// The entry is written where the desktop looks for it: under the test's own
// XDG_CONFIG_HOME, never the member's.
class TestAutostart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void checkingWritesTheEntryAndUncheckingRemovesIt_data();
    void checkingWritesTheEntryAndUncheckingRemovesIt();
    void anUnwritableFolderIsNamed();

private:
    QTemporaryDir home;
    QByteArray savedConfigHome;
};

void TestAutostart::init()
{
    QVERIFY(home.isValid());
    savedConfigHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
}

void TestAutostart::cleanup()
{
    qputenv("XDG_CONFIG_HOME", savedConfigHome);
}

void TestAutostart::checkingWritesTheEntryAndUncheckingRemovesIt_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("exec");

    QTest::newRow("plain path") << QStringLiteral("/usr/bin/zamtu-batch")
                                << QStringLiteral("Exec=/usr/bin/zamtu-batch --background");
    // Quoted as the desktop-entry rules ask; the file's own escapes double a backslash again.
    QTest::newRow("blank and reserved characters")
        << QStringLiteral("/home/李 四/$bin/zamtu\\batch")
        << QStringLiteral("Exec=\"/home/李 四/\\$bin/zamtu\\\\\\\\batch\" --background");
}

void TestAutostart::checkingWritesTheEntryAndUncheckingRemovesIt()
{
    QFETCH(QString, program);
    QFETCH(QString, exec);

    Autostart autostart(program, QStringLiteral("com.zamtu.batch"));
    const QString file = home.filePath(QStringLiteral("config/autostart/com.zamtu.batch.desktop"));
    QCOMPARE(autostart.location(), file);
    QVERIFY(!autostart.isEnabled());

    QCOMPARE(autostart.setEnabled(true), QString());
    QVERIFY(autostart.isEnabled());
    QFile entry(file);
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(entry.readAll()).split(QLatin1Char('\n'));
    QCOMPARE(lines.first(), QStringLiteral("[Desktop Entry]"));
    QVERIFY(lines.contains(QStringLiteral("Type=Application")));
    QVERIFY(lines.contains(exec));
    QVERIFY(lines.contains(QStringLiteral("X-GNOME-Autostart-Delay=10")));
    // Read back as the desktop reads it, the key's value is the command.
    QSettings desktop(file, QSettings::IniFormat);
    QVERIFY(desktop.value(QStringLiteral("Desktop Entry/Exec")).toString().endsWith(QLatin1String("--background")));

    // Checking again keeps one entry; unchecking removes it, and again is no error.
    QCOMPARE(autostart.setEnabled(true), QString());
    QCOMPARE(autostart.setEnabled(false), QString());
    QVERIFY(!QFile::exists(file));
    QVERIFY(!autostart.isEnabled());
    QCOMPARE(autostart.setEnabled(false), QString());
}

void TestAutostart::anUnwritableFolderIsNamed()
{
    // A file where the autostart folder should be.
    QVERIFY(QDir(home.filePath(QStringLiteral("config/autostart"))).removeRecursively());
    QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("config"))));
    QFile blocker(home.filePath(QStringLiteral("config/autostart")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Autostart autostart(QStringLiteral("/usr/bin/zamtu-batch"), QStringLiteral("com.zamtu.batch"));
    const QString problem = autostart.setEnabled(true);
    QVERIFY2(problem.startsWith(QStringLiteral("无法写入：")), qPrintable(problem));
    QVERIFY(problem.contains(autostart.location()));
    QVERIFY(!autostart.isEnabled());
    QVERIFY(blocker.remove());
}

QTEST_GUILESS_MAIN(TestAutostart)
#include "tst_autostart.moc"
