/*
 * Scans the list once, keeping an index; the strict comparison lets an earlier equal stay.
 */
#include "job/master_playlist.h"

qsizetype bestVariant(const QList<Variant> &variants) {
    qsizetype best = 0;
    for (qsizetype i = 1; i < variants.size(); ++i) {
        if (variants[i].bandwidth > variants[best].bandwidth)
            best = i;
    }
    return best;
}
