/*
 * Reads and writes any single JSON value, scalars included, by wrapping it in an array for
 * QJsonDocument.
 */
#include "text/json_value.h"

#include <QJsonArray>
#include <QJsonDocument>

JsonValueParse parseJsonValue(const QByteArray &utf8) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson('[' + utf8 + ']', &error);
    if (error.error != QJsonParseError::NoError)
        return {{},
                QStringLiteral("Invalid JSON at offset %1: %2")
                    .arg(qMax(0, error.offset - 1)) // the offset in the text, not the wrapper
                    .arg(error.errorString())};
    const QJsonArray wrapper = doc.array();
    // An empty text becomes `[]` and `1,2` becomes `[1,2]`: both parse, but neither holds exactly
    // one value.
    if (wrapper.size() != 1)
        return {{}, QStringLiteral("Invalid JSON: expected one value")};
    return {wrapper.first(), {}};
}

QString jsonText(const QJsonValue &value) {
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Cuts the wrapper's brackets: `[5]` has 3 bytes, so one byte from offset 1 leaves `5`.
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}
