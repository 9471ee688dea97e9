#pragma once

#include "hls/quality.h"

#include <QString>

#include <functional>

// What the user chose for a run, taken once as it starts.
struct RunChoices {
    // As typed: a URL, or a request copied from a browser.
    QString request;
    // The quality a master playlist's variant is chosen by.
    Quality quality = Quality::Best;
    // The format as the user has it now ("mp3" when true). The one choice read during the run,
    // at two moments: when the playlist has been read (a master playlist yields the sound alone
    // for mp3) and when the output is named, so a change during the downloads takes effect.
    std::function<bool()> mp3Chosen = [] { return true; };

    // Choices that do not change while the run goes.
    static RunChoices fixed(const QString &request, bool mp3, Quality quality = Quality::Best) {
        return {request, quality, [mp3] { return mp3; }};
    }
};
