#pragma once

#include <QString>
#include <QStringView>

// name, then " (copy)" when copy > 0, then suffix, made into a name every file
// system takes alike (docs/architecture.md, "Names on every file system"). Pure.
// Empty for "." and ".." and an empty name without a suffix.
QString savedName(const QString &name, QStringView suffix = {}, int copy = 0);
