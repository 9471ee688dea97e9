#pragma once

#include "hls/language_choice.h"
#include "hls/master_choice.h"
#include "hls/variant_choice.h"

#include <QString>
#include <QStringList>

#include <optional>

// The lines of a master playlist: what it offers, and which of it a run downloads and why.
namespace LogLines {

// The line before the choice's: what `choice` had to choose from.
QString masterOffers(const MasterChoice &choice);
// The lines of the choice itself: what is downloaded and why, with its sound and its subtitles.
QStringList choiceLines(const MasterChoice &choice);

// The pieces of those lines, and the lines themselves by what they name.

// A bit rate as the playlist gives it: a whole number in full, a fraction with its first digits.
QString bitRate(double bitsPerSecond);
// A variant ranks by its BANDWIDTH; only where none gives one, by its AVERAGE-BANDWIDTH.
QString variantChosen(const QString &resolution, std::optional<double> bandwidth,
                      std::optional<double> averageBandwidth = std::nullopt);
// How a rendition was taken from its group, and how a quality chose its variant: hls's reasons,
// by the names the lines give them.
using Picked = RenditionPick::Why;
using QualityPicked = VariantPick::Why;
// A rendition as the lines name it: its name, and its language where the tag gives one.
QString renditionShown(const QString &name, const QString &language);
QString pickedWhy(Picked why, const QString &group);
// `quality` names the quality the rendition's variant was chosen for; none for the best.
QString audioRenditionChosen(const QString &name, const QString &language, const QString &group,
                             Picked why, const QString &quality = {});
// What a variant is as a line names it: its RESOLUTION and its bit rate, as given.
QString variantShown(const QString &resolution, std::optional<double> bandwidth,
                     std::optional<double> averageBandwidth);
QString qualityVariantChosen(const QString &quality, QualityPicked why, int height,
                             const QString &resolution, std::optional<double> bandwidth,
                             std::optional<double> averageBandwidth = std::nullopt);
// What a master playlist offers, so that another quality can be chosen for the next run: each
// list holds the items as offeredVariant() and renditionShown() give them, which stay whole.
QString masterOffers(const QStringList &variants, const QStringList &audio,
                     const QStringList &subtitles);
// A variant as the offer line lists it: "720p, 2.5 Mbit/s, avc1.4d401f,mp4a.40.2".
QString offeredVariant(std::optional<int> height, bool audioOnly, std::optional<double> bandwidth,
                       const QString &codecs);
QString audioVariantChosen(const QString &codecs, std::optional<double> bandwidth,
                           std::optional<double> averageBandwidth = std::nullopt);
QString audioJoined(const QString &name, const QString &language = {}, const QString &group = {},
                    Picked why = Picked::Default);
QString subtitlesChosen(const QString &name, const QString &language, const QString &group,
                        Picked why);
QString noSubtitlesChosen(const QString &group);

} // namespace LogLines
