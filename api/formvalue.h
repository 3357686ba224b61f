#pragma once

#include <QByteArray>
#include <QString>

// A value for a form-urlencoded body: "%", "&", "+" and control characters as
// %XX, every other UTF-8 byte as it is, so that a decoder reads it back exactly.
QByteArray formValue(const QString &value);
