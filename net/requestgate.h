#pragma once

#include <QObject>

class QNetworkReply;

// Decides whether the requests that go through it may be sent now. A closed
// gate holds them in their queue, unsent; when it opens they go out first.
// It also looks at every answer: one that says the request was refused for
// what the gate stands for (a login that lapsed) is sent once more when the
// gate is open again, instead of being handed to its sender.
class RequestGate : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool isOpen() const = 0;
    // Changes whenever what the gate lends to requests changes (a new login):
    // a request remembers the pass it was sent under.
    virtual quint64 pass() const = 0;
    // True when the answered request must be held and sent again.
    virtual bool turnsBack(QNetworkReply *reply, quint64 sentUnder) = 0;

Q_SIGNALS:
    void opened();
};
