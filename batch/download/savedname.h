#pragma once

#include <QString>
#include <QStringView>

// The name a site's category, picture name or download number is saved
// under: name, then " (copy)" when copy > 0, then suffix; one that the file
// systems of Windows, Linux and macOS, FAT and exFAT all take, the same on
// every platform, so that a folder copied onto another disk keeps every
// picture. Pure: it looks at no file.
//
// - The characters Windows, FAT and exFAT refuse, the separators among them,
//   become their full-width look-alikes (<>:"|?*/\ as ＜＞：＂｜？＊／＼).
// - Control characters become the Unicode pictures of them (U+0001 as ␁,
//   U+007F as ␡), not dropped, so that names apart stay apart and none
//   becomes empty; a lone surrogate becomes U+FFFD.
// - A reserved device name (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-9,
//   LPT0-9, COM¹²³, LPT¹²³, in any case, also before a dot or blanks as in
//   "CON.jpg") gets a "_" behind it: "CON_.jpg".
// - A trailing dot or blank, which Windows drops, becomes its full-width
//   look-alike (． or the ideographic space U+3000): only the last one, which
//   keeps "a." and "a.." apart.
// - A name too long is shortened at the end of a grapheme (at a code point
//   when its first grapheme alone is too long), so that the whole name with
//   its number and suffix keeps within the limits of every file system
//   (base/filenamelimit.h).
//
// Returns an empty text for a name that can be none: "." and "..", and an
// empty name without a suffix. A name returned is never "." or "..", and
// holds no separator.
QString savedName(const QString &name, QStringView suffix = {}, int copy = 0);
