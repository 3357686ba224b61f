#pragma once

#include <QByteArray>

class QTcpSocket;

// Connects to the loopback port target for a test proxy's client and, once
// connected, writes greeting to the client and first (then whatever the
// client sent meanwhile) to the target; from then on every byte goes across
// both ways, and either side closing closes the other.
void relaySocket(QTcpSocket *client, quint16 target, const QByteArray &greeting, const QByteArray &first);
