/*
 * Builds pages from lists of widgets: boxRow() makes a row, and stackPage() sets a vertical layout
 * on page, that row on top and the widgets below it.
 */
#include "gui/boxrow.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

QHBoxLayout *boxRow(std::initializer_list<QWidget *> widgets)
{
    auto *layout = new QHBoxLayout;
    for (QWidget *widget : widgets) {
        // A null entry becomes a stretch that takes up the spare room.
        if (widget)
            layout->addWidget(widget);
        else
            layout->addStretch();
    }
    return layout;
}

void stackPage(QWidget *page, QHBoxLayout *top, std::initializer_list<QWidget *> below)
{
    auto *layout = new QVBoxLayout(page);
    layout->addLayout(top);
    for (QWidget *widget : below)
        layout->addWidget(widget);
}
