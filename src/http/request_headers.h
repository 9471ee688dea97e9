#pragma once

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <utility>

// Headers that every request of a run carries beside its own: the ones a server expects of the
// browser that plays the stream. Credentials go only to the origin they were given for, as
// browsers and curl send them; a redirect elsewhere goes without them.
struct RequestHeaders {
    using Header = std::pair<QByteArray, QByteArray>;

    QList<Header> everywhere;
    QList<Header> credentials;
    QUrl credentialOrigin; // its scheme, host and port are the one origin credentials go to

    bool isEmpty() const { return everywhere.isEmpty() && credentials.isEmpty(); }
};
