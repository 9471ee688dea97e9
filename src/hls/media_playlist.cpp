/*
 * Strips gap segments from a playlist in place, adding up their number and length in the same
 * pass.
 */
#include "hls/media_playlist.h"

LeftOutGaps takeOutGaps(MediaPlaylist &media) {
    LeftOutGaps gaps;
    media.segments.removeIf([&](const MediaSegment &segment) {
        if (segment.gap) {
            ++gaps.count;
            gaps.seconds += segment.duration;
        }
        return segment.gap;
    });
    return gaps;
}
