#pragma once

#include "net/requesthandle.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <deque>
#include <functional>

class QNetworkReply;
class QUrl;
class RequestGate;

// Requests grouped by the host they go to, with at most a fixed number in
// flight per host. The rest wait here, in the order they came, and go out as
// earlier ones finish: the network layer never has to queue one itself, so a
// transfer's time-out only ever runs while the transfer is on the wire, and
// twenty thousand pictures never mean twenty thousand open replies.
//
// Each request ends in its finisher, called once with the finished reply
// (deleted after the finisher returns), or with nullptr when the sender could
// not start it; never for a request called off, nor once its context is gone.
// A request may go through a gate (RequestGate): while the gate is closed it
// is held, and an answer the gate turns back is not finished but held and
// sent again, its handle still the same.
class TransferQueue : public QObject
{
    Q_OBJECT

public:
    // Starts a request and returns its reply, or nullptr when it could not be sent.
    using Sender = std::function<QNetworkReply *()>;
    using Finisher = std::function<void(QNetworkReply *)>;

    explicit TransferQueue(int limitPerHost, QObject *parent = nullptr);
    ~TransferQueue() override;

    // Queues a request for url's host; send runs once a place is free.
    RequestHandle submit(const QUrl &url, Sender send, const QObject *context, Finisher finish,
                         RequestGate *gate = nullptr);

    // A waiting request is dropped; one in flight is aborted. Neither calls
    // its finisher. False when the ticket is unknown or done.
    bool cancel(quint64 ticket);
    bool isPending(quint64 ticket) const;

private:
    struct Request
    {
        QString hostKey;
        Sender send;
        Finisher finish;
        QPointer<const QObject> context;
        QPointer<QNetworkReply> reply; // while on the wire
        QPointer<RequestGate> gate;
        quint64 pass = 0; // the gate's pass when it was sent
    };
    struct Host
    {
        std::deque<quint64> waiting;
        int running = 0;
        QSet<quint64> finishing;     // off the wire, their places given on
        std::deque<quint64> offWire; // off the wire, still holding their places
    };

    void sendWaiting(const QString &hostKey);
    void scheduleSend(const QString &hostKey);
    // Waits for its gate to open, then goes out before the others.
    void hold(quint64 ticket);
    void gateOpened();
    // The reply is off the wire (readChannelFinished) though not finished
    // yet: a download's last bytes still go to its file. Its place goes to
    // the next request at once, unless as many as the limit are finishing
    // so already: each holds bytes not yet stored, and a disk slower than
    // the network would otherwise pile up a batch of them in memory. It then
    // waits for one of those to finish.
    void leftWire(const QString &hostKey, quint64 ticket);
    void freePlace(const QString &hostKey, quint64 ticket);
    void answered(const QString &hostKey, quint64 ticket, QNetworkReply *reply);
    // The request's end: it is forgotten before its finisher runs.
    void finish(quint64 ticket, QNetworkReply *reply);

    int limit;
    quint64 lastTicket = 0;
    QHash<QString, Host> hosts;
    QHash<quint64, Request> requests;
    std::deque<quint64> held; // in the order they were held
};
