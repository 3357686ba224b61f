#include "batch/download/downloadrun.h"

#include "api/api.h"
#include "base/debuglog.h"
#include "base/transferoutcome.h"
#include "storage/ossapi.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

namespace {

constexpr QLatin1String MD5_MIAN("MIAN");
constexpr QLatin1String MD5_NO_IMAGE("NO_IMAGE");
constexpr QLatin1String PICTURE_SUFFIX(".jpg");
constexpr QLatin1String SPREADSHEET_SUFFIX(".xls");

} // namespace

DownloadRun::DownloadRun(Api *api, OSSApi *ossApi, QObject *parent)
    : BatchRun(api, ossApi, parent)
    , pictureHost(addService(QStringLiteral("图片服务器")))
{
}

DownloadRun::~DownloadRun()
{
    numberRequest.cancel();
    sheetRequest.cancel();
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

    sheet = Sheet::None;
    sheetReason.clear();
    failureText.clear();
    this->folder = folder;
    requestedNo = no;
    beginRun(QStringLiteral("正在查询下载编号..."));
    Q_EMIT rowsReady();
    numberRequest = api->download(no, this, [this](const NumberResult &result) { numberAnswered(result); });
    return {};
}

QString DownloadRun::spreadsheetProblem() const
{
    if (sheet != Sheet::Failed && sheet != Sheet::Unplaceable)
        return {};
    return withReason(QStringLiteral("表格下载失败"), sheetReason);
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
    for (int i = 0; i < rowCount(); ++i) {
        const DownloadRow &data = row(i);
        rows.append({data.category, data.name, data.path, data.md5, statusText(data.status), data.reason});
    }
    return rows;
}

ItemReport DownloadRun::report(int index) const
{
    const DownloadRow &data = row(index);
    return {statusText(data.status), data.category + QLatin1Char('/') + data.name, data.reason};
}

void DownloadRun::numberAnswered(const NumberResult &result)
{
    if (!result.outcome.succeeded()) {
        const QString failure = withReason(QStringLiteral("查询下载编号失败"), result.outcome.reason);
        Q_EMIT numberFailed(failure);
        endWith(failure);
        return;
    }

    // The folder may have changed since start.
    const QString problem = folderProblem(folder);
    if (!problem.isEmpty()) {
        Q_EMIT folderRefused(problem);
        endWith(problem);
        return;
    }

    const QString uri = result.data.value(QStringLiteral("uri"));
    if (!uri.isEmpty()) {
        sheetUri = uri;
        if (isSafePathComponent(requestedNo)) {
            sheetPath = folder + QDir::separator() + requestedNo + SPREADSHEET_SUFFIX;
            fetchSpreadsheet();
        } else {
            debugQuoted("Unsafe spreadsheet name:", requestedNo);
            sheet = Sheet::Unplaceable;
            sheetReason = DOWNLOAD_UNSAFE_NAME;
            Q_EMIT notice(spreadsheetProblem());
        }
    }
    buildRows(result.data);
    Q_EMIT rowsReady();
    for (int i = 0; i < rowCount(); ++i) {
        if (row(i).isFetched())
            send(i);
    }
    searchDone();
}

void DownloadRun::buildRows(const QMap<QString, QString> &data)
{
    const QString sep = QDir::separator();
    for (int i = 0;; ++i) {
        const QString suffix = QString::number(i);
        const QString category = data.value(QStringLiteral("category") + suffix);
        if (category.isEmpty())
            break;
        auto row = std::make_unique<DownloadRow>();
        row->category = category;
        row->name = data.value(QStringLiteral("name") + suffix);
        row->md5 = data.value(QStringLiteral("md5") + suffix);
        row->status = row->md5 == MD5_MIAN       ? DownloadStatus::Mian
                      : row->md5 == MD5_NO_IMAGE ? DownloadStatus::NoImage
                                                 : DownloadStatus::Ready;

        if (!isSafePathComponent(row->category) || !isSafePathComponent(row->name)) {
            // Nothing is created or written for this row: it has no path, so
            // nothing is fetched for it. A marker row keeps its marker, the
            // others fail.
            debugQuoted("Unsafe picture path:", row->category + QLatin1Char('|') + row->name);
            const bool fails = row->status == DownloadStatus::Ready;
            if (fails) {
                row->status = DownloadStatus::Failed;
                row->reason = DOWNLOAD_UNSAFE_NAME;
            }
            const int index = addItem(std::move(row), false);
            if (fails)
                Q_EMIT itemFinished(index);
            continue;
        }

        const QString dir = folder + sep + row->category;
        if (!QFileInfo(dir).isDir())
            QDir().mkpath(dir);
        row->path = dir + sep + row->name + PICTURE_SUFFIX;
        // A key that is no MD5 is left as it is, with no picture to fetch.
        const bool fetched = row->isFetched();
        const int index = addItem(std::move(row), fetched);
        if (fetched)
            waitFor(index, &pictureHost);
    }
}

RequestHandle DownloadRun::request(int index)
{
    const DownloadRow &data = row(index);
    return ossApi->download(data.md5, data.path, this,
                            [this, index](const DownloadResult &result) { fetched(index, result.outcome); });
}

void DownloadRun::fetched(int index, const TransferOutcome &outcome)
{
    if (!answered(index, outcome))
        return;
    if (outcome.succeeded())
        finishRow(index, DownloadStatus::Succeeded, QString());
    else if (!outcome.isTransient() || !retryLater(index, outcome))
        finishRow(index, DownloadStatus::Failed, outcome.reason);
}

void DownloadRun::fetchSpreadsheet()
{
    sheet = Sheet::Pending;
    sheetReason.clear();
    sheetRequest = api->excel(sheetUri, sheetPath, this,
                              [this](const SheetResult &result) { sheetAnswered(result.outcome); });
}

void DownloadRun::sheetAnswered(const TransferOutcome &outcome)
{
    if (outcome.succeeded()) {
        sheet = Sheet::Fetched;
    } else {
        sheet = Sheet::Failed;
        sheetReason = outcome.reason;
        Q_EMIT notice(spreadsheetProblem());
    }
    Q_EMIT progressChanged();
    checkDone();
}

void DownloadRun::end(int index, ItemOutcome outcome, const QString &reason)
{
    finishRow(index, outcome == ItemOutcome::Stopped ? DownloadStatus::Stopped : DownloadStatus::Failed, reason);
}

void DownloadRun::restart(int index)
{
    DownloadRow &data = rowAt(index);
    data.status = DownloadStatus::Ready;
    data.reason.clear();
    waitFor(index, &pictureHost);
    changed(index);
    Q_EMIT rowChanged(index);
    send(index);
}

QString DownloadRun::retrying()
{
    if (sheet == Sheet::Failed)
        fetchSpreadsheet();
    return {};
}

void DownloadRun::ending()
{
    numberRequest.cancel();
    if (sheet == Sheet::Pending) {
        sheetRequest.cancel();
        sheet = Sheet::Failed;
        sheetReason = STOPPED_TEXT.toString();
    }
}

BatchRun::OwnWork DownloadRun::ownWork() const
{
    return {sheet == Sheet::Pending, !spreadsheetProblem().isEmpty(), sheet == Sheet::Failed};
}

void DownloadRun::finishRow(int index, DownloadStatus status, const QString &reason)
{
    DownloadRow &data = rowAt(index);
    data.status = status;
    data.reason = reason;
    Q_EMIT rowChanged(index);
    changed(index);
}

void DownloadRun::endWith(const QString &failure)
{
    failureText = failure;
    endEarly();
}
