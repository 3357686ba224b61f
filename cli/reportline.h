#pragma once

#include <QString>

struct ItemReport;

// A finished item as one line of standard output: status, path (or
// category/name) and reason when there is one, separated by tabs. A tab or
// line break inside a field is written as \t, \n or \r, so that every item
// stays one line.
QString reportLine(const ItemReport &report);
