// The download path rule. The site's answer to a download number names each
// row's category and picture name; the run places the picture at
// folder/savedName(category)/savedName(name, ".jpg"[, copy]). Every name it
// saves under must be one that Windows, FAT and exFAT take as well as Linux,
// and every path must stay inside the chosen folder, in the category's own
// sub-folder, once "." and ".." are resolved (lexically: no links), with "\"
// taken as a separator too, as Windows does.
#include "api/sitereply.h"
#include "base/filenamelimit.h"
#include "batch/download/savedname.h"

#include "fuzzcheck.h"

#include <QDir>

#include <cstddef>
#include <cstdint>

namespace {

const QString FOLDER = QStringLiteral("/home/member/下载/菜单");
const QString PICTURE_SUFFIX = QStringLiteral(".jpg");
const int SECOND_COPY = 2;

QString resolved(QString path)
{
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::cleanPath(path);
}

// Windows' device names, written out here apart from the rule's own list.
bool isDeviceName(const QString &name)
{
    QString base = name.section(QLatin1Char('.'), 0, 0);
    while (base.endsWith(QLatin1Char(' ')))
        base.chop(1);
    base = base.toUpper();
    static const QStringList devices{QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                     QStringLiteral("NUL"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    if (devices.contains(base))
        return true;
    return base.size() == 4 && (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT")))
        && QStringLiteral("0123456789¹²³").contains(base.back());
}

void checkName(const QString &name)
{
    fuzzCheck(!name.isEmpty() && name != QLatin1String(".") && name != QLatin1String(".."),
              "a saved name is a name of its own");
    for (const QChar c : name) {
        fuzzCheck(c.unicode() >= 0x20 && c.unicode() != 0x7f, "no control character in a saved name");
        fuzzCheck(!QStringLiteral("<>:\"|?*/\\").contains(c), "no character Windows refuses in a saved name");
    }
    fuzzCheck(!name.endsWith(QLatin1Char('.')) && !name.endsWith(QLatin1Char(' ')),
              "no trailing dot or blank, which Windows drops");
    fuzzCheck(!isDeviceName(name), "no device name");
    fuzzCheck(name.toUtf8().size() <= FILE_NAME_MAX_UTF8_BYTES && name.size() <= FILE_NAME_MAX_UTF16_UNITS,
              "a saved name fits every file system");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The answer as the client decodes it (without cutting it at a NUL as the
    // client does, so that the rule also meets what does not reach it today),
    // then the rows as DownloadRun::buildRows reads them.
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QMap<QString, QString> reply = parseSiteReply(text);
    const QString sep = QDir::separator();
    const QString root = resolved(FOLDER);
    for (int i = 0;; ++i) {
        const QString suffix = QString::number(i);
        const QString category = reply.value(QStringLiteral("category") + suffix);
        if (category.isEmpty())
            break;
        const QString name = reply.value(QStringLiteral("name") + suffix);
        const QString folder = savedName(category);
        const bool refused = category == QLatin1String(".") || category == QLatin1String("..")
            || name == QLatin1String(".") || name == QLatin1String("..");
        fuzzCheck(folder.isEmpty() == (category == QLatin1String(".") || category == QLatin1String("..")),
                  "only . and .. are refused as a category");
        if (refused)
            continue;
        checkName(folder);

        for (const int copy : {0, SECOND_COPY}) {
            const QString file = savedName(name, PICTURE_SUFFIX, copy);
            checkName(file);
            fuzzCheck(file.endsWith(PICTURE_SUFFIX), "the picture keeps its suffix");
            const QString path = resolved(FOLDER + sep + folder + sep + file);
            fuzzCheck(path.startsWith(root + QLatin1Char('/')), "the picture stays inside the folder");
            fuzzCheck(path.mid(root.size() + 1) == folder + QLatin1Char('/') + file,
                      "the picture lands in its category's folder under its own name");
        }
    }
    return 0;
}
