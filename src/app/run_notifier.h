#pragma once

#include "run/run_outcome.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

// One desktop notification for the end of a run (org.freedesktop.Notifications), with an
// "Open folder" action once there is an output to show. Every call is asynchronous and its
// failure is ignored: without a notification service the user simply sees nothing.
class RunNotifier : public QObject {
    Q_OBJECT

public:
    using FolderOpener = std::function<void(const QString &folder)>;

    RunNotifier(const QDBusConnection &bus, FolderOpener openFolder);

    void notify(const RunOutcome &outcome);

private slots:
    void actionInvoked(uint id, const QString &action);
    void notificationClosed(uint id, uint reason);

private:
    QDBusConnection m_bus;
    FolderOpener m_openFolder;
    QHash<uint, QString> m_folders; // the folder each shown notification offers to open
};
