#include "paste/pasted_headers.h"

#include "text/blanks.h"

#include <algorithm>

namespace pasted {

namespace {

// RFC 9110 §5.1: a field name is a token.
bool isToken(const QByteArray &name) {
    static const QByteArray punctuation = "!#$%&'*+-.^_`|~";
    return !name.isEmpty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               punctuation.contains(c);
    });
}

// What the transfer writes itself or what would change the answer: the message's framing and the
// connection (RFC 9110 §7.6.1, RFC 9113 §8.2.2), ranges and conditionals (a 206 or a 304 in place
// of the whole file), the encodings libcurl decodes, the proxy's own credentials. HTTP/2's
// pseudo-headers are left out where headers are added.
bool isManagedHeader(const QByteArray &name) {
    static const QByteArray managed[] = {
        "Host",
        "Content-Length",
        "Connection",
        "Keep-Alive",
        "Proxy-Connection",
        "Transfer-Encoding",
        "TE",
        "Trailer",
        "Upgrade",
        "Expect",
        "Range",
        "If-Range",
        "If-Modified-Since",
        "If-None-Match",
        "If-Match",
        "If-Unmodified-Since",
        "Accept-Encoding",
        "Proxy-Authorization",
        "HTTP2-Settings",
    };
    return std::any_of(std::begin(managed), std::end(managed),
                       [&](const QByteArray &m) { return sameName(name, m); });
}

// RFC 9110 §5.5: the blanks around a field value are not part of it.
QByteArray fieldValue(const QByteArray &pasted) {
    return withoutOuterBlanks(QByteArrayView(pasted)).toByteArray();
}

// Why a header cannot go out as pasted; empty when it can. Only a token is ever quoted back: a
// value may hold a session's secret.
QString headerFault(const QByteArray &name, const QByteArray &value) {
    if (!isToken(name))
        return QStringLiteral("a header's name is not a valid HTTP field name");
    const QString quoted = u'"' + QString::fromLatin1(name) + u'"';
    if (value.contains('\r') || value.contains('\n'))
        return QStringLiteral("the header %1 holds a line break").arg(quoted);
    if (value.contains('\0'))
        return QStringLiteral("the header %1 holds a NUL character").arg(quoted);
    return {};
}

} // namespace

bool sameName(const QByteArray &a, const QByteArray &b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString HeaderList::addPasted(const QByteArray &name, const QByteArray &value) {
    if (name.startsWith(':'))
        return {};
    return add({name, fieldValue(value), Origin::Pasted});
}

QString HeaderList::setMade(const QByteArray &name, const QByteArray &value) {
    for (Entry &entry : m_entries) {
        if (entry.origin == Origin::Made && entry.name == name) {
            const QString fault = headerFault(name, value);
            if (fault.isEmpty())
                entry.value = fieldValue(value);
            return fault;
        }
    }
    return add({name, fieldValue(value), Origin::Made});
}

QString HeaderList::addCookie(const QByteArray &value) {
    for (Entry &entry : m_entries) {
        if (entry.origin == Origin::CookieOption) {
            const QByteArray joined = entry.value + "; " + fieldValue(value);
            const QString fault = headerFault(entry.name, joined);
            if (fault.isEmpty())
                entry.value = joined;
            return fault;
        }
    }
    return add({"Cookie", fieldValue(value), Origin::CookieOption});
}

QList<PastedRequest::Header> HeaderList::kept() const {
    QList<PastedRequest::Header> kept;
    for (const Entry &entry : m_entries) {
        if (entry.value.isEmpty() || isManagedHeader(entry.name))
            continue;
        if (entry.origin == Origin::Made && givenWhole(entry.name))
            continue;
        kept.append({entry.name, entry.value});
    }
    return kept;
}

QString HeaderList::add(const Entry &entry) {
    const QString fault = headerFault(entry.name, entry.value);
    if (fault.isEmpty())
        m_entries.append(entry);
    return fault;
}

bool HeaderList::givenWhole(const QByteArray &name) const {
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry &entry) {
        return entry.origin == Origin::Pasted && sameName(entry.name, name);
    });
}

} // namespace pasted
