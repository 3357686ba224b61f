#pragma once

#include <QObject>
#include <QString>

class QTimer;

// Whether the system says the connection is metered: Qt's network information
// on Linux, the Network List Manager each minute on Windows (Qt 6.4's MinGW
// build cannot read the cost); unknown counts as not metered.
class MeteredNetwork : public QObject
{
    Q_OBJECT

public:
    // How often Windows is asked again.
    static constexpr int POLL_MS = 60 * 1000;

    explicit MeteredNetwork(QObject *parent = nullptr);

    bool isMetered() const { return metered; }
    // Something on this system answers at all.
    bool isKnown() const { return known; }
    // Who answers, for the log: "networkmanager", "Network List Manager", or empty.
    QString source() const { return answeredBy; }

    // What the system says now, as its backend tells it (a test tells it itself).
    void setMetered(bool metered);

Q_SIGNALS:
    void meteredChanged(bool metered);

private:
    void askWindows();

    bool metered = false;
    bool known = false;
    QString answeredBy;
    QTimer *poll = nullptr;
};
