/*
 * Tries the catalogue folders in order and keeps the first translator that both loads and
 * installs.
 */
#include "desktop/qttranslations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace {

constexpr QLatin1String CATALOGUE("qtbase_zh_CN");
constexpr QLatin1String BESIDE_PROGRAM("translations");
constexpr QLatin1String BUILT_IN(":/translations");

} // namespace

QString installQtTranslations(QCoreApplication *app)
{
    const QStringList folders{QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                              QDir(QCoreApplication::applicationDirPath()).filePath(BESIDE_PROGRAM), BUILT_IN};
    for (const QString &folder : folders) {
        auto *translator = new QTranslator(app);
        if (translator->load(CATALOGUE, folder) && QCoreApplication::installTranslator(translator))
            return translator->filePath();
        // A translator that failed to load or install is deleted, so the app owns only the one it
        // kept.
        delete translator;
    }
    return {};
}
