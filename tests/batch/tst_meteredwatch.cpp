// A metered connection as the system tells it: Qt's own network information
// reads NetworkManager on a system bus of the suite's own, where
// python3-dbusmock's template stands in for it (with-network-manager.sh).
// The test switches the manager's Metered while a watch is under way:
// nothing goes out while it is metered, and the watch goes on by itself
// within seconds once it is not, failing nothing.
//
// Qt 6.4 reads the mock's device properties as unknown at start (they
// introspect as variants); what it hears is the manager's PropertiesChanged
// with Metered, so the connection starts unmetered and is switched.

#include "api/api.h"
#include "api/session.h"
#include "batch/sendpolicy.h"
#include "batch/upload/folderwatch.h"
#include "batch/upload/uploadrun.h"
#include "net/meterednetwork.h"
#include "net/networksetup.h"
#include "storage/ossapi.h"
#include "store/database.h"

#include "picturefiles.h"
#include "storagestandin.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const int RUN_MS = 30000;
const int SETTLE_MS = 300;
const int GATHER_MS = 100;
const int NO_RESCAN_MS = 30 * 60 * 1000;
// How long a metered spell lasts here: every picture found and hashed meanwhile.
const int METERED_SPELL_MS = 3000;
// The watch goes on within this much of the connection being unmetered.
const int RESUME_MS = 5000;

// NetworkManager's NMMetered.
const quint32 METERED_YES = 1;
const quint32 METERED_NO = 2;

// Says what the stand-in NetworkManager tells about the connection.
bool setSystemMetered(quint32 metered)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.NetworkManager"), QStringLiteral("/org/freedesktop/NetworkManager"),
        QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("SetProperty"));
    call << QStringLiteral("/org/freedesktop/NetworkManager") << QStringLiteral("org.freedesktop.NetworkManager")
         << QStringLiteral("Metered") << QVariant::fromValue(QDBusVariant(QVariant::fromValue(metered)));
    const QDBusMessage reply = QDBusConnection::systemBus().call(call);
    if (reply.type() == QDBusMessage::ErrorMessage)
        qWarning() << reply.errorMessage();
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace

class TestMeteredWatch : public QObject
{
    Q_OBJECT

    NetworkSetup network;

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void qtHearsTheSystemSwitchTheConnection();
    void meteredConnectionHoldsTheWatchUntilItIsNot();
    void memberWhoSendsOnMeteredConnectionsIsNotHeld();

private:
    void startWatching();
    void addPictures(int count, int first);

    StorageStandIn standIn;
    std::unique_ptr<QTemporaryDir> dataDir;
    std::unique_ptr<QTemporaryDir> picturesDir;
    std::unique_ptr<Database> database;
    std::unique_ptr<Api> api;
    std::unique_ptr<OSSApi> ossApi;
    std::unique_ptr<MeteredNetwork> metered;
    SendPolicy *sending = nullptr;
    std::unique_ptr<UploadRun> run;
};

void TestMeteredWatch::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS"),
             "run through tests/support/with-network-manager.sh, which starts the stand-in NetworkManager");
    standIn.install();
}

void TestMeteredWatch::init()
{
    QVERIFY(setSystemMetered(METERED_NO));
    dataDir = std::make_unique<QTemporaryDir>();
    picturesDir = std::make_unique<QTemporaryDir>();
    QVERIFY(dataDir->isValid() && picturesDir->isValid());
    database = std::make_unique<Database>();
    QVERIFY(database->open(dataDir->path()));
    standIn.reset();
    api = std::make_unique<Api>(network);
    auto *session = new Session(api.get(), api.get()); // the gate of the requests that carry the token
    api->setGate(session);
    ossApi = std::make_unique<OSSApi>(network);
    metered = std::make_unique<MeteredNetwork>();
    QTRY_VERIFY(!metered->isMetered());
    sending = new SendPolicy(session, &network, api.get());
    sending->setMeteredNetwork(metered.get());
    run = std::make_unique<UploadRun>(api.get(), ossApi.get(), database.get());
    run->setSendPolicy(sending);
    run->setWatch(true);
}

void TestMeteredWatch::cleanup()
{
    run.reset();
    ossApi.reset();
    api.reset();
    metered.reset();
    database.reset();
    picturesDir.reset();
    dataDir.reset();
}

void TestMeteredWatch::startWatching()
{
    run->folderWatch()->setTiming({SETTLE_MS, GATHER_MS, NO_RESCAN_MS});
    QSignalSpy watching(run.get(), &UploadRun::watchingChanged);
    QCOMPARE(run->start(picturesDir->path()), QString());
    QVERIFY(watching.wait(RUN_MS));
}

void TestMeteredWatch::addPictures(int count, int first)
{
    const QByteArray png = pngBytes(1500, 600);
    for (int i = first; i < first + count; ++i)
        writeFile(picturesDir->filePath(QStringLiteral("流量%1.png").arg(i)), png + QByteArray::number(i));
}

void TestMeteredWatch::qtHearsTheSystemSwitchTheConnection()
{
    QVERIFY(metered->isKnown());
    QCOMPARE(metered->source(), QStringLiteral("networkmanager"));
    QSignalSpy changed(metered.get(), &MeteredNetwork::meteredChanged);
    QVERIFY(setSystemMetered(METERED_YES));
    QTRY_VERIFY(metered->isMetered());
    QVERIFY(setSystemMetered(METERED_NO));
    QTRY_VERIFY(!metered->isMetered());
    QCOMPARE(changed.count(), 2);
}

void TestMeteredWatch::meteredConnectionHoldsTheWatchUntilItIsNot()
{
    addPictures(1, 0);
    startWatching();
    QTRY_COMPARE_WITH_TIMEOUT(standIn.registrations.size(), 1, RUN_MS);

    QVERIFY(setSystemMetered(METERED_YES));
    QTRY_COMPARE(sending->hold(), SendPolicy::Hold::Metered);
    QVERIFY(run->isPaused());
    QCOMPARE(sending->holdText(), QStringLiteral("已暂停：按流量计费的网络"));
    const qsizetype probes = standIn.probes.size();
    addPictures(3, 1);
    // Found and hashed while metered, and held: no request at all.
    QTRY_COMPARE_WITH_TIMEOUT(run->counters().total, 4, RUN_MS);
    QTest::qWait(METERED_SPELL_MS);
    QCOMPARE(standIn.probes.size(), probes);
    QCOMPARE(standIn.uploads.size(), 1);
    QCOMPARE(standIn.registrations.size(), 1);

    QElapsedTimer clock;
    clock.start();
    QVERIFY(setSystemMetered(METERED_NO));
    QTRY_COMPARE_WITH_TIMEOUT(standIn.registrations.size(), 4, RESUME_MS);
    qInfo() << "the watch went on" << clock.elapsed() << "ms after the connection was unmetered";
    QTRY_COMPARE_WITH_TIMEOUT(run->counters().succeeded, 4, RUN_MS);
    QCOMPARE(run->counters().failed, 0);
    QVERIFY(run->isWatching());
}

void TestMeteredWatch::memberWhoSendsOnMeteredConnectionsIsNotHeld()
{
    // As --metered does for one command, and the setting's check box for the window.
    sending->setPauseOnMetered(false);
    QVERIFY(setSystemMetered(METERED_YES));
    QTRY_VERIFY(metered->isMetered());
    QCOMPARE(sending->hold(), SendPolicy::Hold::None);
    addPictures(2, 10);
    startWatching();
    QTRY_COMPARE_WITH_TIMEOUT(standIn.registrations.size(), 2, RUN_MS);
    QCOMPARE(run->counters().failed, 0);

    // Turned back on while metered: the next pictures wait.
    sending->setPauseOnMetered(true);
    QVERIFY(run->isPaused());
    addPictures(1, 20);
    QTRY_COMPARE_WITH_TIMEOUT(run->counters().total, 3, RUN_MS);
    QTest::qWait(SETTLE_MS);
    QCOMPARE(standIn.registrations.size(), 2);
}

QTEST_GUILESS_MAIN(TestMeteredWatch)

#include "tst_meteredwatch.moc"
