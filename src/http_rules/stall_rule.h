#pragma once

#include <QString>
#include <QtGlobal>

#include <chrono>
#include <optional>

// When a transfer gives up on its own: still connecting when its time limit is up, or fewer than
// kMinBytesPerWindow body bytes in a whole limit. Each hop of a redirect chain gets the whole
// limit anew. The times are given to it, counted from the start of the hop, so that a table can
// step them.
class StallRule {
public:
    // A trickle of a few bytes now and then is no progress: the limit starts again only once this
    // much has come.
    static constexpr qint64 kMinBytesPerWindow = 1024;

    explicit StallRule(std::chrono::milliseconds limit) : m_limit(limit) {}
    std::chrono::milliseconds limit() const { return m_limit; }

    // The hop's request is about to go out; its clock starts at 0.
    void startHop();
    // `bytes` of body came at `now`. Body bytes only: a head alone is no data.
    void noteReceived(qint64 bytes, std::chrono::milliseconds now);

    struct Check {
        std::optional<QString> giveUp;    // why the transfer is given up; none while it moves
        std::chrono::milliseconds wait{}; // while it moves: how long until the next check
    };
    // The transfer at `now`, its request sent at `sent` (none while it is still connecting).
    Check check(std::chrono::milliseconds now, std::optional<std::chrono::milliseconds> sent);

private:
    std::chrono::milliseconds m_limit;
    qint64 m_received = 0;
    qint64 m_receivedAtWindowStart = 0;
    std::chrono::milliseconds m_windowStart{0};
};
