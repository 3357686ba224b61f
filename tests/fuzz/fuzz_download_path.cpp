// The download path rule. The site's answer to a download number names each
// row's category and picture name; the run places the picture at
// folder/category/name.jpg when DownloadRun::isSafePathComponent accepts both.
// Every path it accepts must stay inside the chosen folder, in the category's
// own sub-folder, once "." and ".." are resolved (lexically: no links), with
// "\" taken as a separator too, as Windows does.
#include "api/sitereply.h"
#include "batch/download/downloadrun.h"

#include "fuzzcheck.h"

#include <QDir>

#include <cstddef>
#include <cstdint>

namespace {

const QString FOLDER = QStringLiteral("/home/member/下载/菜单");
const QString PICTURE_SUFFIX = QStringLiteral(".jpg");

QString resolved(QString path)
{
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::cleanPath(path);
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
        if (!DownloadRun::isSafePathComponent(category) || !DownloadRun::isSafePathComponent(name))
            continue;

        const QString path = resolved(FOLDER + sep + category + sep + name + PICTURE_SUFFIX);
        fuzzCheck(path.startsWith(root + QLatin1Char('/')), "the picture stays inside the folder");
        fuzzCheck(path.mid(root.size() + 1).section(QLatin1Char('/'), 0, 0) == category,
                  "the picture lands in its category's folder");
        fuzzCheck(!path.contains(QChar(0)), "no NUL reaches the file system");
    }
    return 0;
}
