#pragma once

#include <QByteArray>
#include <QNetworkReply>

// A finished reply that serves a fixed body, as the transfer queue hands a
// site's answer to a gate: for tests of what reads a reply, with no server.
class FixedReply : public QNetworkReply
{
    Q_OBJECT

public:
    explicit FixedReply(const QByteArray &body, NetworkError error = NoError);

    void abort() override {}
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;

private:
    QByteArray body;
    qint64 offset = 0;
};
