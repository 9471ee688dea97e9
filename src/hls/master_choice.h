#pragma once

#include "hls/hls_playlist.h"

#include <QString>
#include <QStringList>

// What a run downloads from a master playlist, and the lines that tell the log why.
struct MasterChoice {
    QString uri;            // as written in the master playlist
    bool rendition = false; // an audio rendition rather than a variant
    QStringList lines;
    // For mp4, the audio rendition that the variant plays its sound from, as written; empty
    // when the variant carries its own sound (or none).
    QString audioUri;
};

// True when a CODECS attribute names at least one codec and only audio codecs (RFC 6381 codes).
bool isAudioOnly(const QString &codecs);

// The variant with the highest bandwidth, unless mp3 is chosen and the audio can be had alone:
// then that variant's audio rendition when it has a playlist of its own, else the audio-only
// variant with the highest bandwidth. For mp4, a variant whose sound is a rendition of its own
// comes with that rendition. `master` must be a master playlist. Pure: no I/O.
MasterChoice chooseFromMaster(const PlaylistParse &master, bool mp3Selected);
