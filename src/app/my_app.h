#pragma once

#include <QString>

#include <memory>

class DownloadPageScreen;
class QApplication;

// The application as a whole: its title, its theme, its one locale and its one page.
// It holds nothing; everything it describes lives in the application and the page's window.
class MyApp {
public:
    static QString title() { return QStringLiteral("vorl Downloader"); }

    // Gives the running application its name, its light theme with the blue primary colour,
    // and English (United States) as its only locale.
    void applyTo(QApplication &app) const;

    // The window of the home page, the only page there is, at its first size.
    std::unique_ptr<DownloadPageScreen> createHomeWindow() const;

    // Applies the settings, shows the home page and runs until its window is closed.
    int run(QApplication &app) const;
};
