#pragma once

#include <initializer_list>

class QHBoxLayout;
class QWidget;

// A row of widgets from left to right; a null entry stands for a stretch.
QHBoxLayout *boxRow(std::initializer_list<QWidget *> widgets);

// A page from top to bottom: its row of fields and buttons, then the widgets
// below it in order.
void stackPage(QWidget *page, QHBoxLayout *top, std::initializer_list<QWidget *> below);
