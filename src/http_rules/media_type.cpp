/*
 * Reads a Content-Type value in one pass from left to right into type, subtype and parameters, or
 * reports the first place where it breaks the grammar. parseMediaType() runs a MediaTypeReader,
 * whose steps share one position; a step that fails leaves it at the octet that did not fit. That
 * position then gives both the column in the message and the caret in the excerpt.
 */
#include "http_rules/media_type.h"

#include "text/blanks.h"

#include <string_view>

namespace {

// RFC 2616 §2.2: CTL is octets 0-31 and DEL; these separators may not stand in a token.
bool isSeparator(char c) {
    return std::string_view("()<>@,;:\\\"/[]?={} \t").find(c) != std::string_view::npos;
}

bool isCtl(unsigned char c) {
    return c < 32 || c == 127;
}

bool isTokenChar(char c) {
    // Where char is signed, octets above 127 are negative and would pass the test for < 128
    // without this cast.
    const auto u = static_cast<unsigned char>(c);
    return u < 128 && !isCtl(u) && !isSeparator(c);
}

// `pos` counts from 0; `expected` points at a string literal, so nothing has to be freed.
struct Failure {
    qsizetype pos;
    const char *expected;
};

// A recursive-descent reader over the header value; every step either advances or stops with
// the position and what would have been accepted there.
class MediaTypeReader {
public:
    explicit MediaTypeReader(const QByteArray &value) : m_in(value) {}

    // Blanks are skipped around the whole value and around ';', but not beside '/' or '='. A ';'
    // must be followed by a parameter: "text/html;" fails at position 10, shown as column 11.
    // After a failure `out` may be partly filled.
    std::optional<Failure> read(MediaType &out) {
        skipLws();
        if (!token(out.type))
            return fail("a token");
        if (!consume('/'))
            return fail("\"/\"");
        if (!token(out.subtype))
            return fail("a token");
        skipLws();
        while (!atEnd()) {
            if (!consume(';'))
                return fail("\";\"");
            skipLws();
            std::pair<QString, QString> parameter;
            if (!token(parameter.first))
                return fail("a token");
            if (!consume('='))
                return fail("\"=\"");
            if (auto failure = value(parameter.second))
                return failure;
            out.parameters.append(parameter);
            skipLws();
        }
        return std::nullopt;
    }

private:
    bool atEnd() const { return m_pos >= m_in.size(); }
    // Past the end this gives NUL, which is a control character and so never part of a token.
    char peek(qsizetype ahead = 0) const {
        return m_pos + ahead < m_in.size() ? m_in.at(m_pos + ahead) : '\0';
    }
    Failure fail(const char *expected) const { return {m_pos, expected}; }

    bool consume(char c) {
        if (atEnd() || peek() != c)
            return false;
        ++m_pos;
        return true;
    }

    // LWS = [CRLF] 1*( SP | HT ): a CR LF counts only when blanks follow it.
    bool lwsAt(qsizetype at) const {
        const char c = at < m_in.size() ? m_in.at(at) : '\0';
        if (isBlank(c))
            return true;
        return c == '\r' && at + 2 < m_in.size() && m_in.at(at + 1) == '\n' &&
               isBlank(m_in.at(at + 2));
    }

    void skipLws() {
        // A blank is one octet, a folded line break three: CR, LF and the blank after it.
        while (lwsAt(m_pos))
            m_pos += isBlank(peek()) ? 1 : 3;
    }

    bool token(QString &out) {
        const qsizetype start = m_pos;
        while (!atEnd() && isTokenChar(peek()))
            ++m_pos;
        out = QString::fromLatin1(m_in.mid(start, m_pos - start));
        return m_pos > start;
    }

    // A quoted value loses its quotes and backslashes: "a\"b" is stored as a"b. A closing quote
    // that never comes is a failure at the end of the input.
    std::optional<Failure> value(QString &out) {
        if (peek() != '"')
            return token(out) ? std::nullopt : std::optional(fail("a token or a quoted string"));
        ++m_pos;
        QByteArray text;
        while (!atEnd()) {
            const char c = peek();
            if (c == '"') {
                ++m_pos;
                out = QString::fromLatin1(text); // TEXT in HTTP/1.1 is ISO-8859-1
                return std::nullopt;
            }
            if (c == '\\') {
                ++m_pos;
                if (atEnd() || static_cast<unsigned char>(peek()) > 127)
                    return fail("an ASCII character after \"\\\"");
                // The escaped octet is taken unseen, so an escaped quote does not end the string.
                text.append(m_in.at(m_pos++));
            } else if (lwsAt(m_pos) || !isCtl(static_cast<unsigned char>(c))) {
                // A CR gets here only when lwsAt() found a whole fold, since a lone one is a
                // control character and fails below. The fold is kept as its three octets.
                const qsizetype width = c == '\r' ? 3 : 1;
                text.append(m_in.mid(m_pos, width));
                m_pos += width;
            } else {
                return fail("\"\\\"\"");
            }
        }
        return fail("\"\\\"\"");
    }

    // Not a copy: the value must outlive the reader.
    const QByteArray &m_in;
    qsizetype m_pos = 0;
};

// The value on one line with a caret under the column. Control characters are shown by their
// Unicode control pictures so that a CR LF cannot break the excerpt and the caret stays aligned.
QString excerpt(const QByteArray &value, qsizetype pos) {
    QString line;
    line.reserve(value.size());
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32)
            line.append(QChar(0x2400 + u));
        else if (u == 127)
            line.append(QChar(0x2421));
        else
            line.append(QChar(u));
    }
    // Each octet became exactly one character, so `pos` blanks put the caret under the right one,
    // or just past the last when the input ended early.
    return line + u'\n' + QString(pos, u' ') + u'^';
}

} // namespace

// Parameters are ignored and the subtype must match whole: "application/problem+json" is not JSON
// here.
bool MediaType::isJson() const {
    return type.compare(u"application", Qt::CaseInsensitive) == 0 &&
           subtype.compare(u"json", Qt::CaseInsensitive) == 0;
}

MediaTypeParse parseMediaType(const QByteArray &value) {
    MediaType mediaType;
    const std::optional<Failure> failure = MediaTypeReader(value).read(mediaType);
    if (!failure)
        return {std::move(mediaType), {}};
    const QString message = QStringLiteral("Error on line 1, column %1: Invalid media type: "
                                           "expected %2.\n")
                                .arg(failure->pos + 1)
                                .arg(QLatin1String(failure->expected));
    return {std::nullopt, message + excerpt(value, failure->pos)};
}
