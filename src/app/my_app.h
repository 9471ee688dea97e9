#pragma once

#include <QString>

#include <memory>

class DesktopIntegration;
class DownloadPageScreen;
class QApplication;
class QDBusConnection;

// The application as a whole: its title, its theme, its one locale and its one page.
// It holds nothing; everything it describes lives in the application and the page's window.
class MyApp {
public:
    static QString title() { return QStringLiteral("vorl Downloader"); }
    // The installed desktop entry (data/vorl-downloader.desktop) and icon, by which the desktop
    // knows the program's windows, dock entry and notifications.
    static QString desktopEntryName() { return QStringLiteral("vorl-downloader"); }
    static QString iconName() { return QStringLiteral("vorl-downloader"); }

    // Gives the running application its name, its light theme with the blue primary colour,
    // and English (United States) as its only locale.
    void applyTo(QApplication &app) const;

    // The window of the home page, the only page there is, at its first size.
    std::unique_ptr<DownloadPageScreen> createHomeWindow() const;

    // The home window's runs, shown on the desktop through `bus`: progress on the dock entry, and
    // a notification when a run ends while the window is not the active one.
    std::unique_ptr<DesktopIntegration> showOutsideWindow(DownloadPageScreen &home,
                                                          const QDBusConnection &bus) const;

    // Applies the settings, shows the home page and runs until its window is closed.
    int run(QApplication &app) const;
};
