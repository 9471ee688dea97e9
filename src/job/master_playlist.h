#pragma once

#include <QList>
#include <QString>

// What a master playlist (RFC 8216 §4.3.4) offers: variant streams, and audio renditions that
// variants may take their audio from.

struct Variant {
    QString uri; // the playlist line as written
    qint64 bandwidth = 0;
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

// The variant with the highest bandwidth, the first of equals. `variants` must not be empty.
qsizetype bestVariant(const QList<Variant> &variants);
