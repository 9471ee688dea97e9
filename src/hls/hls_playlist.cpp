#include "hls/hls_playlist.h"

#include "hls/playlist.h"
#include "text/decimal_digits.h"

#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr QStringView kHeader = u"#EXTM3U";
constexpr char16_t kByteOrderMark = u'\uFEFF';

struct Attribute {
    QString text;
    bool quoted = false;
};

using AttributeList = QList<std::pair<QString, Attribute>>;

// RFC 8216 §4.2: NAME=VALUE pairs separated by commas; a quoted value may hold commas. The first
// of two equal names counts. Reading stops at the first pair without "=". In written order.
AttributeList attributeList(QStringView text) {
    AttributeList result;
    QSet<QString> names;
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype equals = text.indexOf(u'=', pos);
        if (equals < 0)
            break;
        const QString name = text.mid(pos, equals - pos).trimmed().toString();
        pos = equals + 1;
        QStringView value;
        const bool quoted = pos < text.size() && text[pos] == u'"';
        if (quoted) {
            const qsizetype close = text.indexOf(u'"', pos + 1);
            const qsizetype end = close < 0 ? text.size() : close;
            value = text.mid(pos + 1, end - pos - 1);
            pos = close < 0 ? text.size() : close + 1;
            pos = text.indexOf(u',', pos);
        } else {
            const qsizetype comma = text.indexOf(u',', pos);
            value = text.mid(pos, comma < 0 ? -1 : comma - pos).trimmed();
            pos = comma;
        }
        if (!names.contains(name)) {
            names.insert(name);
            result.append({name, {value.toString(), quoted}});
        }
        if (pos < 0)
            break;
        ++pos;
    }
    return result;
}

// An attribute list with its variable references replaced where they may stand, and the values
// as written beside them: a refusal quotes what is written, never what a variable put there.
struct Attributes {
    QHash<QString, QString> values;
    QHash<QString, QString> written;

    QString value(const QString &name, const QString &fallback = {}) const {
        return values.value(name, fallback);
    }
    bool contains(const QString &name) const { return values.contains(name); }
};

// A decimal-floating-point of RFC 8216 §4.2: digits, a point and digits, no sign or exponent.
// Servers write one where a decimal-integer belongs (BANDWIDTH=7680000.6); it is read as written.
std::optional<double> decimalNumber(QStringView text) {
    const qsizetype point = text.indexOf(u'.');
    const QStringView whole = point < 0 ? text : text.first(point);
    const QStringView fraction = point < 0 ? QStringView() : text.mid(point + 1);
    if (whole.isEmpty() || !onlyDecimalDigits(whole) || !onlyDecimalDigits(fraction))
        return std::nullopt;
    bool ok = false;
    const double number = text.toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

// "0x" and up to 32 hex digits: a 128-bit number, big-endian in 16 bytes.
std::optional<QByteArray> iv(QStringView text) {
    if (!text.startsWith(u"0x", Qt::CaseInsensitive))
        return std::nullopt;
    QStringView digits = text.mid(2);
    if (digits.isEmpty() || digits.size() > 32)
        return std::nullopt;
    for (QChar c : digits) {
        if (!c.isDigit() && !(c.toLower() >= u'a' && c.toLower() <= u'f'))
            return std::nullopt;
    }
    const QString padded = QString(32 - digits.size(), u'0') + digits.toString();
    return QByteArray::fromHex(padded.toLatin1());
}

// draft-pantos-hls-rfc8216bis §4.4.2.3: a variable name is made of [a-zA-Z0-9_-] alone.
bool isVariableNameChar(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'_' || c == u'-';
}

bool isVariableName(QStringView name) {
    return !name.isEmpty() && std::all_of(name.begin(), name.end(), isVariableNameChar);
}

// The values of the parameter `name` in a query, as written (still percent-encoded).
QStringList queryValues(const QString &query, QStringView name) {
    QStringList values;
    for (QStringView pair : QStringView(query).split(u'&')) {
        const qsizetype equals = pair.indexOf(u'=');
        if ((equals < 0 ? pair : pair.first(equals)) == name)
            values << (equals < 0 ? QString() : pair.mid(equals + 1).toString());
    }
    return values;
}

// A body that does not begin with the header, `text` without its byte order mark: how it begins.
PlaylistRefusal notAPlaylist(QStringView text) {
    using Why = PlaylistRefusal::Why;
    // A body saved twice with a mark carries a second one, which is no more what it says.
    if (text.startsWith(kByteOrderMark))
        text = text.mid(1);
    if (text.trimmed().isEmpty())
        return {Why::Blank};
    const QStringView firstLine = text.left(text.indexOf(u'\n')).trimmed();
    if (firstLine.isEmpty())
        return {Why::BlankFirstLine};
    // The whole line: the log cuts it once what it must not show is out of it.
    return {Why::OtherFirstLine, firstLine.toString()};
}

struct ParseError {
    qsizetype line;
    QString what;
};

class Reader {
public:
    explicit Reader(const PlaylistSource &source) : m_source(source) {}
    PlaylistParse read(const QString &body);

private:
    void tag(QStringView line);
    void uri(QStringView line);
    void streamInf(const Attributes &attrs);
    void key(const Attributes &attrs);
    void map(const Attributes &attrs);
    void define(QStringView value);
    // Ciphertext must never pass for media: a segment under a key we cannot use stops the run.
    void refuseUnsupportedKey() {
        if (m_unsupportedInEffect && !m_unsupportedMethod)
            m_unsupportedMethod = m_unsupportedInEffect;
    }
    void fail(const QString &what) {
        if (!m_error)
            m_error = ParseError{m_lineNumber, what};
    }
    // Every variable reference replaced by its value; a reference to a variable that no
    // EXT-X-DEFINE above defines refuses the playlist (draft-pantos-hls-rfc8216bis §4.3).
    QString substituted(QStringView text);
    // Whether `value` may replace a reference of `referenceLength` characters in a text that
    // already holds `before`: within the bounds of PlaylistSource, or the playlist is refused.
    bool mayFillIn(const QString &name, qsizetype before, QStringView value,
                   qsizetype referenceLength);
    Attributes attributes(QStringView text);
    // "<n>[@<o>]" of `resource`; without an offset the range starts at `follows`. `written` is
    // the text before its variables were replaced.
    std::optional<ByteRange> byteRange(QStringView text, QStringView written,
                                       const QString &resource, std::optional<qint64> follows,
                                       const QString &tagName);
    std::optional<qint64> segmentRangeStart(const QString &uri) const;

    const PlaylistSource &m_source;
    // The playlist's length once every reference met so far is replaced.
    qsizetype m_filledInChars = 0;
    PlaylistParse m_parse;
    MediaPlaylist &m_media = m_parse.media;
    PlaylistVariables &m_variables = m_parse.variables;
    qsizetype m_lineNumber = 0;
    std::optional<ParseError> m_error;
    std::optional<QString> m_unsupportedMethod; // of the first segment we cannot decrypt
    std::optional<QString>
        m_unsupportedInEffect; // the method of the last EXT-X-KEY, if unsupported
    bool m_master = false;
    qint64 m_firstSequence = 0;
    std::optional<qsizetype> m_key;
    std::optional<qsizetype> m_map;
    bool m_mapWaitsForSegment = false;
    std::optional<QString> m_pendingRange;
    double m_pendingDuration = 0;
    bool m_pendingGap = false;
    std::optional<Variant> m_pendingVariant;
    QHash<QString, qint64> m_rangeEnds; // by resource: where its last range ended, for maps
};

PlaylistParse Reader::read(const QString &body) {
    QStringView text(body);
    if (text.startsWith(kByteOrderMark))
        text = text.mid(1);
    if (!text.startsWith(kHeader)) {
        m_parse.kind = PlaylistParse::Kind::NotPlaylist;
        m_parse.refusal = notAPlaylist(text);
        return m_parse;
    }
    m_filledInChars = body.size();
    for (QStringView line : playlistLines(body)) {
        ++m_lineNumber;
        if (line.startsWith(u'#'))
            tag(line);
        else if (!isBlankLine(line))
            uri(line);
    }
    using Why = PlaylistRefusal::Why;
    if (m_unsupportedMethod) {
        m_parse.kind = PlaylistParse::Kind::Unusable;
        m_parse.refusal = {Why::UnsupportedEncryption, *m_unsupportedMethod};
    } else if (m_error) {
        m_parse.kind = PlaylistParse::Kind::Unusable;
        m_parse.refusal = {Why::LineError, m_error->what, m_error->line};
    } else if (m_master && m_parse.variants.isEmpty()) {
        m_parse.kind = PlaylistParse::Kind::Unusable;
        m_parse.refusal = {Why::NoVariants};
    } else {
        m_parse.kind = m_master ? PlaylistParse::Kind::Master : PlaylistParse::Kind::Media;
    }
    return m_parse;
}

// Tags not read here are left alone on purpose (draft-pantos-hls-rfc8216bis): DISCONTINUITY
// joins on in order, as players play across it; PROGRAM-DATE-TIME, DATERANGE,
// INDEPENDENT-SEGMENTS, SESSION-DATA and SESSION-KEY inform a player and change no byte; PART,
// PART-INF, PRELOAD-HINT, SERVER-CONTROL and RENDITION-REPORT serve low latency, and every part
// is also in the full segment listed after it; CONTENT-STEERING only offers other servers for
// the same URIs.
void Reader::tag(QStringView line) {
    const qsizetype colon = line.indexOf(u':');
    const QStringView name = colon < 0 ? line.trimmed() : line.left(colon);
    const QStringView value = colon < 0 ? QStringView() : line.mid(colon + 1).trimmed();

    if (name == u"#EXT-X-STREAM-INF") {
        m_master = true;
        streamInf(attributes(value));
    } else if (name == u"#EXT-X-MEDIA") {
        const Attributes attrs = attributes(value);
        const QString type = attrs.value(QStringLiteral("TYPE"));
        QList<Rendition> *renditions = type == u"AUDIO"       ? &m_parse.audioRenditions
                                       : type == u"SUBTITLES" ? &m_parse.subtitleRenditions
                                                              : nullptr;
        if (!renditions)
            return;
        renditions->append(
            {attrs.value(QStringLiteral("GROUP-ID")), attrs.value(QStringLiteral("NAME")),
             attrs.value(QStringLiteral("LANGUAGE")), attrs.value(QStringLiteral("URI")),
             attrs.value(QStringLiteral("DEFAULT")) == u"YES",
             attrs.value(QStringLiteral("AUTOSELECT")) == u"YES",
             attrs.value(QStringLiteral("FORCED")) == u"YES"});
    } else if (name == u"#EXT-X-DEFINE") {
        define(value);
    } else if (name == u"#EXT-X-MEDIA-SEQUENCE") {
        // It numbers the first segment (RFC 8216 §4.3.3.2); one after a segment cannot.
        if (!m_media.segments.isEmpty())
            return;
        if (const auto sequence = decimalDigits(value))
            m_firstSequence = *sequence;
        else
            fail(QStringLiteral("invalid #EXT-X-MEDIA-SEQUENCE \"%1\"").arg(value));
    } else if (name == u"#EXT-X-TARGETDURATION") {
        // It paces the reloads of a live playlist, nothing else: a value that is not a decimal
        // integer is taken as the next whole second, and one past a day as none at all.
        const std::optional<double> seconds = decimalNumber(value);
        if (seconds && *seconds > 0 && *seconds <= 86400)
            m_media.targetDuration = int(std::ceil(*seconds));
    } else if (name == u"#EXTINF") {
        // "<duration>,[<title>]"; the duration tells how much the gaps leave out and how long a
        // recording is.
        m_pendingDuration = decimalNumber(value.left(value.indexOf(u',')).trimmed()).value_or(0);
    } else if (name == u"#EXT-X-GAP") {
        m_pendingGap = true;
    } else if (name == u"#EXT-X-SKIP") {
        // A delta update answers a request for one (_HLS_skip), which is never made here: the
        // segments it skips are unknown, and a file without them would be silently short.
        fail(QStringLiteral("#EXT-X-SKIP marks a playlist delta update that leaves earlier "
                            "segments out, so the playlist is incomplete"));
    } else if (name == u"#EXT-X-BYTERANGE") {
        m_pendingRange = value.toString();
    } else if (name == u"#EXT-X-KEY") {
        key(attributes(value));
    } else if (name == u"#EXT-X-MAP") {
        map(attributes(value));
    } else if (name == u"#EXT-X-ENDLIST") {
        m_media.complete = true;
    } else if (name == u"#EXT-X-PLAYLIST-TYPE") {
        if (value == u"VOD")
            m_media.complete = true;
    }
}

void Reader::streamInf(const Attributes &attrs) {
    Variant variant;
    variant.bandwidth = decimalNumber(attrs.value(QStringLiteral("BANDWIDTH")));
    variant.averageBandwidth = decimalNumber(attrs.value(QStringLiteral("AVERAGE-BANDWIDTH")));
    variant.resolution = attrs.value(QStringLiteral("RESOLUTION"));
    variant.codecs = attrs.value(QStringLiteral("CODECS"));
    variant.audioGroup = attrs.value(QStringLiteral("AUDIO"));
    variant.subtitlesGroup = attrs.value(QStringLiteral("SUBTITLES"));
    m_pendingVariant = variant;
}

void Reader::key(const Attributes &attrs) {
    const QString method = attrs.value(QStringLiteral("METHOD"));
    m_key.reset();
    m_unsupportedInEffect.reset();
    if (method == u"NONE")
        return;
    const QString format = attrs.value(QStringLiteral("KEYFORMAT"), QStringLiteral("identity"));
    // Named as written: a variable's value has no place in the line.
    const QString writtenMethod = attrs.written.value(QStringLiteral("METHOD"));
    if (method != u"AES-128") {
        m_unsupportedInEffect = writtenMethod;
        return;
    }
    if (format != u"identity") {
        m_unsupportedInEffect = writtenMethod + QStringLiteral(" with KEYFORMAT ") +
                                attrs.written.value(QStringLiteral("KEYFORMAT"));
        return;
    }
    SegmentKey key{attrs.value(QStringLiteral("URI"))};
    if (key.uri.isEmpty())
        return fail(QStringLiteral("#EXT-X-KEY with METHOD=AES-128 has no URI"));
    if (attrs.contains(QStringLiteral("IV"))) {
        key.iv = iv(attrs.value(QStringLiteral("IV")));
        if (!key.iv)
            return fail(QStringLiteral("invalid IV \"%1\": expected 0x and up to 32 hex digits")
                            .arg(attrs.written.value(QStringLiteral("IV"))));
    }
    m_media.keys.append(key);
    m_key = m_media.keys.size() - 1;
}

void Reader::map(const Attributes &attrs) {
    InitSection map{attrs.value(QStringLiteral("URI"))};
    if (map.uri.isEmpty())
        return fail(QStringLiteral("#EXT-X-MAP has no URI"));
    if (attrs.contains(QStringLiteral("BYTERANGE"))) {
        map.range =
            byteRange(attrs.value(QStringLiteral("BYTERANGE")),
                      attrs.written.value(QStringLiteral("BYTERANGE")), map.uri,
                      m_rangeEnds.value(map.uri, 0), QStringLiteral("#EXT-X-MAP BYTERANGE"));
        if (!map.range)
            return;
    }
    refuseUnsupportedKey();
    // RFC 8216 §4.3.2.5: under AES-128 the key's IV is REQUIRED for an initialisation section,
    // which has no sequence number to stand in for one.
    if (m_key && !m_media.keys[*m_key].iv)
        return fail(QStringLiteral("#EXT-X-MAP under an AES-128 #EXT-X-KEY without IV: the "
                                   "initialisation section cannot be decrypted"));
    map.key = m_key;
    m_media.maps.append(map);
    m_map = m_media.maps.size() - 1;
    m_mapWaitsForSegment = true;
}

void Reader::define(QStringView value) {
    const AttributeList list = attributeList(value);
    QHash<QString, Attribute> attrs;
    for (const auto &[name, attribute] : list)
        attrs.insert(name, attribute);
    static const QString kinds[] = {QStringLiteral("NAME"), QStringLiteral("IMPORT"),
                                    QStringLiteral("QUERYPARAM")};
    const auto given = std::count_if(std::begin(kinds), std::end(kinds),
                                     [&](const QString &kind) { return attrs.contains(kind); });
    if (given != 1)
        return fail(QStringLiteral("#EXT-X-DEFINE needs exactly one of NAME, IMPORT and "
                                   "QUERYPARAM"));
    const QString &kind = *std::find_if(std::begin(kinds), std::end(kinds),
                                        [&](const QString &kind) { return attrs.contains(kind); });
    const QString name = attrs.value(kind).text;
    if (!isVariableName(name))
        return fail(QStringLiteral("#EXT-X-DEFINE %1=\"%2\" is no variable name (letters, digits, "
                                   "\"-\" and \"_\" only)")
                        .arg(kind, name));
    // draft-pantos-hls-rfc8216bis §4.4.2.3: a name MUST NOT be defined twice.
    if (m_variables.contains(name))
        return fail(QStringLiteral("the variable \"%1\" is defined twice").arg(name));
    if (kind == u"NAME") {
        if (!attrs.contains(QStringLiteral("VALUE")))
            return fail(
                QStringLiteral("#EXT-X-DEFINE of the variable \"%1\" has no VALUE").arg(name));
        const Attribute defined = attrs.value(QStringLiteral("VALUE"));
        m_variables.insert(name, defined.quoted ? substituted(defined.text) : defined.text);
    } else if (kind == u"IMPORT") {
        if (!m_source.masterVariables)
            return fail(QStringLiteral("the variable \"%1\" is to be imported, but the playlist "
                                       "was not reached through a master playlist")
                            .arg(name));
        const auto imported = m_source.masterVariables->constFind(name);
        if (imported == m_source.masterVariables->cend())
            return fail(QStringLiteral("the variable \"%1\" is to be imported, but the master "
                                       "playlist does not define it")
                            .arg(name));
        m_variables.insert(name, *imported);
    } else {
        const QStringList values = queryValues(m_source.query, name);
        if (values.size() != 1)
            return fail(QStringLiteral("the variable \"%1\" is to come from the playlist URL's "
                                       "query, which has %2")
                            .arg(name, values.isEmpty()
                                           ? QStringLiteral("no parameter of that name")
                                           : QStringLiteral("that parameter more than once")));
        m_variables.insert(name, values.first());
    }
}

QString Reader::substituted(QStringView text) {
    QString result;
    qsizetype pos = 0;
    QString lastName; // of the last reference replaced
    for (qsizetype open = text.indexOf(u"{$"); open >= 0; open = text.indexOf(u"{$", pos)) {
        qsizetype end = open + 2;
        while (end < text.size() && isVariableNameChar(text[end]))
            ++end;
        if (end == open + 2 || end == text.size() || text[end] != u'}') {
            // No reference, only text that looks like the start of one.
            result += text.mid(pos, open + 2 - pos);
            pos = open + 2;
            continue;
        }
        const QString name = text.mid(open + 2, end - open - 2).toString();
        const auto value = m_variables.constFind(name);
        if (value == m_variables.cend()) {
            fail(QStringLiteral("the variable \"%1\" is used, but no #EXT-X-DEFINE above defines "
                                "it")
                     .arg(name));
            return text.toString();
        }
        if (!mayFillIn(name, result.size() + (open - pos), *value, end + 1 - open))
            return text.toString();
        result += text.mid(pos, open - pos);
        result += *value;
        pos = end + 1;
        lastName = name;
    }
    // The text after the last reference was already in the playlist: it adds to the text alone.
    if (!lastName.isEmpty() &&
        !mayFillIn(lastName, result.size(), text.mid(pos), text.size() - pos))
        return text.toString();
    result += text.mid(pos);
    return result;
}

// Checked before the value is appended, so nothing is allocated past either bound.
bool Reader::mayFillIn(const QString &name, qsizetype before, QStringView value,
                       qsizetype referenceLength) {
    if (value.size() > m_source.maxFilledInChars - before) {
        fail(QStringLiteral("the variable \"%1\" makes a text longer than %2 characters once "
                            "filled in")
                 .arg(name)
                 .arg(m_source.maxFilledInChars));
        return false;
    }
    const qsizetype growth = value.size() - referenceLength;
    if (growth > m_source.maxFilledInPlaylistChars - m_filledInChars) {
        fail(QStringLiteral("the variable \"%1\" makes the playlist longer than %2 characters "
                            "once filled in")
                 .arg(name)
                 .arg(m_source.maxFilledInPlaylistChars));
        return false;
    }
    m_filledInChars += growth;
    return true;
}

Attributes Reader::attributes(QStringView text) {
    Attributes result;
    for (const auto &[name, attribute] : attributeList(text)) {
        // References may stand in quoted strings and hexadecimal sequences only.
        const bool mayHoldReferences =
            attribute.quoted || attribute.text.startsWith(u"0x", Qt::CaseInsensitive);
        result.values.insert(name,
                             mayHoldReferences ? substituted(attribute.text) : attribute.text);
        result.written.insert(name, attribute.text);
    }
    return result;
}

void Reader::uri(QStringView line) {
    const QString uri = substituted(line);
    // A value may leave nothing of the line, or make it begin as a tag does: "#..." would name
    // the playlist itself.
    if (isBlankLine(uri) || uri.startsWith(u'#'))
        return fail(QStringLiteral("a URI line holds no URI once its variables are filled in"));
    if (m_master) {
        if (m_pendingVariant) {
            m_pendingVariant->uri = uri;
            m_parse.variants.append(*m_pendingVariant);
            m_pendingVariant.reset();
        }
        return;
    }
    refuseUnsupportedKey();
    MediaSegment segment{uri};
    segment.sequence = m_firstSequence + m_media.segments.size();
    segment.key = m_key;
    segment.map = m_map;
    segment.duration = std::exchange(m_pendingDuration, 0);
    segment.gap = std::exchange(m_pendingGap, false);
    if (m_mapWaitsForSegment) {
        m_media.maps.last().sequence = segment.sequence;
        m_mapWaitsForSegment = false;
    }
    if (m_pendingRange) {
        segment.range =
            byteRange(*m_pendingRange, *m_pendingRange, segment.uri, segmentRangeStart(segment.uri),
                      QStringLiteral("#EXT-X-BYTERANGE"));
        m_pendingRange.reset();
    }
    m_media.segments.append(segment);
}

// RFC 8216 §4.3.2.2: a range without an offset starts right after the previous segment, which
// must be a range of the same resource; otherwise the client "MUST fail to parse the Playlist".
std::optional<qint64> Reader::segmentRangeStart(const QString &uri) const {
    if (m_media.segments.isEmpty())
        return std::nullopt;
    const MediaSegment &previous = m_media.segments.last();
    if (!previous.range || entryAddress(previous.uri) != entryAddress(uri))
        return std::nullopt;
    return previous.range->end();
}

std::optional<ByteRange> Reader::byteRange(QStringView text, QStringView written,
                                           const QString &resource, std::optional<qint64> follows,
                                           const QString &tagName) {
    const qsizetype at = text.indexOf(u'@');
    const std::optional<qint64> length = decimalDigits(at < 0 ? text : text.left(at));
    const std::optional<qint64> offset = at < 0 ? follows : decimalDigits(text.mid(at + 1));
    if (!length || *length == 0 || (at >= 0 && !offset)) {
        fail(QStringLiteral("invalid %1 \"%2\": expected <length>[@<offset>] with a length above 0")
                 .arg(tagName, written));
        return std::nullopt;
    }
    if (!offset) {
        fail(QStringLiteral("%1 \"%2\" gives no offset, but the segment before it is no range of "
                            "the same resource: where the range starts is unknown")
                 .arg(tagName, written));
        return std::nullopt;
    }
    const ByteRange range{*offset, *length};
    m_rangeEnds.insert(resource, range.end());
    return range;
}

} // namespace

PlaylistParse parsePlaylist(const QString &body, const PlaylistSource &source) {
    return Reader(source).read(body);
}
