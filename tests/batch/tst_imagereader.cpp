/*
 * Tests a folder walker that picks pictures by suffix, by width plus height and by a Chinese
 * character in the name. It numbers each pick through readImage, reports files it rejects through
 * leftOut with a reason, and ends each finished walk with finishRead. Each test gets fresh
 * temporary folders from init() and a message handler that captures the walker's diagnostic lines.
 * The read() helper drives one walk, either whole or a few entries at a time, and gathers the
 * signals into a Run. Tests for raw byte names, symlinks and named pipes run on Unix only.
 */
#include "picturefiles.h"

#include "base/constants.h"
#include "batch/filemd5.h"
#include "batch/upload/imagereader.h"
#include "batch/upload/undecodablenames.h"
#include "store/imagequeue.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#ifdef Q_OS_UNIX
#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The first two strings are the prefixes of diagnostic messages the walker logs; the last two are
// reasons carried by the leftOut signal.
const QString TOO_SMALL = QStringLiteral("Too small size：");
const QString NO_CHINESE = QStringLiteral("Not find chinese word：");
const QString UNDECODABLE = QStringLiteral("文件名编码无效");
const QString TOO_LARGE = QStringLiteral("大于100MB");

// Collects the scan's diagnostic lines while installed.
QStringList scanDiagnostics;
// Holds the handler that was active before init(). cleanup() puts it back, and the collector
// forwards all uncaptured messages to it.
QtMessageHandler previousHandler = nullptr;

// Captures only messages starting with the two diagnostic prefixes. Any other warning still goes
// to the earlier handler, so an unrelated message never makes a comparison of scanDiagnostics
// fail.
void collectDiagnostics(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(TOO_SMALL) || message.startsWith(NO_CHINESE))
        scanDiagnostics.append(message);
    else
        previousHandler(type, context, message);
}

// Takes the list by value and returns it sorted, so comparisons ignore the order in which the walk
// reported entries.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Builds the exact expected text, for example TOO_SMALL + ` "` + `/tmp/x/图.png` + `"`: the prefix,
// a space, then the path in double quotes.
QString diagnostic(const QString &prefix, const QString &path)
{
    return prefix + QStringLiteral(" \"") + path + QLatin1Char('"');
}

#ifdef Q_OS_UNIX
// Creates a symlink whose name and target are raw bytes, so names that are not valid UTF-8 can be
// made. Returns true only when symlink() succeeds.
bool linkNative(const QByteArray &target, const QString &folder, const QByteArray &name)
{
    const QByteArray link = QFile::encodeName(folder) + '/' + name;
    return ::symlink(target.constData(), link.constData()) == 0;
}

// Watches a named pipe from a thread of its own for as long as it lives.
// Whenever someone holds the pipe open for reading, it opens the writing end
// and closes it again at once: the reader then meets the end of the data
// instead of waiting for a writer for good, and readerSeen() tells that it
// happened.
class PipeWatch
{
public:
    // The thread starts as soon as the member is constructed and copies the encoded path, so it
    // never reads the QString argument after the constructor returns.
    explicit PipeWatch(const QString &path)
        : watcher([this, name = QFile::encodeName(path)] {
            // Polls every 5 ms until the destructor sets stop, so a reader that appears at any
            // moment is caught quickly.
            while (!stop) {
                // Without a reader this open fails at once (ENXIO).
                const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    // Set once and never cleared, so readerSeen() reports whether a reader
                    // appeared at any time in the watch's life.
                    opened = true;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        })
    {
    }
    ~PipeWatch()
    {
        // stop must be set before join(), or the loop would never end; join() must finish before
        // the atomics are destroyed.
        stop = true;
        watcher.join();
    }
    // Copying is refused because the running thread holds this object's address.
    PipeWatch(const PipeWatch &) = delete;
    PipeWatch &operator=(const PipeWatch &) = delete;

    bool readerSeen() const { return opened; }

private:
    // Both atomics are declared before watcher, so they are initialized before the thread that
    // reads them starts.
    std::atomic<bool> stop{false};
    std::atomic<bool> opened{false};
    std::thread watcher;
};
#endif

} // namespace

class TestImageReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void suffixTest_data();
    void suffixTest();
    void selectsByRules_data();
    void selectsByRules();
    void walksFoldersDepthFirstInCaseInsensitiveOrder_data();
    void walksFoldersDepthFirstInCaseInsensitiveOrder();
    void stepwiseWalkLooksAtBoundedEntriesAndCanBeCancelled();
    void skipsHiddenFilesAndFolders();
    void emptyFolderGivesOnlyFinishRead_data();
    void emptyFolderGivesOnlyFinishRead();
    void newRunRestartsIdsOnEmptiedQueue();
    void folderLinkCycleIsWalkedOnce();
    void secondReadDuringRunIsRefused();
    void specialFileIsSkippedWithoutBlocking();
    void shownNameDecodesUtf8AndEscapesEveryOtherByte_data();
    void shownNameDecodesUtf8AndEscapesEveryOtherByte();
    void undecodableNamesAreLeftOutShownWithTheirBytes_data();
    void undecodableNamesAreLeftOutShownWithTheirBytes();
    void undecodableFolderLinksAreFollowedOnce();
    void fileOverTheBucketLimitIsLeftOutUnread_data();
    void fileOverTheBucketLimitIsLeftOutUnread();

private:
    // Records everything one walk signalled, in emission order.
    struct Run
    {
        QList<int> ids;
        QList<ImageReader::Found> found; // what the walk knew of each selected picture
        QStringList leftOut;             // "path reason" of each picture file left out
        // Counts finishRead emissions; a finished walk gives exactly 1 and a cancelled one gives
        // 0.
        int finishes = 0;
        // The reader's "total" property, read after the walk ends.
        int total = 0;
    };
    // The whole walk at once, or with step > 0 that many entries at a time.
    Run read(const QString &folder, int step = 0);

    // A second temporary folder outside the walked root, used as a target for links leading out
    // and as a folder that must not be walked.
    std::unique_ptr<QTemporaryDir> dataDir;
    std::unique_ptr<QTemporaryDir> picturesDir;
    QString root;
};

// QtTest calls this before each test function and each data row, so every row starts with empty
// folders and an empty diagnostics list.
void TestImageReader::init()
{
    dataDir = std::make_unique<QTemporaryDir>();
    picturesDir = std::make_unique<QTemporaryDir>();
    QVERIFY(dataDir->isValid());
    QVERIFY(picturesDir->isValid());
    root = picturesDir->path();
    scanDiagnostics.clear();
    // Installed after the folders are made; the returned handler is kept so cleanup() can restore
    // it.
    previousHandler = qInstallMessageHandler(collectDiagnostics);
}

void TestImageReader::cleanup()
{
    // Restored first, so messages logged while removing the tree go to the normal handler.
    qInstallMessageHandler(previousHandler);
    // The tree is removed before the QTemporaryDir objects are reset.
    removeNativeTree(picturesDir->path());
    picturesDir.reset();
    dataDir.reset();
}

// The lambdas capture run and reader by reference. That holds only because the signals arrive
// while read() or readSome() runs inside this function.
TestImageReader::Run TestImageReader::read(const QString &folder, int step)
{
    ImageReader reader;
    Run run;
    connect(&reader, &ImageReader::readImage, this, [&run, &reader](int id) {
        run.ids.append(id);
        // lastFound() is read inside the slot, where it still describes the picture whose id was
        // just emitted.
        run.found.append(reader.lastFound());
    });
    connect(&reader, &ImageReader::finishRead, this, [&run] { ++run.finishes; });
    connect(&reader, &ImageReader::leftOut, this,
            [&run](const QString &path, const QString &reason) { run.leftOut.append(path + QLatin1Char(' ') + reason); });
    if (step == 0) {
        reader.read(folder);
    } else {
        reader.begin(folder);
        // readSome() returns false once the walk is over or cancelled, which ends the loop.
        while (reader.readSome(step)) {
        }
    }
    // Read through Qt's property system, so "total" must be a declared property of the reader.
    run.total = reader.property("total").toInt();
    return run;
}

// The rows show that only the text after the last dot counts, in any case. A name that is just
// ".png" still has the suffix png, and a trailing dot leaves an empty suffix that is rejected.
void TestImageReader::suffixTest_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("upper-case JPG") << "图.JPG" << true;
    QTest::newRow("mixed-case Png") << "图.Png" << true;
    QTest::newRow("jpeg") << "图.jpeg" << true;
    QTest::newRow("gif") << "图.gif" << true;
    QTest::newRow("jpg followed by bak") << "图.jpg.bak" << false;
    QTest::newRow("no dot") << "jpg" << false;
    QTest::newRow("only dot first: whole name is the suffix") << ".png" << true;
    QTest::newRow("dot at the end") << "图.png." << false;
    QTest::newRow("other picture format") << "图.bmp" << false;
}

void TestImageReader::suffixTest()
{
    QFETCH(QString, fileName);
    QFETCH(bool, accepted);
    QCOMPARE(hasImageSuffix(fileName), accepted);
}

// The rows cover each rule and its boundary. Width plus height must exceed 2000, so 1000+1000
// fails and 1000+1001 passes. The name needs a character from U+4E00 to U+9FA5. A file too small
// and without Chinese is reported only for its size.
void TestImageReader::selectsByRules_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QSize>("size");      // an invalid size writes a text file
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QString>("diagnosticPrefix");
    QTest::addColumn<QString>("leftOutReason"); // told of a picture file left out

    const QSize large(1500, 600);
    QTest::newRow("sum 2000 is too small") << "图片.png" << QSize(1000, 1000) << false << TOO_SMALL << QStringLiteral("宽高和不大于2000");
    QTest::newRow("sum 2001 passes") << "图片.png" << QSize(1000, 1001) << true << QString() << QString();
    QTest::newRow("jpeg passes") << "图片.jpg" << QSize(1600, 900) << true << QString() << QString();
    QTest::newRow("upper-case GIF passes") << "图片.GIF" << large << true << QString() << QString();
    QTest::newRow("first ideograph U+4E00") << "a一b.png" << large << true << QString() << QString();
    QTest::newRow("last ideograph U+9FA5") << "龥.png" << large << true << QString() << QString();
    QTest::newRow("ASCII name") << "photo.png" << large << false << NO_CHINESE << QStringLiteral("文件名不含中文");
    QTest::newRow("full-width punctuation only") << "（，。）「」.png" << large << false << NO_CHINESE << QStringLiteral("文件名不含中文");
    QTest::newRow("ideographs above U+9FA5")
        << QString::fromUtf16(u"\u9FA6\u9FFF.png") << large << false << NO_CHINESE << QStringLiteral("文件名不含中文");
    QTest::newRow("supplementary ideograph")
        << QString::fromUtf16(u"\U00020000.png") << large << false << NO_CHINESE << QStringLiteral("文件名不含中文");
    QTest::newRow("small without Chinese reports only the size")
        << "small.png" << QSize(100, 100) << false << TOO_SMALL << QStringLiteral("宽高和不大于2000");
    // A text file with a picture suffix gets the size diagnostic but its own left-out reason,
    // since no size can be read from it.
    QTest::newRow("text file named .jpg") << "图片.jpg" << QSize() << false << TOO_SMALL << QStringLiteral("无法读取图片");
    // A foreign suffix is ignored outright: no diagnostic and no leftOut.
    QTest::newRow("foreign suffix, silently") << "图片.bmp" << large << false << QString() << QString();
}

void TestImageReader::selectsByRules()
{
    QFETCH(QString, fileName);
    QFETCH(QSize, size);
    QFETCH(bool, selected);
    QFETCH(QString, diagnosticPrefix);
    QFETCH(QString, leftOutReason);

    // The file sits directly under root, which is empty for each row.
    const QString path = picturesDir->filePath(fileName);
    if (size.isValid())
        writePicture(path, size.width(), size.height());
    else
        writeFile(path, "not a picture\n");

    // The header's size decides exactly as a full decode would.
    QCOMPARE(pictureSize(path), QImage(path).size());

    const Run run = read(root);

    QCOMPARE(run.finishes, 1);
    // Ids start at 1, so the single picked file has id 1.
    QCOMPARE(run.ids, selected ? QList<int>{1} : QList<int>{});
    QCOMPARE(run.total, selected ? 1 : 0);
    const QString absolutePath = QFileInfo(path).absoluteFilePath();
    // The diagnostic quotes the absolute path, not the name as written.
    QCOMPARE(scanDiagnostics,
             diagnosticPrefix.isEmpty() ? QStringList() : QStringList{diagnostic(diagnosticPrefix, absolutePath)});

    QCOMPARE(run.found.size(), selected ? 1 : 0);
    QCOMPARE(run.leftOut, leftOutReason.isEmpty() ? QStringList() : QStringList{absolutePath + QLatin1Char(' ') + leftOutReason});
    if (selected) {
        QCOMPARE(run.found.first().name, fileName);
        QCOMPARE(run.found.first().path, absolutePath);
        QCOMPARE(run.found.first().size, size);
    }
}

// Each step size must give the same order and ids as the whole walk.
void TestImageReader::walksFoldersDepthFirstInCaseInsensitiveOrder_data()
{
    QTest::addColumn<int>("step");
    QTest::newRow("whole walk") << 0;
    QTest::newRow("one entry at a time") << 1;
    QTest::newRow("three entries at a time") << 3;
}

void TestImageReader::walksFoldersDepthFirstInCaseInsensitiveOrder()
{
    QFETCH(int, step);
    const QString inA = writePicture(root + QStringLiteral("/A/图a.png"), 1500, 600);
    const QString b = writePicture(root + QStringLiteral("/b图.png"), 1500, 600);
    const QString deep = writePicture(root + QStringLiteral("/c/d/e/图e.png"), 1500, 600);
    const QString c = writePicture(root + QStringLiteral("/C图.png"), 1500, 600);
    // A folder named like a picture is still walked as a folder.
    const QString inFolder = writePicture(root + QStringLiteral("/d.jpg/图f.png"), 1500, 600);

    // Root holds "A", "b图.png", "c", "C图.png" and "d.jpg". Compared without case, a < b图.png < c <
    // c图.png < d.jpg, and each folder is descended where it falls in that order.
    const Run run = read(root, step);

    // Ids are handed out in walk order, so the id matches the position in expected.
    QCOMPARE(run.ids, (QList<int>{1, 2, 3, 4, 5}));
    QCOMPARE(run.total, 5);
    // "c" and "C图.png" compare as "c" < "c图.png" ignoring case.
    const QStringList expected{inA, b, deep, c, inFolder};
    for (int id = 1; id <= expected.size(); ++id)
        QCOMPARE(run.found.at(id - 1).path, expected.at(id - 1));
    QVERIFY(scanDiagnostics.isEmpty());
}

void TestImageReader::stepwiseWalkLooksAtBoundedEntriesAndCanBeCancelled()
{
    for (int i = 0; i < 5; ++i)
        writePicture(root + QStringLiteral("/图%1.png").arg(i), 1500, 600);
    ImageReader reader;
    QList<int> ids;
    int finishes = 0;
    connect(&reader, &ImageReader::readImage, this, [&ids](int id) { ids.append(id); });
    connect(&reader, &ImageReader::finishRead, this, [&finishes] { ++finishes; });

    // The spy exists before begin(), so the listed signal from the worker thread cannot be missed.
    QSignalSpy listed(&reader, &ImageReader::listed);
    reader.begin(root);
    QVERIFY(reader.isReading());
    QVERIFY(ids.isEmpty()); // nothing is looked at before the first step
    // The folder is listed on a worker thread; the walk waits for it.
    QVERIFY(listed.wait());
    QVERIFY(!reader.isListing());
    // The listing holds "." and ".." before the pictures.
    QVERIFY(reader.readSome(4));
    // Of the four entries, two are the dot entries, so only 图0 and 图1 are looked at, as ids 1 and
    // 2.
    QCOMPARE(ids, (QList<int>{1, 2}));
    QVERIFY(reader.readSome(1));
    QCOMPARE(ids, (QList<int>{1, 2, 3}));

    // Cancelling stops the walk without emitting finishRead, and later readSome() calls do
    // nothing.
    reader.cancel();
    QVERIFY(!reader.isReading());
    QVERIFY(!reader.readSome(10));
    QCOMPARE(ids, (QList<int>{1, 2, 3}));
    QCOMPARE(finishes, 0);

    // A new walk starts afresh: an emptied queue, ids from 1.
    reader.begin(root);
    while (reader.readSome(2)) {
    }
    // The second walk numbers all five pictures again from 1 and is the only one to finish.
    QCOMPARE(ids, (QList<int>{1, 2, 3, 1, 2, 3, 4, 5}));
    QCOMPARE(finishes, 1);
}

void TestImageReader::skipsHiddenFilesAndFolders()
{
    writePicture(root + QStringLiteral("/.隐藏/图.png"), 1500, 600);
    // At 10x10 this file would raise a size diagnostic if examined, so the empty diagnostics show
    // hidden files are not looked at at all.
    writePicture(root + QStringLiteral("/.图.png"), 10, 10);
    const QString visible = writePicture(root + QStringLiteral("/可见.png"), 1500, 600);

    const Run run = read(root);

    QCOMPARE(run.ids, QList<int>{1});
    QCOMPARE(run.found.size(), 1);
    QCOMPARE(run.found.first().path, visible);
    QVERIFY2(scanDiagnostics.isEmpty(), qPrintable(scanDiagnostics.join(QLatin1Char('\n'))));
}

void TestImageReader::emptyFolderGivesOnlyFinishRead_data()
{
    QTest::addColumn<bool>("exists");
    QTest::newRow("empty folder") << true;
    QTest::newRow("missing folder") << false;
}

// A missing folder is treated like an empty one: one finishRead and no ids.
void TestImageReader::emptyFolderGivesOnlyFinishRead()
{
    QFETCH(bool, exists);
    const QString folder = picturesDir->filePath(QStringLiteral("空"));
    if (exists)
        QVERIFY(QDir().mkpath(folder));

    const Run run = read(folder);

    QCOMPARE(run.finishes, 1);
    QVERIFY(run.ids.isEmpty());
}

void TestImageReader::newRunRestartsIdsOnEmptiedQueue()
{
    const QString first = picturesDir->filePath(QStringLiteral("一"));
    const QString second = picturesDir->filePath(QStringLiteral("二"));
    writePicture(first + QStringLiteral("/甲.png"), 1500, 600);
    writePicture(first + QStringLiteral("/乙.png"), 1500, 600);
    const QString only = writePicture(second + QStringLiteral("/丙.png"), 1500, 600);

    ImageReader reader;
    QSignalSpy selected(&reader, &ImageReader::readImage);
    reader.read(first);
    QCOMPARE(reader.property("total").toInt(), 2);
    // A second read() on the same reader starts a new run.
    reader.read(second);

    QCOMPARE(selected.size(), 3);
    // The third pick is the first of the new run and gets id 1 again; total counts only that run.
    QCOMPARE(selected.at(2).at(0).toInt(), 1);
    QCOMPARE(reader.property("total").toInt(), 1);
    QCOMPARE(reader.lastFound().path, only);
}

void TestImageReader::folderLinkCycleIsWalkedOnce()
{
    const QString picture = writePicture(root + QStringLiteral("/x/图.png"), 1500, 600);
    // x holds a link back to root and y links to x, so the picture can be reached by endless
    // paths. The walk must stop and report it once, under x, which sorts before y.
    QVERIFY(QFile::link(root, root + QStringLiteral("/x/回到上层")));
    QVERIFY(QFile::link(root + QStringLiteral("/x"), root + QStringLiteral("/y")));

    const Run run = read(root);

    QCOMPARE(run.finishes, 1);
    QCOMPARE(run.ids, QList<int>{1});
    QCOMPARE(run.found.first().path, picture);
}

void TestImageReader::secondReadDuringRunIsRefused()
{
    writePicture(root + QStringLiteral("/甲.png"), 1500, 600);
    writePicture(root + QStringLiteral("/乙.png"), 1500, 600);
    // The other folder lies in dataDir, outside the walked root.
    const QString other = dataDir->filePath(QStringLiteral("其他"));
    writePicture(other + QStringLiteral("/丙.png"), 1500, 600);

    ImageReader reader;
    QList<int> ids;
    QStringList names;
    int finishes = 0;
    connect(&reader, &ImageReader::readImage, this, [&](int id) {
        ids.append(id);
        names.append(reader.lastFound().name);
        // A read() started from inside a slot during a run is refused, so 丙 never appears and only
        // the outer run finishes.
        reader.read(other);
    });
    connect(&reader, &ImageReader::finishRead, this, [&finishes] { ++finishes; });
    reader.read(root);

    QCOMPARE(ids, (QList<int>{1, 2}));
    QCOMPARE(finishes, 1);
    // 乙 (U+4E59) sorts before 甲 (U+7532), so it is picked first.
    QCOMPARE(names, (QStringList{QStringLiteral("乙.png"), QStringLiteral("甲.png")}));
}

void TestImageReader::specialFileIsSkippedWithoutBlocking()
{
#ifdef Q_OS_UNIX
    // The folder listing leaves pipes out, but a link with a picture suffix that
    // points at one is listed, and the walk meets a file that is no regular file.
    const QString fifo = root + QStringLiteral("/管道.png");
    const QString link = root + QStringLiteral("/链接.png");
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QVERIFY(QFile::link(fifo, link));
    // Made after the link exists. Any reader that opens the pipe sees end of data instead of
    // hanging the test, and readerSeen() records that it happened.
    const PipeWatch watch(fifo);

    const Run run = read(root);

    QCOMPARE(run.finishes, 1);
    QVERIFY(run.ids.isEmpty());
    // Only the link is diagnosed, as too small; the pipe itself never shows up.
    QCOMPARE(scanDiagnostics, QStringList{diagnostic(TOO_SMALL, QFileInfo(link).absoluteFilePath())});
    // Opening the pipe for its header would have waited for a writer.
    QVERIFY(!watch.readerSeen());

    // Asked directly, the pipe is no picture either, and is not opened.
    QVERIFY(!pictureSize(fifo).isValid());
    // Checked again because pictureSize() on the pipe itself must not open it either.
    QVERIFY(!watch.readerSeen());
#else
    QSKIP("named pipes are a Unix feature");
#endif
}

// Valid UTF-8 passes through unchanged. Every byte not part of a valid sequence becomes \x with
// two upper-case hex digits. A sequence interrupted by a new lead byte escapes only the bytes read
// so far, then decoding starts afresh. U+10FFFF is the highest value that still decodes.
void TestImageReader::shownNameDecodesUtf8AndEscapesEveryOtherByte_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("shown");

    QTest::newRow("valid UTF-8 as it is") << QByteArray("图 café 😀.png") << QStringLiteral("图 café 😀.png");
    QTest::newRow("lone continuation byte") << QByteArray("a\x80" "b") << QStringLiteral("a\\x80b");
    QTest::newRow("lead byte that never starts one") << QByteArray("\xc1\xbf\xf5") << QStringLiteral("\\xC1\\xBF\\xF5");
    QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << QStringLiteral("\\xF4\\x90\\x80\\x80");
    QTest::newRow("four-byte sequence cut at the end") << QByteArray("图\xf0\x9f\x98") << QStringLiteral("图\\xF0\\x9F\\x98");
    QTest::newRow("cut sequence followed by a whole one")
        << QByteArray("\xe5\x9b\xe5\x9b\xbe") << QStringLiteral("\\xE5\\x9B图");
    QTest::newRow("last code point") << QByteArray("\xf4\x8f\xbf\xbf") << QString::fromUcs4(U"\U0010FFFF");
}

void TestImageReader::shownNameDecodesUtf8AndEscapesEveryOtherByte()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, shown);
    QCOMPARE(shownName(name), shown);
}

// Names are written as raw bytes below root; the expected entries are their shown forms, each
// joined to root and the undecodable reason.
void TestImageReader::undecodableNamesAreLeftOutShownWithTheirBytes_data()
{
    QTest::addColumn<QByteArrayList>("files");  // written as these bytes, below the folder
    QTest::addColumn<QStringList>("leftOut");   // as each is shown, below the folder

    QTest::newRow("bytes that are no UTF-8 before a Chinese name")
        << QByteArrayList{"\xff\xfe图.jpg"} << QStringList{QStringLiteral("\\xFF\\xFE图.jpg")};
    QTest::newRow("Latin-1 name") << QByteArrayList{"caf\xe9.jpg"} << QStringList{QStringLiteral("caf\\xE9.jpg")};
    QTest::newRow("sequence cut short") << QByteArrayList{"图\xe5\x9b.png"}
                                        << QStringList{QStringLiteral("图\\xE5\\x9B.png")};
    QTest::newRow("overlong slash") << QByteArrayList{"\xc0\xaf图.png"}
                                    << QStringList{QStringLiteral("\\xC0\\xAF图.png")};
    QTest::newRow("encoded surrogate") << QByteArrayList{"\xed\xa0\x80图.GIF"}
                                       << QStringList{QStringLiteral("\\xED\\xA0\\x80图.GIF")};
    QTest::newRow("names apart only by their undecodable bytes")
        << QByteArrayList{"\xff图.jpg", "\xfe图.jpg"}
        << QStringList{QStringLiteral("\\xFE图.jpg"), QStringLiteral("\\xFF图.jpg")};
    // A folder whose name cannot be decoded has every picture in it left out at any depth, while
    // its non-picture files stay silent.
    QTest::newRow("every picture at any depth of such a folder")
        << QByteArrayList{"旧\xff/图.jpg", "旧\xff/子/图2.png", "旧\xff/说明.txt"}
        << QStringList{QStringLiteral("旧\\xFF/图.jpg"), QStringLiteral("旧\\xFF/子/图2.png")};
    QTest::newRow("folder name ending in a cut sequence")
        << QByteArrayList{"目录\xe5/图.png"} << QStringList{QStringLiteral("目录\\xE5/图.png")};
    QTest::newRow("no picture suffix, silently") << QByteArrayList{"\xff.txt"} << QStringList();
    // Hidden entries are skipped before their names are judged, so nothing is reported.
    QTest::newRow("hidden, silently as any hidden file") << QByteArrayList{".\xff图.png", ".\xfe/图.png"}
                                                         << QStringList();
}

void TestImageReader::undecodableNamesAreLeftOutShownWithTheirBytes()
{
#ifdef Q_OS_UNIX
    QFETCH(QByteArrayList, files);
    QFETCH(QStringList, leftOut);
    // Each a picture the rules would take, were it not for its name.
    const QByteArray png = pngBytes(1500, 600);
    for (const QByteArray &file : std::as_const(files))
        QVERIFY2(writeNativeFile(root, file, png), file.constData());
    // A valid picture beside them shows the walk goes on past the rejected names and still numbers
    // its one pick as 1.
    const QString beside = writePicture(root + QStringLiteral("/好图.png"), 1500, 600);

    const Run run = read(root);

    QCOMPARE(run.finishes, 1);
    QCOMPARE(run.ids, QList<int>{1});
    QCOMPARE(run.found.first().path, beside);
    QStringList expected;
    for (const QString &shown : std::as_const(leftOut))
        expected.append(root + QLatin1Char('/') + shown + QLatin1Char(' ') + UNDECODABLE);
    // Both sides are sorted because the order of left-out reports is not part of the contract.
    QCOMPARE(sorted(run.leftOut), sorted(expected));
#else
    QSKIP("file names are bytes on Unix alone");
#endif
}

void TestImageReader::undecodableFolderLinksAreFollowedOnce()
{
#ifdef Q_OS_UNIX
    const QString inRoot = writePicture(root + QStringLiteral("/好/图.png"), 1500, 600);
    const QString outside = writePicture(dataDir->filePath(QStringLiteral("外面/外图.png")), 1500, 600);
    // A link with such a name to a folder whose own path decodes: walked by that path.
    QVERIFY(linkNative(QFile::encodeName(dataDir->filePath(QStringLiteral("外面"))), root, "\xff外"));
    // Inside a folder with such a name, links back to itself and to the folder walked.
    QVERIFY(writeNativeFile(root, "\xfe环/环图.png", pngBytes(1500, 600)));
    // The link target "." is relative to the link's own folder, so it points back to the folder it
    // sits in.
    QVERIFY(linkNative(".", root, "\xfe环/回"));
    QVERIFY(linkNative(QFile::encodeName(root), root, "\xfe环/上"));

    const Run run = read(root);

    QCOMPARE(run.finishes, 1);
    QStringList selected;
    for (const ImageReader::Found &found : run.found)
        selected.append(found.path);
    // Sorted because the order of the two picks is not asserted; each is picked once despite the
    // links back to root.
    QCOMPARE(sorted(selected), sorted({inRoot, outside}));
    // The picture in the undecodable folder is left out exactly once, although two links lead back
    // to it.
    QCOMPARE(run.leftOut, QStringList{root + QStringLiteral("/\\xFE环/环图.png ") + UNDECODABLE});
#else
    QSKIP("file names are bytes on Unix alone");
#endif
}

void TestImageReader::fileOverTheBucketLimitIsLeftOutUnread_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("selected");

    // The bucket's range is inclusive: a picture of exactly the limit is sent.
    QTest::newRow("exactly the limit") << "大图.png" << MAX_PICTURE_BYTES << true;
    // The third row shows an oversized file is reported only for its size, with no diagnostic
    // about its name.
    QTest::newRow("one byte over") << "大图.png" << MAX_PICTURE_BYTES + 1 << false;
    QTest::newRow("over, and no Chinese in its name") << "big.jpg" << MAX_PICTURE_BYTES + 1 << false;
}

void TestImageReader::fileOverTheBucketLimitIsLeftOutUnread()
{
    QFETCH(QString, fileName);
    QFETCH(qint64, size);
    QFETCH(bool, selected);
    // A picture followed by zeros its reader never looks at, sparse on disk.
    const QString path = writePicture(root + QLatin1Char('/') + fileName, 1500, 600);
    // Growing the file pads it with zeros after the picture data.
    QVERIFY(QFile::resize(path, size));
    // Taken just before the walk, so an unchanged count proves the oversized file was never opened
    // for its header.
    const qint64 readBefore = pictureBytesRead();

    const Run run = read(root);

    QCOMPARE(run.finishes, 1);
    if (selected) {
        QCOMPARE(run.ids, QList<int>{1});
        QCOMPARE(run.found.first().size, QSize(1500, 600));
        QVERIFY(run.leftOut.isEmpty());
    } else {
        QVERIFY(run.ids.isEmpty());
        QCOMPARE(run.leftOut, QStringList{path + QLatin1Char(' ') + TOO_LARGE});
        QCOMPARE(pictureBytesRead(), readBefore);
        QVERIFY(scanDiagnostics.isEmpty());
    }
}

// Provides the application object and event loop that listed.wait() needs to receive the signal
// from the listing thread.
QTEST_MAIN(TestImageReader)
#include "tst_imagereader.moc"
