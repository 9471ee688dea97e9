#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// How large a picture the user wants from a master playlist's variants.
enum class Quality { Best, P1080, P720, P480, P360, Smallest };

// The choices in the order the page offers them, by the names the page and the command line use:
// "Best", "1080p", "720p", "480p", "360p", "Smallest".
QStringList qualityNames();
QString qualityName(Quality quality);
// The quality a name gives, in any case; none for a name that is not one of them.
std::optional<Quality> qualityNamed(const QString &name);
// The highest picture a height choice allows; none for Best and Smallest.
std::optional<int> maxHeight(Quality quality);
