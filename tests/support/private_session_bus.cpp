/*
 * Runs a dbus-daemon on a configuration written to a temporary folder and keeps the address it
 * prints. start blocks until that line arrives. The destructor stops the daemon in its body,
 * before the members go, so the folder with the socket outlives the process.
 */
#include "private_session_bus.h"

#include <QFile>

namespace vorltest {

namespace {
// With unix:dir the daemon picks the socket's name in that folder itself, so the address is known
// only from its output. The policy lets a test own any name.
QByteArray configuration(const QString &socketDir) {
    return QByteArrayLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                             "Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n"
                             "  <type>session</type>\n"
                             "  <listen>unix:dir=") +
           socketDir.toUtf8() +
           QByteArrayLiteral("</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n");
}
} // namespace

PrivateSessionBus::~PrivateSessionBus() {
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000))
            m_daemon.kill();
        // Collects a daemon that had to be killed; returns at once if the first wait already saw
        // it end.
        m_daemon.waitForFinished(5000);
    }
}

bool PrivateSessionBus::start() {
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) || file.write(configuration(m_dir.path())) < 0) {
        m_error = QStringLiteral("cannot write %1").arg(config);
        return false;
    }
    // Flushes the buffered text, which the daemon must find complete when it starts.
    file.close();
    m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
    // With --nofork the daemon stays the direct child, so the destructor's terminate and kill
    // reach it. The address comes on standard output, kept apart from error text.
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                    QStringLiteral("--print-address")});
    if (!m_daemon.waitForStarted(10000)) {
        m_error = QStringLiteral("dbus-daemon did not start: ") + m_daemon.errorString();
        return false;
    }
    // Output may arrive in parts, so this waits for a whole line; the 10 seconds start anew with
    // each part.
    while (!m_daemon.canReadLine()) {
        if (!m_daemon.waitForReadyRead(10000)) {
            m_error = QStringLiteral("dbus-daemon reported no address: ") +
                      QString::fromLocal8Bit(m_daemon.readAllStandardError());
            return false;
        }
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    return !m_address.isEmpty();
}

} // namespace vorltest
