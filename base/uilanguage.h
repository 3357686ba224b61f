#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The languages of the interface. Simplified Chinese is the program's own:
// its texts are written in it, and it needs no catalogue.
enum class UiLanguage {
    System, // as the system's languages choose: the setting's default
    SimplifiedChinese,
    TraditionalChinese,
    English,
};

namespace UiLanguages {

// Every setting, in the order the settings offer them.
QList<UiLanguage> all();

// The language for the system's, most wanted first as QLocale::uiLanguages()
// names them: the first Chinese or English one; English for only others, the
// program's own for none ("C"). Never System.
UiLanguage forLocales(const QStringList &languages);

// The language a setting stands for here: System is the system's.
UiLanguage resolve(UiLanguage setting);

// The member's setting, remembered per user; System when none is.
UiLanguage remembered();
void remember(UiLanguage language);

// The setting's name as stored ("system", "zh_CN", "zh_TW", "en"), and back.
QString key(UiLanguage language);
std::optional<UiLanguage> fromKey(const QString &key);

// The language's name as its readers write it ("繁體中文", "English"). Not
// translated: each reader finds their own. Empty for System.
QString ownName(UiLanguage language);

// The catalogue's suffix ("zh_TW", "en"); empty for the program's own language.
QString catalogueSuffix(UiLanguage language);

} // namespace UiLanguages
