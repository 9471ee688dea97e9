#pragma once

#include <QObject>

#include <utility>

// A run's stop: pulled once, by whoever owns the run, and handed to every wait of the run (a
// transfer, a wait before a retry, a slice of the merge), which then ends at once. It is the one
// place a stop is kept: nothing else remembers that the run was stopped. What the run does next
// is its own: it winds down through its usual ends.
class RunStop : public QObject {
    Q_OBJECT

public:
    bool isPulled() const { return m_pulled; }
    void pull() {
        if (!std::exchange(m_pulled, true))
            emit pulled();
    }

signals:
    void pulled();

private:
    bool m_pulled = false;
};
