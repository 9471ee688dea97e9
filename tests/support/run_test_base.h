#pragma once

#include "fake_run_clock.h"
#include "page/my_home_page.h"
#include "page/my_home_page_state.h"
#include "test_server.h"

#include <QDir>
#include <QObject>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

namespace vorltest {

// What every test of a whole run needs: a fresh working folder made current, a loopback
// server, and a page state whose runs give up and retry quickly.
class RunTestBase : public QObject {
protected:
    // False when the folder or the server could not be had.
    bool startRun() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_savedCurrent = QDir::currentPath();
        if (!m_dir->isValid() || !QDir::setCurrent(m_dir->path()))
            return false;
        m_server = std::make_unique<TestServer>();
        if (!m_server->listen())
            return false;
        m_state = m_page.createState();
        m_state->setNetworkTimeLimit(std::chrono::milliseconds(2000));
        // The waits, not their length, are under test.
        m_clock = std::make_unique<FakeRunClock>(QDateTime::currentDateTimeUtc());
        m_state->setRunClock(m_clock.get());
        return true;
    }

    void endRun() {
        m_state.reset();
        m_server.reset();
        QDir::setCurrent(m_savedCurrent);
        m_dir.reset();
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FakeRunClock> m_clock;
    std::unique_ptr<TestServer> m_server;
    MyHomePage m_page{QStringLiteral("vorl Downloader")};
    std::unique_ptr<MyHomePageState> m_state;
    QString m_savedCurrent;
};

} // namespace vorltest
