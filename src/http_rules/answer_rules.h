#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// What of a response head a transfer accepts, as pure rules over what libcurl parsed: the same
// rules whichever client carries the bytes.

// Why a segment, initialisation section or key cannot be taken from an answer with this status,
// or empty when it can. Only 200 carries the whole resource, and 206 the range that was asked
// for (the range itself is checked against Content-Range apart); 204, 205, any other 2xx, a 1xx
// that ended the exchange and a 3xx that was not followed carry no resource.
QString refusedMediaStatus(int status, const QString &reason, bool rangeAsked);

// Why the Content-Length values of one head cannot frame its body, or empty when they can.
// RFC 9110 §8.6: one or more equal runs of digits, in one field or in several. A length that is
// negative, not a number, beyond any real body, or two lengths that differ leave the end of the
// body to a guess.
QString contentLengthFault(const QList<QByteArray> &values);
