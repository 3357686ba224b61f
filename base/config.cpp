#include "base/config.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

const QString FILE_NAME = QStringLiteral("config.ini");
const QString DATA_FOLDER = QStringLiteral("data");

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
    if (path.isEmpty())
        return {};
    const QSettings settings(path, QSettings::IniFormat);
    return settings.value(key);
}

QStringList configSearchPaths()
{
    QStringList paths{besideExecutable(FILE_NAME)};
    const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::AppConfigLocation);
    for (const QString &folder : folders)
        paths.append(folder + QLatin1Char('/') + FILE_NAME);
    paths.removeDuplicates();
    return paths;
}

QString configFilePath()
{
    if (!overridePath().isEmpty())
        return overridePath();
    const QStringList paths = configSearchPaths();
    for (const QString &path : paths) {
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
    return QStringLiteral("找不到设置文件 config.ini，已查找：\n  ") + configSearchPaths().join(QStringLiteral("\n  "));
}

bool isPortableCopy()
{
    return QFileInfo(besideExecutable(FILE_NAME)).isFile() || QFileInfo(besideExecutable(DATA_FOLDER)).isDir();
}
