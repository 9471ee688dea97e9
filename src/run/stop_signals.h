#pragma once

#include <QObject>

#include <chrono>
#include <memory>

class QSocketNotifier;

// How long a stopped run may take to end when the program closes: its transfers, its wait and its
// merge slice all end within a turn or two of the event loop, so only a fault holds it longer,
// and then the program closes without it.
inline constexpr std::chrono::milliseconds kShutdownDeadline{5000};

// SIGINT and SIGTERM as a signal of the event loop: the program stops its run and closes as it
// does when its window is closed, rather than dying with a .part and segments half written.
// The handler only writes a byte to a socket, the one thing it may safely do; the rest happens
// on the event loop. One at a time in a process; elsewhere than on Unix it never fires.
class StopSignals : public QObject {
    Q_OBJECT

public:
    StopSignals();
    ~StopSignals() override;

signals:
    void received();

private:
    void drain();

    std::unique_ptr<QSocketNotifier> m_notifier;
};
