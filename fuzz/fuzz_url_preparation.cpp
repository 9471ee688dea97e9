// URL texts as a person may type or paste them, or a playlist may list them: any bytes, decoded
// as UTF-8.

#include "fuzz_check.h"
#include "url/url_preparation.h"

#include <cstddef>
#include <cstdint>

namespace {

void checkRepair(const QString &text) {
    const QString repaired = repairUrlText(text);
    const auto detail = [&] {
        return QStringLiteral("text: ") + shown(text) + QStringLiteral("\nrepaired: ") +
               shown(repaired);
    };
    FUZZ_CHECK(repaired.size() <= text.size(), detail());
    if (text.startsWith(QLatin1String("http:")) || text.startsWith(QLatin1String("https:")))
        FUZZ_CHECK(repaired == text, detail());
    if (repaired == text)
        return;
    // Only the part after the one ":/" may change, and only by losing slashes.
    const QStringList pieces = text.split(QStringLiteral(":/"));
    FUZZ_CHECK(pieces.size() == 2, detail());
    FUZZ_CHECK(repaired.startsWith(pieces.at(0) + QStringLiteral(":/")), detail());
    FUZZ_CHECK(QString(repaired).remove(u'/') == QString(text).remove(u'/'), detail());
}

// Only what can be requested gets through: http or https, a host, and a path without dot segments.
void checkPrepared(const QString &text, const PreparedUrl &prepared) {
    if (!prepared.ok())
        return;
    const QUrl &url = prepared.url;
    const auto detail = [&] {
        return QStringLiteral("text: ") + shown(text) + QStringLiteral("\nprepared: ") +
               shown(url.toString(QUrl::FullyEncoded));
    };
    FUZZ_CHECK(url.isValid(), detail());
    FUZZ_CHECK(url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"),
               detail());
    FUZZ_CHECK(!url.host().isEmpty(), detail());
    const QStringList segments = url.path(QUrl::FullyEncoded).split(u'/');
    FUZZ_CHECK(!segments.contains(QLatin1String(".")) && !segments.contains(QLatin1String("..")),
               detail());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    installFuzzMessageHandler();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    checkRepair(text);
    checkPrepared(text, prepareUrl(text));
    // The same text as a playlist's line: on its own, and against the playlist's address.
    const QUrl line(text);
    checkPrepared(text, prepareListedUrl(line));
    checkPrepared(text,
                  prepareListedUrl(
                      QUrl(QStringLiteral("https://host.example/live/list.m3u8")).resolved(line)));
    return 0;
}
