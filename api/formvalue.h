#pragma once

#include <QByteArray>
#include <QString>

// A value for an application/x-www-form-urlencoded body: its UTF-8 bytes with
// those a form decoder would change ("%", "&", "+" and control characters)
// written as %XX, every other byte as it is. Ordinary names and digests are
// thus the same bytes as their raw UTF-8, and a decoder reads the value back
// exactly.
QByteArray formValue(const QString &value);
