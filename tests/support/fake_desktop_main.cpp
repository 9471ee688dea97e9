// The desktop as the real window sees it, for the end-to-end test: a notification server and a
// dock on the session bus (DBUS_SESSION_BUS_ADDRESS), printing what they are sent, one line each:
//   ready
//   launcher <uri> <progress> visible|hidden
//   notify <summary>\t<body>\t<actions joined by ,>
#include "fake_desktop.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QTextStream>

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QDBusConnection bus = QDBusConnection::sessionBus();
    vorltest::FakeNotificationService notifications;
    vorltest::LauncherListener dock;
    if (!bus.isConnected() || !notifications.registerOn(bus) || !dock.listenOn(bus)) {
        QTextStream(stderr) << "cannot serve on the session bus: " << bus.lastError().message()
                            << '\n';
        return 1;
    }
    QObject::connect(&dock, &vorltest::LauncherListener::heard, [&](const auto &update) {
        out << "launcher " << update.uri << ' ' << update.progress() << ' '
            << (update.visible() ? "visible" : "hidden") << Qt::endl;
    });
    QObject::connect(&notifications, &vorltest::FakeNotificationService::notified,
                     [&](const auto &shown) {
                         out << "notify " << shown.summary << '\t' << shown.body << '\t'
                             << shown.actions.join(u',') << Qt::endl;
                     });
    out << "ready" << Qt::endl;
    return QCoreApplication::exec();
}
