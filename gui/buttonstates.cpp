/*
 * Two passes over one list: every button to enable first, then every one to disable, with null
 * buttons skipped in both.
 */
#include "gui/buttonstates.h"

#include <QAbstractButton>

void setButtonsEnabled(std::initializer_list<std::pair<QAbstractButton *, bool>> states)
{
    for (const auto &[button, enabled] : states) {
        if (button && enabled)
            button->setEnabled(true);
    }
    for (const auto &[button, enabled] : states) {
        if (button && !enabled)
            button->setEnabled(false);
    }
}
