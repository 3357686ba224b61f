#include "net/transferqueue.h"

#include "net/requestgate.h"

#include <QNetworkReply>
#include <QSet>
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

RequestHandle TransferQueue::submit(const QUrl &url, Sender send, const QObject *context, Finisher finish,
                                    RequestGate *gate)
{
    const QString hostKey = url.host() + QLatin1Char(':') + QString::number(url.port(-1));
    const quint64 ticket = ++lastTicket;
    if (gate) {
        // Connected once for every gate: a second connection is refused.
        connect(gate, &RequestGate::opened, this, &TransferQueue::gateOpened, Qt::UniqueConnection);
    }
    requests.insert(ticket, Request{hostKey, std::move(send), std::move(finish), context, nullptr, gate, 0});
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
        held.erase(std::remove(held.begin(), held.end(), ticket), held.end());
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
        if (found->gate && !found->gate->isOpen()) {
            hold(ticket);
            continue;
        }
        // Kept: a request its gate turns back is sent again the same way.
        const Sender send = found->send;
        if (found->gate)
            found->pass = found->gate->pass();
        QNetworkReply *reply = send();
        if (!reply) {
            // Told on the next turn, as a reply would be: never inside submit().
            QTimer::singleShot(0, this, [this, ticket] { finish(ticket, nullptr); });
            continue;
        }
        ++hosts[hostKey].running;
        requests[ticket].reply = reply;
        connect(reply, &QIODevice::readChannelFinished, this, [this, hostKey, ticket] { leftWire(hostKey, ticket); });
        connect(reply, &QNetworkReply::finished, this,
                [this, hostKey, ticket, reply] { answered(hostKey, ticket, reply); });
    }
}

void TransferQueue::leftWire(const QString &hostKey, quint64 ticket)
{
    Host &host = hosts[hostKey];
    if (host.finishing.contains(ticket)
        || std::find(host.offWire.begin(), host.offWire.end(), ticket) != host.offWire.end())
        return;
    if (host.finishing.size() < limit)
        freePlace(hostKey, ticket);
    else
        host.offWire.push_back(ticket);
}

void TransferQueue::freePlace(const QString &hostKey, quint64 ticket)
{
    Host &host = hosts[hostKey];
    host.finishing.insert(ticket);
    --host.running;
    scheduleSend(hostKey);
}

void TransferQueue::answered(const QString &hostKey, quint64 ticket, QNetworkReply *reply)
{
    Host &host = hosts[hostKey];
    if (host.finishing.remove(ticket)) {
        if (!host.offWire.empty()) {
            const quint64 next = host.offWire.front();
            host.offWire.pop_front();
            freePlace(hostKey, next);
        }
    } else {
        host.offWire.erase(std::remove(host.offWire.begin(), host.offWire.end(), ticket), host.offWire.end());
        --host.running;
        scheduleSend(hostKey);
    }
    const auto found = requests.find(ticket);
    const QPointer<RequestGate> gate = found != requests.end() ? found->gate : nullptr;
    // Looked at before anyone hears of it; whoever the gate tells may call
    // requests off meanwhile, this one too.
    if (gate && gate->turnsBack(reply, found->pass)) {
        const auto still = requests.find(ticket);
        if (still != requests.end()) {
            still->reply = nullptr;
            hold(ticket);
            // The gate may be open already: another answer renewed what it lends.
            if (gate && gate->isOpen())
                QTimer::singleShot(0, this, &TransferQueue::gateOpened);
        }
    } else {
        finish(ticket, reply);
    }
    reply->deleteLater();
}

void TransferQueue::hold(quint64 ticket)
{
    held.push_back(ticket);
}

void TransferQueue::gateOpened()
{
    // Back to the front of their hosts' lines, in the order they were held.
    std::deque<quint64> stillHeld;
    QSet<QString> hostKeys;
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
        const auto found = requests.find(*it);
        if (found == requests.end())
            continue;
        if (found->gate && !found->gate->isOpen()) {
            stillHeld.push_front(*it);
            continue;
        }
        hosts[found->hostKey].waiting.push_front(*it);
        hostKeys.insert(found->hostKey);
    }
    held = std::move(stillHeld);
    for (const QString &hostKey : std::as_const(hostKeys))
        sendWaiting(hostKey);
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
