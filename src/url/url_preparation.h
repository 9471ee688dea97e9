#pragma once

#include <QString>
#include <QUrl>

// The repairs applied to a typed URL before anything else: a text that starts with "http:" or
// "https:" stays as it is; otherwise, when it splits at ":/" into exactly two pieces, every "//"
// after the ":/" becomes "/" (one pass from the left, so "///" gives "//").
QString repairUrlText(const QString &text);

struct PreparedUrl {
    QUrl url;
    QString error; // why the text cannot be requested; empty when it can

    bool ok() const { return error.isEmpty(); }
};

// repairUrlText, then parsing as a URI reference with its dot segments removed (RFC 3986 §5.2.4).
// Only http and https with a host can be requested: anything else is refused with a reason,
// so that neither a typed URL nor a playlist can make us read file:, data: or qrc: resources.
// A reason quotes the text as typed.
PreparedUrl prepareUrl(const QString &text);

// A URL a playlist lists, already resolved against the playlist's own: the same rules as for a
// typed URL, without the repairs of typed text. A reason quotes the URL fully encoded.
PreparedUrl prepareListedUrl(const QUrl &url);

bool isFetchableScheme(const QString &scheme);

// Why Qt cannot parse `url`, in Qt's words, without the copy of the whole URL (query and all)
// that Qt adds to them.
QString urlErrorReason(const QUrl &url);
