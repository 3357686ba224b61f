#pragma once

#include "base/transferoutcome.h"
#include "batch/batchrun.h"
#include "batch/download/downloadstatus.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

class Api;
class OSSApi;

// The reason of a row whose category or name could not be a file name.
inline const QString DOWNLOAD_UNSAFE_NAME = QStringLiteral("名称不安全");

// One row of a download number, as the run keeps it.
struct DownloadRow
{
    QString category;
    QString name;
    QString path;        // empty when the category or name could not be a file name
    QString md5;
    DownloadStatus status = DownloadStatus::Ready;
    QString reason;      // why its last failure happened: "HTTP 404", "超时"
    bool wanted = false; // its picture is fetched: a 32-character key and a path
    int requestId = 0;   // id of its current download, 0 when none
};

// The batch download: asks the site what belongs to a download number,
// fetches its spreadsheet, makes one folder per category and downloads every
// picture into it. Row r of the table is item r of the run; the rows whose
// picture is fetched make its total.
//
// The row cursor of the download walk is the dynamic property "index".
class DownloadRun : public BatchRun
{
    Q_OBJECT

public:
    DownloadRun(Api *api, OSSApi *ossApi, QObject *parent = nullptr);
    ~DownloadRun() override;

    // A category, picture name or number may become one component of a local
    // path only when it cannot reach outside the folder it is placed in.
    static bool isSafePathComponent(const QString &component);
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
    bool isWaitingForNumber() const { return waitingForNumber; }
    // What went wrong with the spreadsheet, or an empty text.
    QString spreadsheetProblem() const;
    const QList<DownloadRow> &rows() const { return table; }

    bool isSearching() const override { return waitingForNumber; }
    QString progressText() const override;
    QString summary() const override;
    // Columns: category, name, path, MD5, status, reason.
    QList<QStringList> resultRows() const override;
    bool hasResults() const override { return !table.isEmpty(); }
    ItemReport report(int index) const override;

Q_SIGNALS:
    // The site's answer came but the folder no longer does.
    void folderRefused(const QString &message);
    // The number query failed: the run ends without rows.
    void numberFailed(const QString &message);
    void rowsReady();
    void rowChanged(int row);

public Q_SLOTS:
    void successDownload(const QString &no, const QMap<QString, QString> &data);
    void failDownload(const QString &no, const TransferOutcome &outcome);
    void finishDownload(bool success, int id, const TransferOutcome &outcome);
    void finishExcel(bool success, const QString &targetPath, const TransferOutcome &outcome);

protected:
    QString itemLabel(int index) const override;
    void sendItem(int index) override;
    void endItem(int index, ItemOutcome outcome, const QString &reason) override;
    void restartItem(int index) override;
    // The number query and the spreadsheet are the run's own work.
    bool hasOwnWork() const override;
    void stopOwnWork() override;
    void retryOwnWork() override;
    bool hasRetryableOwnWork() const override { return sheet == Sheet::Failed; }
    bool ownWorkFailed() const override { return !spreadsheetProblem().isEmpty(); }

private:
    enum class Sheet { None, Pending, Fetched, Failed, Unplaceable };

    void buildRows(const QMap<QString, QString> &data);
    void downloadNext();
    void fetchSpreadsheet();
    void finishRow(int row, DownloadStatus status, const QString &reason);
    void endWith(const QString &failure);

    Service &pictureHost;

    QList<DownloadRow> table;
    QHash<int, int> rowOfRequest;
    int lastRequestId = 0;
    QString folder;
    QString requestedNo;
    quint64 numberTicket = 0;
    bool waitingForNumber = false;

    Sheet sheet = Sheet::None;
    QString sheetUri;
    QString sheetPath;
    QString sheetReason;
    quint64 sheetTicket = 0;

    QString failureText; // a run that ended before it had rows: why
};
