#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

// A JSON text (RFC 8259 §2) is one value of any kind: a string, a number, true, false and null
// as much as an object or an array. QJsonDocument reads and writes only an object or an array
// at the top, so each function here wraps the value in a one-element array and takes it out
// again. Pure.

struct JsonValueParse {
    QJsonValue value;
    QString error; // why the text is not one JSON value; empty when it is

    bool ok() const { return error.isEmpty(); }
};

// The one value `utf8` holds. A text of more than one value, or of none, fails.
JsonValueParse parseJsonValue(const QByteArray &utf8);

// `value` as compact JSON text.
QString jsonText(const QJsonValue &value);
