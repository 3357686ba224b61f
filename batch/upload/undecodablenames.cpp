#include "batch/upload/undecodablenames.h"

#include "batch/upload/imagereader.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStringDecoder>
#include <QVarLengthArray>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <vector>
#endif

namespace {

const int HEX_BASE = 16;

// Length of the well-formed UTF-8 sequence that starts at bytes[at], 0 when
// none does (the Unicode standard's table of well-formed byte sequences).
qsizetype wellFormedLength(QByteArrayView bytes, qsizetype at)
{
    const auto byte = [&bytes, at](qsizetype i) { return at + i < bytes.size() ? uchar(bytes.at(at + i)) : 0; };
    const auto continues = [&byte](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i) {
            if (byte(i) < 0x80 || byte(i) > 0xBF)
                return false;
        }
        return true;
    };
    const uchar lead = byte(0);
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return continues(1, 2) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        // No overlong forms after E0, no surrogates after ED.
        const uchar low = lead == 0xE0 ? 0xA0 : 0x80;
        const uchar high = lead == 0xED ? 0x9F : 0xBF;
        return byte(1) >= low && byte(1) <= high && continues(2, 3) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // No overlong forms after F0, nothing above U+10FFFF after F4.
        const uchar low = lead == 0xF0 ? 0x90 : 0x80;
        const uchar high = lead == 0xF4 ? 0x8F : 0xBF;
        return byte(1) >= low && byte(1) <= high && continues(2, 4) ? 4 : 0;
    }
    return 0;
}

#ifdef Q_OS_UNIX
// Most names fit (a file system's limit is 255 bytes): decoded without the heap.
const int NAME_BUFFER = 256;

// Decides as Qt's listings do: a name they leave out is one its decoder refuses.
bool decodes(QByteArrayView name)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QVarLengthArray<QChar, NAME_BUFFER> decoded(decoder.requiredSpace(name.size()));
    decoder.appendToBuffer(decoded.data(), name);
    return !decoder.hasError();
}

struct FreeMemory
{
    void operator()(char *memory) const { std::free(memory); }
};

struct CloseFolder
{
    void operator()(DIR *dir) const { ::closedir(dir); }
};

QByteArray realPathOf(const QByteArray &path)
{
    const std::unique_ptr<char, FreeMemory> real(::realpath(path.constData(), nullptr));
    return real ? QByteArray(real.get()) : QByteArray();
}

struct FolderToList
{
    QByteArray native;
    QString shown;
    bool undecodable; // its own path does not decode: every entry counts
};
#endif

} // namespace

QString shownName(QByteArrayView nativeName)
{
    QString shown;
    qsizetype runStart = 0;
    qsizetype at = 0;
    const auto endRun = [&] { shown += QString::fromUtf8(nativeName.sliced(runStart, at - runStart)); };
    while (at < nativeName.size()) {
        const qsizetype length = wellFormedLength(nativeName, at);
        if (length > 0) {
            at += length;
            continue;
        }
        endRun();
        shown += QLatin1String("\\x")
            + QString::number(uchar(nativeName.at(at)), HEX_BASE).toUpper().rightJustified(2, QLatin1Char('0'));
        runStart = ++at;
    }
    endRun();
    return shown;
}

UndecodableEntries undecodableEntries(const QString &folder)
{
    UndecodableEntries found;
#ifdef Q_OS_UNIX
    const QString start = QDir(folder).absolutePath();
    std::vector<FolderToList> toList{{QFile::encodeName(start), start, false}};
    // Real paths of the folders listed: links may lead back into one.
    QSet<QByteArray> listed{realPathOf(toList.front().native)};
    while (!toList.empty()) {
        const FolderToList current = std::move(toList.back());
        toList.pop_back();
        const std::unique_ptr<DIR, CloseFolder> dir(::opendir(current.native.constData()));
        if (!dir)
            continue;
        while (const dirent *entry = ::readdir(dir.get())) {
            const QByteArrayView name(entry->d_name);
            // ".", ".." and hidden names, as the listings pass them over.
            if (name.startsWith('.') || (!current.undecodable && decodes(name)))
                continue;
            const QByteArray native = current.native + '/' + name.toByteArray();
            struct stat status = {};
            if (::stat(native.constData(), &status) != 0)
                continue;
            const QString shown = current.shown + QLatin1Char('/') + shownName(name);
            if (S_ISREG(status.st_mode)) {
                if (hasImageSuffix(shown))
                    found.pictures.append(shown);
            } else if (S_ISDIR(status.st_mode)) {
                const QByteArray real = realPathOf(native);
                if (real.isEmpty() || listed.contains(real))
                    continue;
                if (decodes(real)) {
                    found.foldersElsewhere.append(QFile::decodeName(real));
                    continue;
                }
                listed.insert(real);
                toList.push_back({native, shown, true});
            }
        }
    }
    found.pictures.sort(Qt::CaseInsensitive);
#else
    Q_UNUSED(folder)
#endif
    return found;
}
