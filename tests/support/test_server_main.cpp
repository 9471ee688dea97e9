// Serves a folder over loopback for tests that drive the program as a separate process.
#include "test_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <cstdio>

using vorltest::TestServer;

// Exits with 2 for a missing folder option or an unreadable slow file, and with 1 when listening
// or writing the certificate fails. All routes and rules are set before the server listens, so the
// first request already meets them.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Loopback HTTP(S) server for tests; prints \"port <N>\" once listening."));
    parser.addHelpOption();
    const QCommandLineOption dirOption(QStringLiteral("dir"), QStringLiteral("Folder to serve."),
                                       QStringLiteral("folder"));
    const QCommandLineOption tlsOption(
        QStringLiteral("tls"), QStringLiteral("Serve HTTPS with a self-signed certificate."));
    const QCommandLineOption certOption(QStringLiteral("cert-out"),
                                        QStringLiteral("Write the certificate (PEM) to this file."),
                                        QStringLiteral("file"));
    const QCommandLineOption requireOption(
        QStringLiteral("require-header"),
        QStringLiteral("Answer 403 to every request without this header (\"Name: value\")."),
        QStringLiteral("header"));
    const QCommandLineOption slowOption(
        QStringLiteral("slow"),
        QStringLiteral("Send this file of the folder one byte every 50 ms (\"/name.ts\")."),
        QStringLiteral("target"));
    const QCommandLineOption logOption(
        QStringLiteral("log-requests"),
        QStringLiteral("Print \"request <method> <target>\" for each request as it comes."));
    parser.addOptions({dirOption, tlsOption, certOption, requireOption, slowOption, logOption});
    // Handles the help option and unknown options itself by ending the process, so the code below
    // sees only parsed arguments.
    parser.process(app);
    if (!parser.isSet(dirOption)) {
        std::fputs("vorl-test-server: --dir <folder> is required\n", stderr);
        return 2;
    }

    TestServer server;
    server.serveDirectory(parser.value(dirOption));
    if (parser.isSet(logOption)) {
        QObject::connect(&server, &TestServer::requested, [](const vorltest::RecordedRequest &r) {
            std::printf("request %s %s\n", r.method.constData(), r.target.constData());
            // Output to a pipe is block-buffered, so without the flush a watching test would not
            // see the line in time. The signal comes before the reply is chosen, so the line is
            // out before any answer.
            std::fflush(stdout);
        });
    }
    for (const QString &target : parser.values(slowOption)) {
        QFile file(parser.value(dirOption) + target);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "vorl-test-server: cannot read %s\n", qPrintable(file.fileName()));
            return 2;
        }
        // The file is read once at start and becomes a route, which wins over the served folder: a
        // Range header is ignored and the whole body trickles out. At 50 ms a byte, 200 bytes take
        // about ten seconds.
        vorltest::Reply slow = vorltest::Reply::ok(file.readAll());
        slow.transfer = vorltest::Reply::Transfer::Trickle;
        slow.trickleIntervalMs = 50;
        server.route(target.toUtf8(), slow);
    }
    for (const QString &header : parser.values(requireOption)) {
        // Only the first colon splits, so "Name: a:b" requires the value "a:b". When the option is
        // repeated, a request must satisfy every one.
        const qsizetype colon = header.indexOf(u':');
        server.requireHeader(header.left(colon).trimmed().toLatin1(),
                             header.mid(colon + 1).trimmed().toLatin1());
    }
    if (!(parser.isSet(tlsOption) ? server.listenTls() : server.listen()))
        return 1;
    // Written before the port line, and the file is closed at the end of this block, so a test
    // that has seen the port can already read the certificate.
    if (parser.isSet(certOption)) {
        QFile out(parser.value(certOption));
        if (!out.open(QIODevice::WriteOnly) || out.write(server.certificate().toPem()) < 0)
            return 1;
    }
    // The line the starting test waits for, so it must not sit in a buffer.
    std::printf("port %u\n", unsigned(server.port()));
    std::fflush(stdout);
    // Connections are taken up only once this loop runs; a client that connects right after the
    // port line waits in the system's queue until then.
    return app.exec();
}
