// Times the upload scan (sizes from picture headers) against the same walk that
// decodes every candidate in full, on one folder of generated JPEGs with Chinese
// names. Usage: scanbench [pictures] [width] [height]
#include "store/database.h"
#include "store/imagequeue.h"
#include "batch/upload/imagereader.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>

#include <cstdio>

namespace {

const int DEFAULT_PICTURES = 500;
const int DEFAULT_WIDTH = 4000;
const int DEFAULT_HEIGHT = 3000;
// A picture is selected only when width plus height exceeds this; the defaults give 4000 + 3000 =
// 7000.
const int MIN_SIZE_SUM = 2000;
const int JPEG_QUALITY = 90;

// A gradient crossed by white lines every 37 pixels, so the JPEG holds detail instead of one flat
// colour.
QByteArray photoLikeJpeg(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, Qt::darkBlue);
    gradient.setColorAt(0.5, Qt::yellow);
    gradient.setColorAt(1, Qt::darkGreen);
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::white);
    for (int x = 0; x < width; x += 37)
        painter.drawLine(x, 0, width - x, height);
    painter.end();

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", JPEG_QUALITY);
    return bytes;
}

// The walk with the size taken from a full decode, as a pixmap load gives it.
int fullDecodeScan(Database &database, const QString &folder, int total)
{
    // With the default filter the listing includes "." and "..", which are skipped below so the
    // walk does not recurse into itself or its parent.
    const QFileInfoList entries = QDir(folder).entryInfoList();
    for (const QFileInfo &entry : entries) {
        const QString fileName = entry.fileName();
        if (fileName == QLatin1String(".") || fileName == QLatin1String(".."))
            continue;
        // Files without an image suffix are dropped before any decoding; folders fall through to
        // the recursion.
        if (entry.isFile() && !hasImageSuffix(fileName))
            continue;
        if (entry.isDir()) {
            // total is passed down and returned, so ids keep counting across subfolders.
            total = fullDecodeScan(database, entry.absoluteFilePath(), total);
            continue;
        }
        // Constructing the pixmap decodes the whole file; this is the cost the header scan avoids.
        const QPixmap pixmap(entry.absoluteFilePath());
        // Each image file is decoded before the name test, so a picture with a non-Chinese name
        // still pays for its decode.
        if (pixmap.width() + pixmap.height() <= MIN_SIZE_SUM || !hasChineseCharacter(fileName))
            continue;
        // Ids start at 1, as the insert loop further down numbers them.
        ++total;
        insertImage(database, total, fileName, entry.absoluteFilePath());
    }
    return total;
}

} // namespace

int main(int argc, char *argv[])
{
    // Without a display the offscreen platform lets the QGuiApplication, and with it QPixmap,
    // start.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int pictures = args.size() > 1 ? args.at(1).toInt() : DEFAULT_PICTURES;
    const int width = args.size() > 2 ? args.at(2).toInt() : DEFAULT_WIDTH;
    const int height = args.size() > 3 ? args.at(3).toInt() : DEFAULT_HEIGHT;

    QTemporaryDir dir;
    Database database;
    if (!database.open(dir.path()))
        return 1;
    const QString folder = dir.filePath(QStringLiteral("素材"));
    QDir().mkpath(folder);
    // Encoded once and written under every name, so every file has the same size and content.
    const QByteArray jpeg = photoLikeJpeg(width, height);
    for (int i = 0; i < pictures; ++i) {
        // The index is padded to four digits, e.g. 7 becomes 0007.
        QFile file(folder + QStringLiteral("/风景照片%1.jpg").arg(i, 4, 10, QLatin1Char('0')));
        // A short write counts as failure, as does a file that cannot be opened.
        if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size())
            return 1;
    }

    ImageReader reader;
    int headerSelected = 0;
    // Each selected picture is queued, as an upload run queues it.
    QObject::connect(&reader, &ImageReader::readImage, &reader, [&](int id) {
        ++headerSelected;
        insertImage(database, id, reader.lastFound().name, reader.lastFound().path);
    });
    QElapsedTimer clock;
    clock.start();
    reader.read(folder);
    const double headerMs = clock.nsecsElapsed() / 1e6;

    // Emptied so the second walk inserts into an empty table, as the first did.
    clearImages(database);
    clock.restart();
    const int decodeSelected = fullDecodeScan(database, folder, 0);
    const double decodeMs = clock.nsecsElapsed() / 1e6;

    // What both walks spend on the queue table alone.
    clearImages(database);
    clock.restart();
    // The same number of inserts with no walk at all, showing how much of each walk's time is the
    // queue table.
    for (int id = 1; id <= pictures; ++id)
        insertImage(database, id, QStringLiteral("风景照片.jpg"), folder);
    const double insertMs = clock.nsecsElapsed() / 1e6;

    std::printf("%d JPEGs of %dx%d (%lld KiB each)\n", pictures, width, height, qint64(jpeg.size() / 1024));
    std::printf("header sizes: %.1f ms (%d selected)\n", headerMs, headerSelected);
    std::printf("full decodes: %.1f ms (%d selected)\n", decodeMs, decodeSelected);
    // E.g. 5000 ms / 500 ms gives 10.0x.
    std::printf("speed-up: %.1fx\n", decodeMs / headerMs);
    std::printf("of each, queue inserts alone: %.1f ms\n", insertMs);
    // Exits with 1 when the two walks selected different numbers of pictures.
    return headerSelected == decodeSelected ? 0 : 1;
}
