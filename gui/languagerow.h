#pragma once

#include "base/uilanguage.h"

#include <QGroupBox>

class QComboBox;
class QLabel;

// The interface's language, for the settings dialog: 跟随系统 first, then
// each language in its own name. The choice is remembered for the member
// and takes effect at the next start (the open windows keep their texts);
// while it differs from the language in use a note says so, in the language
// chosen.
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
