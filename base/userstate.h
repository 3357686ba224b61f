#pragma once

#include <QString>
#include <QVariant>

// What the program remembers for the member between starts (last folders,
// number): state.ini beside the member's config.ini, which is only ever read.
namespace UserState {

QVariant value(const QString &key);
void setValue(const QString &key, const QVariant &value);
QString filePath();

} // namespace UserState
