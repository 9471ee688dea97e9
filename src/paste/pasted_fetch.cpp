/*
 * Reads the arguments of a copied fetch() call as JSON and turns them into a PastedRequest or a
 * refusal. readFetch() cuts the call into its URL string and its options text, and
 * readFetchOptions() takes the method, body, headers and referrer from the latter. Objects go
 * through orderedMembers(), which has Qt check the syntax first and then cuts out the members' raw
 * text by hand, so that headers keep their written order. The small scanners work on UTF-8 bytes
 * and only find where things end; they do not validate.
 */
#include "paste/pasted_forms.h"
#include "text/json_value.h"

#include <QJsonDocument>

#include <algorithm>
#include <optional>

// "Copy as fetch": a JSON string and a JSON object as JavaScript's fetch() takes them.
namespace pasted {

namespace {

PastedRequest unreadableFetch() {
    return refused(QStringLiteral("the fetch call cannot be read"));
}

// RFC 8259 §2: the white space JSON allows around its tokens.
bool isJsonBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// May return text.size(), so a caller has to check before it reads the byte there.
qsizetype skipJsonBlanks(const QByteArray &text, qsizetype pos) {
    while (pos < text.size() && isJsonBlank(text.at(pos)))
        ++pos;
    return pos;
}

// Just past the string literal that opens at `pos`; -1 when it does not close.
qsizetype stringEnd(const QByteArray &text, qsizetype pos) {
    // A backslash takes the next byte along, so an escaped quote does not end the literal: "a\"b"
    // opened at 0 gives 6. Going by bytes is enough, since no byte of a longer UTF-8 character
    // equals a quote or a backslash.
    for (qsizetype i = pos + 1; i < text.size(); ++i) {
        if (text.at(i) == '\\')
            ++i;
        else if (text.at(i) == '"')
            return i + 1;
    }
    return -1;
}

// Where the value that starts at `pos` ends: the "," or "}" after it, outside nested values.
qsizetype valueEnd(const QByteArray &text, qsizetype pos) {
    // In {"a": [1,2], "b": 3} with pos 5, the comma at 8 lies at depth 1 and is passed over; the
    // answer is 11. Brackets are not matched by kind, which relies on the text having parsed as
    // JSON before.
    int depth = 0;
    for (qsizetype i = pos; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '"') {
            i = stringEnd(text, i);
            if (i < 0)
                return -1;
            // stringEnd() is already past the quote, and the loop's ++i would skip one more byte,
            // perhaps the very comma looked for.
            --i;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        } else if ((c == ',' || c == '}') && depth == 0) {
            return i;
        }
    }
    return -1;
}

std::optional<QJsonValue> jsonValue(const QByteArray &text) {
    const JsonValueParse parse = parseJsonValue(text);
    if (!parse.ok())
        return std::nullopt;
    return parse.value;
}

// `name` is decoded; `json` is the value's text as written, so a nested object can be put through
// orderedMembers() in its turn.
struct Member {
    QString name;
    QByteArray json;
};

// A JSON object's members in the order written (QJsonObject sorts them). The last of a repeated
// name counts, as in JavaScript.
std::optional<QList<Member>> orderedMembers(const QByteArray &text) {
    QJsonParseError error;
    // Has to come first: it establishes that the text is one whole object, so the first brace is
    // the outer one.
    if (!QJsonDocument::fromJson(text, &error).isObject())
        return std::nullopt;
    QList<Member> members;
    qsizetype pos = skipJsonBlanks(text, text.indexOf('{') + 1);
    while (pos < text.size() && text.at(pos) == '"') {
        const qsizetype nameEnd = stringEnd(text, pos);
        if (nameEnd < 0)
            return std::nullopt;
        const std::optional<QJsonValue> name = jsonValue(text.mid(pos, nameEnd - pos));
        const qsizetype colon = skipJsonBlanks(text, nameEnd);
        if (!name || colon >= text.size() || text.at(colon) != ':')
            return std::nullopt;
        const qsizetype end = valueEnd(text, colon + 1);
        if (end < 0)
            return std::nullopt;
        const Member member{name->toString(), text.mid(colon + 1, end - colon - 1).trimmed()};
        // A later value takes the earlier one's place in the list: {"a":1,"b":2,"a":3} gives a
        // with 3, then b with 2.
        const auto same = std::find_if(members.begin(), members.end(),
                                       [&](const Member &m) { return m.name == member.name; });
        if (same != members.end())
            same->json = member.json;
        else
            members.append(member);
        // At a "}" the position stays put; that is no quote, so the loop ends.
        pos = skipJsonBlanks(text, text.at(end) == ',' ? end + 1 : end);
    }
    return members;
}

// Undefined for a member that is not there, std::nullopt for one whose text does not parse.
// Callers need the two apart: the first is fine, the second refuses the copy.
std::optional<QJsonValue> memberValue(const QList<Member> &members, const QString &name) {
    for (const Member &member : members)
        if (member.name == name)
            return jsonValue(member.json);
    return QJsonValue(QJsonValue::Undefined);
}

// The options object of a fetch call: the headers, the referrer, and what would make it more
// than a GET.
PastedRequest readFetchOptions(const QString &url, const QByteArray &json) {
    const std::optional<QList<Member>> members = orderedMembers(json);
    if (!members)
        return unreadableFetch();
    const auto method = memberValue(*members, QStringLiteral("method"));
    const auto body = memberValue(*members, QStringLiteral("body"));
    const auto referrer = memberValue(*members, QStringLiteral("referrer"));
    const auto policy = memberValue(*members, QStringLiteral("referrerPolicy"));
    if (!method || !body || !referrer || !policy)
        return unreadableFetch();
    // A method that is no string, such as null, reads as empty text and is refused too.
    if (!method->isUndefined() &&
        method->toString().compare(QLatin1String("GET"), Qt::CaseInsensitive) != 0)
        return refused(QStringLiteral("its method makes it more than a GET, and only a GET is "
                                      "taken"));
    // Absent, null and "" count as no body; 0 or an empty object does not.
    if (!body->isUndefined() && !body->isNull() &&
        !(body->isString() && body->toString().isEmpty()))
        return refused(QStringLiteral("it sends a body, and only a GET is taken"));

    HeaderList headers;
    // Walked as raw members, not through memberValue(), whose QJsonObject would lose the order of
    // the fields.
    for (const Member &member : *members) {
        if (member.name != QLatin1String("headers") || member.json == "null")
            continue;
        const std::optional<QList<Member>> fields = orderedMembers(member.json);
        if (!fields)
            return unreadableFetch();
        for (const Member &field : *fields) {
            const std::optional<QJsonValue> value = jsonValue(field.json);
            if (!value || !value->isString())
                return unreadableFetch();
            const QString fault =
                headers.addPasted(field.name.toUtf8(), value->toString().toUtf8());
            if (!fault.isEmpty())
                return refused(fault);
        }
    }
    // "about:client" is the fetch standard's "the page's own address": a copy, taken out of its
    // page, has none to send.
    const QString referrerText = referrer->toString();
    // An absent or null referrer reads as empty text and adds no header.
    if (!referrerText.isEmpty() && referrerText != QLatin1String("about:client") &&
        policy->toString() != QLatin1String("no-referrer")) {
        if (const QString fault = headers.setMade("Referer", referrerText.toUtf8());
            !fault.isEmpty())
            return refused(fault);
    }
    return taken(url, headers);
}

} // namespace

PastedRequest readFetch(QStringView call) {
    const QByteArray text = call.toUtf8();
    const qsizetype urlStart = skipJsonBlanks(text, 0);
    if (urlStart >= text.size() || text.at(urlStart) != '"')
        return unreadableFetch();
    const qsizetype urlEnd = stringEnd(text, urlStart);
    if (urlEnd < 0)
        return unreadableFetch();
    const std::optional<QJsonValue> url = jsonValue(text.mid(urlStart, urlEnd - urlStart));
    if (!url || !url->isString())
        return unreadableFetch();

    // The rest is peeled from its ends: `, {"method":"GET"});` loses ";", then ")", then the
    // leading comma, and the object remains. Only the last byte is looked at, so a ")" inside the
    // options is not taken for the call's own.
    QByteArray rest = text.mid(urlEnd).trimmed();
    if (rest.endsWith(';'))
        rest = rest.chopped(1).trimmed();
    if (!rest.endsWith(')'))
        return unreadableFetch();
    rest = rest.chopped(1).trimmed();
    if (!rest.isEmpty() && !rest.startsWith(','))
        return unreadableFetch();
    // mid(1) of an empty text is empty, so a call with its URL alone and one with just a comma
    // after it both count as having no options.
    rest = rest.mid(1).trimmed();
    if (url->toString().trimmed().isEmpty())
        return refused(QStringLiteral("it names no URL"));
    if (rest.isEmpty())
        return taken(url->toString(), HeaderList());
    return readFetchOptions(url->toString(), rest);
}

} // namespace pasted
