#pragma once

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <chrono>
#include <optional>

// The progress on the program's dock or task bar entry, through the launcher-entry signal
// (com.canonical.Unity.LauncherEntry.Update) that KDE Plasma's task manager, GNOME's docks and
// others read. The signal is broadcast and nobody answers it, so nothing here ever waits; on a
// bus without a dock it simply goes unheard.
class LauncherEntry : public QObject {
    Q_OBJECT

public:
    // `desktopEntryUri` is "application://<desktop file name>", as the docks know the program.
    // Progress goes out at most once per `minimumGap`; the latest value always gets there.
    LauncherEntry(const QDBusConnection &bus, QString desktopEntryUri,
                  std::chrono::milliseconds minimumGap = std::chrono::milliseconds(250));
    ~LauncherEntry() override;

    // Shows the entry's progress bar filled to `progress` (0 to 1).
    void showProgress(double progress);
    // Takes the bar off the entry, at once.
    void clear();

private:
    void sendWanted();
    void send(const QVariantMap &properties);

    QDBusConnection m_bus;
    const QString m_uri;
    const std::chrono::milliseconds m_minimumGap;
    QElapsedTimer m_sinceSent;
    QTimer m_gapEnd;
    std::optional<double> m_wanted; // not sent yet
    std::optional<double> m_shown;  // on the entry now
};
