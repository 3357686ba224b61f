/*
 * Keeps one service's count of failures in a row and latches it as down once record has seen
 * downAfter of them; only reset clears the latch.
 */
#include "batch/servicehealth.h"

#include "base/resulttext.h"
#include "net/transferoutcome.h"

#include <QCoreApplication>

ServiceHealth::ServiceHealth(const QString &name)
    : serviceName(name)
{
}

bool ServiceHealth::record(const TransferOutcome &outcome, int downAfter)
{
    if (down)
        return false;
    if (!outcome.failedOnTheWay()) {
        failuresInRow = 0;
        return false;
    }
    ++failuresInRow;
    // With downAfter 3, the third failure in a row sets down and returns true; every later call
    // returns false at the first test.
    down = failuresInRow >= downAfter;
    return down;
}

void ServiceHealth::reset()
{
    failuresInRow = 0;
    down = false;
}

QString ServiceHealth::downLine() const
{
    return QCoreApplication::translate("ServiceHealth", "%1无响应（连续失败 %2 次），本次不再向其发送")
        .arg(shownReason(serviceName), QString::number(failuresInRow));
}

QString ServiceHealth::downReason() const
{
    return reasonWith(ReasonPattern::SERVICE_DOWN, serviceName);
}
