/*
 * Ties each quality to its name and height limit in one table, from which the name list, both
 * lookups and the limit are read, so they cannot disagree.
 */
#include "hls/quality.h"

#include <array>

namespace {

struct Named {
    Quality quality;
    const char *name;
    int height; // 0: not a height
};

// Row order is the order qualityNames() returns, and the first row is what named() falls back to.
// A new quality needs a row and a larger array size.
constexpr std::array<Named, 6> kQualities{{{Quality::Best, "Best", 0},
                                           {Quality::P1080, "1080p", 1080},
                                           {Quality::P720, "720p", 720},
                                           {Quality::P480, "480p", 480},
                                           {Quality::P360, "360p", 360},
                                           {Quality::Smallest, "Smallest", 0}}};

const Named &named(Quality quality) {
    for (const Named &entry : kQualities) {
        if (entry.quality == quality)
            return entry;
    }
    return kQualities.front();
}

} // namespace

QStringList qualityNames() {
    QStringList names;
    for (const Named &entry : kQualities)
        names << QString::fromLatin1(entry.name);
    return names;
}

QString qualityName(Quality quality) {
    return QString::fromLatin1(named(quality).name);
}

std::optional<Quality> qualityNamed(const QString &name) {
    for (const Named &entry : kQualities) {
        if (name.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0)
            return entry.quality;
    }
    return std::nullopt;
}

std::optional<int> maxHeight(Quality quality) {
    // P720 gives 720; Best and Smallest carry 0, which becomes no limit.
    const int height = named(quality).height;
    return height > 0 ? std::optional<int>(height) : std::nullopt;
}
