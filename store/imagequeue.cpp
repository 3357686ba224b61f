/*
 * Keeps the upload run's picture queue in the image table. ImageQueueWriter prepares its insert
 * and its update on first use and reuses them for every picture of a walk. The free functions each
 * build their own query. insertImage and updateImageStatus make a new writer on every call, so
 * they prepare the statement afresh each time.
 */
#include "store/imagequeue.h"

#include "store/database.h"
#include "store/queryexec.h"

#include <QSqlQuery>
#include <QVariant>

// Deletes every row of the image table; true when the delete ran.
bool clearImages(Database &database)
{
    QSqlQuery query(database.connection());
    query.prepare(QStringLiteral("delete from image"));
    return execOrLog(query, "When append image:");
}

ImageQueueWriter::ImageQueueWriter(Database &database)
    : insertQuery(database.connection())
    , updateQuery(database.connection())
{
}

bool ImageQueueWriter::insert(int id, const QString &name, const QString &path, ImageStatus status)
{
    // Bound by position: a walk writes a row for every picture, and looking
    // the names up each time costs more than the row.
    if (!insertPrepared)
        insertPrepared = insertQuery.prepare(QStringLiteral("insert into image (id, name, path, status) values (?, ?, ?, ?)"));
    // Positions 0 to 3 follow id, name, path and status in the statement.
    insertQuery.bindValue(0, id);
    insertQuery.bindValue(1, name);
    insertQuery.bindValue(2, path);
    insertQuery.bindValue(3, statusText(status));
    return execOrLog(insertQuery, "When append image:");
}

bool ImageQueueWriter::updateStatus(int id, ImageStatus status)
{
    if (!updatePrepared)
        updatePrepared = updateQuery.prepare(QStringLiteral("update image set status=? where id=?"));
    // Positions follow the statement: the status comes before the id.
    updateQuery.bindValue(0, statusText(status));
    updateQuery.bindValue(1, id);
    return execOrLog(updateQuery, "When update design record by id:");
}

bool insertImage(Database &database, int id, const QString &name, const QString &path, ImageStatus status)
{
    return ImageQueueWriter(database).insert(id, name, path, status);
}

bool updateImageStatus(Database &database, int id, ImageStatus status)
{
    return ImageQueueWriter(database).updateStatus(id, status);
}

ImageRecord findImageById(Database &database, int id)
{
    QSqlQuery query(database.connection());
    query.prepare(QStringLiteral("select id, name, path, status from image where id=:id"));
    query.bindValue(QStringLiteral(":id"), id);
    if (!execOrLog(query, "When find image record by isUpload:") || !query.next())
        return {};
    return ImageRecord{query.value(0).toInt(), query.value(1).toString(),
                       query.value(2).toString(), query.value(3).toString()};
}

int countUnfinishedImages(Database &database)
{
    QSqlQuery query(database.connection());
    query.prepare(QStringLiteral("select status, count(*) from image group by status"));
    if (!execOrLog(query, "When count unfinished images:"))
        return 0;
    int unfinished = 0;
    while (query.next()) {
        // A text that names no status is left out of the count.
        const std::optional<ImageStatus> status = imageStatusFromText(query.value(0).toString());
        // Only Open outcomes count: with 5 Ready, 2 OssDone and 3 Uploaded rows, the result is 7.
        if (status && outcomeOf(*status) == ItemOutcome::Open)
            unfinished += query.value(1).toInt();
    }
    return unfinished;
}
