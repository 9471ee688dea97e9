#include "app/my_app.h"

#include "app/desktop_integration.h"
#include "page/my_home_page.h"
#include "page/my_home_page_state.h"
#include "run/stop_signals.h"
#include "ui/download_page_screen.h"
#include "ui/material_colors.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleFactory>
#include <QUrl>

namespace {
constexpr QSize firstSize(800, 600);

// Fusion draws the same everywhere and honours the palette, so the page looks alike on
// Linux and Windows and keeps a light theme even when the desktop is dark.
QPalette lightBluePalette(const QStyle &style) {
    QPalette palette = style.standardPalette();
    palette.setColor(QPalette::Highlight, QColor(MaterialColors::primary));
    palette.setColor(QPalette::HighlightedText, QColor(MaterialColors::onPrimary));
    palette.setColor(QPalette::Link, QColor(MaterialColors::primary));
    return palette;
}

// Drawn rather than loaded, so the window icon needs no image plugin; it is the same picture
// as the installed SVG icon: a white arrow into a tray on a blue rounded square.
QIcon windowIcon() {
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(MaterialColors::primary));
    painter.drawRoundedRect(QRectF(4, 4, 56, 56), 12, 12);
    painter.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawLine(QPointF(32, 14), QPointF(32, 38));
    painter.drawPolyline(QPolygonF({QPointF(22, 29), QPointF(32, 39), QPointF(42, 29)}));
    painter.drawPolyline(
        QPolygonF({QPointF(16, 40), QPointF(16, 48), QPointF(48, 48), QPointF(48, 40)}));
    return QIcon(pixmap);
}
} // namespace

void MyApp::applyTo(QApplication &app) const {
    QApplication::setApplicationName(QStringLiteral("vorl-downloader"));
    QApplication::setApplicationDisplayName(title());
    QApplication::setDesktopFileName(desktopEntryName());
    QApplication::setWindowIcon(windowIcon());

    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        app.setStyle(fusion);
    QApplication::setPalette(lightBluePalette(*app.style()));

    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

std::unique_ptr<DownloadPageScreen> MyApp::createHomeWindow() const {
    auto window = std::make_unique<DownloadPageScreen>(MyHomePage(title()));
    window->resize(firstSize);
    return window;
}

std::unique_ptr<DesktopIntegration> MyApp::showOutsideWindow(DownloadPageScreen &home,
                                                             const QDBusConnection &bus) const {
    return std::make_unique<DesktopIntegration>(
        home.state(), bus, [&home] { return home.isActiveWindow(); },
        [](const QString &folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); });
}

// Closing the window stops the run under way and lets it end (its files closed, temp.lock
// released) before the program quits; past the deadline it quits all the same.
int MyApp::run(QApplication &app) const {
    applyTo(app);
    const std::unique_ptr<DownloadPageScreen> home = createHomeWindow();
    const auto desktop = showOutsideWindow(*home, QDBusConnection::sessionBus());
    MyHomePageState &state = home->state();
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, &state,
                     [&state] { state.shutDown(kShutdownDeadline); });
    QObject::connect(&state, &MyHomePageState::shutDownEnded, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    home->show();
    return QApplication::exec();
}
