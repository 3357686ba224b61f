/*
 * Builds the batch-upload page and ties it to its UploadRun. The browse and start buttons pick a
 * folder and start the run. The run's log lines and notices are queued, then laid out when the
 * control bar sends refreshing. Each refresh also writes the counters into the info line and the
 * page's dynamic properties. The last chosen folder and the last watched folder are kept in
 * UserState: the constructor restores the first, and resumeWatch starts a watch on the second. No
 * run starts while one is under way, and a refusal text from the run goes to the status line and
 * to a notice box.
 */
#include "gui/upload2widget.h"

#include "base/userstate.h"
#include "batch/upload/uploadrun.h"
#include "gui/boxrow.h"
#include "gui/folderfield.h"
#include "gui/leftoutdialog.h"
#include "gui/noticebox.h"
#include "gui/objectname.h"
#include "gui/runcontrolbar.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

namespace {

// The folder field's fixed width, in pixels.
const int FOLDER_EDIT_WIDTH = 400;
constexpr QLatin1String LAST_FOLDER("upload/folder");
// The folder of the last watch: a start at login watches it again.
constexpr QLatin1String WATCHED_FOLDER("upload/watchedFolder");
// The log shows the latest lines only: the newest and 100 before it.
const int LOG_LINES = 101;

QString logText(const QString &line)
{
    // One line of the log per line written: a line break inside a file name
    // is shown as a break within the line.
    QString text = line;
    // "\r\n" is replaced first so a Windows break becomes one separator, not two. For example,
    // "a\r\nb" becomes a, a line separator, b: one block of the view, so the block limit counts
    // written lines.
    text.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    text.replace(QLatin1Char('\r'), QChar::LineSeparator);
    return text;
}

} // namespace

Upload2Widget::Upload2Widget(Api *api, SendPolicy *policy, OSSApi *ossApi, Database *database, QWidget *parent)
    : QWidget(parent)
    , folderEdit(named(new QLineEdit, "folderEdit"))
    , browseButton(named(new QPushButton(tr("浏览...")), "browseButton"))
    , startButton(named(new QPushButton(tr("开始上传")), "startButton"))
    , recheckBox(named(new QCheckBox(tr("重新核对已登记的图片")), "recheckBox"))
    , watchBox(named(new QCheckBox(tr("持续监视文件夹")), "watchBox"))
    , leftOutButton(named(new QPushButton(tr("未选中的图片...")), "leftOutButton"))
    , infoLabel(named(new QLabel(tr("请选择目录后点击上传图片（后缀：.jpeg,.jpg,.png,.gif；宽高和大于：2000；文件名：含中文）")), "infoLabel"))
    , logView(named(new QPlainTextEdit, "logView"))
    , run(named(new UploadRun(api, ossApi, database, this), "uploadRun"))
    , controls(new RunControlBar(run))
{
    run->setSendPolicy(policy);

    folderEdit->setFixedWidth(FOLDER_EDIT_WIDTH);
    folderEdit->setFocusPolicy(Qt::NoFocus);
    logView->setFocusPolicy(Qt::NoFocus);
    logView->setReadOnly(true);
    logView->setUndoRedoEnabled(false);
    // The view drops its oldest blocks past LOG_LINES, so it never holds more than 101 lines.
    logView->setMaximumBlockCount(LOG_LINES);

    auto *folderLabel = new QLabel(tr("图片目录："));
    folderLabel->setBuddy(folderEdit);
    folderEdit->setAccessibleName(tr("图片目录"));
    logView->setAccessibleName(tr("上传记录"));
    // Screen readers announce each button by the same text it shows.
    for (QAbstractButton *button : std::initializer_list<QAbstractButton *>{browseButton, startButton, recheckBox, watchBox, leftOutButton})
        button->setAccessibleName(button->text());

    // Off at every start: a member who wants every picture asked about again
    // says so for that run.
    recheckBox->setChecked(false);
    // Stays off until refresh counts at least one left-out picture.
    leftOutButton->setEnabled(false);
    auto *options = new QWidget;
    QHBoxLayout *optionsRow = boxRow({recheckBox, watchBox, nullptr, leftOutButton});
    optionsRow->setContentsMargins(0, 0, 0, 0);
    options->setLayout(optionsRow);

    stackPage(this, boxRow({folderLabel, folderEdit, browseButton, nullptr, startButton}),
              {options, infoLabel, logView, controls});

    connect(browseButton, &QPushButton::clicked, this, &Upload2Widget::clickScan);
    connect(startButton, &QPushButton::clicked, this, &Upload2Widget::clickUpload);
    connect(leftOutButton, &QPushButton::clicked, this, [this] { LeftOutDialog::showFiles(run->leftOut(), this); });
    // While the folder is watched the status line says so; the run's summary
    // takes its place when it ends.
    connect(run, &UploadRun::watchingChanged, this, [this](bool watching) {
        if (watching)
            controls->setStatus(tr("正在监视：") + watchedFolder);
    });
    connect(run, &UploadRun::logLine, this, &Upload2Widget::appendLog);
    connect(run, &UploadRun::notice, this, &Upload2Widget::appendLog);
    connect(controls, &RunControlBar::refreshing, this, &Upload2Widget::refresh);
    connect(controls, &RunControlBar::runEnded, this, &Upload2Widget::appendLog);
    // The bar asks this lambda whether a folder is chosen; it is false until a folder is restored
    // or browsed.
    controls->setStartButton(startButton, [this] { return folderChosen; });
    controls->setExportName([] { return tr("上传结果.csv"); });

    const QString lastFolder = UserState::value(LAST_FOLDER).toString();
    // A remembered folder that is no longer a directory is not restored, and folderChosen stays
    // false.
    if (!lastFolder.isEmpty() && QFileInfo(lastFolder).isDir()) {
        folderEdit->setText(lastFolder);
        folderChosen = true;
        controls->updateButtons();
    }
    // Pictures left unfinished by an earlier run; %n picks the plural form from the count.
    const int unfinished = run->unfinishedFromEarlier();
    if (unfinished > 0)
        controls->setStatus(tr("上次上传未完成：%n 张图片未结束", nullptr, unfinished));
}

Upload2Widget::~Upload2Widget() = default;

void Upload2Widget::clickScan()
{
    const QString folder = chooseFolder(this, folderEdit, tr("请选择上传文件夹"));
    folderChosen = true;
    // Only a non-empty choice is remembered as the last folder.
    if (!folder.isEmpty())
        UserState::setValue(LAST_FOLDER, folder);
    controls->updateButtons();
}

void Upload2Widget::clickUpload()
{
    if (run->isRunning())
        return;
    controls->setStatus(tr("正在上传..."));
    UserState::setValue(LAST_FOLDER, folderEdit->text());
    run->setRecheck(recheckBox->isChecked());
    run->setWatch(watchBox->isChecked());
    // The absolute path feeds the status line and the remembered watch folder; a relative "pics"
    // resolves against the working directory.
    watchedFolder = QDir(folderEdit->text()).absolutePath();
    const QString refusal = run->start(folderEdit->text());
    // Remembered only when the run accepted the start with watching on, so a refused start keeps
    // the earlier watch folder.
    if (refusal.isEmpty() && watchBox->isChecked())
        UserState::setValue(WATCHED_FOLDER, watchedFolder);
    if (!refusal.isEmpty()) {
        controls->setStatus(refusal);
        NoticeBox::show(refusal);
    }
}

// Unlike clickUpload, a busy run is answered with a box. The last folder and the watch setting are
// left as they are.
void Upload2Widget::uploadFiles(const QStringList &paths)
{
    if (run->isRunning()) {
        NoticeBox::show(tr("请等本次上传结束后再重试"));
        return;
    }
    controls->setStatus(tr("正在上传..."));
    run->setRecheck(recheckBox->isChecked());
    const QString refusal = run->startFiles(paths);
    if (!refusal.isEmpty()) {
        controls->setStatus(refusal);
        NoticeBox::show(refusal);
    }
}

QString Upload2Widget::rememberedWatchFolder()
{
    return UserState::value(WATCHED_FOLDER).toString();
}

bool Upload2Widget::resumeWatch()
{
    const QString folder = rememberedWatchFolder();
    // False when nothing is remembered, the folder is gone, or a run is already going.
    if (folder.isEmpty() || !QFileInfo(folder).isDir() || run->isRunning())
        return false;
    // Fills the page as a member would, so clickUpload remembers the folder again and watches it.
    folderEdit->setText(folder);
    folderChosen = true;
    watchBox->setChecked(true);
    clickUpload();
    // Whether the run really started. UIController shows the window when this is false.
    return run->isRunning();
}

void Upload2Widget::appendLog(const QString &line)
{
    // The first line written brings the ready line with it.
    if (!logStarted) {
        // The ready line is queued once per page, ahead of the first line.
        logStarted = true;
        pendingLines.append(tr("准备就绪..."));
    }
    // Trimming keeps the newest 101 queued lines: with 150 queued, the first 49 are erased.
    pendingLines.append(logText(line));
    // Lines the view would drop at once are never laid out.
    if (pendingLines.size() > LOG_LINES)
        pendingLines.erase(pendingLines.cbegin(), pendingLines.cend() - LOG_LINES);
    // The view itself is updated in refresh, on the bar's refreshing signal, not here.
    controls->requestRefresh();
}

void Upload2Widget::refresh()
{
    if (!pendingLines.isEmpty()) {
        // One append for the whole queue. logText has removed every '\n' inside a line, so each
        // joined line becomes exactly one block.
        logView->appendPlainText(pendingLines.join(QLatin1Char('\n')));
        pendingLines.clear();
        QScrollBar *scrollBar = logView->verticalScrollBar();
        // Scrolls to the bottom so the newest line is in sight.
        scrollBar->setValue(scrollBar->maximum());
    }

    const UploadRun::Counters counts = run->counters();
    const int exists = run->count(UploadPicture::State::Exists);
    const int registered = run->count(UploadPicture::State::Registered);
    const int leftOut = run->count(UploadPicture::State::LeftOut);
    // The counters are also published as dynamic properties, readable by name from outside the
    // page.
    setProperty("total", counts.total);
    setProperty("exists", exists);
    setProperty("error", counts.failed);
    setProperty("success", counts.succeeded);
    leftOutButton->setEnabled(leftOut > 0);
    // The hint stays until the first log line.
    if (logStarted) {
        // Built only once logging has started; before that, infoLabel keeps the hint set in the
        // constructor.
        QString text = tr("总图片：%1 已经存在：%2 上传失败：%3 上传成功:%4")
                           .arg(counts.total)
                           .arg(exists)
                           .arg(counts.failed)
                           .arg(counts.succeeded);
        // Pictures with nothing to do are named only when there are any.
        if (registered > 0)
            text += tr(" 已登记：%1").arg(registered);
        // Left-out pictures are named only when there are any, and the same count enables the
        // button above.
        if (leftOut > 0)
            text += tr(" 未选中：%1").arg(leftOut);
        infoLabel->setText(text);
    }
}
