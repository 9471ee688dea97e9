#pragma once

#include "hls/master_playlist.h"

#include <QList>
#include <QString>

#include <optional>

// The language of a locale name as POSIX writes it ("de_AT.UTF-8", "sr_RS@latin", "de") or of an
// RFC 5646 tag ("de-AT"): its primary subtag, in lower case. Empty for the portable locale ("C"
// and "POSIX" in any case, with or without an encoding or a modifier: "C.UTF-8", "POSIX@euro"),
// for nothing, and for a subtag that is not two to eight letters.
QString primaryLanguage(QStringView localeOrTag);

// True when both name one language by their primary subtags: "de" and "de-AT", and the two- and
// three-letter codes of one language ("de", "deu", "ger") alike. Nothing matches an empty one.
bool sameLanguage(QStringView a, QStringView b);

// Which rendition of a group was taken, and why: what the log line says.
struct RenditionPick {
    // Language: the first in the desktop's language; Default: DEFAULT=YES; Autoselect: the first
    // AUTOSELECT=YES, none being DEFAULT; First: the first of the group, none being either.
    enum class Why { Language, Default, Autoselect, First };
    qsizetype index = 0;
    Why why = Why::First;
};

// The audio rendition of `group` to play: the first in `language` (the desktop's; empty for
// none), else the DEFAULT=YES one, else the first AUTOSELECT=YES one, else the first. None when
// the group holds none.
std::optional<RenditionPick> chooseAudioRendition(const QList<Rendition> &renditions,
                                                  const QString &group, const QString &language);

// The subtitles of `group` to add: the first with a playlist in `language`, else the DEFAULT=YES
// one, else none. A FORCED rendition is never taken: it holds only the lines of speech in another
// language than the sound's, not the subtitles of the whole.
std::optional<RenditionPick> chooseSubtitles(const QList<Rendition> &renditions,
                                             const QString &group, const QString &language);
