#pragma once

#include "base/uilanguage.h"

#include <QString>

class QCoreApplication;

// The interface's texts in one language: the program's catalogue built into
// its resources and Qt's own qtbase_<language>.qm, looked for in Qt's folder,
// beside the program, then in the resources (docs/languages.md).
namespace Translations {

// What install() put in place.
struct Loaded
{
    UiLanguage language = UiLanguage::SimplifiedChinese; // the language the texts are in now
    QString programFile; // the program's catalogue, empty when none is needed
    QString qtFile;      // Qt's, empty when none is needed or none was found
};

// Whether Qt's own texts follow the language too. The command line leaves
// them: Qt's words in its reasons then read the same in every language.
enum class QtTexts { Follow, Leave };

// Installs the catalogues of language into app, which owns them from then on,
// in place of any installed before; System stands for the system's languages.
Loaded install(QCoreApplication *app, UiLanguage language, QtTexts qtTexts = QtTexts::Follow);

// Qt's own texts alone, for language (not System). Returns the file loaded,
// or an empty text when none was found or none is needed.
QString installQtTexts(QCoreApplication *app, UiLanguage language);

// The language the program's texts are in now: as installed into app, or its
// own when none is.
UiLanguage current(const QCoreApplication *app);

// A marked text as written in language (not System): a note about a language
// is best read in that language.
QString textIn(UiLanguage language, const char *context, const char *source);

} // namespace Translations
