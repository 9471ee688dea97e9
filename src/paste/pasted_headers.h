#pragma once

#include "paste/pasted_request.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The headers of a pasted request, whichever form it was copied in. Private to the readers of
// pasted requests.
namespace pasted {

// RFC 9110 §5.1: field names compare without regard to case.
bool sameName(const QByteArray &a, const QByteArray &b);

// The headers in the order they were given. Those an option makes (-A, -e, -u, a fetch call's
// referrer) give way to a header of the same name given whole, as with curl; -b's cookie strings
// are one Cookie header, as curl sends them. Each add returns why the header cannot go out as
// pasted, or empty when it can.
class HeaderList {
public:
    // A pseudo-header (":authority", ":path", ...) is the transfer's own: left out.
    QString addPasted(const QByteArray &name, const QByteArray &value);
    // The last one of a name counts, in the place of the first.
    QString setMade(const QByteArray &name, const QByteArray &value);
    QString addCookie(const QByteArray &value);
    // A header with an empty value is curl's way to leave one out; none is sent.
    QList<PastedRequest::Header> kept() const;

private:
    enum class Origin { Pasted, Made, CookieOption };
    struct Entry {
        QByteArray name;
        QByteArray value;
        Origin origin;
    };

    QString add(const Entry &entry);
    bool givenWhole(const QByteArray &name) const;

    QList<Entry> m_entries;
};

} // namespace pasted
