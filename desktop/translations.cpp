/*
 * Puts the interface's texts in place for one language. install() resolves the language, replaces
 * the program's translator with one loaded from the resources and, unless told to leave them,
 * replaces Qt's own texts through installQtTexts(), which tries Qt's folder, the folder beside the
 * program, then the resources. Every installed translator is a direct child of app under a fixed
 * object name: that name is how removeInstalled() finds the one to replace and how current() reads
 * back the language. textIn() loads a catalogue of its own for one lookup and installs nothing.
 */
#include "desktop/translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace {

// Built into the program's resources by desktop/CMakeLists.txt.
constexpr QLatin1String PROGRAM_FOLDER(":/i18n");
constexpr QLatin1String PROGRAM_PREFIX("zamtu_");
constexpr QLatin1String QT_PREFIX("qtbase_");
constexpr QLatin1String BESIDE_PROGRAM("translations");
constexpr QLatin1String QT_BUILT_IN(":/translations");
// Each installed translator is named, so that a later install replaces it
// and current() finds it.
constexpr QLatin1String PROGRAM_TRANSLATOR("zamtuProgramTexts");
constexpr QLatin1String QT_TRANSLATOR("zamtuQtTexts");

void removeInstalled(QCoreApplication *app, const QString &name)
{
    // The translator is taken out of the application's list before it is deleted.
    const QList<QTranslator *> installed = app->findChildren<QTranslator *>(name, Qt::FindDirectChildrenOnly);
    for (QTranslator *translator : installed) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
}

// Loads file from the first folder that holds it and installs it under name.
QString installFrom(QCoreApplication *app, const QString &file, const QStringList &folders, const QString &name)
{
    for (const QString &folder : folders) {
        // Each try is parented to app, which owns the translator once it is installed; a try that
        // fails is deleted before the next folder is tried. For example, when only the resources
        // hold the file, two translators are made and deleted before the third is installed.
        auto *translator = new QTranslator(app);
        translator->setObjectName(name);
        if (translator->load(file, folder) && QCoreApplication::installTranslator(translator))
            return translator->filePath();
        delete translator;
    }
    return {};
}

// Qt's catalogues are named zh_CN and zh_TW; English needs none.
QString qtSuffix(UiLanguage language)
{
    // System and English give an empty suffix, so that installQtTexts() removes Qt's translator
    // and installs none.
    switch (language) {
    case UiLanguage::SimplifiedChinese:
        return QStringLiteral("zh_CN");
    case UiLanguage::TraditionalChinese:
        return QStringLiteral("zh_TW");
    case UiLanguage::System:
    case UiLanguage::English:
        break;
    }
    return {};
}

} // namespace

Translations::Loaded Translations::install(QCoreApplication *app, UiLanguage language, QtTexts qtTexts)
{
    Loaded loaded;
    // The language is resolved first, so that loaded.language, the program's catalogue and Qt's
    // all follow the one choice.
    loaded.language = UiLanguages::resolve(language);
    // The old translator goes even when no new one is installed, so a language with an empty
    // suffix leaves the source texts showing, not the last language's.
    removeInstalled(app, PROGRAM_TRANSLATOR);
    const QString suffix = UiLanguages::catalogueSuffix(loaded.language);
    if (!suffix.isEmpty())
        loaded.programFile = installFrom(app, PROGRAM_PREFIX + suffix, {PROGRAM_FOLDER}, PROGRAM_TRANSLATOR);
    // With Leave, a Qt translator installed earlier stays as it was.
    if (qtTexts == QtTexts::Follow)
        loaded.qtFile = installQtTexts(app, loaded.language);
    return loaded;
}

QString Translations::installQtTexts(QCoreApplication *app, UiLanguage language)
{
    removeInstalled(app, QT_TRANSLATOR);
    const QString suffix = qtSuffix(language);
    if (suffix.isEmpty())
        return {};
    // Searched in this order: Qt's own translations, a translations folder beside the program,
    // then the copy built into the resources.
    const QStringList folders{QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                              QDir(QCoreApplication::applicationDirPath()).filePath(BESIDE_PROGRAM), QT_BUILT_IN};
    return installFrom(app, QT_PREFIX + suffix, folders, QT_TRANSLATOR);
}

UiLanguage Translations::current(const QCoreApplication *app)
{
    const auto *translator = app->findChild<QTranslator *>(PROGRAM_TRANSLATOR, Qt::FindDirectChildrenOnly);
    // With no program translator the texts are the source texts, which count as Simplified
    // Chinese; a key fromKey() does not know falls back the same way.
    if (!translator)
        return UiLanguage::SimplifiedChinese;
    return UiLanguages::fromKey(translator->language()).value_or(UiLanguage::SimplifiedChinese);
}

QString Translations::textIn(UiLanguage language, const char *context, const char *source)
{
    const QString suffix = UiLanguages::catalogueSuffix(language);
    QTranslator translator;
    // A local translator for this one lookup: no suffix, or a catalogue that will not load, gives
    // the source text as written.
    if (suffix.isEmpty() || !translator.load(PROGRAM_PREFIX + suffix, PROGRAM_FOLDER))
        return QString::fromUtf8(source);
    const QString text = translator.translate(context, source);
    // An entry the catalogue leaves untranslated comes back empty, and the source stands in for
    // it.
    return text.isEmpty() ? QString::fromUtf8(source) : text;
}
