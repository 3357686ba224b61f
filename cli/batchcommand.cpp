/*
 * The command line's login, upload and download commands, run on the site client, the storage
 * client and a run object, with every outcome written to the terminal. The constructor routes the
 * site client's error signals into siteMessage(), which sets the flags that exitCode() reads.
 * upload() and download() check the folder, build the run and wire its signals, then log in with
 * the remembered account; loginSucceeded() starts the run, or ends a login job. Either
 * runFinished() or an early failure reaches finish(), which fixes the exit code and posts done()
 * on the event loop; the phase keeps a second ending from doing anything.
 */
#include "cli/batchcommand.h"

#include "api/api.h"
#include "cli/exitcode.h"
#include "cli/terminal.h"
#include "base/transferoutcome.h"
#include "batch/download/downloadrun.h"
#include "storage/ossapi.h"
#include "store/user.h"
#include "batch/upload/uploadrun.h"

#include <QFileInfo>
#include <QStringList>

namespace {

// The words of the window's message boxes (app/uicontroller.cpp).
const QString SERVER_ERROR = QStringLiteral("网络连接错误或服务器异常");
const QString VERSION_ERROR = QStringLiteral("系统已经升级，请下载最新版本");
const QString TOKEN_ERROR = QStringLiteral("登陆超时");
const QString NO_SUCH_ACCOUNT = QStringLiteral("账号不存在");
const QString WRONG_PASSWORD = QStringLiteral("密码不正确");
const QString NO_SUCH_NUMBER = QStringLiteral("下载编号不存在");
const QString NUMBER_EXPIRED = QStringLiteral("下载编号失效");

const QString NO_ACCOUNT = QStringLiteral("没有记住的账号，请先运行：zamtu-batch login 用户名");
const QString NO_UPLOAD_FOLDER = QStringLiteral("上传目录不存在：");
const QString NO_DOWNLOAD_FOLDER = QStringLiteral("下载目录不存在：");
const QString LOGIN_FAILED = QStringLiteral("登录失败");
const QString NUMBER_FAILED = QStringLiteral("查询下载编号失败");
const QString LOGGED_IN = QStringLiteral("登录成功：");
const QString STOPPED = QStringLiteral("已停止");

const QString WALKING = QStringLiteral("正在查找图片...");
const QString WAITING_FOR_NUMBER = QStringLiteral("正在查询下载编号...");
const QString FINISHED_OF = QStringLiteral("已完成 %1/%2");


// One field of a result line: a tab or line break inside a name would break
// the line apart.
QString field(const QString &text)
{
    // Only tab, line feed and carriage return are escaped, each into a backslash and a letter: a
    // name "a<TAB>b.png" is written as the six characters a\tb.png, so a reader can still split
    // the line on its real tabs.
    QString escaped = text;
    escaped.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    escaped.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    escaped.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    return escaped;
}

// The reason field is left out when it is empty: ("status", "x/a.png", "") gives two fields and
// one tab, while a non-empty reason gives three fields and two tabs.
QString resultLine(const QString &status, const QString &what, const QString &reason)
{
    QString line = field(status) + QLatin1Char('\t') + field(what);
    if (!reason.isEmpty())
        line += QLatin1Char('\t') + field(reason);
    return line;
}

} // namespace

BatchCommand::BatchCommand(Terminal *terminal, QObject *parent)
    : QObject(parent)
    , terminal(terminal)
    , api(new Api(this))
    , ossApi(new OSSApi(this))
{
    // A server error is only told; it sets no flag, so on its own it does not change the exit
    // code.
    connect(api, &Api::serverError, this, [this] { siteMessage(SERVER_ERROR); });
    connect(api, &Api::versionError, this, [this] {
        // Set before the message is printed, so exitCode() already reports EXIT_REFUSED if the
        // command ends while the stop is still queued.
        versionRefused = true;
        siteMessage(VERSION_ERROR);
        // After the reply that brought it has been dealt with by everyone.
        QMetaObject::invokeMethod(this, &BatchCommand::stopForNewVersion, Qt::QueuedConnection);
    });
    connect(api, &Api::tokenError, this, [this] {
        tokenRefused = true;
        siteMessage(TOKEN_ERROR);
    });
    connect(api, &Api::notExistsAccount, this, [this] {
        // Counts only while a login is awaited, so the same refusal arriving during a run leaves
        // the exit code alone; once set it stays set.
        loginRefused = loginRefused || phase == Phase::LoggingIn;
        siteMessage(NO_SUCH_ACCOUNT);
    });
    connect(api, &Api::notMatchPassword, this, [this] {
        loginRefused = loginRefused || phase == Phase::LoggingIn;
        siteMessage(WRONG_PASSWORD);
    });
    // The number's messages are only told here; numberFailed() decides whether the exit code shows
    // the failed query.
    connect(api, &Api::notExistsTicket, this, [this] { siteMessage(NO_SUCH_NUMBER); });
    connect(api, &Api::ticketTimeout, this, [this] { siteMessage(NUMBER_EXPIRED); });
    connect(api, &Api::successLogin, this, &BatchCommand::loginSucceeded);
    connect(api, &Api::failLogin, this,
            [this](const QString &, const TransferOutcome &outcome) { loginFailed(outcome); });
    // Made before any run, so that this comes before the run's own handling,
    // which ends the run.
    connect(api, &Api::failDownload, this,
            [this](const QString &, const TransferOutcome &outcome) { numberFailed(outcome); });
}

BatchCommand::~BatchCommand()
{
    // The runs call off their requests through the clients: they go first.
    delete uploadRun;
    delete downloadRun;
    delete api;
    delete ossApi;
}

// The message count is taken when the request goes out, so loginFailed() can tell whether the site
// has explained the failure since then.
void BatchCommand::login(const QString &username, const QString &password)
{
    job = Job::Login;
    phase = Phase::LoggingIn;
    siteMessagesAtRequest = siteMessages;
    api->login(username, password);
}

void BatchCommand::upload(const QString &folder)
{
    job = Job::Upload;
    this->folder = folder;
    // Checked before any run object exists: on failure uploadRun stays null and the command ends
    // with EXIT_USAGE without logging in.
    if (!QFileInfo(folder).isDir()) {
        usageError(NO_UPLOAD_FOLDER + folder);
        return;
    }
    // Parented to this command and deleted in the destructor before the clients, as the
    // destructor's comment requires.
    uploadRun = new UploadRun(api, ossApi, this);
    connect(uploadRun, &UploadRun::pictureFinished, this, &BatchCommand::pictureFinished);
    connect(uploadRun, &UploadRun::notice, terminal, &Terminal::printMessage);
    connect(uploadRun, &UploadRun::progressChanged, this, &BatchCommand::showProgress);
    connect(uploadRun, &UploadRun::finished, this, &BatchCommand::runFinished);
    // The result is not needed here: with no remembered account the command has already been
    // finished and has printed why.
    loginWithRememberedAccount();
}

void BatchCommand::download(const QString &no, const QString &folder)
{
    job = Job::Download;
    number = no;
    this->folder = folder;
    // A non-empty text from folderProblem() means the folder cannot be used, so no run is made.
    if (!DownloadRun::folderProblem(folder).isEmpty()) {
        usageError(NO_DOWNLOAD_FOLDER + folder);
        return;
    }
    downloadRun = new DownloadRun(api, ossApi, this);
    connect(downloadRun, &DownloadRun::rowsReady, this, &BatchCommand::rowsReady);
    connect(downloadRun, &DownloadRun::rowChanged, this, &BatchCommand::rowChanged);
    connect(downloadRun, &DownloadRun::notice, terminal, &Terminal::printMessage);
    // Only marks the usage problem and tells it; the run's finished signal still ends the command
    // through runFinished().
    connect(downloadRun, &DownloadRun::folderRefused, this, [this](const QString &message) {
        usageProblem = true;
        terminal->printMessage(message);
    });
    connect(downloadRun, &DownloadRun::progressChanged, this, &BatchCommand::showProgress);
    connect(downloadRun, &DownloadRun::finished, this, &BatchCommand::runFinished);
    loginWithRememberedAccount();
}

// With a run under way, the run is stopped and its finished signal ends the command. During the
// login, or before the run has started, the command ends here with "stopped" shown, and
// interrupted yields EXIT_FAILURES unless an earlier check in exitCode() wins.
void BatchCommand::interrupt()
{
    if (phase == Phase::Over)
        return;
    interrupted = true;
    const bool uploading = uploadRun && uploadRun->isRunning();
    const bool downloading = downloadRun && downloadRun->isRunning();
    if (uploading || downloading) {
        // The run ends at once and reports it: runFinished() follows.
        if (uploading)
            uploadRun->stop();
        if (downloading)
            downloadRun->stop();
        return;
    }
    terminal->printMessage(STOPPED);
    finish();
}

bool BatchCommand::loginWithRememberedAccount()
{
    // Only the first remembered account is used; its stored password goes to loginWithMd5()
    // unchanged.
    const QList<User> users = User::selectAll();
    if (users.isEmpty()) {
        noAccount = true;
        terminal->printMessage(NO_ACCOUNT);
        finish();
        return false;
    }
    const User &user = users.first();
    phase = Phase::LoggingIn;
    siteMessagesAtRequest = siteMessages;
    api->loginWithMd5(user.username, user.password);
    return true;
}

void BatchCommand::siteMessage(const QString &text)
{
    // Counted before the duplicate check, so a repeated message still shows up in the count
    // comparisons even though its text is printed once: two token errors add 2 and print one line.
    ++siteMessages;
    if (told.contains(text))
        return;
    told.insert(text);
    terminal->printMessage(text);
}

void BatchCommand::loginSucceeded(const QString &username)
{
    // A success that arrives after the command has ended, or a second success, is ignored.
    if (phase != Phase::LoggingIn)
        return;
    phase = Phase::Running;
    switch (job) {
    case Job::Login:
        // The client remembers the account once this returns; done() waits
        // for the event loop, so that has happened before the program ends.
        terminal->printResult(LOGGED_IN + username);
        finish();
        break;
    case Job::Upload:
        // The folder may have gone while the login was under way.
        if (QFileInfo(folder).isDir())
            uploadRun->start(folder);
        else
            usageError(NO_UPLOAD_FOLDER + folder);
        break;
    case Job::Download: {
        // Taken again here, so numberFailed() looks only at messages that arrived after the number
        // query went out.
        siteMessagesAtRequest = siteMessages;
        const QString problem = downloadRun->start(number, folder);
        if (!problem.isEmpty())
            usageError(NO_DOWNLOAD_FOLDER + folder);
        break;
    }
    }
}

void BatchCommand::loginFailed(const TransferOutcome &outcome)
{
    // Cancelled logins, such as requests called off when the command ends, leave no failure
    // behind.
    if (phase != Phase::LoggingIn || outcome.isCancelled())
        return;
    requestFailed = true;
    // A failure the site explained has been told in its words already.
    if (siteMessages == siteMessagesAtRequest)
        terminal->printMessage(withReason(LOGIN_FAILED, outcome.reason));
    finish();
}

void BatchCommand::numberFailed(const TransferOutcome &outcome)
{
    // Only the number query counts here; a failDownload signal for a file, once the run has its
    // number, is left to the run.
    if (!downloadRun || !downloadRun->isWaitingForNumber() || outcome.isCancelled())
        return;
    requestFailed = true;
    if (siteMessages == siteMessagesAtRequest)
        terminal->printMessage(withReason(NUMBER_FAILED, outcome.reason));
}

void BatchCommand::stopForNewVersion()
{
    if (uploadRun)
        uploadRun->stop();
    if (downloadRun)
        downloadRun->stop();
}

void BatchCommand::pictureFinished(int id)
{
    // An id the run does not know prints nothing.
    if (const UploadPicture *picture = uploadRun->picture(id))
        terminal->printResult(resultLine(picture->status, picture->path, picture->reason));
}

void BatchCommand::rowsReady()
{
    const QList<DownloadRow> &rows = downloadRun->rows();
    // Sized to the new rows, so every row is printed at most once, either here or in rowChanged().
    rowPrinted = QList<bool>(rows.size(), false);
    // Rows whose names cannot become a path fail at once, without rowChanged.
    for (int r = 0; r < rows.size(); ++r) {
        const DownloadRow &row = rows.at(r);
        if (row.status == DOWNLOAD_FAILED && row.reason == DOWNLOAD_UNSAFE_NAME) {
            rowPrinted[r] = true;
            terminal->printResult(resultLine(row.status, row.category + QLatin1Char('/') + row.name, row.reason));
        }
    }
}

void BatchCommand::rowChanged(int r)
{
    const QList<DownloadRow> &rows = downloadRun->rows();
    // Rows outside either list, or rows already printed, are skipped.
    if (r < 0 || r >= rows.size() || r >= rowPrinted.size() || rowPrinted.at(r))
        return;
    const DownloadRow &row = rows.at(r);
    // Only a row that is no longer pending and has one of the three final statuses gets its result
    // line.
    if (row.pending
        || (row.status != DOWNLOAD_SUCCEEDED && row.status != DOWNLOAD_FAILED && row.status != DOWNLOAD_STOPPED))
        return;
    rowPrinted[r] = true;
    terminal->printResult(resultLine(row.status, row.category + QLatin1Char('/') + row.name, row.reason));
}

void BatchCommand::showProgress()
{
    // Only one of the two runs is made per command, so the upload run is checked first without
    // hiding a download.
    if (uploadRun) {
        const UploadRun::Counters counts = uploadRun->counters();
        terminal->setProgress(uploadRun->isWalking() ? WALKING
                                                     : FINISHED_OF.arg(counts.finished()).arg(counts.total));
    } else if (downloadRun) {
        // A run that ended before it had rows keeps what it was waiting for.
        if (!downloadRun->isRunning() && downloadRun->rows().isEmpty())
            return;
        // Progress counts only the wanted rows: "已完成 3/10" means 3 of the 10 wanted rows are
        // finished.
        const DownloadRun::Counters counts = downloadRun->counters();
        terminal->setProgress(downloadRun->isWaitingForNumber()
                                  ? WAITING_FOR_NUMBER
                                  : FINISHED_OF.arg(counts.finishedWanted).arg(counts.wanted));
    }
}

void BatchCommand::runFinished()
{
    // After an interruption that came during the login, the command is already over and a late
    // finished signal prints nothing.
    if (phase == Phase::Over)
        return;
    showProgress();
    terminal->endProgress();
    // Only a run's finished signal reaches here, so one of the two runs exists.
    terminal->printResult(uploadRun ? uploadRun->summary() : downloadRun->summary());
    finish();
}

// The order of the checks is the order of precedence: an interrupted upload that also met a
// refused token ends with EXIT_NOT_LOGGED_IN, not EXIT_FAILURES.
int BatchCommand::exitCode() const
{
    if (usageProblem)
        return EXIT_USAGE;
    if (versionRefused)
        return EXIT_REFUSED;
    if (noAccount || loginRefused || tokenRefused)
        return EXIT_NOT_LOGGED_IN;
    if (requestFailed)
        return EXIT_REFUSED;
    if (interrupted)
        return EXIT_FAILURES;
    if (uploadRun) {
        const UploadRun::Counters counts = uploadRun->counters();
        if (counts.error + counts.stopped > 0)
            return EXIT_FAILURES;
    }
    if (downloadRun) {
        const DownloadRun::Counters counts = downloadRun->counters();
        // A download whose rows all succeeded still fails if the spreadsheet had a problem.
        if (counts.failed + counts.stopped > 0 || !downloadRun->spreadsheetProblem().isEmpty())
            return EXIT_FAILURES;
    }
    return EXIT_OK;
}

void BatchCommand::usageError(const QString &message)
{
    usageProblem = true;
    terminal->printMessage(message);
    finish();
}

void BatchCommand::finish()
{
    // Every path to the end passes here, so the phase check keeps done() from being posted twice.
    if (phase == Phase::Over)
        return;
    phase = Phase::Over;
    terminal->endProgress();
    // The code is fixed at the moment of ending; flags set after this do not change it.
    const int code = exitCode();
    QMetaObject::invokeMethod(this, [this, code] { Q_EMIT done(code); }, Qt::QueuedConnection);
}
