#include "batch/download/downloadrun.h"

#include "api/api.h"
#include "base/debuglog.h"
#include "base/statustable.h"
#include "batch/download/downloadrecorder.h"
#include "batch/download/savedname.h"
#include "batch/picturehasher.h"
#include "net/transferoutcome.h"
#include "storage/ossapi.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <utility>

namespace {

constexpr QLatin1String MD5_MIAN("MIAN");
constexpr QLatin1String MD5_NO_IMAGE("NO_IMAGE");
constexpr QStringView PICTURE_SUFFIX = u".jpg";
constexpr QStringView SPREADSHEET_SUFFIX = u".xls";
// The first number given to a second picture of one path: "name (2).jpg".
const int FIRST_COPY_NUMBER = 2;

bool sameMd5(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Paths are told apart without regard to case, as the file systems of
// Windows and macOS do.
QString pathKey(const QString &path)
{
    return path.toLower();
}

// The export's columns are data, the same in every language, as are its
// statuses and reasons: the command line's --report writes them too.
QStringList resultHeader()
{
    return {QStringLiteral("分类"), QStringLiteral("菜名"), QStringLiteral("存储路径"),
            QStringLiteral("MD5"),  QStringLiteral("状态"), QStringLiteral("原因")};
}

} // namespace

DownloadRun::DownloadRun(Api *api, OSSApi *ossApi, Database *database, QObject *parent)
    : BatchRun(api, ossApi, resultHeader(), parent)
    , pictureHost(addService(QStringLiteral(QT_TRANSLATE_NOOP("Result", "图片服务器"))))
    , hasher(new PictureHasher(this))
    , recorder(new DownloadRecorder(*database, this))
{
    // Under the account logged in when the row ends.
    connect(this, &BatchRun::itemFinished, this,
            [this](int index) { recorder->finished(row(index), this->api->account()); });
    // The rows are the number's, a list the member asked for and the page
    // shows whole: none is let go.
    setLettingGo(false);
}

DownloadRun::~DownloadRun()
{
    numberRequest.cancel();
    sheetRequest.cancel();
    hasher->cancelAll();
}

QString DownloadRun::savedSubject(const QString &path)
{
    const QFileInfo file(path);
    return file.dir().dirName() + QLatin1Char('/') + file.completeBaseName();
}

QString DownloadRun::folderProblem(const QString &folder)
{
    // Paths are built as folder + separator + ...: an empty folder would put
    // them at the root of the file system.
    if (folder.isEmpty())
        return tr("请先选择下载目录");
    if (!QFileInfo(folder).isDir())
        return tr("下载目录不存在，请重新选择");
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
    recorder->beginRun();
    beginRun(tr("正在查询下载编号..."));
    Q_EMIT rowsReady();
    numberRequest = api->download(no, this, [this](const NumberResult &result) { numberAnswered(result); });
    return {};
}

QString DownloadRun::spreadsheetProblem() const
{
    if (sheet != Sheet::Failed && sheet != Sheet::Unplaceable)
        return {};
    return withReason(tr("表格下载失败"), sheetReason);
}

QString DownloadRun::summary() const
{
    if (!failureText.isEmpty())
        return failureText;
    const Counters counts = counters();
    int local = 0;
    for (int i = 0; i < rowCount(); ++i) {
        if (row(i).status == DownloadStatus::LocalCopy)
            ++local;
    }
    // Pictures already there are skipped too, but told apart from the rows
    // that have no picture to fetch.
    QString line = summaryHead(tr("下载"))
        + tr("成功 %1，失败 %2，无需下载 %3").arg(counts.succeeded).arg(counts.failed).arg(counts.skipped - local);
    if (local > 0)
        line += tr("，本地已有 %1").arg(local);
    if (wasStopped())
        line += tr("，已停止 %1").arg(counts.stopped);
    line += timeSpent();
    const QString problem = spreadsheetProblem();
    if (!problem.isEmpty())
        line = tr("%1；%2").arg(line, problem);
    return line;
}

QStringList DownloadRun::resultRow(int index) const
{
    const DownloadRow &data = row(index);
    return {data.category, data.name, data.path, data.md5, statusText(data.status), data.reason};
}

ItemReport DownloadRun::report(int index) const
{
    const DownloadRow &data = row(index);
    // Where the picture really is: "红烧肉 (2)" for a second picture of one
    // path, "热菜／凉菜/红烧肉" for a category with a slash.
    const QString subject = data.path.isEmpty() ? data.subject() : savedSubject(data.path);
    return {statusText(data.status), subject, data.reason};
}

void DownloadRun::numberAnswered(const NumberResult &result)
{
    if (!result.outcome.succeeded()) {
        const QString failure = withReason(tr("查询下载编号失败"), result.outcome.reason);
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
        const QString sheetName = savedName(requestedNo, SPREADSHEET_SUFFIX);
        if (!sheetName.isEmpty()) {
            sheetPath = folder + QDir::separator() + sheetName;
            fetchSpreadsheet();
        } else {
            debugQuoted("Unsafe spreadsheet name:", requestedNo);
            sheetReason = DOWNLOAD_UNSAFE_NAME;
            setSheet(Sheet::Unplaceable);
            Q_EMIT notice(spreadsheetProblem());
        }
    }
    recorder->placedIn(folder);
    buildRows(result.data);
    Q_EMIT rowsReady();
    for (int i = 0; i < rowCount(); ++i) {
        if (row(i).isFetched() && row(i).isOpen())
            checkLocal(i);
    }
    searchDone();
}

void DownloadRun::buildRows(const QMap<QString, QString> &data)
{
    const QString sep = QDir::separator();
    // The picture each path of this number is taken by. Names are given from
    // the number alone, never from the files there, so that running it again
    // gives every picture the same path.
    QHash<QString, QString> taken;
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

        // Names every file system takes, so that the folder keeps every
        // picture when copied onto a Windows disk or a USB stick.
        const QString categoryFolder = savedName(row->category);
        const QString fileName = savedName(row->name, PICTURE_SUFFIX);
        if (categoryFolder.isEmpty() || fileName.isEmpty()) {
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

        const QString dir = folder + sep + categoryFolder;
        if (!QFileInfo(dir).isDir())
            QDir().mkpath(dir);
        row->path = dir + sep + fileName;
        // A key that is no MD5 is left as it is, with no picture to fetch.
        if (!row->isFetched()) {
            addItem(std::move(row), false);
            continue;
        }
        for (int copy = FIRST_COPY_NUMBER;; ++copy) {
            const auto owner = taken.constFind(pathKey(row->path));
            if (owner == taken.cend()) {
                taken.insert(pathKey(row->path), row->md5);
                break;
            }
            if (sameMd5(*owner, row->md5)) {
                row->status = DownloadStatus::LocalCopy;
                break;
            }
            // Numbered before it is shortened, so that the number always fits.
            row->path = dir + sep + savedName(row->name, PICTURE_SUFFIX, copy);
        }
        // The same picture as an earlier row's, at the same path: nothing to do.
        if (row->status == DownloadStatus::LocalCopy) {
            Q_EMIT itemFinished(addItem(std::move(row), false));
            continue;
        }
        waitFor(addItem(std::move(row), true), &pictureHost);
    }
}

void DownloadRun::checkLocal(int index)
{
    DownloadRow &data = rowAt(index);
    const FileStamp stamp = fileStamp(data.path);
    // Nothing there, or no file (a folder, which the download then fails to replace).
    if (!stamp.isValid() || !QFileInfo(data.path).isFile()) {
        fetch(index);
        return;
    }
    if (const std::optional<QString> known = recorder->knownMd5(data.path, stamp)) {
        if (sameMd5(*known, data.md5))
            finishRow(index, DownloadStatus::LocalCopy, QString());
        else
            fetch(index);
        return;
    }
    // Waits for no service while its file is read: a picture host given up
    // meanwhile does not end a row whose picture may be there already.
    waitFor(index, nullptr);
    data.status = DownloadStatus::Checking;
    hasher->hash(data.path, [this, index, stamp](const QString &md5) { localChecked(index, stamp, md5); });
    Q_EMIT rowChanged(index);
}

void DownloadRun::localChecked(int index, const FileStamp &stamp, const QString &md5)
{
    // A row ended meanwhile (its picture host given up) is left as it is.
    if (index >= rowCount() || row(index).status != DownloadStatus::Checking)
        return;
    DownloadRow &data = rowAt(index);
    // Whatever it holds: a later run need not read it again to know.
    if (!md5.isEmpty())
        recorder->hashed(data.path, stamp, md5);
    if (sameMd5(md5, data.md5)) {
        finishRow(index, DownloadStatus::LocalCopy, QString());
        return;
    }
    data.status = DownloadStatus::Ready;
    Q_EMIT rowChanged(index);
    fetch(index);
}

void DownloadRun::fetch(int index)
{
    waitFor(index, &pictureHost);
    send(index);
}

RequestHandle DownloadRun::request(int index)
{
    const DownloadRow &data = row(index);
    return ossApi->download(data.md5, data.path, data.hasMd5Key() ? data.md5 : QString(), this,
                            [this, index](const DownloadResult &result) { fetched(index, result); });
}

void DownloadRun::fetched(int index, const DownloadResult &result)
{
    switch (settle(index, result.outcome)) {
    case Settled::Gone:
    case Settled::Retrying:
        return;
    case Settled::Succeeded:
        // Hashed as it was written. Made this close to the file's last
        // change, the entry is not trusted by itself (HASH_TRUST_MARGIN_NS):
        // the next run that finds the file still reads it once.
        if (result.stamp.isValid())
            recorder->hashed(result.targetPath, result.stamp, result.md5);
        finishRow(index, DownloadStatus::Succeeded, QString());
        return;
    case Settled::Failed:
        finishRow(index, DownloadStatus::Failed, result.outcome.reason);
        return;
    }
}

void DownloadRun::fetchSpreadsheet()
{
    sheetReason.clear();
    setSheet(Sheet::Pending);
    sheetRequest = api->excel(sheetUri, sheetPath, this,
                              [this](const SheetResult &result) { sheetAnswered(result.outcome); });
}

void DownloadRun::sheetAnswered(const TransferOutcome &outcome)
{
    if (outcome.succeeded()) {
        setSheet(Sheet::Fetched);
    } else {
        sheetReason = outcome.reason;
        setSheet(Sheet::Failed);
        Q_EMIT notice(spreadsheetProblem());
    }
    Q_EMIT progressChanged();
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
    checkLocal(index);
}

QString DownloadRun::retrying()
{
    if (sheet == Sheet::Failed)
        fetchSpreadsheet();
    return {};
}

void DownloadRun::ending()
{
    // No file stays open: a hash under way is waited for.
    hasher->cancelAll();
    numberRequest.cancel();
    if (sheet == Sheet::Pending) {
        sheetRequest.cancel();
        sheetReason = STOPPED_TEXT.toString();
        setSheet(Sheet::Failed);
    }
}

void DownloadRun::setSheet(Sheet state)
{
    sheet = state;
    setOwnWork({sheet == Sheet::Pending, !spreadsheetProblem().isEmpty(), sheet == Sheet::Failed});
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
