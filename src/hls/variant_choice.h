#pragma once

#include "hls/master_playlist.h"
#include "hls/quality.h"

#include <QList>

// Which variant of a master playlist a quality picks, and why: what the log line says.
struct VariantPick {
    // Best: the highest bandwidth, as without a choice; AtMost: the best picture at most as high
    // as the choice; SmallestAbove: none is that low, the smallest picture above it; Smallest:
    // the smallest picture at its lowest bandwidth; NoHeights: no variant gives its RESOLUTION,
    // ranked by bandwidth alone.
    enum class Why { Best, AtMost, SmallestAbove, Smallest, NoHeights };
    qsizetype index = 0;
    Why why = Why::Best;
};

// Best is bestVariant() itself. A height takes the highest picture at most that high (the higher
// bandwidth among pictures of one height), else the lowest picture above it (at its higher
// bandwidth); Smallest takes the lowest picture at its lowest bandwidth. Heights come from
// RESOLUTION: where some variants give one, those without are left out; where none does, a height
// takes the highest bandwidth and Smallest the lowest. Audio-only variants are left out while
// there are others. `variants` must not be empty. Pure.
VariantPick chooseVariant(const QList<Variant> &variants, Quality quality);
