#include "hls/master_playlist.h"

namespace {

// A number beats none.
bool above(const std::optional<double> &a, const std::optional<double> &b) {
    return a && (!b || *a > *b);
}

} // namespace

bool ranksAbove(const Variant &a, const Variant &b) {
    if (a.bandwidth || b.bandwidth)
        return above(a.bandwidth, b.bandwidth);
    // The peak is what the variants are ranked by; the average stands in only when none gives it.
    return above(a.averageBandwidth, b.averageBandwidth);
}

qsizetype bestVariant(const QList<Variant> &variants) {
    qsizetype best = 0;
    for (qsizetype i = 1; i < variants.size(); ++i) {
        if (ranksAbove(variants[i], variants[best]))
            best = i;
    }
    return best;
}
