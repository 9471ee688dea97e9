#pragma once

#include "hls/hls_playlist.h"
#include "hls/language_choice.h"
#include "hls/quality.h"
#include "hls/variant_choice.h"

#include <QList>
#include <QString>

#include <optional>

// A variant as a master playlist offers it, for the list of what there was to choose from.
struct OfferedVariant {
    std::optional<int> height;       // of the picture its RESOLUTION gives; none without one
    bool audioOnly = false;          // its CODECS name audio codecs alone (isAudioOnly())
    std::optional<double> bandwidth; // its BANDWIDTH, else its AVERAGE-BANDWIDTH
    QString codecs;                  // as written
};

// A rendition as a master playlist offers it.
struct OfferedRendition {
    QString name;
    QString language; // an RFC 5646 tag as written; may be empty
    bool forced = false;
};

// Everything a master playlist offers, in playlist order.
struct MasterOffer {
    QList<OfferedVariant> variants;
    QList<OfferedRendition> audio;
    QList<OfferedRendition> subtitles;
};

// An audio rendition taken from its group, and why.
struct ChosenRendition {
    QString name;
    QString language; // an RFC 5646 tag as written; may be empty
    QString group;    // its GROUP-ID
    RenditionPick::Why why = RenditionPick::Why::First;
};

// The subtitle rendition a run adds, as the master playlist names it, and why it was taken.
struct SubtitlesChoice {
    QString uri; // as written
    QString name;
    QString language; // an RFC 5646 tag as written; may be empty
    RenditionPick::Why why = RenditionPick::Why::Default;
};

// What a run downloads from a master playlist, with what there was and why this was taken: the
// log tells both (LogLines::masterOffers(), LogLines::choiceLines()).
struct MasterChoice {
    QString uri;            // as written in the master playlist
    bool rendition = false; // an audio rendition rather than a variant
    // mp3 where the quality's variant has no audio rendition with a playlist of its own: the
    // audio-only variant with the highest bandwidth, in place of the quality's.
    bool audioOnlyVariant = false;
    // For mp4, the audio rendition that the variant plays its sound from, as written; empty
    // when the variant carries its own sound (or none).
    QString audioUri;
    std::optional<SubtitlesChoice> subtitles;

    MasterOffer offered;
    Quality quality = Quality::Best;
    // The variant the quality picked, and how; for audioOnlyVariant, the audio-only one instead.
    Variant variant;
    VariantPick::Why variantWhy = VariantPick::Why::Best;
    // The audio rendition downloaded: alone (rendition), or beside the variant (audioUri).
    std::optional<ChosenRendition> audio;
    QString subtitlesGroup; // the quality's variant's, as written; empty when it names none
};

// The variant `quality` picks (chooseVariant()), unless mp3 is chosen and the audio can be had
// alone: then that variant's audio rendition when it has a playlist of its own, else the
// audio-only variant with the highest bandwidth. For mp4, a variant whose sound is a rendition of
// its own comes with that rendition. The rendition of a group is the one in `language` (the
// desktop's primary language subtag; empty for none) where the group has one, and the picked
// variant's subtitles are chooseSubtitles()'s. `master` must be a master playlist. Pure: no I/O.
MasterChoice chooseFromMaster(const PlaylistParse &master, bool mp3Selected,
                              Quality quality = Quality::Best, const QString &language = {});
