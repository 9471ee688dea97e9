#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

struct MediaType {
    QString type;
    QString subtype;
    QList<std::pair<QString, QString>> parameters; // quoted values unquoted

    // application/json in any letter case; text/json and "+json" suffixes do not count.
    bool isJson() const;
};

struct MediaTypeParse {
    std::optional<MediaType> mediaType;
    // "Error on line 1, column <c>: Invalid media type: expected <what>." then a line break and
    // an excerpt of the value with a marker under the column; empty on success.
    QString error;
};

// A Content-Type value parsed strictly by the HTTP/1.1 grammar (RFC 2616): tokens, quoted
// strings, and linear white space only around parameters.
MediaTypeParse parseMediaType(const QByteArray &value);
