#include "base/uilanguage.h"

#include "base/userstate.h"

#include <QLocale>

namespace {

constexpr QLatin1String SETTING_KEY("interface/language");

struct LanguageEntry
{
    UiLanguage language;
    QLatin1String key;
    QStringView ownName;
};

const LanguageEntry LANGUAGES[] = {
    {UiLanguage::System, QLatin1String("system"), {}},
    {UiLanguage::SimplifiedChinese, QLatin1String("zh_CN"), u"简体中文"},
    {UiLanguage::TraditionalChinese, QLatin1String("zh_TW"), u"繁體中文"},
    {UiLanguage::English, QLatin1String("en"), u"English"},
};

const LanguageEntry &entryOf(UiLanguage language)
{
    for (const LanguageEntry &entry : LANGUAGES) {
        if (entry.language == language)
            return entry;
    }
    Q_UNREACHABLE();
}

} // namespace

QList<UiLanguage> UiLanguages::all()
{
    QList<UiLanguage> languages;
    for (const LanguageEntry &entry : LANGUAGES)
        languages.append(entry.language);
    return languages;
}

UiLanguage UiLanguages::forLocales(const QStringList &languages)
{
    bool named = false;
    for (const QString &name : languages) {
        const QLocale locale(name);
        switch (locale.language()) {
        case QLocale::C:
            // "C", "POSIX" or nothing: no language asked for.
            continue;
        case QLocale::Chinese:
            // QLocale fills in the script: zh-TW, zh-HK, zh-MO and zh-Hant are Traditional.
            return locale.script() == QLocale::TraditionalHanScript ? UiLanguage::TraditionalChinese
                                                                   : UiLanguage::SimplifiedChinese;
        case QLocale::English:
            return UiLanguage::English;
        default:
            named = true;
            break;
        }
    }
    return named ? UiLanguage::English : UiLanguage::SimplifiedChinese;
}

UiLanguage UiLanguages::resolve(UiLanguage setting)
{
    return setting == UiLanguage::System ? forLocales(QLocale::system().uiLanguages()) : setting;
}

UiLanguage UiLanguages::remembered()
{
    return fromKey(UserState::value(SETTING_KEY).toString()).value_or(UiLanguage::System);
}

void UiLanguages::remember(UiLanguage language)
{
    UserState::setValue(SETTING_KEY, key(language));
}

QString UiLanguages::key(UiLanguage language)
{
    return entryOf(language).key;
}

std::optional<UiLanguage> UiLanguages::fromKey(const QString &key)
{
    for (const LanguageEntry &entry : LANGUAGES) {
        if (entry.key == key)
            return entry.language;
    }
    return std::nullopt;
}

QString UiLanguages::ownName(UiLanguage language)
{
    return entryOf(language).ownName.toString();
}

QString UiLanguages::catalogueSuffix(UiLanguage language)
{
    switch (language) {
    case UiLanguage::TraditionalChinese:
    case UiLanguage::English:
        return key(language);
    case UiLanguage::System:
    case UiLanguage::SimplifiedChinese:
        break;
    }
    return {};
}
