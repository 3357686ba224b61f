#pragma once

#include <QString>

class QCoreApplication;

// Qt's own texts (standard buttons, the file dialogs, context menus) in
// Chinese, like the rest of the window: qtbase_zh_CN.qm from Qt's
// translations folder, from translations/ beside the program, or from the
// program's own resources (:/translations, which only the Windows program
// has: its static Qt comes without translations).
class QtChineseTexts
{
public:
    // Installs the translation into app, which owns it from then on. Returns
    // the file it loaded, or an empty text when none was found (the texts
    // stay English).
    static QString install(QCoreApplication *app);
};
