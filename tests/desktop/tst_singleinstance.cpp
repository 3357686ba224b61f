#include "desktop/singleinstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

// Two starts of one member within this process: a lock file is held per
// QLockFile object, so the second object finds it held as another process would.
class TestSingleInstance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void secondStartAsksTheFirstToShowItsWindow();
    void aStartAtLoginAsksForNothing();
    void otherMembersDoNotMeet();
    void leftoversOfAKilledInstanceDoNotBlock_data();
    void leftoversOfAKilledInstanceDoNotBlock();
    void theLockFallsFreeWhenTheFirstEnds();

private:
    QString name;
};

void TestSingleInstance::init()
{
    // A name of its own for each test, so that no run of the suite meets another.
    name = QStringLiteral("zamtu-batch-test-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

void TestSingleInstance::secondStartAsksTheFirstToShowItsWindow()
{
    SingleInstance first(name);
    QCOMPARE(first.claim(0), SingleInstance::Claim::First);
    QSignalSpy shown(&first, &SingleInstance::showRequested);

    SingleInstance second(name);
    QElapsedTimer clock;
    clock.start();
    // The first answers from its event loop, which the blocking second does not turn:
    // the request is written and counted once the loop runs.
    QCOMPARE(second.claim(1000), SingleInstance::Claim::Told);
    QVERIFY(clock.elapsed() < 1000);
    QVERIFY(shown.wait(2000));
    QCOMPARE(shown.size(), 1);
}

void TestSingleInstance::aStartAtLoginAsksForNothing()
{
    SingleInstance first(name);
    QCOMPARE(first.claim(0), SingleInstance::Claim::First);
    QSignalSpy shown(&first, &SingleInstance::showRequested);
    SingleInstance atLogin(name);
    QCOMPARE(atLogin.claim(1000, SingleInstance::Request::Nothing), SingleInstance::Claim::Told);
    // The member's own start afterwards is heard: the first one was listening all along.
    SingleInstance byMember(name);
    QCOMPARE(byMember.claim(1000), SingleInstance::Claim::Told);
    QVERIFY(shown.wait(2000));
    QTest::qWait(100);
    QCOMPARE(shown.size(), 1);
}

void TestSingleInstance::otherMembersDoNotMeet()
{
    SingleInstance first(name);
    QCOMPARE(first.claim(0), SingleInstance::Claim::First);
    SingleInstance other(name + QStringLiteral("-other"));
    QCOMPARE(other.claim(0), SingleInstance::Claim::First);
    QVERIFY(SingleInstance::memberName().startsWith(QLatin1String("zamtu-batch-")));
    QCOMPARE(SingleInstance::memberName(), SingleInstance::memberName());
}

void TestSingleInstance::leftoversOfAKilledInstanceDoNotBlock_data()
{
    QTest::addColumn<QByteArray>("pid");
    QTest::addColumn<QByteArray>("program");
    // Above any process id the kernel hands out.
    QTest::newRow("its process gone") << QByteArray("2147483646") << QByteArray("zamtu-batch");
    // The system gave the killed process's id to the next start of the same
    // program, as Wine does: by the lock alone it is still held.
    QTest::newRow("its process id now this start's")
        << QByteArray::number(QCoreApplication::applicationPid()) << QCoreApplication::applicationName().toUtf8();
}

void TestSingleInstance::leftoversOfAKilledInstanceDoNotBlock()
{
    QFETCH(QByteArray, pid);
    QFETCH(QByteArray, program);
    // What a killed instance leaves: its lock file naming its process, and
    // its socket file.
    SingleInstance probe(name);
    QFile lock(probe.lockFilePath());
    QVERIFY(lock.open(QIODevice::WriteOnly));
    lock.write(pid + '\n' + program + "\n\n");
    lock.close();
#ifndef Q_OS_WIN
    // Any file at the socket's path refuses the name, as a killed server's socket does.
    QFile socketFile(QDir(QDir::tempPath()).filePath(name));
    QVERIFY(socketFile.open(QIODevice::WriteOnly));
    socketFile.close();
#endif
    SingleInstance next(name);
    QCOMPARE(next.claim(1000), SingleInstance::Claim::First);
    QSignalSpy shown(&next, &SingleInstance::showRequested);
    SingleInstance after(name);
    QCOMPARE(after.claim(1000), SingleInstance::Claim::Told);
    QVERIFY(shown.wait(2000));
}

void TestSingleInstance::theLockFallsFreeWhenTheFirstEnds()
{
    {
        SingleInstance first(name);
        QCOMPARE(first.claim(0), SingleInstance::Claim::First);
    }
    SingleInstance next(name);
    QCOMPARE(next.claim(0), SingleInstance::Claim::First);
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
