#include "app/run_notifier.h"

#include "app/desktop_texts.h"
#include "app/my_app.h"
#include "log_lines/duration_text.h"
#include "log_lines/size_text.h"
#include "text/shown_text.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QVariantMap>

namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interfaceName = service;
const QString openFolderKey = QStringLiteral("open-folder");
} // namespace

RunNotifier::RunNotifier(const QDBusConnection &bus, FolderOpener openFolder)
    : m_bus(bus), m_openFolder(std::move(openFolder)) {
    // From any sender: naming the service would make Qt look up its owner, a call that waits.
    m_bus.connect(QString(), path, interfaceName, QStringLiteral("ActionInvoked"), this,
                  SLOT(actionInvoked(uint, QString)));
    m_bus.connect(QString(), path, interfaceName, QStringLiteral("NotificationClosed"), this,
                  SLOT(notificationClosed(uint, uint)));
}

void RunNotifier::notify(const RunOutcome &outcome) {
    const QFileInfo output(outcome.outputPath);
    // A recording keeps what it recorded, also when stopped: its file is what there is to tell.
    const bool recorded = outcome.recording && !outcome.outputPath.isEmpty();
    const bool finished = outcome.ok() || recorded;
    const QString summary = recorded   ? DesktopTexts::recordingFinished()
                            : finished ? DesktopTexts::downloadFinished()
                                       : DesktopTexts::downloadFailed();
    // The log's own line, so the text is as short and as free of secrets as the log is; and the
    // log's rule for outside text, so a name cannot reorder or break the lines it stands in.
    const QString body = readable(
        recorded
            ? DesktopTexts::recordingBody(output.fileName(), durationText(outcome.recordedSeconds))
        : finished ? DesktopTexts::finishedBody(output.fileName(), getSize(outcome.outputSize))
                   : outcome.message);
    const QStringList actions =
        finished ? QStringList{openFolderKey, DesktopTexts::openFolder()} : QStringList{};
    const QVariantMap hints{{QStringLiteral("desktop-entry"), MyApp::desktopEntryName()},
                            {QStringLiteral("category"), finished
                                                             ? QStringLiteral("transfer.complete")
                                                             : QStringLiteral("transfer.error")}};

    QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, interfaceName, QStringLiteral("Notify"));
    // Most servers read the body as markup, so a name or a line with "<" or "&" is escaped.
    call << MyApp::title() << uint(0) << MyApp::iconName() << summary << body.toHtmlEscaped()
         << actions << hints << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    const QString folder = finished ? output.absolutePath() : QString();
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, folder](QDBusPendingCallWatcher *done) {
                // An error (no notification service) is the user seeing nothing: nothing to do.
                const QDBusPendingReply<uint> reply = *done;
                if (reply.isValid() && !folder.isEmpty())
                    m_folders.insert(reply.value(), folder);
                done->deleteLater();
            });
}

void RunNotifier::actionInvoked(uint id, const QString &action) {
    if (action == openFolderKey && m_folders.contains(id))
        m_openFolder(m_folders.value(id));
}

void RunNotifier::notificationClosed(uint id, uint) {
    m_folders.remove(id);
}
