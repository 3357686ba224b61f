/*
 * Answers as picture host, storage bucket and site API from one TestHttpServer handler, choosing a
 * service by method and request target. Each request is recorded in the public lists. It is then
 * answered from answerAll, else from the per-MD5 script, else from the public sets. For
 * registrations, a required-token check runs before any script. reset() returns every setting and
 * record to its starting value, so one instance can serve many tests.
 */
#include "storagestandin.h"

#include "testsupport.h"

#include <QThread>

namespace {

constexpr QByteArrayView PICTURE_HOST("http://img.zamtu.test/");
constexpr QByteArrayView BUCKET_HOST("http://zamtu.oss.zamtu.test");
constexpr QByteArrayView REGISTRATION("/index.php?m=api&f=oss");
constexpr QByteArrayView LOGIN("/index.php?m=api&f=login");

QString formField(const QByteArray &body, const QByteArray &name)
{
    // Looks for a part whose Content-Disposition line ends right after name="..." and is followed
    // by the blank line, then takes the value up to the next CRLF.
    const QByteArray marker = "name=\"" + name + "\"\r\n\r\n";
    const qsizetype start = body.indexOf(marker);
    if (start < 0)
        return {};
    const qsizetype valueStart = start + marker.size();
    return QString::fromUtf8(body.mid(valueStart, body.indexOf("\r\n", valueStart) - valueStart));
}

QString bodyField(const QByteArray &body, const QString &key)
{
    // Splits on '&' and returns the raw text after key= without percent-decoding; the first match
    // wins, and an absent key gives a null string.
    const QStringList pairs = QString::fromUtf8(body).split(QLatin1Char('&'));
    for (const QString &pair : pairs) {
        if (pair.startsWith(key + QLatin1Char('=')))
            return pair.mid(key.size() + 1);
    }
    return {};
}

} // namespace

StorageStandIn::StorageStandIn(QObject *parent)
    : QObject(parent)
{
    // With this handler installed, the server never uses its own response queue.
    server.setHandler([this](const RecordedRequest &request) { return answer(request); });
}

void StorageStandIn::install()
{
    // Proxied requests carry an absolute URL as their target, which is why answer() matches
    // storage by full URL but site calls by path.
    qputenv("http_proxy", server.baseUrl().toUtf8());
    writeSiteConfig(server.baseUrl());
}

void StorageStandIn::script(Service service, const QString &md5, const QList<ScriptedResponse> &answers)
{
    scripts.insert({service, md5}, answers);
}

void StorageStandIn::answerAll(Service service, const ScriptedResponse &answer)
{
    answersForAll.insert(service, answer);
}

int StorageStandIn::requestsFor(Service service) const
{
    switch (service) {
    case Probe:
        return int(probes.size());
    case Upload:
        return int(uploads.size());
    case Registration:
        return int(registrations.size());
    }
    return 0;
}

std::optional<ScriptedResponse> StorageStandIn::scripted(Service service, const QString &md5)
{
    // A blanket answer for the service takes precedence over any per-MD5 script.
    if (answersForAll.contains(service))
        return answersForAll.value(service);
    auto found = scripts.find({service, md5});
    if (found == scripts.end() || found->isEmpty())
        return std::nullopt;
    // Removes answers one per call while more than one remains, then keeps returning the last: a
    // script of [500, 200] gives 500, then 200 forever.
    return found->size() > 1 ? found->takeFirst() : found->first();
}

void StorageStandIn::reset()
{
    scripts.clear();
    answersForAll.clear();
    dropEveryNth = 0;
    storageRequests = 0;
    stored.clear();
    failingUploads.clear();
    refusedRegistrations.clear();
    probes.clear();
    uploads.clear();
    registrations.clear();
    refuseLogins = false;
    requiredToken.clear();
    beforeRegistration = {};
    logins = 0;
    registrationTokens.clear();
    deepestLoopLevel = 0;
    server.clear();
}

ScriptedResponse StorageStandIn::answer(const RecordedRequest &request)
{
    // Keeps the deepest event-loop nesting seen when answering, so tests can tell whether the
    // client was waiting in a nested loop.
    deepestLoopLevel = qMax(deepestLoopLevel, QThread::currentThread()->loopLevel());

    const bool storage = request.target.startsWith(PICTURE_HOST) || request.target.startsWith(BUCKET_HOST);
    // The counter only advances while dropEveryNth is positive; with 3, the 3rd, 6th, and so on
    // storage requests are dropped before being recorded as probes or uploads.
    if (storage && dropEveryNth > 0 && ++storageRequests % dropEveryNth == 0)
        return ScriptedResponse::dropped();
    if (request.method == "GET" && request.target.startsWith(PICTURE_HOST)) {
        const QByteArray rest = request.target.mid(PICTURE_HOST.size());
        // The MD5 is the path after the host up to any query; when there is no '?', indexOf gives
        // -1 and left() keeps the whole rest.
        const QString md5 = QString::fromLatin1(rest.left(rest.indexOf('?')));
        probes.append(md5);
        if (const auto answer = scripted(Probe, md5))
            return *answer;
        return stored.contains(md5) ? ScriptedResponse::ok("GIF89a") : ScriptedResponse::withStatus(404);
    }
    if (request.method == "POST" && request.target.startsWith(BUCKET_HOST)) {
        // The object key from the multipart form serves as the MD5 for scripts and failingUploads.
        const QString key = formField(request.body, "key");
        uploads.append(key);
        if (const auto answer = scripted(Upload, key))
            return *answer;
        return failingUploads.contains(key) ? ScriptedResponse::withStatus(403, "<Error/>")
                                            : ScriptedResponse::withStatus(204);
    }
    if (request.method == "POST" && request.target == LOGIN) {
        if (refuseLogins)
            return ScriptedResponse::ok("code=1002");
        // A refused login leaves logins untouched, so token numbers count only accepted logins.
        return ScriptedResponse::ok("code=0000&token=t" + QByteArray::number(++logins));
    }
    if (request.method == "POST" && request.target == REGISTRATION) {
        // The hook sees the count before this registration is recorded, and it runs before the
        // token check.
        if (beforeRegistration)
            beforeRegistration(int(registrations.size()));
        const QString md5 = bodyField(request.body, QStringLiteral("md5"));
        registrations.append({md5, bodyField(request.body, QStringLiteral("name"))});
        const QByteArray token = request.header("Api-Token");
        registrationTokens.append(token);
        // A token mismatch is answered before any script, but the registration and its token have
        // already been recorded.
        if (!requiredToken.isEmpty() && token != requiredToken)
            return ScriptedResponse::ok("code=8002");
        if (const auto answer = scripted(Registration, md5))
            return *answer;
        return ScriptedResponse::ok(refusedRegistrations.contains(md5) ? "code=9001" : "code=0000");
    }
    // Any other method or target, including other site paths, gets 404.
    return ScriptedResponse::withStatus(404);
}
