#include "base/config.h"

#include <QCoreApplication>
#include <QSettings>

namespace {

QString &overridePath()
{
    static QString path;
    return path;
}

} // namespace

QVariant readConfig(const QString &key)
{
    const QSettings settings(configFilePath(), QSettings::IniFormat);
    return settings.value(key);
}

QString configFilePath()
{
    if (!overridePath().isEmpty())
        return overridePath();
    return QCoreApplication::applicationDirPath() + QStringLiteral("/config.ini");
}

void setConfigFilePath(const QString &path)
{
    overridePath() = path;
}
