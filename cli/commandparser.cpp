/*
 * Turns the argument list into a CommandParser::Result. One QCommandLineParser knows every option
 * of every sub-command, and the first positional argument picks an entry of the subCommands()
 * table. That entry then decides how many further arguments are needed and which of the
 * per-command options may appear. Options that conflict or lack a value are refused with a
 * message, and every refusal returns a Result whose action stays UsageError. The same table also
 * writes the synopsis lines of usageText() and the messages that name missing arguments.
 */
#include "cli/commandparser.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include "net/ratelimiter.h"

namespace {

constexpr QLatin1String PROGRAM("zamtu-batch");
// Taken from the ZAMTU_VERSION macro; versionText() and helpText() print it after the program's
// name.
constexpr QLatin1String VERSION(ZAMTU_VERSION);

constexpr QLatin1String LOGIN("login");
constexpr QLatin1String UPLOAD("upload");
constexpr QLatin1String DOWNLOAD("download");
constexpr QLatin1String HISTORY("history");

constexpr QLatin1String REHASH("rehash");
constexpr QLatin1String RECHECK("recheck");
constexpr QLatin1String DRY_RUN("dry-run");
constexpr QLatin1String WATCH("watch");
constexpr QLatin1String REPORT("report");
constexpr QLatin1String PROXY("proxy");
constexpr QLatin1String LIMIT_RATE("limit-rate");
constexpr QLatin1String METERED("metered");
constexpr QLatin1String SINCE("since");
constexpr QLatin1String FAILED("failed");
// history's --upload and --download share their names with the commands.
constexpr QLatin1String ONLY_UPLOADS("upload");
// As with --upload, the option check in parse() refuses download --download, since only history's
// table entry lists these two names.
constexpr QLatin1String ONLY_DOWNLOADS("download");

// One row of the sub-command table: its positional arguments must match in number exactly, and its
// options are checked only against the per-command option list in parse().
struct SubCommand
{
    QString name;
    CommandParser::Action action;
    QStringList arguments; // what each argument is, for the messages (marked, translated when shown)
    QStringList options;   // the long names of the options it takes
};

const QList<SubCommand> &subCommands()
{
    // Built once, on the first call, as a function-local static. QT_TRANSLATE_NOOP only marks the
    // argument names, so they are stored untranslated and shownArguments() translates them each
    // time they are shown. The table's order is also the order of the usage lines.
    static const QList<SubCommand> commands{
        {LOGIN, CommandParser::Action::Login, {QStringLiteral(QT_TRANSLATE_NOOP("CommandParser", "用户名"))}, {}},
        {UPLOAD, CommandParser::Action::Upload, {QStringLiteral(QT_TRANSLATE_NOOP("CommandParser", "图片目录"))},
         {REHASH, RECHECK, DRY_RUN, WATCH, REPORT}},
        {DOWNLOAD, CommandParser::Action::Download,
         {QStringLiteral(QT_TRANSLATE_NOOP("CommandParser", "下载编号")),
          QStringLiteral(QT_TRANSLATE_NOOP("CommandParser", "下载目录"))},
         {REPORT}},
        {HISTORY, CommandParser::Action::History, {}, {SINCE, FAILED, ONLY_UPLOADS, ONLY_DOWNLOADS}},
    };
    return commands;
}

// The arguments from the first-th on, as the member reads them.
QString shownArguments(const SubCommand &command, qsizetype first = 0)
{
    QStringList shown;
    // mid(first) skips the arguments already given on the command line; with first past the end,
    // nothing is shown.
    for (const QString &argument : command.arguments.mid(first))
        shown.append(QCoreApplication::translate("CommandParser", argument.toUtf8().constData()));
    return shown.join(QLatin1Char(' '));
}

QString synopsis(const SubCommand &command)
{
    // trimmed() drops the trailing space left by a command without arguments, as history is.
    return QString(PROGRAM + QLatin1Char(' ') + command.name + QLatin1Char(' ') + shownArguments(command)).trimmed();
}

QString optionName(const QString &name)
{
    // A one-letter name gets one dash and any longer name two: h gives -h, rehash gives --rehash.
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

CommandParser::Result usageError(const QString &error)
{
    // Result's action defaults to UsageError, so setting the error is enough.
    CommandParser::Result result;
    result.error = error;
    return result;
}

} // namespace

CommandParser::Result CommandParser::parse(const QStringList &arguments)
{
    // parse() rather than process(): errors come back as a Result instead of ending the program,
    // and help and version are handled by hand below.
    QCommandLineParser parser;
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("显示帮助"));
    const QCommandLineOption versionOption({QStringLiteral("v"), QStringLiteral("version")},
                                           QStringLiteral("显示版本"));
    const QCommandLineOption rehashOption(REHASH, QStringLiteral("不用已记住的MD5，每张图片重新读取"));
    const QCommandLineOption reportOption(REPORT, QStringLiteral("结束后把结果写入CSV文件"), QStringLiteral("文件"));
    parser.addOption(helpOption);
    parser.addOption(versionOption);
    const QCommandLineOption recheckOption(RECHECK, QStringLiteral("已登记的图片也重新查询"));
    const QCommandLineOption dryRunOption(DRY_RUN, QStringLiteral("只列出将要上传的图片，不发送任何请求"));
    parser.addOption(rehashOption);
    parser.addOption(recheckOption);
    parser.addOption(dryRunOption);
    const QCommandLineOption watchOption(WATCH, QStringLiteral("读完目录后继续监视，直到按 Ctrl+C"));
    parser.addOption(watchOption);
    parser.addOption(reportOption);
    const QCommandLineOption proxyOption(PROXY, QStringLiteral("代理"), QStringLiteral("URL"));
    const QCommandLineOption limitOption(LIMIT_RATE, QStringLiteral("限速"), QStringLiteral("UP[:DOWN]"));
    const QCommandLineOption meteredOption(METERED, QStringLiteral("按流量计费的网络上照样传输"));
    parser.addOption(proxyOption);
    parser.addOption(limitOption);
    parser.addOption(meteredOption);
    const QCommandLineOption sinceOption(SINCE, QStringLiteral("从此日期起"), QStringLiteral("日期"));
    const QCommandLineOption failedOption(FAILED, QStringLiteral("只列出失败的图片"));
    const QCommandLineOption uploadsOption(ONLY_UPLOADS, QStringLiteral("只列出上传"));
    const QCommandLineOption downloadsOption(ONLY_DOWNLOADS, QStringLiteral("只列出下载"));
    parser.addOption(sinceOption);
    parser.addOption(failedOption);
    parser.addOption(uploadsOption);
    parser.addOption(downloadsOption);
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("login, upload or download"));

    // QCommandLineParser skips the first argument, the program itself. An option it does not know
    // fails the whole parse before the sub-command is looked at.
    if (!parser.parse(arguments)) {
        // Unknown options are named together, with their dashes. Other parse errors, such as a
        // value-taking option with nothing after it, keep Qt's own text.
        const QStringList unknown = parser.unknownOptionNames();
        if (unknown.isEmpty())
            return usageError(parser.errorText());
        QStringList names;
        for (const QString &name : unknown)
            names.append(optionName(name));
        return usageError(tr("未知选项：%1").arg(names.join(tr("，"))));
    }

    Result result;
    // Help and version win over everything after them, so upload --help shows the help even
    // without a folder.
    if (parser.isSet(helpOption)) {
        result.action = Action::Help;
        return result;
    }
    if (parser.isSet(versionOption)) {
        result.action = Action::Version;
        return result;
    }

    QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return usageError(tr("缺少命令"));
    // The first positional argument names the sub-command; the rest must match its entry's
    // argument count.
    const QString name = positional.takeFirst();
    for (const SubCommand &command : subCommands()) {
        if (command.name != name)
            continue;
        if (positional.size() < command.arguments.size()) {
            // positional.size() is where the missing names start: download given only a number
            // names just the folder argument.
            return usageError(
                tr("缺少参数：%1（%2）").arg(shownArguments(command, positional.size()), synopsis(command)));
        }
        if (positional.size() > command.arguments.size()) {
            // Everything past the expected count is echoed back.
            return usageError(tr("多余的参数：%1（%2）")
                                  .arg(positional.mid(command.arguments.size()).join(QLatin1Char(' ')), synopsis(command)));
        }
        // Only these options belong to particular commands. --proxy, --limit-rate and --metered
        // are not listed, so every sub-command accepts them.
        for (const QLatin1String option : {REHASH, RECHECK, DRY_RUN, WATCH, REPORT, SINCE, FAILED, ONLY_UPLOADS,
                                           ONLY_DOWNLOADS}) {
            if (parser.isSet(option) && !command.options.contains(option)) {
                return usageError(tr("该命令没有选项：%1（%2）").arg(optionName(option), synopsis(command)));
            }
        }
        result.action = command.action;
        // After takeFirst() these are the sub-command's own arguments, in the order given.
        result.arguments = positional;
        result.rehash = parser.isSet(rehashOption);
        result.recheck = parser.isSet(recheckOption);
        result.dryRun = parser.isSet(dryRunOption);
        result.watch = parser.isSet(watchOption);
        // result is already partly filled here, but each refusal returns a fresh Result from
        // usageError(), so the partial one is dropped.
        if (result.watch && result.dryRun)
            return usageError(tr("--watch 与 --dry-run 不能同时使用"));
        result.reportFile = parser.value(reportOption);
        // Set but empty means an explicitly empty value was given; the file name is not checked
        // further here.
        if (parser.isSet(reportOption) && result.reportFile.isEmpty())
            return usageError(tr("缺少参数：--report 的文件名"));
        result.since = parser.value(sinceOption);
        if (parser.isSet(sinceOption) && result.since.isEmpty())
            return usageError(tr("缺少参数：--since 的日期"));
        result.failedOnly = parser.isSet(failedOption);
        result.uploadsOnly = parser.isSet(uploadsOption);
        result.downloadsOnly = parser.isSet(downloadsOption);
        if (result.uploadsOnly && result.downloadsOnly)
            return usageError(tr("--upload 与 --download 不能同时使用"));
        // The network options are read whatever the command, login and history included; the
        // caller decides whether they are used.
        result.sendOnMetered = parser.isSet(meteredOption);
        result.proxy = parser.value(proxyOption);
        if (parser.isSet(proxyOption) && result.proxy.isEmpty())
            return usageError(tr("缺少参数：--proxy 的代理地址"));
        if (parser.isSet(limitOption)) {
            // One rate limits both ways; "UP:DOWN" each its own.
            const QStringList rates = parser.value(limitOption).split(QLatin1Char(':'));
            // A single rate gives a one-element list whose first and last are the same, so 500K
            // limits both ways; 500K:2M gives 500K up and 2M down. Both ends are parsed before the
            // count is checked, and three or more parts are refused even when the ends parse.
            const std::optional<qint64> up = RateLimiter::parseRate(rates.first());
            const std::optional<qint64> down = RateLimiter::parseRate(rates.last());
            if (rates.size() > 2 || !up || !down) {
                return usageError(tr("限速应为 UP[:DOWN]，如 500K:2M：%1").arg(parser.value(limitOption)));
            }
            // Both limits are set together, so either both are present or neither; the caller
            // tests uploadLimit to learn whether --limit-rate was given.
            result.uploadLimit = up;
            result.downloadLimit = down;
        }
        return result;
    }
    // No table entry matched the first positional argument.
    return usageError(tr("未知命令：%1").arg(name));
}

QString CommandParser::usageText()
{
    // The windowed start without arguments comes first, then one synopsis per table entry in table
    // order, then the help and version line.
    QString text = tr("用法：\n  %1（不带参数：打开窗口）\n").arg(PROGRAM);
    for (const SubCommand &command : subCommands())
        text += QStringLiteral("  ") + synopsis(command) + QLatin1Char('\n');
    text += QStringLiteral("  ") + PROGRAM + QStringLiteral(" --help | --version\n");
    return text;
}

QString CommandParser::helpText()
{
    // Written by hand, in translatable blocks joined by blank lines; the descriptions given to the
    // QCommandLineOption objects in parse() are not used by it.
    return tr("%1 %2：Zamtu批量下载工具的命令行\n\n").arg(PROGRAM, VERSION) + usageText() + QLatin1Char('\n')
        + tr("命令：\n"
             "  login      登录并记住账号；密码在终端输入（不显示），不是终端时从标准输入读一行\n"
             "  upload     用记住的账号把目录里符合要求的图片全部上传\n"
             "  download   用记住的账号把下载编号的表格和图片下载到目录里，每个分类一个子目录\n"
             "  history    列出历史记录：每张结束的图片一行（时间、状态、路径或分类/菜名、原因），"
             "从旧到新\n")
        + QLatin1Char('\n')
        + tr("选项：\n"
             "  --report 文件   upload、download：结束后（按 Ctrl+C 停止后也一样）把结果写入CSV文件，"
             "与窗口的“导出结果”相同\n"
             "  --rehash        upload：不用已记住的MD5，每张图片重新读取\n"
             "  --recheck       upload：本账号已登记且文件未变的图片也重新查询（默认直接记为“已登记”，"
             "不发送任何请求）\n"
             "  --dry-run       upload：不登录、不发送任何请求，也不改动上传队列，只读取图片（可能记住MD5），"
             "每个图片文件写一行“将上传”“已登记”或“未选中”及原因，最后一行是汇总；退出码 0\n"
             "  --watch         upload：读完目录后继续监视：新出现或改动的图片写完（2 秒内没有变化）后上传，"
             "直到按 Ctrl+C 或收到 SIGTERM；没有失败的图片时退出码 0\n"
             "  --since 日期    history：只列出此日期（yyyy-MM-dd）以来的图片\n"
             "  --failed        history：只列出失败的图片\n"
             "  --upload, --download\n"
             "                  history：只列出上传的，或只列出下载的图片\n"
             "  --proxy URL     经此代理连接（http://用户@主机:端口 或 socks5://…），"
             "代替设置中记住的代理；密码取自环境变量 ZAMTU_PROXY_PASSWORD 或 URL\n"
             "  --limit-rate UP[:DOWN]\n"
             "                  上传和下载限速（字节/秒，可用 K、M 后缀，如 500K:2M；"
             "只写一个则两个方向相同；0 为不限速），代替设置中记住的限速和计划限速的速率\n"
             "  --metered       按流量计费的网络上照样传输（设置了“按流量计费的网络上暂停传输”时，"
             "默认暂停，直到网络不再按流量计费）\n")
        + QLatin1Char('\n')
        + tr("再次运行同一命令即可继续上次没有完成的上传：已经读取过的图片不再读取，"
             "已登记的图片不再发送，已发送但未登记的图片会补登记。没有被选中的图片文件"
             "（宽高和不大于2000、无法读取图片、文件名不含中文、文件名编码无效、大于100MB）也各写一行“未选中”。\n")
        + QLatin1Char('\n')
        + tr("输出：每张图片结束时在标准输出写一行（状态、路径或分类/菜名、失败原因，以制表符分隔），"
             "最后一行是汇总；进度和提示写在标准错误。按 Ctrl+C 停止。\n")
        + QLatin1Char('\n')
        + tr("退出码：\n"
             "  0  全部成功或已经存在\n"
             "  1  有失败的图片，或已停止\n"
             "  2  用法错误，或 config.ini 的站点地址、证书文件、计划限速无法使用\n"
             "  3  没有记住的账号，或登录被拒绝\n"
             "  4  站点拒绝请求或无法连接，或代理需要认证\n"
             "  5  另一个上传正在进行\n"
             "  6  本地数据库无法使用（已损坏，或由较新版本的程序创建）\n");
}

QString CommandParser::versionText()
{
    // The same two constants that open helpText().
    return PROGRAM + QLatin1Char(' ') + VERSION;
}
