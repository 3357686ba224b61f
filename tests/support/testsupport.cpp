/*
 * Keeps one settings file in a temporary folder made on first use, changes its keys through
 * QSettings, and points the program at it with setConfigFilePath. It also offers helpers for user
 * state, MD5, file reading and repeatable test bytes.
 */
#include "testsupport.h"

#include "base/config.h"
#include "base/userstate.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

QString configPath()
{
    // Because the folder is static, every call gets the same path, and the folder lives until the
    // process exits.
    static QTemporaryDir folder;
    return folder.filePath(QStringLiteral("config.ini"));
}

} // namespace

void writeSiteConfig(const QString &domain)
{
    QSettings settings(configPath(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("Server/domain"), domain);
    // The file is synced before the program is pointed at it, so the program reads the new domain.
    settings.sync();
    setConfigFilePath(configPath());
}

void setSiteConfigValue(const QString &key, const QVariant &value)
{
    QSettings settings(configPath(), QSettings::IniFormat);
    if (value.isValid())
        settings.setValue(key, value);
    else
        settings.remove(key);
    settings.sync();
}

void removeSiteConfig()
{
    QFile::remove(configPath());
    // The program stays pointed at the path, which now names no file.
    setConfigFilePath(configPath());
}

void forgetUserState()
{
    QStandardPaths::setTestModeEnabled(true);
    QFile::remove(UserState::filePath());
}

QString md5Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray patternBytes(qsizetype size, quint32 seed)
{
    // Uninitialized is fine here because the loop writes every byte.
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 state = seed;
    for (qsizetype i = 0; i < size; ++i) {
        // xorshift32
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Only the low byte of each state is kept.
        bytes[i] = char(state & 0xff);
    }
    return bytes;
}
