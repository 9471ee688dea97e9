#pragma once

#include <QList>
#include <QString>

#include <optional>

// What a master playlist (RFC 8216 §4.3.4) offers: variant streams, and the audio and subtitle
// renditions that variants may take their sound and their subtitles from.

struct Variant {
    QString uri; // the playlist line as written, its variable references replaced
    // Bits per second; none when the tag gives no decimal number. BANDWIDTH is the peak.
    std::optional<double> bandwidth;
    std::optional<double> averageBandwidth;
    QString resolution;     // as written; empty when the tag gives none
    QString codecs;         // as written; empty when the tag gives none
    QString audioGroup;     // the GROUP-ID of its audio renditions; empty when it names none
    QString subtitlesGroup; // the GROUP-ID of its subtitle renditions; empty when it names none
};

// The picture's height that a RESOLUTION of "<width>x<height>" gives; none when it gives none.
std::optional<int> pictureHeight(const Variant &variant);

// An EXT-X-MEDIA of TYPE=AUDIO or TYPE=SUBTITLES: one rendition of the variants that name its
// group.
struct Rendition {
    QString groupId;
    QString name;
    QString language; // an RFC 5646 tag as written; empty when the tag gives none
    QString uri;      // empty when an audio rendition is carried in the variants themselves
    bool isDefault = false;
    bool autoselect = false;
    bool forced = false; // subtitles for what is not in the sound's language only
};

// True when a CODECS attribute names at least one codec and only audio codecs (RFC 6381 codes).
bool isAudioOnly(const QString &codecs);

// True when `a` is to be preferred to `b`: the higher BANDWIDTH; a variant without one after
// every variant with one, and among those the higher AVERAGE-BANDWIDTH, a variant with neither
// last.
bool ranksAbove(const Variant &a, const Variant &b);

// The first of the variants that no other ranks above. `variants` must not be empty.
qsizetype bestVariant(const QList<Variant> &variants);
