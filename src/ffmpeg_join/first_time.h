#pragma once

#include <QStringList>
#include <QtGlobal>

#include <optional>

// The first time a picture's track (or, with `picture` false, a sound's) shows in a join of
// these files: the same runs, the same first packet. In 90 kHz ticks on the MPEG-2 clock's own
// turn, 0 to 2^33; nothing when the files do not say.
std::optional<qint64> firstTime(const QStringList &files, bool picture);
