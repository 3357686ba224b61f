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

// Requests per host, at most a fixed number on the wire and the rest waiting
// here in order, so that a time-out only runs while a transfer is on the wire.
// Places and gates: docs/architecture.md, "The transfer queue".
class TransferQueue : public QObject
{
    Q_OBJECT

public:
    // Starts a request and returns its reply, or nullptr when it could not be sent.
    using Sender = std::function<QNetworkReply *()>;
    // Called once with the finished reply (deleted after it returns), or
    // nullptr when it could not be sent; never once called off or its context gone.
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
    // Off the wire but not finished (its bytes still go to its file): its
    // place is given on, unless the limit of such requests is reached.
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
