#pragma once

#include <QObject>

#include <utility>

// A run's stop: pulled once, by whoever owns the run, and heard by every wait of the run, which
// then ends at once. What the run does next is its own: it winds down through its usual ends.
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
