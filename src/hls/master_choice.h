#pragma once

#include "hls/hls_playlist.h"
#include "hls/quality.h"

#include <QString>
#include <QStringList>

#include <optional>

// The subtitle rendition a run adds, as the master playlist names it.
struct SubtitlesChoice {
    QString uri; // as written
    QString name;
    QString language; // an RFC 5646 tag as written; may be empty
};

// What a run downloads from a master playlist, and the lines that tell the log why.
struct MasterChoice {
    QString uri;            // as written in the master playlist
    bool rendition = false; // an audio rendition rather than a variant
    // What the master offers, for the log before the choice.
    QString offered;
    QStringList lines;
    // For mp4, the audio rendition that the variant plays its sound from, as written; empty
    // when the variant carries its own sound (or none).
    QString audioUri;
    std::optional<SubtitlesChoice> subtitles;
};

// The variant `quality` picks (chooseVariant()), unless mp3 is chosen and the audio can be had
// alone: then that variant's audio rendition when it has a playlist of its own, else the
// audio-only variant with the highest bandwidth. For mp4, a variant whose sound is a rendition of
// its own comes with that rendition. The rendition of a group is the one in `language` (the
// desktop's primary language subtag; empty for none) where the group has one, and the picked
// variant's subtitles are chooseSubtitles()'s. `master` must be a master playlist. Pure: no I/O.
MasterChoice chooseFromMaster(const PlaylistParse &master, bool mp3Selected,
                              Quality quality = Quality::Best, const QString &language = {});
