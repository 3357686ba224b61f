#pragma once

#include "base/uilanguage.h"

#include <QGroupBox>

class QComboBox;
class QLabel;

// The interface's language in the settings dialog: 跟随系统, then each language
// in its own name; remembered for the member and used from the next start,
// which a note in the chosen language says while it differs.
class LanguageRow : public QGroupBox
{
    Q_OBJECT

public:
    // inUse: the language the program's texts are in now.
    explicit LanguageRow(UiLanguage inUse, QWidget *parent = nullptr);

    UiLanguage chosen() const;
    // Remembers the choice (the dialog's OK).
    void remember();

private:
    void updateNote();

    UiLanguage inUse;
    QComboBox *box;
    QLabel *note;
};
