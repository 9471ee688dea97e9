#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

// One playlist entry and what the run makes of it.
struct Segment {
    QString entry;
    QUrl url;
    QString savePath;
};

// Every entry resolved against the URL the playlist came from, each with a save path of its own
// inside temp/ that none of `reserved` takes.
QList<Segment> planSegments(const QUrl &playlistUrl, const QStringList &entries,
                            const QSet<QString> &reserved);
