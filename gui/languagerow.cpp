/*
 * Builds the settings dialog's language group: a combo box with one item per UiLanguages::all()
 * entry, System under its own translated label and the others under their own names, each item
 * carrying the language's key as its data. The box starts on the remembered language. Every index
 * change re-runs updateNote, so the restart note always follows the current choice. remember()
 * reads the same data back through chosen().
 */
#include "gui/languagerow.h"

#include "desktop/translations.h"
#include "gui/objectname.h"

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Shown in the language chosen, which need not be the one in use.
const char RESTART_NOTE[] = QT_TRANSLATE_NOOP("LanguageRow", "重新启动程序后使用此语言");

} // namespace

LanguageRow::LanguageRow(UiLanguage inUse, QWidget *parent)
    : QGroupBox(tr("界面语言"), parent)
    , inUse(inUse)
    , box(named(new QComboBox, "languageBox"))
    , note(named(new QLabel, "languageNote"))
{
    const QList<UiLanguage> languages = UiLanguages::all();
    for (UiLanguage language : languages) {
        const QString name = language == UiLanguage::System ? tr("跟随系统") : UiLanguages::ownName(language);
        box->addItem(name, UiLanguages::key(language));
    }
    box->setCurrentIndex(box->findData(UiLanguages::key(UiLanguages::remembered())));
    box->setAccessibleName(tr("界面语言"));
    note->setWordWrap(true);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(box);
    layout->addWidget(note);
    connect(box, &QComboBox::currentIndexChanged, this, &LanguageRow::updateNote);
    // Run once by hand so the note matches the starting choice, since the connection only fires on
    // later changes.
    updateNote();
}

UiLanguage LanguageRow::chosen() const
{
    // Whenever fromKey finds no language for the current item's key, the choice counts as System.
    return UiLanguages::fromKey(box->currentData().toString()).value_or(UiLanguage::System);
}

void LanguageRow::remember()
{
    // An unchanged choice is not stored again.
    if (chosen() != UiLanguages::remembered())
        UiLanguages::remember(chosen());
}

void LanguageRow::updateNote()
{
    // The note is compared after resolve, not as chosen, so a choice that resolves to the language
    // already in use hides it.
    const UiLanguage wanted = UiLanguages::resolve(chosen());
    note->setText(Translations::textIn(wanted, "LanguageRow", RESTART_NOTE));
    note->setVisible(wanted != inUse);
}
