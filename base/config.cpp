/*
 * Finds config.ini and reads settings from it. configSearchPaths lists the candidate places:
 * beside the executable first, then Qt's per-application config folders that lie outside the
 * program's own folder. configFilePath returns the first candidate that exists, unless
 * setConfigFilePath has stored an override in a function-local static. readConfig opens a new
 * QSettings on that path for every key. The number readers clamp what they read,
 * siteAddressProblem checks the server address, and findIniLine reads a key's raw line without
 * QSettings.
 */
#include "base/config.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

namespace {

constexpr QLatin1String FILE_NAME("config.ini");
constexpr QLatin1String DATA_FOLDER("data");
constexpr QLatin1String DOMAIN_KEY("/Server/domain");

// Created on first use. An empty text means there is no override.
QString &overridePath()
{
    static QString path;
    return path;
}

QString besideExecutable(const QString &name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
}

} // namespace

QVariant readConfig(const QString &key)
{
    const QString path = configFilePath();
    // With no file found, the result is an invalid QVariant and no QSettings is built on an empty
    // path.
    if (path.isEmpty())
        return {};
    const QSettings settings(path, QSettings::IniFormat);
    return settings.value(key);
}

QStringList configSearchPaths()
{
    // Listed first, so a file beside a portable copy wins over the per-user and system folders.
    QStringList paths{besideExecutable(FILE_NAME)};
    // The trailing slash keeps a sibling folder from matching. For example, "/opt/zt" with "/"
    // added is "/opt/zt/", and "/opt/ztcfg/" does not start with it.
    const QString programFolder = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::AppConfigLocation);
    for (const QString &folder : folders) {
        // On Windows Qt adds folders inside the program's own; a portable copy
        // keeps its config.ini right beside itself, and an installed one in
        // the per-user or system folders.
        if (!QString(folder + QLatin1Char('/')).startsWith(programFolder))
            paths.append(folder + QLatin1Char('/') + FILE_NAME);
    }
    // Keeps the first occurrence, so the search order is unchanged.
    paths.removeDuplicates();
    return paths;
}

QString configFilePath()
{
    // The override is returned even when no file exists there.
    if (!overridePath().isEmpty())
        return overridePath();
    const QStringList paths = configSearchPaths();
    for (const QString &path : paths) {
        // isFile rejects a folder that happens to be named config.ini.
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

void setConfigFilePath(const QString &path)
{
    overridePath() = path;
}

QString configNotFoundText()
{
    QStringList places;
    const QStringList paths = configSearchPaths();
    for (const QString &path : paths)
        places.append(QDir::toNativeSeparators(path));
    // Every searched path is shown in native separators, one per indented line.
    return QCoreApplication::translate("Config", "找不到设置文件 config.ini，已查找：\n  %1")
        .arg(places.join(QStringLiteral("\n  ")));
}

QString siteAddressProblem()
{
    const QString path = configFilePath();
    // No file is not reported here; configNotFoundText covers that case.
    if (path.isEmpty())
        return {};
    const QString file = QDir::toNativeSeparators(path);
    // Checked before reading, so an unreadable file gets its own message instead of the
    // missing-address one.
    if (!QFileInfo(path).isReadable())
        return QCoreApplication::translate("Config", "无法读取设置文件：%1").arg(file);
    const QString domain = readConfig(DOMAIN_KEY).toString();
    if (domain.isEmpty())
        return QCoreApplication::translate("Config", "设置文件中没有站点地址（[Server] domain）：%1").arg(file);
    const QUrl url(domain, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QCoreApplication::translate("Config", "设置文件中的站点地址无法使用：%1（应为 http:// 或 https:// 地址）\n%2")
            .arg(domain, file);
    return {};
}

bool isPortableCopy()
{
    // Either mark is enough for the copy to count as portable.
    return QFileInfo(besideExecutable(FILE_NAME)).isFile() || QFileInfo(besideExecutable(DATA_FOLDER)).isDir();
}

namespace {

const int DEFAULT_RESCAN_SECONDS = 600;
const int FEWEST_RESCAN_SECONDS = 5;
const int MS_PER_SECOND = 1000;
const int DEFAULT_KEEP_DAYS = 180;

// The whole number under key, or fallback when it is missing or no number.
int configNumber(const QString &key, int fallback)
{
    bool ok = false;
    // ok is false both for a missing key (an invalid QVariant) and for text that is not a whole
    // number.
    const int value = readConfig(key).toInt(&ok);
    return ok ? value : fallback;
}

} // namespace

int watchRescanMs()
{
    const int seconds = configNumber(QStringLiteral("/Watch/rescanSeconds"), DEFAULT_RESCAN_SECONDS);
    // rescanSeconds = 2 gives qMax(2, 5) * 1000 = 5000 ms. A missing key gives 600000 ms.
    return qMax(seconds, FEWEST_RESCAN_SECONDS) * MS_PER_SECOND;
}

int historyKeepDays()
{
    // Zero or negative values become 1.
    return qMax(configNumber(QStringLiteral("/History/keepDays"), DEFAULT_KEEP_DAYS), 1);
}

std::optional<IniLine> findIniLine(const QString &path, const QString &section, const QString &key)
{
    QFile file(path);
    // An unopenable file gives the same result as a key that is not found.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    const QString header = QLatin1Char('[') + section + QLatin1Char(']');
    bool inSection = false;
    std::optional<IniLine> found;
    int number = 0;
    while (!file.atEnd()) {
        // Every physical line counts, headers and blanks included, so number matches the line as
        // the file shows it, from 1.
        ++number;
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Each header switches the section, and the name comparison ignores case.
            inSection = line.compare(header, Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Lines without "=" are skipped. Key names must match exactly, case included, after
        // trimming.
        if (!inSection || equals < 0 || line.left(equals).trimmed() != key)
            continue;
        QString value = line.mid(equals + 1).trimmed();
        // For example, domain = "a,b" yields a,b, while a lone " character is kept as it is.
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        // As QSettings does, the last of two wins.
        found = IniLine{number, value};
    }
    return found;
}
