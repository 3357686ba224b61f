#pragma once

#include <QPointer>
#include <QtGlobal>

class TransferQueue;

// One request as its sender holds it: the completion is called exactly once,
// unless the request is called off first (then nothing is, and no reply stays
// alive). A default handle names no request.
class RequestHandle
{
public:
    RequestHandle() = default;

    // Drops the request while it waits for its turn, aborts it on the wire.
    void cancel();
    // Waiting or on the wire: its completion has not been called yet.
    bool isPending() const;

private:
    friend class TransferQueue;
    RequestHandle(TransferQueue *queue, quint64 ticket);

    QPointer<TransferQueue> queue;
    quint64 ticket = 0;
};
