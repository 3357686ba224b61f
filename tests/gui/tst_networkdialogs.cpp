/*
 * Tests the network dialogs through real widgets, which the tests find by object name. The proxy
 * password dialog acts as the credential asker while a login goes through a test proxy that
 * demands a user and password. The settings dialog applies and remembers proxy and rate-limit
 * choices, shows Qt's Chinese button texts and names every control for assistive technology, and
 * round-trips a bandwidth schedule text through its table. Before each test, init clears the
 * remembered user state, resets the shared NetworkSetup to default proxy settings and reinstalls
 * ProxyPasswordDialog::ask as the asker, so one test's proxy does not carry into the next.
 */
#include "api/api.h"
#include "api/session.h"
#include "base/userstate.h"
#include "batch/sendpolicy.h"
#include "desktop/translations.h"
#include "gui/proxypassworddialog.h"
#include "gui/scheduletable.h"
#include "gui/settingsdialog.h"
#include "net/networksetup.h"
#include "net/ratelimiter.h"
#include "accessiblenames.h"

#include "testhttpserver.h"
#include "testproxy.h"
#include "testsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QTimeEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

namespace {

// Upper bound for each wait on a login callback; a login that never reports back fails the test
// after ten seconds.
const int TIMEOUT_MS = 10000;
// Scan interval of the password helper: at 20 ms it looks at the top-level windows up to 500 times
// within the ten-second wait.
const int POLL_MS = 20;
// The credentials the test proxy requires. Only the user goes into ProxySettings; the password is
// typed into the dialog, so finding it in the user-state file means it was written there.
const QString PROXY_USER = QStringLiteral("member");
const QString PROXY_PASSWORD = QStringLiteral("dialog-secret-7");

// Answers the proxy password dialog once it shows, through its object names.
// The dialog runs while Qt waits for the credentials, so the answer comes
// from a timer, not from the test's own flow.
void answerPasswordDialogWhenShown(QObject *context, const QString &password, int *shown)
{
    // The timer's parent is context, so it is destroyed with the test object. After answering it
    // is only stopped, not deleted.
    auto *poll = new QTimer(context);
    // The counter behind shown must outlive every tick that can reach this lambda. Stopping after
    // the first answer keeps later ticks from touching it.
    QObject::connect(poll, &QTimer::timeout, context, [poll, password, shown] {
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget *window : windows) {
            // Matches on object name and visibility, so a dialog that has already closed is not
            // answered again.
            if (window->objectName() != QLatin1String("proxyPasswordDialog") || !window->isVisible())
                continue;
            // Counted before answering, so the caller can see how many prompts appeared. Because
            // the timer stops below, one call of this helper counts at most one prompt.
            ++*shown;
            // Filling the field and clicking OK is what ends the dialog's wait and hands the
            // password to the pending request.
            window->findChild<QLineEdit *>(QStringLiteral("proxyPasswordEdit"))->setText(password);
            window->findChild<QDialogButtonBox *>(QStringLiteral("proxyPasswordButtons"))
                ->button(QDialogButtonBox::Ok)
                ->click();
            // After one answer, any later prompt is left open. The count stays at one, and a
            // second prompt shows up as a login that never completes.
            poll->stop();
            return;
        }
    });
    poll->start(POLL_MS);
}

} // namespace

// One NetworkSetup serves every slot. QtTest runs the slots in the order they are declared and
// calls init before each one.
class TestNetworkDialogs : public QObject
{
    Q_OBJECT

    NetworkSetup network;

private Q_SLOTS:
    void init();
    void proxyPasswordIsAskedInTheDialogAndNeverWritten();
    void settingsDialogUsesAndRemembersTheChoice();
    void settingsDialogSpeaksChineseToAssistiveTechnologyAndOnItsButtons();
    void timetableTableRoundTripsItsTextAndNamesAMalformedEntry();
};

void TestNetworkDialogs::init()
{
    // Without this, remembered proxy and schedule values from an earlier test would appear in a
    // newly built dialog.
    forgetUserState();
    // Default settings mean the system proxy, which the settings dialog test expects to find
    // selected.
    network.setProxy(ProxySettings{});
    // A proxy's credential request on this network then opens the password dialog that the helper
    // answers.
    network.setCredentialsAsker(&ProxyPasswordDialog::ask);
}

void TestNetworkDialogs::proxyPasswordIsAskedInTheDialogAndNeverWritten()
{
    // The site accepts every request with a login success body, so the only thing that can stop
    // the login is the proxy.
    TestHttpServer site;
    site.setHandler([](const RecordedRequest &) { return ScriptedResponse::ok("code=0000&token=t"); });
    // The proxy forwards to the site's port and passes a request only when it carries the required
    // user and password.
    TestProxy proxy(site.port());
    proxy.requireCredentials(PROXY_USER.toUtf8(), PROXY_PASSWORD.toUtf8());
    // The configured site name is not the server's own address. Requests reach the server only
    // because the proxy forwards them to site.port().
    writeSiteConfig(QStringLiteral("http://www.zamtu.test"));
    ProxySettings settings;
    settings.mode = ProxySettings::Mode::Manual;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = proxy.port();
    // Only the user is set, so the password must come from the dialog.
    settings.user = PROXY_USER;
    // Applied and remembered with zero for both limits. The check of the state file at the end
    // reads what this call stored.
    network.useAndRemember(settings, 0, 0);

    int shown = 0;
    // Armed before the login starts, so the proxy's first challenge already has a responder
    // polling for the dialog.
    answerPasswordDialogWhenShown(this, PROXY_PASSWORD, &shown);
    Api api(network);
    Session apiSession(&api);
    api.setGate(&apiSession);
    bool succeeded = false;
    bool done = false;
    // The callback writes into locals captured by reference. Both outlive the wait below.
    api.login(QStringLiteral("demo"), QStringLiteral("pw"), &api, [&](const LoginResult &result) {
        succeeded = result.outcome.succeeded();
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done, TIMEOUT_MS);
    QVERIFY(succeeded);
    // One prompt and one request at the site: the challenge was answered once, and the login
    // reached the site only once.
    QCOMPARE(shown, 1);
    QCOMPARE(site.requestCount(), 1);

    // Kept for the program's life: a second client is not asked again.
    Api later(network);
    // A second Api with its own Session, on the same network object.
    Session laterSession(&later);
    later.setGate(&laterSession);
    done = false;
    later.login(QStringLiteral("demo"), QStringLiteral("pw"), &later, [&](const LoginResult &result) {
        succeeded = result.outcome.succeeded();
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done, TIMEOUT_MS);
    QVERIFY(succeeded);
    // Still one prompt: the second client reused the password entered earlier. A new prompt would
    // have found no responder.
    QCOMPARE(shown, 1);
    // The state file is checked for content first, so the absence check below cannot pass just
    // because the file is empty.
    QVERIFY(!readFile(UserState::filePath()).isEmpty());
    QVERIFY(!readFile(UserState::filePath()).contains(PROXY_PASSWORD.toUtf8()));
}

void TestNetworkDialogs::settingsDialogUsesAndRemembersTheChoice()
{
    SettingsDialog dialog(network);
    // With init's default settings the system proxy is selected, and the manual host field stays
    // disabled until Manual is chosen.
    QVERIFY(dialog.findChild<QRadioButton *>(QStringLiteral("systemProxyButton"))->isChecked());
    QVERIFY(!dialog.findChild<QLineEdit *>(QStringLiteral("proxyHostEdit"))->isEnabled());
    // Choosing Manual is what enables the host field, as the next check shows.
    dialog.findChild<QRadioButton *>(QStringLiteral("manualProxyButton"))->click();
    QVERIFY(dialog.findChild<QLineEdit *>(QStringLiteral("proxyHostEdit"))->isEnabled());
    dialog.findChild<QLineEdit *>(QStringLiteral("proxyHostEdit"))->setText(QStringLiteral("proxy.example"));
    dialog.findChild<QSpinBox *>(QStringLiteral("proxyPortBox"))->setValue(3128);
    dialog.findChild<QLineEdit *>(QStringLiteral("proxyUserEdit"))->setText(PROXY_USER);
    // The limit boxes count in units of 1024: 500 becomes a limiter rate of 500 * 1024 = 512000,
    // and 2048 becomes 2097152.
    dialog.findChild<QSpinBox *>(QStringLiteral("uploadLimitBox"))->setValue(500);
    dialog.findChild<QSpinBox *>(QStringLiteral("downloadLimitBox"))->setValue(2048);
    // OK both applies the choice to the live network and remembers it, which the two groups of
    // checks below confirm separately.
    dialog.findChild<QDialogButtonBox *>(QStringLiteral("settingsButtons"))->button(QDialogButtonBox::Ok)->click();

    QCOMPARE(network.proxy().mode, ProxySettings::Mode::Manual);
    QCOMPARE(network.proxy().host, QStringLiteral("proxy.example"));
    QCOMPARE(network.uploadLimiter()->rate(), 500 * 1024);
    QCOMPARE(network.downloadLimiter()->rate(), 2048 * 1024);
    // Read back from the remembered state rather than the live object, so the port and user are
    // shown to persist.
    const ProxySettings remembered = ProxySettings::remembered();
    QCOMPARE(remembered.mode, ProxySettings::Mode::Manual);
    QCOMPARE(remembered.port, quint16(3128));
    QCOMPARE(remembered.user, PROXY_USER);
    QCOMPARE(NetworkSetup::rememberedUploadLimit(), 500 * 1024);
    QCOMPARE(NetworkSetup::rememberedDownloadLimit(), 2048 * 1024);
    // Puts back the default proxy and zero limits, both live and remembered. init resets the proxy
    // but not the limiters.
    network.useAndRemember(ProxySettings{}, 0, 0);
}

void TestNetworkDialogs::settingsDialogSpeaksChineseToAssistiveTechnologyAndOnItsButtons()
{
    // Qt's own words come from Qt's Chinese catalogue, loaded as the program loads it.
    QVERIFY(!Translations::installQtTexts(qApp, UiLanguage::SimplifiedChinese).isEmpty());
    // The policy has no first argument and uses the shared network. Its schedule fills the table,
    // so the table's editors must also carry accessible names.
    SendPolicy policy(nullptr, &network);
    policy.setSchedule(*BandwidthSchedule::parse(QStringLiteral("08:00,512K 12:00,off")));
    SettingsDialog dialog(network, &policy);
    dialog.show();
    // Waits until the dialog is exposed, so all its controls exist and are shown when the name
    // check walks them.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *buttons = dialog.findChild<QDialogButtonBox *>(QStringLiteral("settingsButtons"));
    // These texts come from the Qt catalogue installed above, not from the program's own
    // translations.
    QCOMPARE(buttons->button(QDialogButtonBox::Ok)->text(), QStringLiteral("确定"));
    QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    // An empty list means every control in the dialog has an accessible name.
    QCOMPARE(controlsWithoutAccessibleName(&dialog), QStringList());
}

void TestNetworkDialogs::timetableTableRoundTripsItsTextAndNamesAMalformedEntry()
{
    // Five entries: daily from 08:00 at 512K, 12:00 paused, 13:00 with 512K upload and 2M
    // download, 19:00 unlimited, and Saturdays from 00:00 unlimited.
    const QString text = QStringLiteral("08:00,512K 12:00,off 13:00,512K:2M 19:00,unlimited Sat-00:00,unlimited");
    SendPolicy policy(nullptr, &network);
    policy.setSchedule(*BandwidthSchedule::parse(text));
    {
        // Scoped in a block, so this dialog is destroyed before the second dialog reads the policy
        // that this one's OK updates.
        SettingsDialog dialog(network, &policy);
        auto *table = dialog.findChild<ScheduleTable *>(QStringLiteral("scheduleTable"));
        QCOMPARE(table->rowCount(), 5);
        // text() rebuilds exactly the input string, so every field the parser kept reached a cell.
        QCOMPARE(table->text(), text);
        // As the member reads it: days, from, to, upload, download, 暂停.
        const auto cell = [table](int row, int column) { return table->cellWidget(row, column); };
        // Row 1 is the 12:00 entry. It has no day prefix and shows as every day.
        QCOMPARE(static_cast<QComboBox *>(cell(1, ScheduleTable::DaysColumn))->currentText(), QStringLiteral("每天"));
        QCOMPARE(static_cast<QTimeEdit *>(cell(1, ScheduleTable::FromColumn))->time(), QTime(12, 0));
        // The end time is a plain item derived from the next start, not an editor: the 12:00 row
        // runs to 13:00.
        QCOMPARE(table->item(1, ScheduleTable::ToColumn)->text(), QStringLiteral("13:00"));
        // "off" shows as a checked pause box, with the upload editor disabled while paused.
        QVERIFY(static_cast<QCheckBox *>(cell(1, ScheduleTable::PauseColumn))->isChecked());
        QVERIFY(!cell(1, ScheduleTable::UploadColumn)->isEnabled());
        // A pair like 512K:2M splits into upload 512K and download 2M.
        QCOMPARE(static_cast<QLineEdit *>(cell(2, ScheduleTable::UploadColumn))->text(), QStringLiteral("512K"));
        QCOMPARE(static_cast<QLineEdit *>(cell(2, ScheduleTable::DownloadColumn))->text(), QStringLiteral("2M"));
        // The 19:00 row, last of the daily entries, ends at the next day's 08:00, the first daily
        // start. The Saturday row shows the same end.
        QCOMPARE(table->item(3, ScheduleTable::ToColumn)->text(), QStringLiteral("次日 08:00"));
        QCOMPARE(static_cast<QComboBox *>(cell(4, ScheduleTable::DaysColumn))->currentText(), QStringLiteral("周六"));
        QCOMPARE(table->item(4, ScheduleTable::ToColumn)->text(), QStringLiteral("次日 08:00"));
        auto *meteredBox = dialog.findChild<QCheckBox *>(QStringLiteral("meteredBox"));
        QCOMPARE(meteredBox->text(), QStringLiteral("按流量计费的网络上暂停传输"));
        // Checked although the test never set it, so the box reflects the policy as given.
        QVERIFY(meteredBox->isChecked());

        // Untouched, OK writes back the same text, and keeps it for the member.
        dialog.findChild<QDialogButtonBox *>(QStringLiteral("settingsButtons"))->button(QDialogButtonBox::Ok)->click();
        // An unedited table is accepted, and the same string reaches the policy, the user state
        // and the remembered schedule.
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(policy.schedule().text(), text);
        QCOMPARE(UserState::value(QStringLiteral("Network/schedule")).toString(), text);
        QString problem;
        // The remembered text parses again with no problem reported; problem stays a null QString.
        QCOMPARE(NetworkSetup::rememberedSchedule(&problem).text(), text);
        QCOMPARE(problem, QString());
    }

    // A new dialog on the same policy, which now holds the text kept above.
    SettingsDialog dialog(network, &policy);
    // Shown, because the refused OK below must leave it visible.
    dialog.show();
    auto *table = dialog.findChild<ScheduleTable *>(QStringLiteral("scheduleTable"));
    // A new row: Sundays from 07:30, downloads only, at most 1M.
    dialog.findChild<QPushButton *>(QStringLiteral("addScheduleRowButton"))->click();
    // The new row is appended after the five existing ones, at index 5.
    QCOMPARE(table->rowCount(), 6);
    auto *days = static_cast<QComboBox *>(table->cellWidget(5, ScheduleTable::DaysColumn));
    days->setCurrentIndex(days->findText(QStringLiteral("周日")));
    static_cast<QTimeEdit *>(table->cellWidget(5, ScheduleTable::FromColumn))->setTime(QTime(7, 30));
    static_cast<QLineEdit *>(table->cellWidget(5, ScheduleTable::DownloadColumn))->setText(QStringLiteral("1M"));
    // An empty upload writes as 0, so the Sunday row becomes Sun-07:30,0:1M and is added to the
    // end of the text.
    QCOMPARE(table->text(), text + QStringLiteral(" Sun-07:30,0:1M"));
    // A limit nobody can read is named, and nothing is taken.
    static_cast<QLineEdit *>(table->cellWidget(2, ScheduleTable::UploadColumn))->setText(QStringLiteral("fast"));
    // Changed in the same attempt, to show that a refused OK applies nothing, not even this box.
    dialog.findChild<QCheckBox *>(QStringLiteral("meteredBox"))->setChecked(false);
    dialog.findChild<QDialogButtonBox *>(QStringLiteral("settingsButtons"))->button(QDialogButtonBox::Ok)->click();
    QMessageBox *box = nullptr;
    // The box appears after OK returns, so the check polls the top-level windows until a visible
    // message box turns up.
    QTRY_VERIFY([&box] {
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget *window : windows) {
            if (auto *message = qobject_cast<QMessageBox *>(window); message && message->isVisible())
                box = message;
        }
        return box != nullptr;
    }());
    // The message quotes the edited entry as written back, 13:00,fast:2M, keeping the row's
    // download of 2M.
    QVERIFY2(box->text().startsWith(QStringLiteral("计划限速中的一项无法使用：13:00,fast:2M（")), qPrintable(box->text()));
    box->close();
    // The dialog stays open, so the member can correct the entry.
    QVERIFY(dialog.isVisible());
    QCOMPARE(policy.schedule().text(), text);
    // The metered pause is still on, because the unchecked box was not applied.
    QVERIFY(policy.pausesOnMetered());

    // With the entry corrected, the same OK is accepted.
    static_cast<QLineEdit *>(table->cellWidget(2, ScheduleTable::UploadColumn))->setText(QStringLiteral("256K"));
    dialog.findChild<QDialogButtonBox *>(QStringLiteral("settingsButtons"))->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(policy.schedule().text(),
             QStringLiteral("08:00,512K 12:00,off 13:00,256K:2M 19:00,unlimited Sat-00:00,unlimited Sun-07:30,0:1M"));
    QVERIFY(!policy.pausesOnMetered());
    // The metered choice is now off both in the policy and in the remembered state.
    QVERIFY(!NetworkSetup::rememberedPauseOnMetered());
}

QTEST_MAIN(TestNetworkDialogs)
#include "tst_networkdialogs.moc"

