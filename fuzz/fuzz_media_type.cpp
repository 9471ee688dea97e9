// Content-Type values as a server may send them: any bytes at all.

#include "fuzz_check.h"
#include "http_rules/media_type.h"

#include <cstddef>
#include <cstdint>

namespace {

const QLatin1String kErrorStart("Error on line 1, column ");
const QLatin1String kErrorMiddle(": Invalid media type: expected ");

bool isCtl(char16_t c) {
    return c < 0x20 || c == 0x7f;
}

// Writes a parsed value back with every parameter value quoted and every byte that could end or
// break a quoted string escaped, so the text must parse to the same media type again.
QByteArray serialize(const MediaType &mediaType) {
    QByteArray out = mediaType.type.toLatin1() + '/' + mediaType.subtype.toLatin1();
    for (const auto &[name, value] : mediaType.parameters) {
        out += ';' + name.toLatin1() + "=\"";
        for (const QChar c : value) {
            if (c == u'"' || c == u'\\' || isCtl(c.unicode()))
                out += '\\';
            out += c.toLatin1();
        }
        out += '"';
    }
    return out;
}

void checkParsed(const QByteArray &input, const MediaTypeParse &parse) {
    const MediaType &mediaType = *parse.mediaType;
    const auto detail = [&] {
        return QStringLiteral("input: ") + shown(QString::fromLatin1(input));
    };
    FUZZ_CHECK(parse.error.isEmpty(), detail());
    FUZZ_CHECK(!mediaType.type.isEmpty() && !mediaType.subtype.isEmpty(), detail());
    for (const auto &parameter : mediaType.parameters)
        FUZZ_CHECK(!parameter.first.isEmpty(), detail());
    FUZZ_CHECK(mediaType.isJson() == (mediaType.type.toLower() == QLatin1String("application") &&
                                      mediaType.subtype.toLower() == QLatin1String("json")),
               detail());

    const QByteArray again = serialize(mediaType);
    const MediaTypeParse reparse = parseMediaType(again);
    FUZZ_CHECK(reparse.mediaType.has_value(), QStringLiteral("written back: ") +
                                                  shown(QString::fromLatin1(again)) + u'\n' +
                                                  reparse.error);
    FUZZ_CHECK(reparse.mediaType->type == mediaType.type &&
                   reparse.mediaType->subtype == mediaType.subtype &&
                   reparse.mediaType->parameters == mediaType.parameters,
               QStringLiteral("written back: ") + shown(QString::fromLatin1(again)));
}

// "Error on line 1, column <c>: Invalid media type: expected <what>." then the excerpt: the value
// on one line (one character per byte) and a caret under column c.
void checkError(const QByteArray &input, const QString &error) {
    const auto detail = [&] {
        return QStringLiteral("input: ") + shown(QString::fromLatin1(input)) + u'\n' + error;
    };
    FUZZ_CHECK(error.startsWith(kErrorStart), detail());
    qsizetype digitsEnd = kErrorStart.size();
    while (digitsEnd < error.size() && error.at(digitsEnd).isDigit())
        ++digitsEnd;
    bool number = false;
    const qsizetype column =
        error.mid(kErrorStart.size(), digitsEnd - kErrorStart.size()).toLongLong(&number);
    FUZZ_CHECK(number && column >= 1 && column <= input.size() + 1, detail());
    FUZZ_CHECK(QStringView(error).mid(digitsEnd).startsWith(kErrorMiddle), detail());

    const qsizetype lineBreak = error.indexOf(u'\n');
    FUZZ_CHECK(lineBreak > digitsEnd + kErrorMiddle.size(), detail());
    FUZZ_CHECK(error.at(lineBreak - 1) == u'.', detail());
    const QStringList excerpt = error.mid(lineBreak + 1).split(u'\n');
    FUZZ_CHECK(excerpt.size() == 2, detail());
    FUZZ_CHECK(excerpt.at(0).size() == input.size(), detail());
    FUZZ_CHECK(excerpt.at(1) == QString(column - 1, u' ') + u'^', detail());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    installFuzzMessageHandler();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const MediaTypeParse parse = parseMediaType(input);
    if (parse.mediaType)
        checkParsed(input, parse);
    else
        checkError(input, parse.error);
    return 0;
}
