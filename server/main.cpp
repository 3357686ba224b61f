// zamtu-server: the local stand-in for the site, its storage bucket and its
// picture host. See docs/stand-in.md.

#include "server/demodata.h"
#include "server/standinserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QSaveFile>
#include <QTextStream>

#include <cstdio>

namespace {

// Used when --port is not given; --port 0 instead asks the system for any free port, which is then
// printed.
const quint16 DEFAULT_PORT = 8780;
// Days a created number stays valid when --valid-days is not given; the expiry is counted from the
// current UTC time.
const int DEFAULT_VALID_DAYS = 30;
// Subfolder of the data folder that seeding fills and that printDemo reports as an absolute path.
const char SAMPLES_FOLDER[] = "samples";

QTextStream &out()
{
    // A single stdout stream shared by every printer, so lines from printDemo and main keep their
    // order; each Qt::endl flushes it.
    static QTextStream stream(stdout);
    return stream;
}

int fail(const QString &message)
{
    // Errors go to stderr, prefixed with the program's name; returning 1 lets each caller exit
    // with this result in one statement.
    QTextStream(stderr) << "zamtu-server: " << message << Qt::endl;
    return 1;
}

// Reads a number's pictures: one per line, category, name and MD5 (or MIAN,
// NO_IMAGE) separated by tabs. Empty lines and lines starting with # are skipped.
std::optional<QList<NumberItem>> readItems(const QString &path, QString *error)
{
    QFile file(path);
    // Opened in text mode, yet carriage returns are also removed below, so files with either line
    // ending read the same.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("cannot read %1").arg(path);
        return std::nullopt;
    }
    QList<NumberItem> items;
    // Counts every line read, blank and comment lines included, so an error names the file's real
    // line.
    int lineNumber = 0;
    while (!file.atEnd()) {
        ++lineNumber;
        const QString line = QString::fromUtf8(file.readLine()).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
        // Only a # in the first column makes a comment; a line that is blank after trimming is
        // also skipped.
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // split keeps empty parts, so a line with an empty name or MD5 still has three fields and
        // passes; only an empty category is refused.
        const QStringList fields = line.split(QLatin1Char('\t'));
        // "&" and "=" would break the site's key=value reply.
        const bool clean = std::none_of(fields.begin(), fields.end(), [](const QString &field) {
            return field.contains(QLatin1Char('&')) || field.contains(QLatin1Char('='));
        });
        // Any bad line ends the whole read with no items, and the message names the file and line,
        // as in list.txt:4.
        if (fields.size() != 3 || fields.at(0).isEmpty() || !clean) {
            *error = QStringLiteral("%1:%2: expected category<TAB>name<TAB>md5 without '&' or '='")
                         .arg(path)
                         .arg(lineNumber);
            return std::nullopt;
        }
        // Fields are kept as written, including any spaces around them, since the trimming above
        // only tests for blank lines.
        items.append({fields.at(0), fields.at(1), fields.at(2)});
    }
    return items;
}

void printDemo(const QString &dataFolder)
{
    // Prints the demo credentials and numbers from DemoData, and where the sample upload folder
    // is.
    out() << "demo account: " << DemoData::USERNAME << " / " << DemoData::PASSWORD << Qt::endl
          << "demo download number: " << DemoData::NUMBER << " (expired: " << DemoData::EXPIRED_NUMBER << ")"
          << Qt::endl
          << "sample upload folder: " << QDir(dataFolder).absoluteFilePath(QLatin1String(SAMPLES_FOLDER)) << Qt::endl;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zamtu-server"));

    // The compiled defaults also serve as the default values of the token and host options, so
    // --help shows them.
    const ServerOptions defaults = ServerOptions::compiledDefaults();
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Local stand-in for the Zamtu site, its storage bucket and its picture host.\n\n"
        "Commands:\n"
        "  serve                       answer HTTP (default); a new data folder gets the demo data\n"
        "  seed-demo                   add the demo account, numbers, pictures and sample folder\n"
        "  add-account USER PASSWORD   add or update an account\n"
        "  create-number NO FILE       create a download number; FILE lists category<TAB>name<TAB>md5\n"
        "  list-registrations          print user, md5, name, time of each registered picture\n"
        "  list-objects                print the keys stored in the bucket"));
    parser.addHelpOption();
    const QCommandLineOption dataOption(QStringLiteral("data"), QStringLiteral("Data folder."), QStringLiteral("dir"),
                                        QStringLiteral("zamtu-server-data"));
    const QCommandLineOption addressOption(QStringLiteral("address"), QStringLiteral("Address to listen on."),
                                           QStringLiteral("ip"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port; 0 picks a free one."),
                                        QStringLiteral("port"), QString::number(DEFAULT_PORT));
    const QCommandLineOption portFileOption(QStringLiteral("port-file"),
                                            QStringLiteral("Write the port to this file once listening."),
                                            QStringLiteral("file"));
    const QCommandLineOption requestLogOption(
        QStringLiteral("request-log"),
        QStringLiteral("serve: append a line per request to this file: method, host, target, status."),
        QStringLiteral("file"));
    const QCommandLineOption emptyOption(QStringLiteral("empty"), QStringLiteral("Do not seed a new data folder."));
    const QCommandLineOption delayOption(QStringLiteral("delay-ms"), QStringLiteral("Delay every answer."),
                                         QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption failOption(QStringLiteral("fail-share"),
                                        QStringLiteral("Share (0..1) of requests answered with 500."),
                                        QStringLiteral("share"), QStringLiteral("0"));
    const QCommandLineOption dropOption(QStringLiteral("drop-share"),
                                        QStringLiteral("Share (0..1) of requests dropped without answer."),
                                        QStringLiteral("share"), QStringLiteral("0"));
    const QCommandLineOption cutOption(
        QStringLiteral("cut-after"),
        QStringLiteral("Cut the first answer of each object longer than this after so many bytes of its body."),
        QStringLiteral("bytes"), QStringLiteral("0"));
    const QCommandLineOption daysOption(QStringLiteral("valid-days"),
                                        QStringLiteral("create-number: days the number stays valid (negative: expired)."),
                                        QStringLiteral("days"), QString::number(DEFAULT_VALID_DAYS));
    const QCommandLineOption tokenOption(QStringLiteral("token-seconds"),
                                         QStringLiteral("How long a login's token is taken."), QStringLiteral("seconds"),
                                         QString::number(defaults.tokenLifetimeSecs));
    const QCommandLineOption siteOption(QStringLiteral("site-host"), QStringLiteral("Site host name."),
                                        QStringLiteral("host"), defaults.siteHost);
    const QCommandLineOption bucketOption(QStringLiteral("bucket-host"), QStringLiteral("Bucket host name."),
                                          QStringLiteral("host"), defaults.bucketHost);
    const QCommandLineOption imageOption(QStringLiteral("image-host"), QStringLiteral("Picture host name."),
                                         QStringLiteral("host"), defaults.imageHost);
    const QCommandLineOption tlsCertOption(QStringLiteral("tls-cert"),
                                           QStringLiteral("Also answer HTTPS, with this certificate (PEM)."),
                                           QStringLiteral("file"));
    const QCommandLineOption tlsKeyOption(QStringLiteral("tls-key"),
                                          QStringLiteral("The HTTPS certificate's RSA key (PEM)."),
                                          QStringLiteral("file"));
    const QCommandLineOption tlsPortOption(QStringLiteral("tls-port"), QStringLiteral("HTTPS port; 0 picks a free one."),
                                           QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption tlsPortFileOption(QStringLiteral("tls-port-file"),
                                               QStringLiteral("Write the HTTPS port to this file once listening."),
                                               QStringLiteral("file"));
    parser.addOptions({dataOption, addressOption, portOption, portFileOption, requestLogOption, emptyOption,
                       delayOption, failOption, dropOption, cutOption, daysOption, tokenOption, siteOption, bucketOption, imageOption,
                       tlsCertOption, tlsKeyOption, tlsPortOption, tlsPortFileOption});
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("serve (default) or another command."),
                                 QStringLiteral("[command [args...]]"));
    // process() handles --help itself, and it exits with an error message on an unknown option or
    // a missing value.
    parser.process(app);

    ServerOptions options = defaults;
    // Host names are stored in lower case whatever case was typed.
    options.siteHost = parser.value(siteOption).toLower();
    options.bucketHost = parser.value(bucketOption).toLower();
    options.imageHost = parser.value(imageOption).toLower();
    options.delayMs = parser.value(delayOption).toInt();
    options.failShare = parser.value(failOption).toDouble();
    options.dropShare = parser.value(dropOption).toDouble();
    options.tokenLifetimeSecs = parser.value(tokenOption).toInt();
    options.cutAfterBytes = parser.value(cutOption).toLongLong();

    const QString dataFolder = parser.value(dataOption);
    // Looked at before openData runs, so the answer reflects the folder as it was before this
    // start.
    const bool freshData = !QFile::exists(QDir(dataFolder).filePath(QStringLiteral("site.db")));
    StandInServer server(options);
    // Every command, not only serve, opens the data folder first and stops with the server's error
    // text if it cannot.
    if (!server.openData(dataFolder))
        return fail(server.errorString());
    const QString samplesFolder = QDir(dataFolder).filePath(QLatin1String(SAMPLES_FOLDER));

    QStringList args = parser.positionalArguments();
    // With no positional arguments the command is serve; the remaining arguments are that
    // command's operands.
    const QString command = args.isEmpty() ? QStringLiteral("serve") : args.takeFirst();

    // Each maintenance command works on the opened data and returns without listening or entering
    // the event loop.
    if (command == QLatin1String("seed-demo")) {
        if (!seedDemoData(server.siteStore(), server.objectStore(), samplesFolder))
            return fail(QStringLiteral("could not write all demo data"));
        printDemo(dataFolder);
        return 0;
    }
    if (command == QLatin1String("add-account")) {
        // Exactly two operands are required; more or fewer print the usage and exit with 1.
        if (args.size() != 2)
            return fail(QStringLiteral("usage: add-account USER PASSWORD"));
        if (!server.siteStore().addAccount(args.at(0), args.at(1)))
            return fail(server.siteStore().errorString());
        return 0;
    }
    if (command == QLatin1String("create-number")) {
        if (args.size() != 2)
            return fail(QStringLiteral("usage: create-number NO FILE"));
        QString error;
        const auto items = readItems(args.at(1), &error);
        if (!items)
            return fail(error);
        // The expiry is now plus the given number of days in UTC, so --valid-days -1 creates a
        // number that has already expired.
        const DownloadNumber number{args.at(0),
                                    QDateTime::currentDateTimeUtc().addDays(parser.value(daysOption).toInt()),
                                    *items};
        if (!server.siteStore().putNumber(number))
            return fail(server.siteStore().errorString());
        return 0;
    }
    if (command == QLatin1String("list-registrations")) {
        const QList<Registration> registrations = server.siteStore().registrations();
        for (const Registration &registration : registrations) {
            // One tab-separated line per registration, with the time in ISO format.
            out() << registration.username << '\t' << registration.md5 << '\t' << registration.name << '\t'
                  << registration.registeredAt.toString(Qt::ISODate) << Qt::endl;
        }
        return 0;
    }
    if (command == QLatin1String("list-objects")) {
        const QStringList keys = server.objectStore().keys();
        for (const QString &key : keys)
            out() << key << Qt::endl;
        return 0;
    }
    // Only serve gets past this point; any other word is refused here, after the data folder has
    // already been opened.
    if (command != QLatin1String("serve"))
        return fail(QStringLiteral("unknown command %1 (see --help)").arg(command));

    // A fresh folder is seeded only when serving, and --empty leaves it bare; seed-demo is the way
    // to seed without serving.
    if (freshData && !parser.isSet(emptyOption)) {
        if (!seedDemoData(server.siteStore(), server.objectStore(), samplesFolder))
            return fail(QStringLiteral("could not write all demo data"));
    }
    // The request log is opened before listening, so a bad path fails the start before any request
    // is taken.
    if (parser.isSet(requestLogOption) && !server.logRequestsTo(parser.value(requestLogOption)))
        return fail(server.errorString());
    // toUShort gives 0 for a malformed or out-of-range port, which asks for a free port instead of
    // failing.
    const quint16 port = server.listen(QHostAddress(parser.value(addressOption)), parser.value(portOption).toUShort());
    // The code treats 0 as a failed listen, since a successful one reports the port in use even
    // when 0 was asked for.
    if (port == 0)
        return fail(QStringLiteral("cannot listen on %1:%2").arg(parser.value(addressOption), parser.value(portOption)));
    out() << "zamtu-server listening on " << parser.value(addressOption) << ':' << port << " for "
          << options.siteHost << ", " << options.bucketHost << ", " << options.imageHost << Qt::endl;
    quint16 tlsPort = 0;
    // Either TLS option alone is enough to try HTTPS, and a failure there stops the whole start,
    // plain HTTP included.
    if (parser.isSet(tlsCertOption) || parser.isSet(tlsKeyOption)) {
        tlsPort = server.listenTls(QHostAddress(parser.value(addressOption)), parser.value(tlsPortOption).toUShort(),
                                   parser.value(tlsCertOption), parser.value(tlsKeyOption));
        if (tlsPort == 0)
            return fail(QStringLiteral("cannot answer HTTPS: %1").arg(server.errorString()));
        out() << "zamtu-server answering HTTPS on " << parser.value(addressOption) << ':' << tlsPort << Qt::endl;
    }
    // Skipped with --empty, even when the folder already holds demo data from an earlier start.
    if (!parser.isSet(emptyOption))
        printDemo(dataFolder);
    // Written last: whoever waits for the file finds everything above printed.
    if (tlsPort != 0 && parser.isSet(tlsPortFileOption)) {
        // QSaveFile writes to a temporary file and commits it in one step, so a reader never sees
        // a partial port. The HTTPS file comes before the plain one, so whoever waits on the plain
        // file finds both.
        QSaveFile portFile(parser.value(tlsPortFileOption));
        if (!portFile.open(QIODevice::WriteOnly) || portFile.write(QByteArray::number(tlsPort)) < 0 || !portFile.commit())
            return fail(QStringLiteral("cannot write %1").arg(parser.value(tlsPortFileOption)));
    }
    if (parser.isSet(portFileOption)) {
        QSaveFile portFile(parser.value(portFileOption));
        if (!portFile.open(QIODevice::WriteOnly) || portFile.write(QByteArray::number(port)) < 0 || !portFile.commit())
            return fail(QStringLiteral("cannot write %1").arg(parser.value(portFileOption)));
    }
    // Only serve reaches the event loop, where requests are answered until the process ends.
    return app.exec();
}
