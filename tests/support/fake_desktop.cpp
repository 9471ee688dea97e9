/*
 * Plays the desktop's part on D-Bus, recording what a program sends. Notification calls are
 * answered and launcher signals listened to; both are stored before the matching Qt signal goes
 * out, so a slot already finds the new entry in the list. registerOn must come before
 * invokeAction, which sends on the connection kept there.
 */
#include "fake_desktop.h"

#include <QDBusMessage>

namespace vorltest {

namespace {
const QString notificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

bool FakeNotificationService::registerOn(const QDBusConnection &bus) {
    m_bus = bus;
    // The object goes first, so that it can answer as soon as the name appears; if that fails, the
    // name is not requested.
    return m_bus.registerObject(notificationsPath, this, QDBusConnection::ExportAllSlots) &&
           m_bus.registerService(notificationsService);
}

void FakeNotificationService::invokeAction(uint id, const QString &action) {
    // The interface has the same name as the service, hence the one constant for both.
    QDBusMessage signal = QDBusMessage::createSignal(notificationsPath, notificationsService,
                                                     QStringLiteral("ActionInvoked"));
    signal << id << action;
    m_bus.send(signal);
}

uint FakeNotificationService::Notify(const QString &appName, uint replacesId,
                                     const QString &appIcon, const QString &summary,
                                     const QString &body, const QStringList &actions,
                                     const QVariantMap &hints, int expireTimeout) {
    // Ids start at 1, since 0 in replacesId means that nothing is replaced.
    const ShownNotification notification{++m_lastId, appName, replacesId, appIcon,      summary,
                                         body,       actions, hints,      expireTimeout};
    shown.append(notification);
    emit notified(notification);
    return notification.id;
}

QStringList FakeNotificationService::GetCapabilities() {
    return {QStringLiteral("body"), QStringLiteral("body-markup"), QStringLiteral("actions")};
}

void FakeNotificationService::CloseNotification(uint) {}

bool LauncherListener::listenOn(const QDBusConnection &bus) {
    // receivedMs counts from this call.
    m_clock.start();
    QDBusConnection listening = bus;
    // Empty service and path match signals from any sender and object.
    return listening.connect(QString(), QString(),
                             QStringLiteral("com.canonical.Unity.LauncherEntry"),
                             QStringLiteral("Update"), this, SLOT(update(QString, QVariantMap)));
}

void LauncherListener::update(const QString &uri, const QVariantMap &properties) {
    const LauncherUpdate heardNow{uri, properties, m_clock.elapsed()};
    updates.append(heardNow);
    emit heard(heardNow);
}

} // namespace vorltest
