/*
 * Forwards cancel and pending checks to the owning queue by ticket; a queue that is gone means
 * nothing is pending.
 */
#include "net/requesthandle.h"

#include "net/transferqueue.h"

RequestHandle::RequestHandle(TransferQueue *queue, quint64 ticket)
    : queue(queue)
    , ticket(ticket)
{
}

void RequestHandle::cancel()
{
    if (queue)
        queue->cancel(ticket);
    ticket = 0;
}

bool RequestHandle::isPending() const
{
    return queue && queue->isPending(ticket);
}
