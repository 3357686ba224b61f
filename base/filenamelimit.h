#pragma once

#include <QString>
#include <QStringView>

// The longest name of a file or folder that every file system takes, its
// suffix included: 255 bytes of UTF-8 on the file systems of Linux, 255
// UTF-16 units on NTFS, FAT and exFAT.
inline constexpr int FILE_NAME_MAX_UTF8_BYTES = 255;
inline constexpr int FILE_NAME_MAX_UTF16_UNITS = 255;

// Whether name is within both limits.
bool isFileNameShortEnough(QStringView name);

// name with tail behind it, name cut at the end of a code point as far as
// needed to keep the whole within both limits; an empty text when the tail
// alone is too long.
QString shortenedFileName(QStringView name, QStringView tail);
