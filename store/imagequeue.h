#pragma once

#include "store/imagestatus.h"

#include <QSqlQuery>
#include <QString>

class Database;

// The picture queue of the current upload run, kept in the image table.

struct ImageRecord
{
    int id = 0;
    QString name;
    QString path;
    QString status; // as the table holds it: the text of an ImageStatus
};

// The statements a walk or a run writes for every picture, each prepared
// once, on first use. It must not outlive the database it was made for.
class ImageQueueWriter
{
public:
    explicit ImageQueueWriter(Database &database);

    bool insert(int id, const QString &name, const QString &path, ImageStatus status = ImageStatus::Ready);
    bool updateStatus(int id, ImageStatus status);

private:
    QSqlQuery insertQuery;
    QSqlQuery updateQuery;
    bool insertPrepared = false;
    bool updatePrepared = false;
};

bool clearImages(Database &database);
bool insertImage(Database &database, int id, const QString &name, const QString &path,
                 ImageStatus status = ImageStatus::Ready);
bool updateImageStatus(Database &database, int id, ImageStatus status);
ImageRecord findImageById(Database &database, int id);
// Rows of a run that did not end: pictures in no final status.
int countUnfinishedImages(Database &database);
