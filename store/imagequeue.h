#pragma once

#include "store/imagestatus.h"

#include <QString>

// The picture queue of the current upload run, kept in the image table.

struct ImageRecord
{
    int id = 0;
    QString name;
    QString path;
    QString status; // as the table holds it: the text of an ImageStatus
};

bool clearImages();
bool insertImage(int id, const QString &name, const QString &path, ImageStatus status = ImageStatus::Ready);
bool updateImageStatus(int id, ImageStatus status);
ImageRecord findImageById(int id);
// Rows of a run that did not end: pictures in no final status.
int countUnfinishedImages();
