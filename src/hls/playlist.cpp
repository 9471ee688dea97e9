#include "hls/playlist.h"

#include "text/blanks.h"
#include "url/url_secrets.h"

QString playlistName(const QString &typedText) {
    // The name reaches a log line and the output's name: a password or a fragment (which never
    // goes to the server, and may hold a "/" of its own) has no place there.
    const QString urlText = withoutUserInfo(typedText.left(typedText.indexOf(u'#')));
    const qsizetype start = urlText.lastIndexOf(u'/') + 1;
    const qsizetype lastQuery = urlText.lastIndexOf(u'?');
    if (lastQuery < 0)
        return urlText.mid(start);
    if (lastQuery >= start)
        return urlText.mid(start, lastQuery - start);
    // A query that holds "/" (e.g. a redirect target): RFC 3986 ends the path at the first "?",
    // so the name is the last segment of the path proper.
    const QString path = urlText.left(urlText.indexOf(u'?'));
    return path.mid(path.lastIndexOf(u'/') + 1);
}

bool isBlankLine(QStringView line) {
    return withoutOuterBlanks(line).isEmpty();
}

QString entryAddress(const QString &entry) {
    return withoutOuterBlanks(entry).toString();
}

QList<QStringView> playlistLines(const QString &body) {
    QList<QStringView> lines = QStringView(body).split(u'\n');
    // Every piece ends either before a "\n" or at the end of the body, so a final "\r" is always
    // part of a CRLF (or CR-at-end) line break.
    for (QStringView &line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    return lines;
}
