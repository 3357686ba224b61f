#pragma once

#include <initializer_list>

class QHBoxLayout;
class QWidget;

// A row of widgets from left to right; a null entry stands for a stretch.
QHBoxLayout *boxRow(std::initializer_list<QWidget *> widgets);
