/*
 * Checks how the interface language is chosen from the system's language list, how installing a
 * language swaps both the program's and Qt's catalogues on the running application, and how
 * statuses and reasons stored in Simplified Chinese are translated only when shown. It also checks
 * how the member's choice is remembered. Tests that install another language rely on cleanup() to
 * restore the program's own texts, and UserState is cleared before and after the settings test.
 */
#include "base/resulttext.h"
#include "base/uilanguage.h"
#include "base/userstate.h"
#include "desktop/translations.h"
#include "net/transferoutcome.h"
#include "store/imagestatus.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QTest>

// Registering UiLanguage lets it serve as a QTest column and a QFETCH type.
Q_DECLARE_METATYPE(UiLanguage)

namespace QTest {
// When a QCOMPARE of two languages fails, it prints each one by its key. QTest frees the string it
// is given, so the key is copied with qstrdup.
template<>
char *toString(const UiLanguage &language)
{
    return qstrdup(qPrintable(UiLanguages::key(language)));
}
} // namespace QTest

// The interface's language: chosen from the system's languages or the
// member's setting, and the catalogues built into the program installed for it.
class TestTranslations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void theSystemsLanguagesChooseOne_data();
    void theSystemsLanguagesChooseOne();
    void eachLanguageInstallsItsCataloguesAndQts_data();
    void eachLanguageInstallsItsCataloguesAndQts();
    void statusesAndReasonsAreKeptAndShownTranslated_data();
    void statusesAndReasonsAreKeptAndShownTranslated();
    void aNoteReadsInTheLanguageItIsAbout();
    void theSettingIsRememberedPerMember();
};

// QTest runs this after each data row as well, so every row of a data-driven test starts in
// Simplified Chinese.
void TestTranslations::cleanup()
{
    // The program's own texts again, as every other suite sees them.
    Translations::install(qApp, UiLanguage::SimplifiedChinese);
}

void TestTranslations::theSystemsLanguagesChooseOne_data()
{
    QTest::addColumn<QStringList>("languages");
    QTest::addColumn<UiLanguage>("chosen");

    // Keeps each case on one line.
    const auto row = [](const char *name, const QStringList &languages, UiLanguage chosen) {
        QTest::newRow(name) << languages << chosen;
    };
    // As QLocale::uiLanguages() names them on Linux and Windows.
    row("Taiwan", {QStringLiteral("zh-TW"), QStringLiteral("zh-Hant-TW")}, UiLanguage::TraditionalChinese);
    row("Hong Kong", {QStringLiteral("zh-HK"), QStringLiteral("zh-Hant-HK")}, UiLanguage::TraditionalChinese);
    row("Macao", {QStringLiteral("zh-MO")}, UiLanguage::TraditionalChinese);
    row("Traditional script", {QStringLiteral("zh-Hant")}, UiLanguage::TraditionalChinese);
    row("mainland", {QStringLiteral("zh-CN"), QStringLiteral("zh-Hans-CN")}, UiLanguage::SimplifiedChinese);
    row("Chinese alone", {QStringLiteral("zh")}, UiLanguage::SimplifiedChinese);
    row("Singapore", {QStringLiteral("zh-SG")}, UiLanguage::SimplifiedChinese);
    // The script decides before the region: zh-Hans-HK gives Simplified, although zh-HK alone
    // gives Traditional.
    row("Simplified script in Hong Kong", {QStringLiteral("zh-Hans-HK")}, UiLanguage::SimplifiedChinese);
    row("English", {QStringLiteral("en-US"), QStringLiteral("en")}, UiLanguage::English);
    row("German", {QStringLiteral("de-DE"), QStringLiteral("de")}, UiLanguage::English);
    // A language without catalogues of its own is passed over when a later one has them, and gives
    // English only when none does.
    row("German, then Taiwan", {QStringLiteral("de-DE"), QStringLiteral("zh-TW")}, UiLanguage::TraditionalChinese);
    row("Japanese, then British", {QStringLiteral("ja-JP"), QStringLiteral("en-GB")}, UiLanguage::English);
    // The C locale asks for no language: the program's own, as before there were others.
    row("C locale", {QStringLiteral("C")}, UiLanguage::SimplifiedChinese);
    // C is passed over when another language follows it.
    row("C, then English", {QStringLiteral("C"), QStringLiteral("en")}, UiLanguage::English);
    // An empty list falls back the same way as C.
    row("none", {}, UiLanguage::SimplifiedChinese);
}

void TestTranslations::theSystemsLanguagesChooseOne()
{
    QFETCH(QStringList, languages);
    QFETCH(UiLanguage, chosen);
    QCOMPARE(UiLanguages::forLocales(languages), chosen);
}

void TestTranslations::eachLanguageInstallsItsCataloguesAndQts_data()
{
    QTest::addColumn<UiLanguage>("language");
    QTest::addColumn<QString>("programFile");
    QTest::addColumn<QString>("qtFile");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("ok");

    // Simplified has no program file, because its texts are the source strings themselves. English
    // has no Qt file.
    QTest::newRow("Simplified") << UiLanguage::SimplifiedChinese << QString() << QStringLiteral("qtbase_zh_CN.qm")
                                << QStringLiteral("登录") << QStringLiteral("确定");
    QTest::newRow("Traditional") << UiLanguage::TraditionalChinese << QStringLiteral(":/i18n/zamtu_zh_TW.qm")
                                 << QStringLiteral("qtbase_zh_TW.qm") << QStringLiteral("登入") << QStringLiteral("確定");
    // Qt's texts are English already.
    QTest::newRow("English") << UiLanguage::English << QStringLiteral(":/i18n/zamtu_en.qm") << QString()
                             << QStringLiteral("Log in") << QStringLiteral("OK");
}

void TestTranslations::eachLanguageInstallsItsCataloguesAndQts()
{
    QFETCH(UiLanguage, language);
    QFETCH(QString, programFile);
    QFETCH(QString, qtFile);
    QFETCH(QString, login);
    QFETCH(QString, ok);

    // Over another language's catalogues, which it replaces.
    Translations::install(qApp, language == UiLanguage::English ? UiLanguage::TraditionalChinese
                                                                : UiLanguage::English);
    const Translations::Loaded loaded = Translations::install(qApp, language);
    QCOMPARE(loaded.language, language);
    QCOMPARE(loaded.programFile, programFile);
    // Only the file name is compared, since the folder depends on where Qt is installed. The empty
    // name of an empty path matches the empty column.
    QCOMPARE(QFileInfo(loaded.qtFile).fileName(), qtFile);
    QCOMPARE(Translations::current(qApp), language);
    // The source text is Simplified Chinese, so this returns the installed language's wording.
    QCOMPARE(QCoreApplication::translate("LoginWidget", "登录"), login);
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "OK"), ok);
}

void TestTranslations::statusesAndReasonsAreKeptAndShownTranslated_data()
{
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("english");

    QTest::newRow("status") << statusText(ImageStatus::Uploaded) << QStringLiteral("Uploaded");
    QTest::newRow("stopped") << QStringLiteral("已停止") << QStringLiteral("Stopped");
    QTest::newRow("fixed reason") << QStringLiteral("超时") << QStringLiteral("Timed out");
    QTest::newRow("left out") << QStringLiteral("宽高和不大于2000")
                              << QStringLiteral("Width plus height not above 2000");
    // A pattern's fixed text is translated around its part, itself a reason.
    QTest::newRow("Qt's words") << reasonWith(ReasonPattern::NETWORK_ERROR, QStringLiteral("Connection reset：%1"))
                                << QStringLiteral("Network error: Connection reset：%1");
    // The code 8003 is carried through into the translated text.
    QTest::newRow("result code") << QStringLiteral("返回码 8003") << QStringLiteral("Result code 8003");
    // The pattern's part, 站点, is itself translated, as Site.
    QTest::newRow("service") << reasonWith(ReasonPattern::SERVICE_DOWN, QStringLiteral("站点"))
                             << QStringLiteral("Site not responding");
    QTest::newRow("certificate") << TransferOutcome::certificateErrorPrefix() + QStringLiteral("expired")
                                 << QStringLiteral("Certificate error: expired");
    // Neither a marked text nor a pattern's: as it is.
    QTest::newRow("HTTP status") << QStringLiteral("HTTP 404") << QStringLiteral("HTTP 404");
    QTest::newRow("a name") << QStringLiteral("红烧肉") << QStringLiteral("红烧肉");
    // An empty reason shows as empty in both languages.
    QTest::newRow("empty") << QString() << QString();
}

void TestTranslations::statusesAndReasonsAreKeptAndShownTranslated()
{
    QFETCH(QString, kept);
    QFETCH(QString, english);

    // In the program's own language they read as kept.
    QCOMPARE(shownStatus(kept), kept);
    QCOMPARE(shownReason(kept), kept);
    // A reason is appended in full-width parentheses. An empty reason appends nothing, and that
    // case is skipped again in English below.
    QCOMPARE(withReason(QStringLiteral("发送失败：a.jpg"), kept),
             kept.isEmpty() ? QStringLiteral("发送失败：a.jpg") : QStringLiteral("发送失败：a.jpg（") + kept + QStringLiteral("）"));
    Translations::install(qApp, UiLanguage::English);
    QCOMPARE(shownReason(kept), english);
    if (!kept.isEmpty())
        QCOMPARE(withReason(QStringLiteral("Sending failed: a.jpg"), kept),
                 QStringLiteral("Sending failed: a.jpg (") + english + QLatin1Char(')'));
    // What the database and the command line's result lines hold stays.
    QCOMPARE(statusText(ImageStatus::Uploaded), QStringLiteral("上传成功"));
    QCOMPARE(reasonWith(ReasonPattern::SERVICE_DOWN, QStringLiteral("站点")), QStringLiteral("站点无响应"));
}

void TestTranslations::aNoteReadsInTheLanguageItIsAbout()
{
    const char context[] = "LanguageRow";
    const char note[] = "重新启动程序后使用此语言";
    // textIn translates into one language without installing it. The note about a language can
    // then be read in that language before any restart.
    QCOMPARE(Translations::textIn(UiLanguage::English, context, note),
             QStringLiteral("Restart the program to use this language"));
    QCOMPARE(Translations::textIn(UiLanguage::TraditionalChinese, context, note), QStringLiteral("重新啟動程式後即使用此語言"));
    QCOMPARE(Translations::textIn(UiLanguage::SimplifiedChinese, context, note), QString::fromUtf8(note));
    // Nothing installed meanwhile.
    QCOMPARE(Translations::current(qApp), UiLanguage::SimplifiedChinese);
}

void TestTranslations::theSettingIsRememberedPerMember()
{
    // Clears stored state, so the test starts with no setting and the value reads as System.
    forgetUserState();
    QCOMPARE(UiLanguages::remembered(), UiLanguage::System);
    // Each language survives a round trip through the stored setting.
    for (UiLanguage language : UiLanguages::all()) {
        UiLanguages::remember(language);
        QCOMPARE(UiLanguages::remembered(), language);
    }
    // A value this version does not know follows the system.
    UserState::setValue(QStringLiteral("interface/language"), QStringLiteral("fr"));
    QCOMPARE(UiLanguages::remembered(), UiLanguage::System);
    // Cleared again, so no later test inherits the last language written.
    forgetUserState();
}

QTEST_MAIN(TestTranslations)
#include "tst_translations.moc"
