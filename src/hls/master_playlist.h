#pragma once

#include <QList>
#include <QString>

#include <optional>

// What a master playlist (RFC 8216 §4.3.4) offers: variant streams, and audio renditions that
// variants may take their audio from.

struct Variant {
    QString uri; // the playlist line as written, its variable references replaced
    // Bits per second; none when the tag gives no decimal number. BANDWIDTH is the peak.
    std::optional<double> bandwidth;
    std::optional<double> averageBandwidth;
    QString resolution; // as written; empty when the tag gives none
    QString codecs;     // as written; empty when the tag gives none
    QString audioGroup; // the GROUP-ID of its audio renditions; empty when it names none
};

// An EXT-X-MEDIA with TYPE=AUDIO: one audio rendition of the variants that name its group.
struct AudioRendition {
    QString groupId;
    QString name;
    QString uri; // empty when its audio is carried in the variants themselves
    bool isDefault = false;
    bool autoselect = false;
};

// True when `a` is to be preferred to `b`: the higher BANDWIDTH; a variant without one after
// every variant with one, and among those the higher AVERAGE-BANDWIDTH, a variant with neither
// last.
bool ranksAbove(const Variant &a, const Variant &b);

// The first of the variants that no other ranks above. `variants` must not be empty.
qsizetype bestVariant(const QList<Variant> &variants);
