#pragma once

#include "batch/batchrun.h"

#include <QObject>
#include <QString>

#include <optional>

class QTimer;

// The rate, time left and limit the status line and the command line add while
// bytes move ("↑ 1.2 MB/s，剩余约 2 分钟（限速 1 MB/s）"); it ticks each second so
// the rate stays current while one large picture keeps the counters still.
class RunSpeed : public QObject
{
    Q_OBJECT

public:
    // What the text is made of: rates and limits in bytes a second (a limit
    // of 0 is none).
    struct Figures
    {
        qint64 upRate = 0;
        qint64 downRate = 0;
        qint64 upLimit = 0;
        qint64 downLimit = 0;
        std::optional<qint64> leftMs;
        bool scheduled = false; // the limits are the timetable's

    };

    explicit RunSpeed(const BatchRun *run, QObject *parent = nullptr);

    // Empty unless the run is under way and bytes move.
    QString text() const;

    static QString describe(const Figures &figures);
    // From the items finished in the time elapsed; none before the first
    // item is in or while the run is still finding what there is to do.
    static std::optional<qint64> timeLeftMs(const BatchRun::Counters &counts, qint64 elapsedMs, bool searching);
    static QString timeLeftText(qint64 ms);

Q_SIGNALS:
    void tick();

private:
    const BatchRun *run;
    QTimer *timer;
};
