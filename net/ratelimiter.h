#pragma once

#include "net/ratemeter.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <optional>

class QTimer;

// The token bucket every transfer of one direction draws from: at most rate()
// bytes a second for all together (none: no limit); a transfer that finds it
// empty waits for available(). What passes is counted by meter().
class RateLimiter : public QObject
{
    Q_OBJECT

public:
    explicit RateLimiter(QObject *parent = nullptr);

    // Bytes a second; 0 lifts the limit.
    void setRate(qint64 bytesPerSecond);
    qint64 rate() const { return bytesPerSecond; }
    bool isLimited() const { return bytesPerSecond > 0; }

    // Up to wanted bytes of the share left now; when that is less than
    // wanted, available() follows once there is more.
    qint64 take(qint64 wanted);
    // Bytes that had to move beyond the share (the last of a download); the
    // next shares are smaller by as much.
    void charge(qint64 bytes);

    // How fast the bytes that passed moved just now.
    const RateMeter &meter() const { return passed; }

    // "500K", "2M", "800" (bytes): K and M count 1024 and 1024 × 1024.
    static std::optional<qint64> parseRate(const QString &text);
    // "500 KB/s", "2 MB/s".
    static QString rateText(qint64 bytesPerSecond);

Q_SIGNALS:
    void available();

private:
    void refill();
    void wakeLater();

    qint64 bytesPerSecond = 0;
    double tokens = 0;
    QElapsedTimer clock;
    QTimer *wakeTimer;
    RateMeter passed;
};
