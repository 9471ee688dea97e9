#pragma once

#include "test_server.h"

#include <QObject>
#include <QTemporaryDir>

#include <memory>

namespace vorltest {

// What the tests of the headers a request carries need: a folder for the files, and two loopback
// servers on ports of their own, so two origins.
class TwoOriginsTest : public QObject {
protected:
    // False when the folder or a server could not be had.
    bool startOrigins() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_origin = std::make_unique<TestServer>();
        m_other = std::make_unique<TestServer>();
        return m_dir->isValid() && m_origin->listen() && m_other->listen();
    }

    void endOrigins() {
        m_origin.reset();
        m_other.reset();
        m_dir.reset();
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TestServer> m_origin;
    std::unique_ptr<TestServer> m_other; // another port: another origin
};

} // namespace vorltest
