#include "api/session.h"
#include "batch/sendpolicy.h"
#include "net/networksetup.h"
#include "picturefiles.h"
#include "storagestandin.h"

#include "api/api.h"
#include "gui/upload2widget.h"
#include "storage/ossapi.h"
#include "store/database.h"
#include "store/imagequeue.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// With 5000 pictures and every tenth file in each marked group: 500 stored, 500 failing, 4000
// confirmed.
const int PICTURES = 5000;
// Ten minutes is the upper bound for the whole run to settle.
const int RUN_TIMEOUT_MS = 600000;

// Statuses with no rows are absent from the map, so any picture still in another status adds a key
// and the comparison against the expected map fails.
QMap<QString, int> statusCounts(Database &database)
{
    QMap<QString, int> counts;
    QSqlQuery query(QStringLiteral("select status, count(*) from image group by status"), database.connection());
    while (query.next())
        counts.insert(query.value(0).toString(), query.value(1).toInt());
    return counts;
}

} // namespace

// Thousands of pictures against a storage and site that answer at once: every
// reply is handled inside the page's pauses while the scan goes on.
class TestUploadLargeRun : public QObject
{
    Q_OBJECT

    NetworkSetup network;

private Q_SLOTS:
    void everyPictureReachesItsFinalStatus();
};

void TestUploadLargeRun::everyPictureReachesItsFinalStatus()
{
    forgetUserState();
    StorageStandIn standIn;
    standIn.install();
    Api api(network);
    Session apiSession(&api);
    api.setGate(&apiSession);
    SendPolicy sending(&apiSession, nullptr);
    OSSApi ossApi(network);
    QTemporaryDir dataDir;
    QTemporaryDir picturesDir;
    QVERIFY(dataDir.isValid());
    QVERIFY(picturesDir.isValid());
    Database database;
    QVERIFY(database.open(dataDir.path()));

    // One encoded picture, made distinct per file by trailing bytes that
    // decoders ignore: every file has an MD5 of its own.
    const QByteArray png = pngBytes(1500, 600);
    QHash<QString, QString> nameByMd5;
    for (int i = 0; i < PICTURES; ++i) {
        // Zero-padded to five digits, e.g. i = 7 gives 素材图片00007.png, so the 5000 names are
        // distinct.
        const QString name = QStringLiteral("素材图片%1.png").arg(i, 5, 10, QLatin1Char('0'));
        // Appends i as decimal text, e.g. "10" for i = 10, so no two files share bytes.
        const QByteArray bytes = png + QByteArray::number(i);
        writeFile(picturesDir.filePath(name), bytes);
        const QString md5 = md5Hex(bytes);
        nameByMd5.insert(md5, name);
        // Remainder 0 marks a file already stored and remainder 1 marks a failing upload; 5000
        // divides by 10, so each group holds exactly 500.
        if (i % 10 == 0)
            standIn.stored.insert(md5);
        else if (i % 10 == 1)
            standIn.failingUploads.insert(md5);
    }
    const int stored = PICTURES / 10;
    const int failing = PICTURES / 10;
    const int confirmed = PICTURES - stored - failing;

    Upload2Widget page(&api, &sending, &ossApi, &database);
    page.show();
    page.findChild<QLineEdit *>()->setText(picturesDir.path());
    QElapsedTimer clock;
    clock.start();
    page.clickUpload();
    // How long clickUpload itself blocks while the replies keep arriving afterwards.
    const qint64 scanMs = clock.elapsed();

    const QMap<QString, int> expected{{statusText(ImageStatus::Exists), stored}, {statusText(ImageStatus::OssFailed), failing},
                                      {statusText(ImageStatus::Uploaded), confirmed}};
    // Retries until all 5000 rows have a final status or the timeout passes.
    QTRY_COMPARE_WITH_TIMEOUT(statusCounts(database), expected, RUN_TIMEOUT_MS);
    qInfo("%d pictures: scan returned after %lld ms, all final after %lld ms, deepest loop level %d",
          PICTURES, scanMs, clock.elapsed(), standIn.deepestLoopLevel);

    QCOMPARE(page.property("total").toInt(), PICTURES);
    QCOMPARE(page.property("exists").toInt(), stored);
    QCOMPARE(page.property("error").toInt(), failing);
    QCOMPARE(page.property("success").toInt(), confirmed);
    // Matched character for character, punctuation included.
    const QString countersLine = QStringLiteral("总图片：%1 已经存在：%2 上传失败：%3 上传成功:%4")
                                     .arg(PICTURES).arg(stored).arg(failing).arg(confirmed);
    bool countersShown = false;
    for (const QLabel *label : page.findChildren<QLabel *>())
        countersShown = countersShown || label->text() == countersLine;
    QVERIFY(countersShown);

    // One probe per picture, stored ones included.
    QCOMPARE(standIn.probes.size(), PICTURES);
    QCOMPARE(standIn.uploads.size(), PICTURES - stored);
    // The set drops repeats, so its size equalling the list's means no picture went up twice.
    const QSet<QString> uploaded(standIn.uploads.cbegin(), standIn.uploads.cend());
    QCOMPARE(uploaded.size(), PICTURES - stored);   // each sent once
    // Pictures the storage already held were never uploaded.
    QVERIFY(!uploaded.intersects(standIn.stored));
    QCOMPARE(standIn.registrations.size(), confirmed);
    // Each registration carries the file name whose bytes gave its MD5, and none belongs to a
    // failed upload.
    for (const auto &[md5, name] : std::as_const(standIn.registrations)) {
        QCOMPARE(name, nameByMd5.value(md5));
        QVERIFY(!standIn.failingUploads.contains(md5));
    }
    // Replies handled inside a pause do not open pauses of their own.
    QVERIFY2(standIn.deepestLoopLevel <= 2, QByteArray::number(standIn.deepestLoopLevel).constData());
}

QTEST_MAIN(TestUploadLargeRun)
#include "tst_uploadlargerun.moc"
