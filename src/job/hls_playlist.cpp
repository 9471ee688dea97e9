/*
 * Turns a playlist body into variants and audio renditions, or into segments with their keys, maps
 * and byte ranges. One pass goes over the lines: tags change the reader's state, and each URI line
 * takes up the state in effect at that point, so the order of lines matters. Keys and maps are
 * stored once in lists, and segments refer to them by index. Errors do not stop the pass; the
 * first one is kept, and the kind of the result is decided after the last line.
 */
#include "job/hls_playlist.h"

#include "job/playlist.h"
#include "job/run_messages.h"

#include <QHash>

namespace {

constexpr QStringView kHeader = u"#EXTM3U";
constexpr char16_t kByteOrderMark = u'\uFEFF';

// RFC 8216 §4.2: NAME=VALUE pairs separated by commas; a quoted value may hold commas. The first
// of two equal names counts. Reading stops at the first pair without "=".
QHash<QString, QString> attributes(QStringView text) {
    QHash<QString, QString> result;
    qsizetype pos = 0;
    // For A="x,y",B=1 the opening quote is at 2 and the closing one at 6, so the value is x,y; the
    // next comma is at 7 and reading goes on at B.
    while (pos < text.size()) {
        const qsizetype equals = text.indexOf(u'=', pos);
        if (equals < 0)
            break;
        const QString name = text.mid(pos, equals - pos).trimmed().toString();
        pos = equals + 1;
        QStringView value;
        if (pos < text.size() && text[pos] == u'"') {
            const qsizetype close = text.indexOf(u'"', pos + 1);
            // A quote that is never closed takes the rest of the text as its value.
            const qsizetype end = close < 0 ? text.size() : close;
            value = text.mid(pos + 1, end - pos - 1);
            pos = close < 0 ? text.size() : close + 1;
            // Whatever stands between the closing quote and the next comma is skipped.
            pos = text.indexOf(u',', pos);
        } else {
            const qsizetype comma = text.indexOf(u',', pos);
            value = text.mid(pos, comma < 0 ? -1 : comma - pos).trimmed();
            pos = comma;
        }
        if (!result.contains(name))
            result.insert(name, value.toString());
        // No comma was found, so this was the last pair; going on would start again from the front
        // of the text.
        if (pos < 0)
            break;
        ++pos;
    }
    return result;
}

// A decimal-integer of RFC 8216 §4.2 that fits in 63 bits.
std::optional<qint64> decimal(QStringView text) {
    // Eighteen nines are still below 2^63, so the conversion cannot overflow.
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    // toLongLong would also take a sign or spaces around the number, which the grammar does not
    // allow.
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    return text.toLongLong();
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
    // Zeros go on the left so that the number keeps its value: 0x1 becomes 31 zeros and a 1, which
    // is fifteen zero bytes and then 01.
    const QString padded = QString(32 - digits.size(), u'0') + digits.toString();
    return QByteArray::fromHex(padded.toLatin1());
}

// The line counts from 1, since the reader raises its number before it handles a line.
struct ParseError {
    qsizetype line;
    QString what;
};

// Serves one playlist only: nothing resets its state, so a second body would inherit keys, maps
// and sequence numbers.
class Reader {
public:
    PlaylistParse read(const QString &body);

private:
    void tag(QStringView line);
    void uri(QStringView line);
    // Ciphertext must never pass for media: a segment under a key we cannot use stops the run.
    void refuseUnsupportedKey() {
        if (m_unsupportedInEffect && !m_unsupportedMethod)
            m_unsupportedMethod = m_unsupportedInEffect;
    }
    void fail(const QString &what) {
        // Later errors are often only consequences of the first, so the first is the one reported.
        if (!m_error)
            m_error = ParseError{m_lineNumber, what};
    }
    // "<n>[@<o>]"; without an offset the range follows the last range of the same resource.
    std::optional<ByteRange> byteRange(QStringView text, const QString &resource,
                                       const QString &tagName);

    PlaylistParse m_parse;
    // Refers into this object's own m_parse; a copied Reader would still write to the first one's
    // result.
    MediaPlaylist &m_media = m_parse.media;
    qsizetype m_lineNumber = 0;
    std::optional<ParseError> m_error;
    std::optional<QString> m_unsupportedMethod; // of the first segment we cannot decrypt
    std::optional<QString>
        m_unsupportedInEffect; // the method of the last EXT-X-KEY, if unsupported
    bool m_master = false;
    qint64 m_firstSequence = 0;
    // The key and map in effect, as indexes into the lists in m_media; none while there is no such
    // tag to obey. The lists only grow, so an index stays valid.
    std::optional<qsizetype> m_key;
    std::optional<qsizetype> m_map;
    bool m_mapWaitsForSegment = false;
    std::optional<QString> m_pendingRange;
    std::optional<Variant> m_pendingVariant;
    QHash<QString, qint64> m_rangeEnds; // by resource: where its last range ended
};

PlaylistParse Reader::read(const QString &body) {
    QStringView text(body);
    if (text.startsWith(kByteOrderMark))
        text = text.mid(1);
    if (!text.startsWith(kHeader)) {
        m_parse.kind = PlaylistParse::Kind::NotPlaylist;
        m_parse.error = RunMessages::notAPlaylist(text);
        return m_parse;
    }
    for (QStringView line : playlistLines(body)) {
        ++m_lineNumber;
        if (line.startsWith(u'#'))
            tag(line);
        else if (!isBlankLine(line))
            uri(line);
    }
    // Encryption we cannot handle is reported ahead of a faulty line, even if that line came
    // first. A media playlist without segments still passes as Media; the run checks for that
    // itself.
    if (m_unsupportedMethod) {
        m_parse.kind = PlaylistParse::Kind::Unusable;
        m_parse.error = RunMessages::unsupportedEncryption(*m_unsupportedMethod);
    } else if (m_error) {
        m_parse.kind = PlaylistParse::Kind::Unusable;
        m_parse.error = RunMessages::playlistLineError(m_error->line, m_error->what);
    } else if (m_master && m_parse.variants.isEmpty()) {
        m_parse.kind = PlaylistParse::Kind::Unusable;
        m_parse.error = RunMessages::noVariants();
    } else {
        m_parse.kind = m_master ? PlaylistParse::Kind::Master : PlaylistParse::Kind::Media;
    }
    return m_parse;
}

void Reader::tag(QStringView line) {
    // Only the first colon splits, so a URI in the value keeps its own. Lines whose name matches
    // no branch, plain comments among them, have no effect.
    const qsizetype colon = line.indexOf(u':');
    const QStringView name = colon < 0 ? line.trimmed() : line.left(colon);
    const QStringView value = colon < 0 ? QStringView() : line.mid(colon + 1).trimmed();

    if (name == u"#EXT-X-STREAM-INF") {
        // From here on URI lines are read as variants, never as segments.
        m_master = true;
        const auto attrs = attributes(value);
        Variant variant;
        // A missing or unreadable bandwidth counts as 0, so such a variant is chosen only if none
        // states a higher one.
        variant.bandwidth = decimal(attrs.value(QStringLiteral("BANDWIDTH"))).value_or(0);
        variant.resolution = attrs.value(QStringLiteral("RESOLUTION"));
        variant.codecs = attrs.value(QStringLiteral("CODECS"));
        variant.audioGroup = attrs.value(QStringLiteral("AUDIO"));
        // Waits for the next URI line; another such tag before it replaces this variant.
        m_pendingVariant = variant;
    } else if (name == u"#EXT-X-MEDIA") {
        const auto attrs = attributes(value);
        if (attrs.value(QStringLiteral("TYPE")) != u"AUDIO")
            return;
        m_parse.audioRenditions.append(
            {attrs.value(QStringLiteral("GROUP-ID")), attrs.value(QStringLiteral("NAME")),
             attrs.value(QStringLiteral("URI")), attrs.value(QStringLiteral("DEFAULT")) == u"YES",
             attrs.value(QStringLiteral("AUTOSELECT")) == u"YES"});
    } else if (name == u"#EXT-X-MEDIA-SEQUENCE") {
        // It numbers the first segment (RFC 8216 §4.3.3.2); one after a segment cannot.
        if (!m_media.segments.isEmpty())
            return;
        if (const auto sequence = decimal(value))
            m_firstSequence = *sequence;
        else
            fail(QStringLiteral("invalid #EXT-X-MEDIA-SEQUENCE \"%1\"").arg(value));
    } else if (name == u"#EXT-X-BYTERANGE") {
        // Kept as text until the URI line: without an offset the range depends on the resource,
        // which is not known yet.
        m_pendingRange = value.toString();
    } else if (name == u"#EXT-X-KEY") {
        const auto attrs = attributes(value);
        const QString method = attrs.value(QStringLiteral("METHOD"));
        // Each key tag replaces the one before it, so both are cleared first; METHOD=NONE then
        // simply leaves the following segments without a key.
        m_key.reset();
        m_unsupportedInEffect.reset();
        if (method == u"NONE")
            return;
        const QString format = attrs.value(QStringLiteral("KEYFORMAT"), QStringLiteral("identity"));
        if (method != u"AES-128") {
            // Only noted here. It becomes an error once a segment or map falls under it, so a key
            // tag that nothing follows does no harm.
            m_unsupportedInEffect = method;
            return;
        }
        if (format != u"identity") {
            m_unsupportedInEffect = method + QStringLiteral(" with KEYFORMAT ") + format;
            return;
        }
        SegmentKey key{attrs.value(QStringLiteral("URI"))};
        if (key.uri.isEmpty())
            return fail(QStringLiteral("#EXT-X-KEY with METHOD=AES-128 has no URI"));
        if (attrs.contains(QStringLiteral("IV"))) {
            // An IV that is present but unreadable is an error, while an absent one leaves key.iv
            // unset; the two must not be confused.
            key.iv = iv(attrs.value(QStringLiteral("IV")));
            if (!key.iv)
                return fail(QStringLiteral("invalid IV \"%1\": expected 0x and up to 32 hex digits")
                                .arg(attrs.value(QStringLiteral("IV"))));
        }
        m_media.keys.append(key);
        m_key = m_media.keys.size() - 1;
    } else if (name == u"#EXT-X-MAP") {
        const auto attrs = attributes(value);
        InitSection map{attrs.value(QStringLiteral("URI"))};
        if (map.uri.isEmpty())
            return fail(QStringLiteral("#EXT-X-MAP has no URI"));
        // Map ranges and segment ranges share m_rangeEnds: after a map of 800@0, a segment range
        // of 500 in the same file starts at 800.
        if (attrs.contains(QStringLiteral("BYTERANGE"))) {
            map.range = byteRange(attrs.value(QStringLiteral("BYTERANGE")), map.uri,
                                  QStringLiteral("#EXT-X-MAP BYTERANGE"));
            if (!map.range)
                return;
        }
        // The initialisation section is fetched as well, so an unusable key in effect must stop
        // the run here too.
        refuseUnsupportedKey();
        map.key = m_key;
        m_media.maps.append(map);
        m_map = m_media.maps.size() - 1;
        // The map's sequence number is that of the segment after it, which has not been read yet.
        m_mapWaitsForSegment = true;
    } else if (name == u"#EXT-X-ENDLIST") {
        m_media.complete = true;
    } else if (name == u"#EXT-X-PLAYLIST-TYPE") {
        if (value == u"VOD")
            m_media.complete = true;
    }
}

void Reader::uri(QStringView line) {
    // In a master playlist a URI without a stream tag before it is passed over.
    if (m_master) {
        if (m_pendingVariant) {
            m_pendingVariant->uri = line.toString();
            m_parse.variants.append(*m_pendingVariant);
            m_pendingVariant.reset();
        }
        return;
    }
    refuseUnsupportedKey();
    MediaSegment segment{line.toString()};
    // With a first sequence of 100, the third segment finds two in the list and gets 102.
    segment.sequence = m_firstSequence + m_media.segments.size();
    segment.key = m_key;
    segment.map = m_map;
    if (m_mapWaitsForSegment) {
        m_media.maps.last().sequence = segment.sequence;
        m_mapWaitsForSegment = false;
    }
    if (m_pendingRange) {
        segment.range = byteRange(*m_pendingRange, segment.uri, QStringLiteral("#EXT-X-BYTERANGE"));
        // A range holds for one segment only; left in place it would also cut the next one.
        m_pendingRange.reset();
    }
    // A segment whose range failed is still added, which keeps the numbering right; the recorded
    // error makes the whole playlist unusable anyway.
    m_media.segments.append(segment);
}

std::optional<ByteRange> Reader::byteRange(QStringView text, const QString &resource,
                                           const QString &tagName) {
    const qsizetype at = text.indexOf(u'@');
    const std::optional<qint64> length = decimal(at < 0 ? text : text.left(at));
    // With no earlier range of the resource the offset is 0. After 1000@200, a bare 500 for the
    // same URI starts at 1200.
    const std::optional<qint64> offset =
        at < 0 ? std::optional<qint64>(m_rangeEnds.value(resource, 0)) : decimal(text.mid(at + 1));
    if (!length || !offset || *length == 0) {
        fail(QStringLiteral("invalid %1 \"%2\": expected <length>[@<offset>] with a length above 0")
                 .arg(tagName, text));
        return std::nullopt;
    }
    const ByteRange range{*offset, *length};
    // Recorded only for a valid range, and for explicit offsets too, since the next range without
    // one starts here.
    m_rangeEnds.insert(resource, range.end());
    return range;
}

} // namespace

PlaylistParse parsePlaylist(const QString &body) {
    // A new Reader for each call, so nothing carries over between playlists.
    return Reader().read(body);
}
