#pragma once

#include <QCryptographicHash>
#include <QFile>
#include <QString>

// A file written beside its target and moved into place only when complete,
// so that a failed or partial write never replaces a good file. Unlike
// QSaveFile it does not force each file out to the disk before the move: a
// batch of pictures is written as fast as the network delivers it, and a
// picture lost to a power cut is simply fetched again. Without commit() the
// partial file is removed. The MD5 of what is written is computed on the way,
// so a picture can be checked without being read back.
class PartFile : public QFile
{
    Q_OBJECT

public:
    explicit PartFile(const QString &targetPath, QObject *parent = nullptr);
    ~PartFile() override;

    // Creates a new part file beside the target and opens it for writing.
    bool create();
    // Closes the part file and moves it over the target; false, with the part
    // file removed, when it cannot be written out or moved.
    bool commit();
    // Writes data at the end of the part file, creating it on first use.
    // False when it cannot be created or written; hasFailed() from then on.
    bool append(const QByteArray &data);
    bool hasFailed() const { return failed; }
    // The MD5 of the bytes appended, as 32 lower-case hex digits; asked for
    // once the last of them is in.
    QString writtenMd5() const;
    // Closes and removes the part file.
    void discard();

    QString targetPath() const { return target; }

private:
    QString target;
    bool failed = false;
    QCryptographicHash digest{QCryptographicHash::Md5};
};
