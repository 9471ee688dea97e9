/*
 * Makes one throwaway TLS identity per process by running the openssl command line tool in a
 * temporary folder and loading the two PEM files it writes into Qt objects. Each failing step logs
 * a warning and yields nullopt, so a caller has a single value to check.
 */
#include "self_signed_identity.h"

#include <QDebug>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace vorltest {

namespace {

// A file that cannot be opened reads as empty bytes, which give a null certificate or key and so
// end in the null check of generate().
QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::optional<TlsIdentity> generate() {
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty()) {
        qWarning("vorltest: the openssl tool is missing; TLS tests cannot run");
        return std::nullopt;
    }
    // Removed with its files on every return, so both PEM files must be loaded into memory before
    // this function ends.
    QTemporaryDir dir;
    const QString keyPath = dir.filePath(QStringLiteral("key.pem"));
    const QString certPath = dir.filePath(QStringLiteral("cert.pem"));
    // An EC key: made in milliseconds, where RSA would slow every test process down.
    const QStringList arguments = {"req",
                                   "-x509",
                                   "-newkey",
                                   "ec",
                                   "-pkeyopt",
                                   "ec_paramgen_curve:prime256v1",
                                   "-nodes",
                                   "-days",
                                   "7",
                                   "-subj",
                                   "/CN=localhost",
                                   "-addext",
                                   "subjectAltName=DNS:localhost,IP:127.0.0.1",
                                   "-keyout",
                                   keyPath,
                                   "-out",
                                   certPath};
    QProcess process;
    // Puts the tool's error output into the one channel that the warning below reads.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Set-up, before the server listens: nothing is being served yet, so waiting is harmless.
    process.start(openssl, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning() << "vorltest: openssl failed:" << process.readAll();
        return std::nullopt;
    }
    TlsIdentity identity{QSslCertificate(readAll(certPath), QSsl::Pem),
                         QSslKey(readAll(keyPath), QSsl::Ec, QSsl::Pem)};
    if (identity.certificate.isNull() || identity.key.isNull()) {
        qWarning("vorltest: openssl wrote a certificate or key that Qt cannot load");
        return std::nullopt;
    }
    return identity;
}

} // namespace

std::optional<TlsIdentity> selfSignedIdentity() {
    // Initialised on the first call only; a failure is kept too, so later calls return nullopt
    // without running openssl again.
    static const std::optional<TlsIdentity> identity = generate();
    return identity;
}

} // namespace vorltest
