#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

// On Unix a file name is bytes, and Qt's folder listings leave out every name
// that is not valid UTF-8 (a camera card's, an old archive's): a picture with
// such a name, or in a folder with one, would vanish from a run without a
// word. These find them, so that each can be told of.

// The name as shown to the member: its UTF-8 decoded, every byte that is no
// part of valid UTF-8 written as \xHH, so that two such names stay apart.
QString shownName(QByteArrayView nativeName);

struct UndecodableEntries
{
    // Shown paths of the picture files under the folder that no decoded path
    // reaches: those whose names do not decode, and every one at any depth
    // of a folder whose name does not decode. Sorted.
    QStringList pictures;
    // Folders whose names do not decode but whose real paths do (links to
    // folders elsewhere): they can be walked by those paths.
    QStringList foldersElsewhere;
};

// Looks at the folder's own entries, and into its folders whose names do not
// decode; nothing where the system's names always decode. Hidden names are
// passed over, as the listings do. Safe to call from any thread.
UndecodableEntries undecodableEntries(const QString &folder);
