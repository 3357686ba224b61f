#pragma once

#include <QString>
#include <QVariant>

// What the program remembers for the member between starts, such as the last
// folders and number: a file of its own in the per-user configuration folder
// (state.ini beside the member's config.ini), never config.ini itself, which
// is only ever read.
namespace UserState {

QVariant value(const QString &key);
void setValue(const QString &key, const QVariant &value);
QString filePath();

} // namespace UserState
