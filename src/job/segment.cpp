/*
 * Joins each playlist entry with its resolved URL and save path by index, so savePathsFor() must
 * give one path per entry, in order.
 */
#include "job/segment.h"

#include "job/segment_paths.h"

QList<Segment> planSegments(const QUrl &playlistUrl, const QStringList &entries,
                            const QSet<QString> &reserved) {
    const QStringList paths = savePathsFor(entries, reserved);
    QList<Segment> segments;
    segments.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i)
        segments.append({entries[i], segmentUrl(playlistUrl, entries[i]), paths[i]});
    return segments;
}
