// Playlist bodies and URL texts: any bytes, decoded as UTF-8 the way a fetched body is.

#include "fuzz_check.h"
#include "hls/hls_playlist.h"
#include "hls/master_choice.h"
#include "hls/playlist.h"
#include "log_lines/master_lines.h"
#include "log_lines/playlist_lines.h"
#include "url/url_secrets.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

bool isBlankOnly(QStringView text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c == u' ' || c == u'\t'; });
}

// The plain segment lines of a body, as a player reads them: split at "\n", one "\r" of a line
// break gone (a second one is text), blank and "#"-led lines skipped.
QStringList plainSegmentLines(const QString &body) {
    QStringList entries;
    for (QString line : body.split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (!isBlankOnly(line) && !line.startsWith(u'#'))
            entries << line;
    }
    return entries;
}

// A media playlist's segments are lines: none empty or blank, none an address that resolves to
// the playlist itself, none a tag, none holding a line break.
template <typename Detail> void checkSegmentUris(const QStringList &uris, const Detail &detail) {
    for (const QString &uri : uris) {
        const auto uriDetail = [&] { return detail() + QStringLiteral("\nuri: ") + shown(uri); };
        FUZZ_CHECK(!uri.isEmpty() && !isBlankOnly(uri), uriDetail());
        FUZZ_CHECK(!entryAddress(uri).isEmpty(), uriDetail());
        FUZZ_CHECK(!uri.startsWith(u'#'), uriDetail());
        FUZZ_CHECK(!uri.contains(u'\n'), uriDetail());
    }
}

// What a master playlist yields is one of its own addresses: a variant, or for mp3 only an audio
// rendition with a URI; the log always gets its line, one line per text.
template <typename Detail>
void checkMasterChoice(const PlaylistParse &parse, const Detail &detail) {
    for (const bool mp3 : {true, false}) {
        const MasterChoice choice = chooseFromMaster(parse, mp3);
        const QStringList lines = LogLines::choiceLines(choice);
        FUZZ_CHECK(!lines.isEmpty() && lines.size() <= 2, detail());
        for (const QString &line : lines)
            FUZZ_CHECK(!line.contains(u'\n'), detail());
        const auto named = [&](const auto &list) {
            return std::any_of(list.begin(), list.end(),
                               [&](const auto &item) { return item.uri == choice.uri; });
        };
        if (choice.rendition)
            FUZZ_CHECK(mp3 && !choice.uri.isEmpty() && named(parse.audioRenditions), detail());
        else
            FUZZ_CHECK(named(parse.variants), detail());
    }
}

// What the variables of the URL's query and of a master playlist hold: tokens, which no refusal
// may show.
constexpr QLatin1StringView kSecret("FUZZSECRET");

// The HLS reading: a media playlist's segments are the plain segment lines, in order (their
// variable references replaced); every index points into its list; ranges are real ranges; a
// refusal always says why and never shows a variable's value; gaps come out whole.
void checkHlsReading(const QString &body, const PlaylistSource &source) {
    const PlaylistParse parse = parsePlaylist(body, source);
    const auto detail = [&] { return QStringLiteral("body: ") + shown(body); };
    using Kind = PlaylistParse::Kind;
    const QString refusal = LogLines::whyRefused(parse.refusal);
    if (parse.kind == Kind::NotPlaylist || parse.kind == Kind::Unusable) {
        FUZZ_CHECK(!refusal.isEmpty() && !refusal.contains(u'\n'), detail());
        FUZZ_CHECK(body.contains(kSecret) || !refusal.contains(kSecret), detail());
        return;
    }
    FUZZ_CHECK(refusal.isEmpty(), detail());
    if (parse.kind == Kind::Master) {
        FUZZ_CHECK(!parse.variants.isEmpty(), detail());
        const Variant &best = parse.variants[bestVariant(parse.variants)];
        for (const Variant &variant : parse.variants) {
            FUZZ_CHECK(!ranksAbove(variant, best), detail());
            for (const auto &rate : {variant.bandwidth, variant.averageBandwidth})
                FUZZ_CHECK(!rate || (*rate >= 0 && std::isfinite(*rate)), detail());
        }
        checkMasterChoice(parse, detail);
        return;
    }
    MediaPlaylist media = parse.media;
    QStringList uris;
    qint64 previousSequence = -1;
    const auto checkRange = [&](const std::optional<ByteRange> &range) {
        if (range)
            FUZZ_CHECK(range->offset >= 0 && range->length > 0 && range->end() > range->offset,
                       detail());
    };
    for (const MediaSegment &segment : media.segments) {
        uris << segment.uri;
        FUZZ_CHECK(segment.sequence > previousSequence, detail());
        previousSequence = segment.sequence;
        FUZZ_CHECK(!segment.key || (*segment.key >= 0 && *segment.key < media.keys.size()),
                   detail());
        FUZZ_CHECK(!segment.map || (*segment.map >= 0 && *segment.map < media.maps.size()),
                   detail());
        FUZZ_CHECK(segment.duration >= 0 && std::isfinite(segment.duration), detail());
        checkRange(segment.range);
    }
    // Without a definition no reference can stand, so every line is as written.
    if (body.contains(QLatin1StringView("#EXT-X-DEFINE")))
        FUZZ_CHECK(uris.size() == plainSegmentLines(body).size(), detail());
    else
        FUZZ_CHECK(uris == plainSegmentLines(body), detail());
    checkSegmentUris(uris, detail);
    for (const SegmentKey &key : media.keys)
        FUZZ_CHECK(!key.uri.isEmpty() && (!key.iv || key.iv->size() == 16), detail());
    for (const InitSection &map : media.maps) {
        FUZZ_CHECK(!map.uri.isEmpty(), detail());
        FUZZ_CHECK(!map.key || (*map.key >= 0 && *map.key < media.keys.size()), detail());
        // Under AES-128 an initialisation section always has the IV it needs.
        FUZZ_CHECK(!map.key || media.keys[*map.key].iv, detail());
        checkRange(map.range);
    }

    const qsizetype listed = media.segments.size();
    const qsizetype gapCount = std::count_if(media.segments.begin(), media.segments.end(),
                                             [](const MediaSegment &s) { return s.gap; });
    const LeftOutGaps gaps = takeOutGaps(media);
    FUZZ_CHECK(gaps.count == gapCount && media.segments.size() == listed - gapCount, detail());
    FUZZ_CHECK(gaps.seconds >= 0, detail());
    for (const MediaSegment &segment : media.segments)
        FUZZ_CHECK(!segment.gap, detail());
}

void checkName(const QString &urlText) {
    // The name comes from the text without its fragment and without user-info.
    const QString named = withoutUserInfo(urlText.left(urlText.indexOf(u'#')));
    const QString name = playlistName(urlText);
    const auto detail = [&] {
        return QStringLiteral("URL text: ") + shown(urlText) + QStringLiteral("\nname: ") +
               shown(name);
    };
    FUZZ_CHECK(withoutUserInfo(named) == named, detail());
    FUZZ_CHECK(!name.contains(u'/') && !name.contains(u'#'), detail());
    // Not always a piece of the typed text: a\\u@b (a backslash authority) names a\\b.
    FUZZ_CHECK(named.contains(name), detail());
    if (!named.contains(u'?'))
        FUZZ_CHECK(name == named.mid(named.lastIndexOf(u'/') + 1), detail());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    installFuzzMessageHandler();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString query = QStringLiteral("t=") + kSecret + QStringLiteral("&u=1&u=2");
    checkHlsReading(text, {query, std::nullopt});
    checkHlsReading(text, {query, PlaylistVariables{{QStringLiteral("m"), kSecret}}});
    checkName(text);
    return 0;
}
