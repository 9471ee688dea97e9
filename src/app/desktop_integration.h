#pragma once

#include "app/launcher_entry.h"
#include "app/run_notifier.h"

#include <QObject>

#include <functional>
#include <memory>

class MyHomePageState;
struct RunOutcome;

// What the page shows outside its window while it runs: the progress bar on the dock entry, and
// a notification when a run ends unseen. It listens to the page, which knows nothing of it. With
// no session bus it does nothing at all.
class DesktopIntegration : public QObject {
    Q_OBJECT

public:
    DesktopIntegration(MyHomePageState &state, const QDBusConnection &bus,
                       std::function<bool()> windowActive, RunNotifier::FolderOpener openFolder,
                       std::chrono::milliseconds launcherGap = std::chrono::milliseconds(250));
    ~DesktopIntegration() override;

private:
    void drawn();
    void runEnded(const RunOutcome &outcome);

    MyHomePageState &m_state;
    std::function<bool()> m_windowActive;
    std::unique_ptr<LauncherEntry> m_launcher;
    std::unique_ptr<RunNotifier> m_notifier;
};
