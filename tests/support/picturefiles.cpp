/*
 * Writes input files for tests: pictures of a given size and colour, raw bytes, and files under
 * names that only raw bytes can spell; it also reads a file's MD5 and sets a modification time.
 * Pictures go through QImage, except GIFs, which are assembled byte by byte. writePicture and
 * writeFile first create missing parent folders, stop the run with qFatal when a write fails, and
 * return the absolute path. The native-name pair works below QString, writing with POSIX calls and
 * removing with std::filesystem.
 */
#include "picturefiles.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <filesystem>
#include <system_error>

#ifdef Q_OS_UNIX
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Qt writes no GIF: a one-colour GIF with the given screen size, holding a single
// 1x1 frame, is assembled by hand.
QByteArray gifBytes(int width, int height)
{
    QByteArray gif("GIF89a");
    // Writes a 16-bit value low byte first, e.g. 300 gives 0x2c then 0x01.
    auto appendWord = [&gif](int value) {
        gif.append(char(value & 0xff));
        gif.append(char((value >> 8) & 0xff));
    };
    appendWord(width);
    appendWord(height);
    gif.append("\x80\x00\x00", 3);                 // two-entry global colour table
    gif.append("\x20\x80\x80\x00\x00\x00", 6);
    gif.append("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10); // 1x1 frame at 0,0
    gif.append("\x02\x02\x44\x01\x00", 5);         // its LZW data
    gif.append(';');
    return gif;
}

} // namespace

QString writePicture(const QString &path, int width, int height, QColor colour)
{
    // The GIF goes through writeFile, which also makes the folders.
    if (path.endsWith(QLatin1String(".gif"), Qt::CaseInsensitive))
        return writeFile(path, gifBytes(width, height));
    // QImage::save makes no folders, so they are created first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    if (!image.save(path))
        qFatal("cannot write picture %s", qPrintable(path));
    return QFileInfo(path).absoluteFilePath();
}

QByteArray pngBytes(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format must be named, since a buffer has no suffix to go by.
    image.save(&buffer, "PNG");
    return bytes;
}

QString writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return QFileInfo(path).absoluteFilePath();
}

QString fileMd5Hex(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return md5Hex(file.readAll());
}

bool setModified(const QString &path, const QDateTime &time)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(time, QFileDevice::FileModificationTime);
}

bool writeNativeFile(const QString &folder, const QByteArray &relative, const QByteArray &bytes)
{
#ifdef Q_OS_UNIX
    QByteArray path = QFile::encodeName(folder);
    const QList<QByteArray> parts = relative.split('/');
    // Every part but the last is a folder, made if it is missing; an existing one is accepted. For
    // "a/b/c.png" this makes folder/a and folder/a/b, then writes c.png.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        path += '/' + parts.at(i);
        if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    path += '/' + parts.last();
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    // A short write counts as failure, but the descriptor is still closed before returning.
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && written;
#else
    Q_UNUSED(folder)
    Q_UNUSED(relative)
    Q_UNUSED(bytes)
    return false;
#endif
}

void removeNativeTree(const QString &folder)
{
    std::error_code error;
    // The error_code form throws nothing: a missing folder or a failed removal is ignored.
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(folder).toStdString()), error);
}
