/*
 * Builds the settings dialog from NetworkSetup's current proxy and chosen limits. When a send
 * policy is given, it also shows that policy's timetable and metered choice. The constructor lays
 * out the proxy and limit groups, the optional timetable group, the language and log folder rows,
 * and then the buttons last; addDesktopOptions may later place its group just above those buttons.
 * updateEnabled ties the manual proxy fields to the selected mode. accept checks the timetable
 * first and keeps the dialog open on a malformed entry; only after that does it hand the proxy,
 * limits, timetable, language, notification and autostart choices to their owners and close.
 */
#include "gui/settingsdialog.h"

#include "base/logfile.h"
#include "batch/sendpolicy.h"
#include "desktop/autostart.h"
#include "desktop/translations.h"
#include "gui/languagerow.h"
#include "gui/logfolderrow.h"
#include "gui/noticebox.h"
#include "gui/objectname.h"
#include "gui/scheduletable.h"
#include "gui/tray/notificationpolicy.h"
#include "net/networksetup.h"
#include "net/ratelimiter.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// The boxes show KB/s while NetworkSetup works in bytes per second: the constructor divides by KB
// and accept multiplies. For example, a box value of 512 is handed on as 524288. The division
// truncates, so a stored 1500 bytes shows as 1.
const int KB = 1024;
// The largest value a 16-bit port holds, so the quint16 cast in accept cannot wrap.
const int MAX_PORT = 65535;
// The top of both limit boxes: 1048576 KB/s, which is 1073741824 bytes per second after accept
// multiplies by KB.
const int MAX_LIMIT_KB = 1024 * 1024;

} // namespace

// Each field is created unparented in the initializer list and becomes the dialog's child once it
// is added to a layout under layout, which is built on this. languageRow starts from the language
// currently loaded.
SettingsDialog::SettingsDialog(NetworkSetup &network, SendPolicy *policy, QWidget *parent)
    : QDialog(parent)
    , network(network)
    , modes(new QButtonGroup(this))
    , typeBox(named(new QComboBox, "proxyTypeBox"))
    , hostEdit(named(new QLineEdit, "proxyHostEdit"))
    , portBox(named(new QSpinBox, "proxyPortBox"))
    , userEdit(named(new QLineEdit, "proxyUserEdit"))
    , uploadBox(named(new QSpinBox, "uploadLimitBox"))
    , downloadBox(named(new QSpinBox, "downloadLimitBox"))
    , languageRow(new LanguageRow(Translations::current(QCoreApplication::instance())))
    , layout(new QVBoxLayout(this))
    , sendPolicy(policy)
{
    setObjectName(QStringLiteral("settingsDialog"));
    setWindowTitle(tr("设置"));
    const ProxySettings proxy = network.proxy();

    auto *system = named(new QRadioButton(tr("使用系统代理")), "systemProxyButton");
    auto *none = named(new QRadioButton(tr("不使用代理")), "noProxyButton");
    auto *manual = named(new QRadioButton(tr("手动")), "manualProxyButton");
    modes->addButton(system, int(ProxySettings::Mode::System));
    modes->addButton(none, int(ProxySettings::Mode::None));
    modes->addButton(manual, int(ProxySettings::Mode::Manual));
    // Each button's id is its mode's integer value. This is how button() finds the remembered mode
    // here, and how accept turns checkedId back into a mode with the same cast.
    modes->button(int(proxy.mode))->setChecked(true);
    // Each entry carries its QNetworkProxy type as data; findData returns -1 for a type that is
    // not listed, and setCurrentIndex(-1) then leaves no type selected.
    typeBox->addItem(QStringLiteral("HTTP"), int(QNetworkProxy::HttpProxy));
    typeBox->addItem(QStringLiteral("SOCKS5"), int(QNetworkProxy::Socks5Proxy));
    typeBox->setCurrentIndex(typeBox->findData(int(proxy.type)));
    hostEdit->setText(proxy.host);
    portBox->setRange(0, MAX_PORT);
    portBox->setValue(proxy.port);
    userEdit->setText(proxy.user);
    // At 0 each box shows the special value text in place of "0 KB/s"; 0 is also the value accept
    // hands on for that choice.
    for (QSpinBox *box : {uploadBox, downloadBox}) {
        box->setRange(0, MAX_LIMIT_KB);
        box->setSuffix(QStringLiteral(" KB/s"));
        box->setSpecialValueText(tr("不限速"));
    }
    const std::initializer_list<std::pair<QWidget *, QString>> accessibleNames{
        {typeBox, tr("代理类型")}, {hostEdit, tr("代理主机")},   {portBox, tr("代理端口")},
        {userEdit, tr("代理用户名")}, {uploadBox, tr("上传限速")}, {downloadBox, tr("下载限速")}};
    // These names let assistive tools read each field; the form labels alone are not tied to the
    // widgets.
    for (const auto &[field, name] : accessibleNames)
        field->setAccessibleName(name);
    // The limits for all hours, not the timetable's rate in force now.
    uploadBox->setValue(int(network.chosenUploadLimit() / KB));
    downloadBox->setValue(int(network.chosenDownloadLimit() / KB));

    auto *proxyBox = new QGroupBox(tr("代理"));
    auto *proxyForm = new QFormLayout(proxyBox);
    proxyForm->addRow(system);
    proxyForm->addRow(none);
    proxyForm->addRow(manual);
    proxyForm->addRow(tr("类型"), typeBox);
    proxyForm->addRow(tr("主机"), hostEdit);
    proxyForm->addRow(tr("端口"), portBox);
    proxyForm->addRow(tr("用户名"), userEdit);
    auto *limitBox = new QGroupBox(tr("限速"));
    auto *limitForm = new QFormLayout(limitBox);
    limitForm->addRow(tr("上传限速"), uploadBox);
    limitForm->addRow(tr("下载限速"), downloadBox);

    // Created here but added last, after every other row; addDesktopOptions counts on the buttons
    // being the final item.
    auto *buttons = named(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel), "settingsButtons");
    connect(buttons, &QDialogButtonBox::accepted, this, &SettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // idToggled fires both for the button losing its check and for the one gaining it;
    // updateEnabled reads checkedId, so both calls give the same result.
    connect(modes, &QButtonGroup::idToggled, this, &SettingsDialog::updateEnabled);
    layout->addWidget(proxyBox);
    layout->addWidget(limitBox);
    // Without a send policy, scheduleTable and meteredBox stay null; accept tests scheduleTable
    // before it reads either of them.
    if (policy)
        addScheduleOptions();
    layout->addWidget(languageRow);
    layout->addWidget(new LogFolderRow(logFolder()));
    layout->addWidget(buttons);
    // The remembered mode was checked before the connection existed, so this call sets the fields'
    // first enabled state.
    updateEnabled();
}

// Runs only from the constructor, and only with a send policy. It fills the table from the
// policy's current timetable and the box from its metered choice.
void SettingsDialog::addScheduleOptions()
{
    auto *box = new QGroupBox(tr("计划限速"));
    auto *boxLayout = new QVBoxLayout(box);
    scheduleTable = new ScheduleTable;
    scheduleTable->setSchedule(sendPolicy->schedule());
    auto *add = named(new QPushButton(tr("添加")), "addScheduleRowButton");
    auto *remove = named(new QPushButton(tr("删除")), "removeScheduleRowButton");
    add->setAccessibleName(tr("添加计划"));
    remove->setAccessibleName(tr("删除计划"));
    // The lambda drops clicked's bool so that addRow takes its default new entry; with
    // scheduleTable as the context, the connection ends when the table is destroyed.
    connect(add, &QPushButton::clicked, scheduleTable, [this] { scheduleTable->addRow(); });
    connect(remove, &QPushButton::clicked, scheduleTable, &ScheduleTable::removeCurrentRow);
    auto *rowButtons = new QHBoxLayout;
    rowButtons->addWidget(add);
    rowButtons->addWidget(remove);
    rowButtons->addStretch();
    meteredBox = named(new QCheckBox(tr("按流量计费的网络上暂停传输")), "meteredBox");
    meteredBox->setAccessibleName(meteredBox->text());
    meteredBox->setChecked(sendPolicy->pausesOnMetered());
    boxLayout->addWidget(scheduleTable);
    boxLayout->addLayout(rowButtons);
    boxLayout->addWidget(meteredBox);
    layout->addWidget(box);
}

// Meant to be called after construction. policy must not be null, because its state is read at
// once. A null autostart shows no autostart box, and accept then skips it.
void SettingsDialog::addDesktopOptions(NotificationPolicy *policy, Autostart *autostart)
{
    this->policy = policy;
    this->autostart = autostart;
    auto *desktopBox = new QGroupBox(tr("桌面"));
    auto *desktopLayout = new QVBoxLayout(desktopBox);
    notifyBox = named(new QCheckBox(tr("显示通知")), "notifyBox");
    notifyBox->setChecked(policy->isEnabled());
    notifyBox->setAccessibleName(notifyBox->text());
    desktopLayout->addWidget(notifyBox);
    if (autostart) {
        autostartBox = named(new QCheckBox(tr("登录系统时自动启动，并继续监视上次的文件夹")), "autostartBox");
        autostartBox->setChecked(autostart->isEnabled());
        autostartBox->setAccessibleName(autostartBox->text());
        desktopLayout->addWidget(autostartBox);
    }
    // Above the buttons, which stay last.
    layout->insertWidget(layout->count() - 1, desktopBox);
}

void SettingsDialog::updateEnabled()
{
    // Only the manual mode lets the member edit type, host, port and user; the values stay in the
    // fields while disabled and are still saved by accept.
    const bool manual = modes->checkedId() == int(ProxySettings::Mode::Manual);
    for (QWidget *field : std::initializer_list<QWidget *>{typeBox, hostEdit, portBox, userEdit})
        field->setEnabled(manual);
}

// Validation comes before any change, so a malformed timetable returns with nothing applied. The
// notice names the bad entry and the form the timetable expects.
void SettingsDialog::accept()
{
    std::optional<BandwidthSchedule> schedule;
    if (scheduleTable) {
        QString bad;
        schedule = scheduleTable->schedule(&bad);
        if (!schedule) {
            NoticeBox::show(tr("计划限速中的一项无法使用：%1（%2）").arg(bad, BandwidthSchedule::formHint()), this);
            return;
        }
    }
    // Built from the widgets alone; fields the dialog does not show keep ProxySettings' defaults.
    ProxySettings proxy;
    proxy.mode = ProxySettings::Mode(modes->checkedId());
    proxy.type = QNetworkProxy::ProxyType(typeBox->currentData().toInt());
    // Host and user are trimmed, so spaces typed around them are not stored.
    proxy.host = hostEdit->text().trimmed();
    proxy.port = quint16(portBox->value());
    proxy.user = userEdit->text().trimmed();
    // The values are widened to qint64 before multiplying: the top value is 1048576 * 1024 =
    // 1073741824.
    network.useAndRemember(proxy, qint64(uploadBox->value()) * KB,
                                            qint64(downloadBox->value()) * KB);
    // schedule is set only when the table exists, and that is also when meteredBox exists.
    if (schedule)
        sendPolicy->useAndRemember(*schedule, meteredBox->isChecked());
    languageRow->remember();
    // The choice takes effect on the running policy at once and is also stored for the next start.
    if (policy) {
        policy->setEnabled(notifyBox->isChecked());
        NotificationPolicy::rememberEnabled(notifyBox->isChecked());
    }
    // Autostart is touched only when the box differs from the current state. A problem text is
    // shown as a notice but does not keep the dialog open.
    if (autostart && autostartBox->isChecked() != autostart->isEnabled()) {
        const QString problem = autostart->setEnabled(autostartBox->isChecked());
        if (!problem.isEmpty())
            NoticeBox::show(problem);
    }
    // The dialog closes only after every choice has been handed on.
    QDialog::accept();
}
