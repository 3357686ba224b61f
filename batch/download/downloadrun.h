#pragma once

#include "base/filestamp.h"
#include "batch/batchrun.h"
#include "batch/download/downloadrow.h"
#include "net/transferoutcome.h"

#include <QList>
#include <QMap>
#include <QString>

class Api;
class Database;
class DownloadRecorder;
class OSSApi;
class PictureHasher;
struct DownloadResult;
struct NumberResult;

// The reason of a row whose category or name could not be a file name.
inline const QString DOWNLOAD_UNSAFE_NAME = QStringLiteral(QT_TRANSLATE_NOOP("Result", "名称不安全"));

// The batch download: the site's answer for a download number, its
// spreadsheet, and every picture into one folder per category. Row r of the
// table is item r of the run. See docs/architecture.md, "The download run".
class DownloadRun : public BatchRun
{
    Q_OBJECT

public:
    DownloadRun(Api *api, OSSApi *ossApi, Database *database, QObject *parent = nullptr);
    ~DownloadRun() override;

    // A saved picture as its result line names it: its category's folder and
    // its file name without ".jpg", "热菜/红烧肉 (2)".
    static QString savedSubject(const QString &path);
    // Why a download folder will not do, or an empty text when it will.
    static QString folderProblem(const QString &folder);

    // Asks the site for the number. Returns why the folder will not do (and
    // sends nothing), or an empty text. Ignored while a run is in progress.
    QString start(const QString &no, const QString &folder);
    // The folder the site's answer is placed in; the page follows its field,
    // which may be edited until the answer arrives.
    void setFolder(const QString &folder) { this->folder = folder; }

    // The number of the latest start.
    QString number() const { return requestedNo; }
    // What went wrong with the spreadsheet, or an empty text.
    QString spreadsheetProblem() const;
    int rowCount() const { return itemCount(); }
    const DownloadRow &row(int index) const { return itemAt<DownloadRow>(index); }

    QString summary() const override;
    ItemReport report(int index) const override;

Q_SIGNALS:
    // The site's answer came but the folder no longer does.
    void folderRefused(const QString &message);
    // The number query failed: the run ends without rows.
    void numberFailed(const QString &message);
    void rowsReady();
    void rowChanged(int row);

protected:
    RequestHandle request(int index) override;
    void end(int index, ItemOutcome outcome, const QString &reason) override;
    void restart(int index) override;
    QString retrying() override;
    void ending() override;
    // Columns: category, name, path, MD5, status, reason.
    QStringList resultRow(int index) const override;

private:
    enum class Sheet { None, Pending, Fetched, Failed, Unplaceable };

    DownloadRow &rowAt(int index) { return itemAt<DownloadRow>(index); }
    // The spreadsheet's work: the run waits for it, fails with it and takes
    // it up again on a retry.
    void setSheet(Sheet state);
    void numberAnswered(const NumberResult &result);
    void buildRows(const QMap<QString, QString> &data);
    // Looks at what is at the row's path already: ends it 本地已有, hashes
    // the file first, or fetches the picture.
    void checkLocal(int index);
    void localChecked(int index, const FileStamp &stamp, const QString &md5);
    void fetch(int index);
    void fetched(int index, const DownloadResult &result);
    void fetchSpreadsheet();
    void sheetAnswered(const TransferOutcome &outcome);
    void finishRow(int index, DownloadStatus status, const QString &reason);
    void endWith(const QString &failure);

    Service &pictureHost;
    PictureHasher *hasher;
    DownloadRecorder *recorder;

    QString folder;
    QString requestedNo;
    RequestHandle numberRequest;

    Sheet sheet = Sheet::None;
    QString sheetUri;
    QString sheetPath;
    QString sheetReason;
    RequestHandle sheetRequest;

    QString failureText; // a run that ended before it had rows: why
};
