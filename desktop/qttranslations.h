#pragma once

#include <QString>

class QCoreApplication;

// Installs Qt's own texts (standard buttons, the file dialogs, context menus)
// in Chinese into app, which owns the translator from then on, like the rest
// of the window: qtbase_zh_CN.qm from Qt's translations folder, from
// translations/ beside the program, or from the program's own resources
// (:/translations, which only the Windows program has: its static Qt comes
// without translations). Returns the file it loaded, or an empty text when
// none was found (the texts stay English).
QString installQtTranslations(QCoreApplication *app);
