#pragma once

#include "store/imagestatus.h"

#include <QSqlQuery>
#include <QString>

// The picture queue of the current upload run, kept in the image table.

struct ImageRecord
{
    int id = 0;
    QString name;
    QString path;
    QString status; // as the table holds it: the text of an ImageStatus
};

// The statements a walk or a run writes for every picture, each prepared
// once, on first use. It must not outlive the database connection it was
// made on.
class ImageQueueWriter
{
public:
    bool insert(int id, const QString &name, const QString &path, ImageStatus status = ImageStatus::Ready);
    bool updateStatus(int id, ImageStatus status);

private:
    QSqlQuery insertQuery;
    QSqlQuery updateQuery;
    bool insertPrepared = false;
    bool updatePrepared = false;
};

bool clearImages();
bool insertImage(int id, const QString &name, const QString &path, ImageStatus status = ImageStatus::Ready);
bool updateImageStatus(int id, ImageStatus status);
ImageRecord findImageById(int id);
// Rows of a run that did not end: pictures in no final status.
int countUnfinishedImages();
