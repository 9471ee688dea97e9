#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace vorltest {

// A session bus of the test's own: dbus-daemon with a configuration that activates no service,
// so what answers on it is what the test put there. Ends with the object.
class PrivateSessionBus {
public:
    PrivateSessionBus() = default;
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus &) = delete;
    PrivateSessionBus &operator=(const PrivateSessionBus &) = delete;

    // False when dbus-daemon is missing or does not report its address; error() says why.
    bool start();
    QString address() const { return m_address; }
    QString error() const { return m_error; }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QString m_error;
};

} // namespace vorltest
