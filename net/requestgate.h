#pragma once

#include <QObject>

class QNetworkReply;

// Whether the requests that go through it may be sent now, and which answers
// it turns back to be sent again (docs/architecture.md, "The transfer queue").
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
