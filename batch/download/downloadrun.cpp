#include "batch/download/downloadrun.h"

#include "api/api.h"
#include "base/debuglog.h"
#include "storage/ossapi.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

namespace {

const char INDEX[] = "index";
const int MD5_LENGTH = 32;

constexpr QLatin1String MD5_MIAN("MIAN");
constexpr QLatin1String MD5_NO_IMAGE("NO_IMAGE");
constexpr QLatin1String PICTURE_SUFFIX(".jpg");
constexpr QLatin1String SPREADSHEET_SUFFIX(".xls");

} // namespace

DownloadRun::DownloadRun(Api *api, OSSApi *ossApi, QObject *parent)
    : BatchRun(api, ossApi, parent)
    , pictureHost(addService(QStringLiteral("图片服务器"), Client::Storage))
{
    setProperty(INDEX, 0);
    connect(api, &Api::successDownload, this, &DownloadRun::successDownload);
    connect(api, &Api::failDownload, this, &DownloadRun::failDownload);
    connect(api, &Api::finishExcel, this, &DownloadRun::finishExcel);
    connect(ossApi, &OSSApi::finishDownload, this, &DownloadRun::finishDownload);
}

DownloadRun::~DownloadRun()
{
    abandon();
    api->cancel(numberTicket);
    api->cancel(sheetTicket);
}

bool DownloadRun::isSafePathComponent(const QString &component)
{
    if (component == QLatin1String(".") || component == QLatin1String(".."))
        return false;
    // Separators of either platform, drive letters and alternate data streams
    // (":"), and NUL, which ends the name the file system sees.
    for (const QChar c : component) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.isNull())
            return false;
    }
    return true;
}

QString DownloadRun::folderProblem(const QString &folder)
{
    // Paths are built as folder + separator + ...: an empty folder would put
    // them at the root of the file system.
    if (folder.isEmpty())
        return QStringLiteral("请先选择下载目录");
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("下载目录不存在，请重新选择");
    return {};
}

QString DownloadRun::start(const QString &no, const QString &folder)
{
    if (isRunning())
        return {};
    const QString problem = folderProblem(folder);
    if (!problem.isEmpty())
        return problem;

    table.clear();
    rowOfRequest.clear();
    sheet = Sheet::None;
    sheetReason.clear();
    failureText.clear();
    beginRun();
    this->folder = folder;
    requestedNo = no;
    waitingForNumber = true;
    setProperty(INDEX, 0);
    Q_EMIT rowsReady();
    Q_EMIT runningChanged(true);
    Q_EMIT progressChanged();
    numberTicket = api->download(no);
    return {};
}

QString DownloadRun::spreadsheetProblem() const
{
    if (sheet != Sheet::Failed && sheet != Sheet::Unplaceable)
        return {};
    return withReason(QStringLiteral("表格下载失败"), sheetReason);
}

QString DownloadRun::progressText() const
{
    if (waitingForNumber)
        return QStringLiteral("正在查询下载编号...");
    // A run that ended before it had rows has no figure to show.
    if (!isRunning() && table.isEmpty())
        return {};
    return BatchRun::progressText();
}

QString DownloadRun::summary() const
{
    if (!failureText.isEmpty())
        return failureText;
    const Counters counts = counters();
    QString line = wasStopped()
        ? QStringLiteral("下载已停止：成功 %1，失败 %2，无需下载 %3，已停止 %4，用时 %5 秒")
              .arg(counts.succeeded).arg(counts.failed).arg(counts.skipped).arg(counts.stopped).arg(seconds())
        : QStringLiteral("下载完毕：成功 %1，失败 %2，无需下载 %3，用时 %4 秒")
              .arg(counts.succeeded).arg(counts.failed).arg(counts.skipped).arg(seconds());
    const QString problem = spreadsheetProblem();
    if (!problem.isEmpty())
        line += QStringLiteral("；") + problem;
    return line;
}

QList<QStringList> DownloadRun::resultRows() const
{
    QList<QStringList> rows{{QStringLiteral("分类"), QStringLiteral("菜名"), QStringLiteral("存储路径"),
                             QStringLiteral("MD5"), QStringLiteral("状态"), QStringLiteral("原因")}};
    for (const DownloadRow &row : table)
        rows.append({row.category, row.name, row.path, row.md5, statusText(row.status), row.reason});
    return rows;
}

ItemReport DownloadRun::report(int index) const
{
    const DownloadRow &row = table.at(index);
    return {statusText(row.status), itemLabel(index), row.reason};
}

void DownloadRun::successDownload(const QString &no, const QMap<QString, QString> &data)
{
    // An answer this run no longer waits for: overtaken, or called off.
    if (!waitingForNumber || no != requestedNo) {
        debugQuoted("Stale download number:", no);
        return;
    }
    waitingForNumber = false;
    numberTicket = 0;

    // The folder may have changed since start.
    const QString problem = folderProblem(folder);
    if (!problem.isEmpty()) {
        Q_EMIT folderRefused(problem);
        endWith(problem);
        return;
    }

    {
        const Settling settle(*this);
        const QString uri = data.value(QStringLiteral("uri"));
        if (!uri.isEmpty()) {
            sheetUri = uri;
            if (isSafePathComponent(no)) {
                sheetPath = folder + QDir::separator() + no + SPREADSHEET_SUFFIX;
                fetchSpreadsheet();
            } else {
                debugQuoted("Unsafe spreadsheet name:", no);
                sheet = Sheet::Unplaceable;
                sheetReason = DOWNLOAD_UNSAFE_NAME;
                Q_EMIT notice(spreadsheetProblem());
            }
        }
        buildRows(data);
        Q_EMIT rowsReady();
        setProperty(INDEX, 0);
        downloadNext();
    }
    Q_EMIT progressChanged();
    checkDone();
}

void DownloadRun::buildRows(const QMap<QString, QString> &data)
{
    const QString sep = QDir::separator();
    for (int i = 0;; ++i) {
        const QString suffix = QString::number(i);
        const QString category = data.value(QStringLiteral("category") + suffix);
        if (category.isEmpty())
            break;
        DownloadRow row;
        row.category = category;
        row.name = data.value(QStringLiteral("name") + suffix);
        row.md5 = data.value(QStringLiteral("md5") + suffix);
        row.status = row.md5 == MD5_MIAN       ? DownloadStatus::Mian
                     : row.md5 == MD5_NO_IMAGE ? DownloadStatus::NoImage
                                               : DownloadStatus::Ready;

        if (!isSafePathComponent(row.category) || !isSafePathComponent(row.name)) {
            // Nothing is created or written for this row: it has no path, so the
            // walk skips it. A marker row keeps its marker, the others fail.
            debugQuoted("Unsafe picture path:", row.category + QLatin1Char('|') + row.name);
            const bool fails = row.status == DownloadStatus::Ready;
            if (fails) {
                row.status = DownloadStatus::Failed;
                row.reason = DOWNLOAD_UNSAFE_NAME;
            }
            table.append(row);
            const int index = addItem(fails ? ItemOutcome::Failed : ItemOutcome::Skipped, false);
            if (fails)
                Q_EMIT itemFinished(index);
            continue;
        }

        const QString dir = folder + sep + row.category;
        if (!QFileInfo(dir).isDir())
            QDir().mkpath(dir);
        row.path = dir + sep + row.name + PICTURE_SUFFIX;
        row.wanted = row.md5.size() == MD5_LENGTH;
        table.append(row);
        // A key that is no MD5 is left as it is, with no picture to fetch.
        const int index = addItem(row.wanted ? ItemOutcome::Open : ItemOutcome::Skipped, row.wanted);
        if (row.wanted)
            waitFor(index, &pictureHost);
    }
}

void DownloadRun::downloadNext()
{
    for (;;) {
        const int i = property(INDEX).toInt();
        setProperty(INDEX, i + 1);
        if (i >= table.size())
            return;
        if (table.at(i).wanted)
            sendItem(i);
    }
}

void DownloadRun::sendItem(int index)
{
    if (failIfServiceDown(index))
        return;
    DownloadRow &row = table[index];
    row.requestId = ++lastRequestId;
    rowOfRequest.insert(row.requestId, index);
    setTicket(index, ossApi->download(row.requestId, row.md5, row.path));
}

void DownloadRun::failDownload(const QString &no, const TransferOutcome &outcome)
{
    if (!waitingForNumber || no != requestedNo || outcome.isCancelled())
        return;
    waitingForNumber = false;
    numberTicket = 0;
    const QString failure = withReason(QStringLiteral("查询下载编号失败"), outcome.reason);
    Q_EMIT numberFailed(failure);
    endWith(failure);
}

void DownloadRun::finishDownload(bool success, int id, const TransferOutcome &outcome)
{
    const auto found = rowOfRequest.constFind(id);
    if (found == rowOfRequest.cend()) {
        debugQuoted("Stale download result:", QString::number(id));
        return;
    }
    const int r = *found;
    rowOfRequest.erase(found);
    if (!isRunning() || outcome.isCancelled() || r >= table.size() || table.at(r).requestId != id || !isOpen(r))
        return;
    clearTicket(r);
    if (record(pictureHost, outcome, r))
        return;
    if (success)
        finishRow(r, DownloadStatus::Succeeded, QString());
    else if (!outcome.isTransient() || !retryLater(r, outcome))
        finishRow(r, DownloadStatus::Failed, outcome.reason);
}

void DownloadRun::fetchSpreadsheet()
{
    sheet = Sheet::Pending;
    sheetReason.clear();
    sheetTicket = api->excel(sheetUri, sheetPath);
}

void DownloadRun::finishExcel(bool success, const QString &targetPath, const TransferOutcome &outcome)
{
    if (!isRunning() || sheet != Sheet::Pending || targetPath != sheetPath || outcome.isCancelled())
        return;
    sheetTicket = 0;
    if (success) {
        sheet = Sheet::Fetched;
    } else {
        sheet = Sheet::Failed;
        sheetReason = outcome.reason;
        Q_EMIT notice(spreadsheetProblem());
    }
    Q_EMIT progressChanged();
    checkDone();
}

QString DownloadRun::itemLabel(int index) const
{
    const DownloadRow &row = table.at(index);
    return row.category + QLatin1Char('/') + row.name;
}

void DownloadRun::endItem(int index, ItemOutcome outcome, const QString &reason)
{
    finishRow(index, outcome == ItemOutcome::Stopped ? DownloadStatus::Stopped : DownloadStatus::Failed, reason);
}

void DownloadRun::restartItem(int index)
{
    DownloadRow &row = table[index];
    row.status = DownloadStatus::Ready;
    row.reason.clear();
    waitFor(index, &pictureHost);
    Q_EMIT rowChanged(index);
    sendItem(index);
}

bool DownloadRun::hasOwnWork() const
{
    return waitingForNumber || sheet == Sheet::Pending;
}

void DownloadRun::stopOwnWork()
{
    if (waitingForNumber) {
        waitingForNumber = false;
        api->cancel(std::exchange(numberTicket, 0));
    }
    if (sheet == Sheet::Pending) {
        sheet = Sheet::Failed;
        sheetReason = STOPPED_TEXT.toString();
        api->cancel(std::exchange(sheetTicket, 0));
    }
}

void DownloadRun::retryOwnWork()
{
    if (sheet == Sheet::Failed)
        fetchSpreadsheet();
}

void DownloadRun::finishRow(int r, DownloadStatus status, const QString &reason)
{
    DownloadRow &row = table[r];
    row.status = status;
    row.reason = reason;
    setOutcome(r, outcomeOf(status));
    Q_EMIT rowChanged(r);
    finishItem(r, outcomeOf(status));
}

void DownloadRun::endWith(const QString &failure)
{
    failureText = failure;
    endRun();
}
