#pragma once

#include <QList>

#include <algorithm>

// The middle of a benchmark's rounds (the upper one of an even count).
inline double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}
