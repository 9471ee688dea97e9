#include "url/url_preparation.h"

#include "url/url_secrets.h"

QString repairUrlText(const QString &text) {
    if (text.startsWith(QLatin1String("http:")) || text.startsWith(QLatin1String("https:")))
        return text;
    const QStringList pieces = text.split(QStringLiteral(":/"));
    if (pieces.size() != 2)
        return text;
    QString rest = pieces.at(1);
    // QString::replace scans left to right without overlaps, so "///" becomes "//".
    rest.replace(QStringLiteral("//"), QStringLiteral("/"));
    return pieces.at(0) + QStringLiteral(":/") + rest;
}

bool isFetchableScheme(const QString &scheme) {
    return scheme.compare(u"http", Qt::CaseInsensitive) == 0 ||
           scheme.compare(u"https", Qt::CaseInsensitive) == 0;
}

QString urlErrorReason(const QUrl &url) {
    const QString reason = url.errorString();
    return reason.left(reason.indexOf(QLatin1String("; source was")));
}

namespace {

// The rules every URL meets, typed or listed, once it parses. `quoted` makes the URL as a reason
// quotes it, only for a refusal: every segment's URL passes through here.
template <typename Quoted> PreparedUrl checkedUrl(const QUrl &parsed, const Quoted &quoted) {
    if (!parsed.scheme().isEmpty() && !isFetchableScheme(parsed.scheme())) {
        return {
            {},
            QStringLiteral("Unsupported scheme \"%1\": only http and https URLs can be downloaded")
                .arg(parsed.scheme())};
    }
    if (parsed.host().isEmpty())
        return {{}, QStringLiteral("No host in URL %1").arg(quoted())};
    // A network-path reference ("//host/x") has a host but no scheme to fetch it with.
    if (parsed.scheme().isEmpty())
        return {{},
                QStringLiteral("No scheme in URL %1: only http and https URLs can be downloaded")
                    .arg(quoted())};
    // RFC 3986 §5.2.2: resolving a reference that has a scheme removes its dot segments and
    // nothing else. QUrl::NormalizePathSegments (Qt 6.4) also merges "//" and turns "/a/./b/../c"
    // into "/a//c", both of which change the resource asked for.
    return {parsed.resolved(parsed), {}};
}

} // namespace

PreparedUrl prepareUrl(const QString &text) {
    // Tolerant parsing percent-encodes what a person may paste (blanks, non-ASCII letters)
    // instead of refusing it; what still does not parse is refused with Qt's reason.
    const QUrl parsed(repairUrlText(text), QUrl::TolerantMode);
    const auto quoted = [&text] { return u'"' + urlForMessage(text) + u'"'; };
    if (parsed.isEmpty())
        return {{}, QStringLiteral("No host in URL %1").arg(quoted())};
    if (!parsed.isValid()) {
        const QString reason = urlErrorReason(parsed);
        return {{},
                QStringLiteral("Invalid URL %1%2")
                    .arg(quoted(), reason.isEmpty() ? QString() : QStringLiteral(": ") + reason)};
    }
    return checkedUrl(parsed, quoted);
}

PreparedUrl prepareListedUrl(const QUrl &url) {
    // Qt's reason for a URL it cannot parse is all there is to say: the text it came from is
    // the playlist's, and the log line names the entry already.
    if (!url.isValid())
        return {{}, QStringLiteral("Invalid URL: %1").arg(urlErrorReason(url))};
    return checkedUrl(
        url, [&url] { return u'"' + urlForMessage(url.toString(QUrl::FullyEncoded)) + u'"'; });
}
