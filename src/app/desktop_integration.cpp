#include "app/desktop_integration.h"

#include "app/my_app.h"
#include "page/my_home_page_state.h"

DesktopIntegration::DesktopIntegration(MyHomePageState &state, const QDBusConnection &bus,
                                       std::function<bool()> windowActive,
                                       RunNotifier::FolderOpener openFolder,
                                       std::chrono::milliseconds launcherGap)
    : m_state(state), m_windowActive(std::move(windowActive)) {
    if (!bus.isConnected())
        return;
    m_launcher = std::make_unique<LauncherEntry>(
        bus, QStringLiteral("application://%1.desktop").arg(MyApp::desktopEntryName()),
        launcherGap);
    m_notifier = std::make_unique<RunNotifier>(bus, std::move(openFolder));
    // The dock follows the bar as it is drawn, so it never shows a state the window skipped.
    connect(&state, &MyHomePageState::redraw, this, &DesktopIntegration::drawn);
    connect(&state, &MyHomePageState::runEnded, this, &DesktopIntegration::runEnded);
}

DesktopIntegration::~DesktopIntegration() = default;

void DesktopIntegration::drawn() {
    if (!m_state.isRunning())
        return;
    // A recording has no share done to show; the dock entry shows none rather than a wrong one.
    if (m_state.recording)
        m_launcher->clear();
    else if (m_state.showProgress)
        m_launcher->showProgress(m_state.progress);
}

void DesktopIntegration::runEnded(const RunOutcome &outcome) {
    m_launcher->clear();
    if (!m_windowActive())
        m_notifier->notify(outcome);
}
