/*
 * Builds the log lines that tell what a master playlist offered, what was taken from it, and why.
 * Two functions take a whole MasterChoice: masterOffers() turns its offers into texts for the
 * overload that lists them, and choiceLines() branches on what was chosen and hands the fields to
 * one builder per case. Those builders share the small pieces for bit rates, renditions and
 * reasons. No state is kept and nothing is chosen here: the values passed in must already be those
 * of the winner.
 */
#include "log_lines/master_lines.h"

#include "hls/quality.h"
#include "text/shown_text.h"

#include <cmath>

namespace LogLines {

QString bitRate(double bitsPerSecond) {
    return bitsPerSecond == std::floor(bitsPerSecond) ? QString::number(bitsPerSecond, 'f', 0)
                                                      : QString::number(bitsPerSecond, 'g', 15);
}

// Goes down the ranking: BANDWIDTH, then AVERAGE-BANDWIDTH, then the first listed. Only the chosen
// variant's values are seen here, so its missing bandwidth is worded as no variant having a usable
// one.
QString variantChosen(const QString &resolution, std::optional<double> bandwidth,
                      std::optional<double> averageBandwidth) {
    const QString shownResolution =
        resolution.isEmpty() ? QStringLiteral("no resolution given") : shown(resolution, 40);
    if (bandwidth) {
        const QString what =
            resolution.isEmpty()
                ? QStringLiteral("%1 bit/s, no resolution given").arg(bitRate(*bandwidth))
                : QStringLiteral("%1, %2 bit/s").arg(shownResolution, bitRate(*bandwidth));
        return QStringLiteral(
                   "Master playlist: downloading its variant with the highest bandwidth (%1).")
            .arg(what);
    }
    if (averageBandwidth)
        return QStringLiteral("Master playlist: no variant gives a usable BANDWIDTH; downloading "
                              "the one with the highest AVERAGE-BANDWIDTH (%1, %2 bit/s).")
            .arg(shownResolution, bitRate(*averageBandwidth));
    return QStringLiteral("Master playlist: no variant gives a usable BANDWIDTH or "
                          "AVERAGE-BANDWIDTH; downloading the first one listed (%1).")
        .arg(shownResolution);
}

// Both texts go in with one arg() call, which fills its markers in a single pass: a name that
// holds "%2" stays as it is. With two calls, the language would land inside the name.
QString renditionShown(const QString &name, const QString &language) {
    const QString quoted = QStringLiteral("\"%1\"").arg(shown(name, 60));
    return language.isEmpty() ? quoted : QStringLiteral("%1 (%2)").arg(quoted, shown(language, 20));
}

// First is worded after the switch, so that each path returns a text while the switch, having no
// default, still lets the compiler warn of a reason not handled.
QString pickedWhy(Picked why, const QString &group) {
    switch (why) {
    case Picked::Language:
        return QStringLiteral("in the desktop's language");
    case Picked::Default:
        return QStringLiteral("DEFAULT=YES in group \"%1\"").arg(shown(group, 60));
    case Picked::Autoselect:
        return QStringLiteral("AUTOSELECT=YES in group \"%1\", none is DEFAULT")
            .arg(shown(group, 60));
    case Picked::First:
        break;
    }
    return QStringLiteral("the first of group \"%1\", none is DEFAULT or AUTOSELECT")
        .arg(shown(group, 60));
}

// An empty quality stands for the best one: choiceLines() passes it for Quality::Best, and the
// line then speaks of the highest bandwidth instead of a named quality.
QString audioRenditionChosen(const QString &name, const QString &language, const QString &group,
                             Picked why, const QString &quality) {
    const QString variant =
        quality.isEmpty() ? QStringLiteral("the variant with the highest bandwidth")
                          : QStringLiteral("the variant chosen for %1").arg(shown(quality, 20));
    return QStringLiteral("Master playlist: mp3 is chosen, so the audio alone is downloaded: the "
                          "audio rendition %1 of %2 (%3).")
        .arg(renditionShown(name, language), variant, pickedWhy(why, group));
}

// Unlike variantChosen(), this does not say that the rate decided the choice, so an average is
// marked as one: "1280x720, 800000 bit/s on average".
QString variantShown(const QString &resolution, std::optional<double> bandwidth,
                     std::optional<double> averageBandwidth) {
    const QString size =
        resolution.isEmpty() ? QStringLiteral("no resolution given") : shown(resolution, 40);
    if (bandwidth)
        return QStringLiteral("%1, %2 bit/s").arg(size, bitRate(*bandwidth));
    if (averageBandwidth)
        return QStringLiteral("%1, %2 bit/s on average").arg(size, bitRate(*averageBandwidth));
    return size + QStringLiteral(", no bandwidth given");
}

// The height is the limit of the quality asked for, not the height of the variant taken;
// choiceLines() passes 0 for a quality without a limit.
QString qualityVariantChosen(const QString &quality, QualityPicked why, int height,
                             const QString &resolution, std::optional<double> bandwidth,
                             std::optional<double> averageBandwidth) {
    const QString head = QStringLiteral("Master playlist: quality %1: ").arg(shown(quality, 20));
    const QString variant = variantShown(resolution, bandwidth, averageBandwidth);
    switch (why) {
    case QualityPicked::AtMost:
        // The number goes in first and the playlist's text last: each arg() call also searches
        // what earlier calls put in, so a marker inside the variant's text must have no later call
        // to fill it.
        return head + QStringLiteral("downloading the highest picture at most %1 pixels high (%2).")
                          .arg(height)
                          .arg(variant);
    case QualityPicked::SmallestAbove:
        return head + QStringLiteral("no variant is %1 pixels high or less, so downloading the "
                                     "smallest picture above (%2).")
                          .arg(height)
                          .arg(variant);
    case QualityPicked::Smallest:
        return head +
               QStringLiteral("downloading the smallest picture at its lowest bandwidth (%1).")
                   .arg(variant);
    case QualityPicked::NoHeights:
        // With no heights to compare, bandwidth decides, and the limit tells which way: above 0
        // the line names the highest, at 0 the lowest.
        return head + (height > 0 ? QStringLiteral("no variant gives its RESOLUTION, so "
                                                   "downloading the one with the highest "
                                                   "bandwidth (%1).")
                                  : QStringLiteral("no variant gives its RESOLUTION, so "
                                                   "downloading the one with the lowest "
                                                   "bandwidth (%1)."))
                          .arg(variant);
    case QualityPicked::Best:
        break;
    }
    return head +
           QStringLiteral("downloading its variant with the highest bandwidth (%1).").arg(variant);
}

// The variants' sentence is always written, with its noun matched to the count; audio and
// subtitles add theirs only when their lists have items.
QString masterOffers(const QStringList &variants, const QStringList &audio,
                     const QStringList &subtitles) {
    // A hostile playlist may list thousands: the line names the first few.
    constexpr qsizetype kListed = 12;
    const auto listed = [](const QStringList &items) {
        QStringList first;
        // The items come with their own limits: a rendition's 60 for the name and 20 for the
        // language, with quotes, brackets and ", forced", make 93, within the 120 given here.
        // Raise those limits and this one together.
        for (const QString &item : items.mid(0, kListed))
            first << shown(item, 120);
        const QString shownItems = first.join(QStringLiteral("; "));
        // The rest is counted from the full list: 15 items give the first 12, then "; and 3 more".
        return items.size() > kListed
                   ? QStringLiteral("%1; and %2 more").arg(shownItems).arg(items.size() - kListed)
                   : shownItems;
    };
    QString line =
        QStringLiteral("Master playlist: %1 %2 offered: %3.")
            .arg(variants.size())
            .arg(variants.size() == 1 ? QStringLiteral("variant") : QStringLiteral("variants"))
            .arg(listed(variants));
    if (!audio.isEmpty())
        line += QStringLiteral(" Audio: %1.").arg(listed(audio));
    if (!subtitles.isEmpty())
        line += QStringLiteral(" Subtitles: %1.").arg(listed(subtitles));
    return line;
}

QString offeredVariant(std::optional<int> height, bool audioOnly, std::optional<double> bandwidth,
                       const QString &codecs) {
    QStringList parts;
    // A known height wins over audioOnly, so a variant with both is listed by its height.
    parts << (height      ? QStringLiteral("%1p").arg(*height)
              : audioOnly ? QStringLiteral("audio only")
                          : QStringLiteral("no resolution"));
    if (bandwidth) {
        // The unit is picked before rounding: 2500000 gives "2.5 Mbit/s" and 640000 gives "640
        // kbit/s", but 999999 is still under the limit and gives "1000 kbit/s".
        parts << (*bandwidth >= 1e6 ? QStringLiteral("%1 Mbit/s").arg(*bandwidth / 1e6, 0, 'f', 1)
                                    : QStringLiteral("%1 kbit/s").arg(qRound64(*bandwidth / 1e3)));
    }
    if (!codecs.isEmpty())
        parts << shown(codecs, 60);
    return parts.join(QStringLiteral(", "));
}

// Falls back in the same order as variantChosen(), but names the codecs, as an audio-only variant
// has no picture size to show.
QString audioVariantChosen(const QString &codecs, std::optional<double> bandwidth,
                           std::optional<double> averageBandwidth) {
    const QString head = QStringLiteral("Master playlist: mp3 is chosen, so the audio alone is "
                                        "downloaded: the audio-only variant ");
    if (bandwidth)
        return head + QStringLiteral("with the highest bandwidth (%1, %2 bit/s).")
                          .arg(shown(codecs, 60), bitRate(*bandwidth));
    if (averageBandwidth)
        return head + QStringLiteral("with the highest AVERAGE-BANDWIDTH, none gives a usable "
                                     "BANDWIDTH (%1, %2 bit/s).")
                          .arg(shown(codecs, 60), bitRate(*averageBandwidth));
    return head + QStringLiteral("listed first, none gives a usable BANDWIDTH or "
                                 "AVERAGE-BANDWIDTH (%1).")
                      .arg(shown(codecs, 60));
}

QString audioJoined(const QString &name, const QString &language, const QString &group,
                    Picked why) {
    return QStringLiteral("The variant's audio is in a rendition of its own (%1, %2): it is "
                          "downloaded too, and the picture and the sound are joined into one "
                          "file.")
        .arg(renditionShown(name, language), pickedWhy(why, group));
}

QString subtitlesChosen(const QString &name, const QString &language, const QString &group,
                        Picked why) {
    return QStringLiteral("Subtitles: %1, %2; they are downloaded too and written beside the "
                          "file as WebVTT.")
        .arg(renditionShown(name, language), pickedWhy(why, group));
}

// Used when the variant names a subtitles group but no rendition was taken from it; without a
// group, choiceLines() writes no subtitles line.
QString noSubtitlesChosen(const QString &group) {
    return QStringLiteral("Subtitles: none of group \"%1\" is in the desktop's language or "
                          "DEFAULT=YES (forced ones aside), so none are added.")
        .arg(shown(group, 60));
}

QString masterOffers(const MasterChoice &choice) {
    QStringList variants;
    for (const OfferedVariant &variant : choice.offered.variants) {
        variants << offeredVariant(variant.height, variant.audioOnly, variant.bandwidth,
                                   variant.codecs);
    }
    const auto named = [](const QList<OfferedRendition> &renditions) {
        QStringList names;
        for (const OfferedRendition &rendition : renditions) {
            // The forced mark stands outside the quotes, so it cannot be read as part of the
            // rendition's name.
            names << renditionShown(rendition.name, rendition.language) +
                         (rendition.forced ? QStringLiteral(", forced") : QString());
        }
        return names;
    };
    return masterOffers(variants, named(choice.offered.audio), named(choice.offered.subtitles));
}

// Gives one to three lines in a fixed order: what is downloaded, then the separate audio joined to
// it, then the subtitles. The first branch that fits words the download, so audio alone comes
// before the ordinary variant.
QStringList choiceLines(const MasterChoice &choice) {
    const Variant &variant = choice.variant;
    QStringList lines;
    // Both must be set: audio alone also occurs when a rendition is to be joined to the picture,
    // which the last branch reports.
    if (choice.rendition && choice.audio) {
        const ChosenRendition &audio = *choice.audio;
        lines << audioRenditionChosen(
            audio.name, audio.language, audio.group, audio.why,
            choice.quality == Quality::Best ? QString() : qualityName(choice.quality));
    } else if (choice.audioOnlyVariant) {
        lines << audioVariantChosen(variant.codecs, variant.bandwidth, variant.averageBandwidth);
    } else {
        // The test is on the reason, not on the quality asked for. Best goes to variantChosen()
        // because only that builder tells BANDWIDTH, AVERAGE-BANDWIDTH and first listed apart.
        lines << (choice.variantWhy == QualityPicked::Best
                      ? variantChosen(variant.resolution, variant.bandwidth,
                                      variant.averageBandwidth)
                      : qualityVariantChosen(qualityName(choice.quality), choice.variantWhy,
                                             maxHeight(choice.quality).value_or(0),
                                             variant.resolution, variant.bandwidth,
                                             variant.averageBandwidth));
        if (const auto &audio = choice.audio)
            lines << audioJoined(audio->name, audio->language, audio->group, audio->why);
    }
    if (!choice.subtitlesGroup.isEmpty()) {
        const auto &subtitles = choice.subtitles;
        lines << (subtitles ? subtitlesChosen(subtitles->name, subtitles->language,
                                              choice.subtitlesGroup, subtitles->why)
                            : noSubtitlesChosen(choice.subtitlesGroup));
    }
    return lines;
}

} // namespace LogLines
