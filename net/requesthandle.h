#pragma once

#include <QPointer>
#include <QtGlobal>

class TransferQueue;

// One request as whoever sent it holds it. Its sender hears exactly once how
// it ended, through the completion it gave with the request, unless it calls
// the request off first: then it hears nothing, and no reply of it stays
// alive. A default handle names no request.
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
