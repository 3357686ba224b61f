#pragma once

#include "server/httpexchange.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class QDateTime;
struct FormField;

// Decodes a PostObject policy (Base64 JSON) and checks the form against it at
// the time `now`: the storage service's refusal, or nothing when the form
// passes. `key` is the object key after ${filename} substitution; the bucket
// is the first label of bucketHost, which also names the refusal's HostId.
std::optional<HttpAnswer> checkPostPolicy(const QByteArray &policyBase64, const QList<FormField> &fields,
                                          const QString &key, qint64 fileSize, const QString &bucketHost,
                                          const QDateTime &now);
