#pragma once

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace vorltest {

struct ShownNotification {
    uint id = 0;
    QString appName;
    uint replacesId = 0;
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expireTimeout = 0;
};

// A notification server as the desktop has one (org.freedesktop.Notifications), that keeps
// what it is asked to show.
class FakeNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // Takes the service name on `bus`; false when that fails.
    bool registerOn(const QDBusConnection &bus);
    // The user clicks `action` on notification `id`.
    void invokeAction(uint id, const QString &action);

    QList<ShownNotification> shown;

signals:
    void notified(const vorltest::ShownNotification &notification);

public slots:
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon,
                const QString &summary, const QString &body, const QStringList &actions,
                const QVariantMap &hints, int expireTimeout);
    QStringList GetCapabilities();
    void CloseNotification(uint id);

private:
    QDBusConnection m_bus{QString()};
    uint m_lastId = 0;
};

struct LauncherUpdate {
    QString uri;
    QVariantMap properties;
    qint64 receivedMs = 0; // since the listener was made
    bool visible() const { return properties.value(QStringLiteral("progress-visible")).toBool(); }
    double progress() const { return properties.value(QStringLiteral("progress")).toDouble(); }
};

// What a dock hears: every com.canonical.Unity.LauncherEntry.Update on the bus.
class LauncherListener : public QObject {
    Q_OBJECT

public:
    bool listenOn(const QDBusConnection &bus);

    QList<LauncherUpdate> updates;

signals:
    void heard(const vorltest::LauncherUpdate &update);

private slots:
    void update(const QString &uri, const QVariantMap &properties);

private:
    QElapsedTimer m_clock;
};

} // namespace vorltest
