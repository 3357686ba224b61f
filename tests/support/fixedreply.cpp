/*
 * Serves a byte array as an already finished network reply. The constructor sets the error, opens
 * and finishes at once, and each read moves an offset through the body until it is used up.
 */
#include "fixedreply.h"

#include <cstring>

FixedReply::FixedReply(const QByteArray &body, NetworkError error)
    : body(body)
{
    setError(error, error == NoError ? QString() : QStringLiteral("failed"));
    open(QIODevice::ReadOnly);
    setFinished(true);
}

qint64 FixedReply::bytesAvailable() const
{
    return body.size() - offset + QNetworkReply::bytesAvailable();
}

qint64 FixedReply::readData(char *data, qint64 maxSize)
{
    const qint64 count = qMin(maxSize, body.size() - offset);
    std::memcpy(data, body.constData() + offset, size_t(count));
    offset += count;
    return count;
}
