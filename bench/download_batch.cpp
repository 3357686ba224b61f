// Batch download benchmark: drives the real download page against a stand-in
// site and picture host (download_batch_server) and reports the time from
// pressing start to the last picture's result, and the process's peak memory.
//
//   http_proxy=http://127.0.0.1:PORT QT_QPA_PLATFORM=offscreen download_batch http://127.0.0.1:PORT FOLDER NUMBER EXPECTED_PICTURES
//
// The site URL is written to config.ini beside this executable. Its twin
// download_batch_https fetches the pictures from https://img.zamtu.test
// (https_proxy names the tunnel); BENCH_CA_FILE names a CA to trust besides
// the system's.

#include "api/api.h"
#include "api/session.h"
#include "batch/sendpolicy.h"
#include "batch/download/downloadrun.h"
#include "desktop/heapsettings.h"
#include "gui/downloadwidget.h"
#include "net/networksetup.h"
#include "storage/ossapi.h"
#include "store/database.h"
#include "peakrss.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

const int TIME_LIMIT_MS = 10 * 60 * 1000;

} // namespace

int main(int argc, char **argv)
{
    // As the program itself does.
    HeapSettings::keepFreedMemory();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: download_batch SITE_URL FOLDER NUMBER EXPECTED_PICTURES\n");
        return 2;
    }
    // The page would say so in a message box that nobody here closes.
    const QString folderProblem = DownloadRun::folderProblem(args.at(2));
    if (!folderProblem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(folderProblem));
        return 2;
    }
    const int expected = args.at(4).toInt();
    NetworkSetup network;
    const QString caFile = qEnvironmentVariable("BENCH_CA_FILE");
    if (!caFile.isEmpty()) {
        const QString problem = network.trustCertificatesIn(caFile);
        if (!problem.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(problem));
            return 2;
        }
    }

    {
        QSettings settings(app.applicationDirPath() + QStringLiteral("/config.ini"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Server/domain"), args.at(1));
    }

    // A database of its own: no picture is known from an earlier round.
    QTemporaryDir dataDir;
    Database database;
    if (!dataDir.isValid() || !database.open(dataDir.path())) {
        std::fprintf(stderr, "cannot open a database\n");
        return 1;
    }
    Api api(network);
    Session apiSession(&api);
    SendPolicy sending(&apiSession, nullptr);
    api.setGate(&apiSession);
    OSSApi ossApi(network);
    DownloadWidget page(&api, &sending, &ossApi, &database);
    auto *run = page.findChild<DownloadRun *>(QStringLiteral("downloadRun"));
    page.findChild<QLineEdit *>(QStringLiteral("numberEdit"))->setText(args.at(3));
    page.findChild<QLineEdit *>(QStringLiteral("dirEdit"))->setText(args.at(2));

    const long idleKiB = peakRssKiB();
    int finished = 0;
    int succeeded = 0;
    QElapsedTimer clock;
    // Called only while app.exec() below runs, long before the counters go.
    QObject::connect(run, &DownloadRun::itemFinished, &app,
                     [run, app = &app, finished = &finished, succeeded = &succeeded, expected](int index) {
                         ++*finished;
                         *succeeded += run->row(index).status == DownloadStatus::Succeeded ? 1 : 0;
                         if (*finished == expected)
                             app->quit();
                     });
    QTimer::singleShot(TIME_LIMIT_MS, &app, [&app] { app.exit(1); });

    clock.start();
    page.findChild<QPushButton *>(QStringLiteral("startButton"))->click();
    const int rc = app.exec();
    const qint64 elapsed = clock.elapsed();

    std::printf("pictures %d succeeded %d time_ms %lld peak_rss_kib %ld idle_rss_kib %ld\n", finished,
                succeeded, static_cast<long long>(elapsed), peakRssKiB(), idleKiB);
    return rc == 0 && succeeded == expected ? 0 : 1;
}
