#pragma once

#include "batch/batchrun.h"

#include <QObject>
#include <QString>

#include <optional>

class QTimer;

// What a run's status line and the command line's progress add while the
// run's bytes move: the current rate of each direction, the time left as
// the items finished so far tell it, and the limit in force, e.g.
// "↑ 1.2 MB/s，剩余约 2 分钟（限速 1 MB/s）", or "（限速 500 KB/s，按计划）" when
// the timetable set the limit. Ticks once a second while the
// run is under way, so that the rate stays current while one large picture
// keeps the counters still.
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
