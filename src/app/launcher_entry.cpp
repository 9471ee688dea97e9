/*
 * Sends progress to the dock as D-Bus signals spaced by a minimum gap. A value that comes too
 * early waits in m_wanted until the m_gapEnd timer fires, and a newer one replaces it. m_shown
 * keeps the last value sent, so repeats send nothing.
 */
#include "app/launcher_entry.h"

#include <QDBusMessage>

#include <algorithm>
#include <utility>

namespace {
// The interface the docks listen to; any object path will do, they match on the interface.
const QString objectPath = QStringLiteral("/com/canonical/unity/launcherentry/vorl_downloader");
const QString interfaceName = QStringLiteral("com.canonical.Unity.LauncherEntry");
} // namespace

LauncherEntry::LauncherEntry(const QDBusConnection &bus, QString desktopEntryUri,
                             std::chrono::milliseconds minimumGap)
    : m_bus(bus), m_uri(std::move(desktopEntryUri)), m_minimumGap(minimumGap) {
    m_gapEnd.setSingleShot(true);
    connect(&m_gapEnd, &QTimer::timeout, this, &LauncherEntry::sendWanted);
}

// A window closed during a run must not leave a bar on the dock.
LauncherEntry::~LauncherEntry() {
    clear();
}

void LauncherEntry::showProgress(double progress) {
    progress = std::clamp(progress, 0.0, 1.0);
    // Back at the shown value, a different one still waiting is outdated; a running timer then
    // finds nothing to send.
    if (m_shown == progress) {
        m_wanted.reset();
        return;
    }
    m_wanted = progress;
    if (m_gapEnd.isActive())
        return;
    // Before the first send the gap counts as over. With a 250 ms gap and 100 ms elapsed, the
    // timer runs for 150 ms.
    const auto sinceSent = std::chrono::milliseconds(m_sinceSent.isValid() ? m_sinceSent.elapsed()
                                                                           : m_minimumGap.count());
    if (sinceSent >= m_minimumGap)
        sendWanted();
    else
        m_gapEnd.start(m_minimumGap - sinceSent);
}

void LauncherEntry::clear() {
    // Otherwise a waiting value could bring the bar back after this.
    m_gapEnd.stop();
    m_wanted.reset();
    if (!m_shown)
        return;
    m_shown.reset();
    send({{QStringLiteral("progress"), 0.0}, {QStringLiteral("progress-visible"), false}});
}

void LauncherEntry::sendWanted() {
    if (!m_wanted)
        return;
    m_shown = std::exchange(m_wanted, std::nullopt);
    send({{QStringLiteral("progress"), *m_shown}, {QStringLiteral("progress-visible"), true}});
}

void LauncherEntry::send(const QVariantMap &properties) {
    QDBusMessage update =
        QDBusMessage::createSignal(objectPath, interfaceName, QStringLiteral("Update"));
    update << m_uri << properties;
    m_bus.send(update);
    // Clearing restarts the gap too, so progress right after it waits.
    m_sinceSent.start();
}
