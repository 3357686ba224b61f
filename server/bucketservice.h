#pragma once

#include "server/httpexchange.h"
#include "server/serveroptions.h"

#include <optional>

class ObjectStore;
struct FormField;

// The storage bucket and its picture host: the signed PostObject form upload
// on the bucket host (public-read, private-write), and public reads, whole or
// by range, on both hosts.
class BucketService
{
public:
    BucketService(const ServerOptions &options, ObjectStore &objects);

    HttpAnswer postObject(const IncomingRequest &request) const;
    HttpAnswer getObject(const IncomingRequest &request) const;

private:
    HttpAnswer imageProcess(const QString &process, const QByteArray &bytes) const;
    HttpAnswer error(int status, const QString &code, const QString &message,
                     const QList<QPair<QString, QString>> &extra = {}) const;

    const ServerOptions &options;
    ObjectStore &objects;
};
