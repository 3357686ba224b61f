#include "base/transferqueue.h"

#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <utility>

TransferQueue::TransferQueue(int limitPerHost, QObject *parent)
    : QObject(parent)
    , limit(limitPerHost)
{
}

TransferQueue::~TransferQueue()
{
    // Replies still on the wire end with their manager; none may call back here.
    for (const Request &request : std::as_const(requests)) {
        if (request.reply)
            request.reply->disconnect(this);
    }
}

RequestHandle TransferQueue::submit(const QUrl &url, Sender send, const QObject *context, Finisher finish)
{
    const QString hostKey = url.host() + QLatin1Char(':') + QString::number(url.port(-1));
    const quint64 ticket = ++lastTicket;
    requests.insert(ticket, Request{hostKey, std::move(send), std::move(finish), context, nullptr});
    hosts[hostKey].waiting.push_back(ticket);
    sendWaiting(hostKey);
    return RequestHandle(this, ticket);
}

bool TransferQueue::cancel(quint64 ticket)
{
    if (!requests.contains(ticket))
        return false;
    const Request request = requests.take(ticket);
    if (!request.reply) {
        std::deque<quint64> &waiting = hosts[request.hostKey].waiting;
        waiting.erase(std::remove(waiting.begin(), waiting.end(), ticket), waiting.end());
        return true;
    }
    // Finishes at once; with the request forgotten its finisher is not called,
    // and the place it frees is filled on the next turn. The reply goes now,
    // with whatever it holds (a download's part file).
    QNetworkReply *reply = request.reply;
    reply->abort();
    delete reply;
    return true;
}

bool TransferQueue::isPending(quint64 ticket) const
{
    return ticket != 0 && requests.contains(ticket);
}

void TransferQueue::sendWaiting(const QString &hostKey)
{
    // Looked up afresh on every round: a sender may queue further requests.
    for (;;) {
        Host &host = hosts[hostKey];
        if (host.running >= limit || host.waiting.empty())
            return;
        const quint64 ticket = host.waiting.front();
        host.waiting.pop_front();
        const auto found = requests.find(ticket);
        if (found == requests.end())
            continue;
        const Sender send = std::move(found->send);
        QNetworkReply *reply = send();
        if (!reply) {
            // Told on the next turn, as a reply would be: never inside submit().
            QTimer::singleShot(0, this, [this, ticket] { finish(ticket, nullptr); });
            continue;
        }
        ++hosts[hostKey].running;
        requests[ticket].reply = reply;
        connect(reply, &QNetworkReply::finished, this, [this, hostKey, ticket, reply] {
            --hosts[hostKey].running;
            scheduleSend(hostKey);
            finish(ticket, reply);
            reply->deleteLater();
        });
    }
}

void TransferQueue::scheduleSend(const QString &hostKey)
{
    // Not at once: whoever just cancelled a reply may be cancelling the
    // waiting ones next, and none of those should reach the wire first.
    QTimer::singleShot(0, this, [this, hostKey] { sendWaiting(hostKey); });
}

void TransferQueue::finish(quint64 ticket, QNetworkReply *reply)
{
    if (!requests.contains(ticket))
        return;
    const Request request = requests.take(ticket);
    if (request.context && request.finish)
        request.finish(reply);
}
