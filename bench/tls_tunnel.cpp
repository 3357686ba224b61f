// The proxy of the benchmarks' https runs: relays every CONNECT tunnel to the
// stand-in's HTTPS port, whatever host it names, so that curl and the tool
// reach https://img.zamtu.test and https://zamtu.oss.zamtu.test under the
// names the test certificate holds without any name being resolved.
//
//   tls_tunnel TLS_PORT
//
// Listens on 127.0.0.1 (a free port, printed as "PORT <n>" on stdout) and
// prints "RELAYED <n>" on standard error, the tunnels it opened so far, each
// time one more opens: each tunnel is one TLS handshake.

#include "testproxy.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace {

const int REPORT_MS = 200;

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: tls_tunnel TLS_PORT\n");
        return 2;
    }
    TestProxy proxy(args.at(1).toUShort());
    if (proxy.port() == 0) {
        std::fprintf(stderr, "cannot listen\n");
        return 1;
    }
    std::printf("PORT %d\n", proxy.port());
    std::fflush(stdout);
    int told = 0;
    QTimer report;
    QObject::connect(&report, &QTimer::timeout, &app, [&proxy, &told] {
        if (proxy.relayed() == told)
            return;
        told = proxy.relayed();
        std::fprintf(stderr, "RELAYED %d\n", told);
        std::fflush(stderr);
    });
    report.start(REPORT_MS);
    return app.exec();
}
