#include "base/userstate.h"

#include <QSettings>
#include <QStandardPaths>

namespace {

constexpr QLatin1String FILE_NAME("/state.ini");

} // namespace

QString UserState::filePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + FILE_NAME;
}

QVariant UserState::value(const QString &key)
{
    return QSettings(filePath(), QSettings::IniFormat).value(key);
}

void UserState::setValue(const QString &key, const QVariant &value)
{
    QSettings settings(filePath(), QSettings::IniFormat);
    settings.setValue(key, value);
}
