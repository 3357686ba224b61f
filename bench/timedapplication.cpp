/*
 * Times each event delivered on the application's own thread while timing is on, adding its
 * duration to a record keyed by receiver class and event type. takeLongest reads that record,
 * costliest kinds first, and empties it, so each call covers only the events since the previous
 * one.
 */
#include "timedapplication.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>

namespace {

const double NS_PER_MS = 1e6;

} // namespace

TimedApplication::TimedApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

bool TimedApplication::notify(QObject *receiver, QEvent *event)
{
    // Events sent from inside an event count with the outer one.
    if (!timing || inEvent || QThread::currentThread() != thread())
        return QApplication::notify(receiver, event);
    // The key is the class name, a colon and the event's type number.
    const QByteArray kind = QByteArray(receiver->metaObject()->className()) + ':' + QByteArray::number(int(event->type()));
    QElapsedTimer clock;
    clock.start();
    // While set, nested notify calls pass untimed, so their time lands in the outer event's entry.
    inEvent = true;
    const bool handled = QApplication::notify(receiver, event);
    inEvent = false;
    const qint64 ns = clock.nsecsElapsed();
    // The first event of a kind creates a zeroed entry.
    Spent &entry = spent[kind];
    entry.totalNs += ns;
    entry.longestNs = qMax(entry.longestNs, ns);
    ++entry.count;
    return handled;
}

QStringList TimedApplication::takeLongest(int kinds)
{
    QList<std::pair<QByteArray, Spent>> all;
    for (auto it = spent.cbegin(); it != spent.cend(); ++it)
        all.append({it.key(), it.value()});
    // Ordered by total time, not by the longest single event.
    std::sort(all.begin(), all.end(), [](const auto &a, const auto &b) { return a.second.totalNs > b.second.totalNs; });
    QStringList lines;
    // Returns fewer lines when fewer kinds were seen, and none when kinds is 0 or less.
    for (qsizetype i = 0; i < qMin(qsizetype(kinds), all.size()); ++i) {
        const Spent &entry = all.at(i).second;
        lines.append(QStringLiteral("%1 ms %2 ×%3 (longest %4 ms)")
                         .arg(entry.totalNs / NS_PER_MS, 0, 'f', 1)
                         .arg(QString::fromLatin1(all.at(i).first))
                         .arg(entry.count)
                         .arg(entry.longestNs / NS_PER_MS, 0, 'f', 1));
    }
    // Every kind is dropped, including those past the first kinds, so the next call starts from
    // nothing.
    spent.clear();
    return lines;
}
