// A resume record's text as a run reads it, for a run of 8 pieces: the record may be anything a
// file in temp/ can hold. Whatever is read names only files under temp/ and only this run's
// pieces, and writes back to the same lines.

#include "fuzz_check.h"
#include "recovery/record/resume_record.h"

#include <QDir>

#include <cstddef>
#include <cstdint>

namespace {

constexpr qsizetype kPieces = 8;
const QByteArray kStream(64, 'a');

void checkPath(const QString &path, const QByteArray &input) {
    const auto detail = [&] {
        return QStringLiteral("record: ") + shown(QString::fromLatin1(input)) +
               QStringLiteral("\npath: ") + shown(path);
    };
    FUZZ_CHECK(isWorkFilePath(path), detail());
    // Cleaning changes nothing: no "." or ".." part, no empty one, no "/" at either end.
    FUZZ_CHECK(QDir::cleanPath(path) == path && path.startsWith(QLatin1String("temp/")) &&
                   !path.endsWith(u'/') && !path.contains(u'\\'),
               detail());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    installFuzzMessageHandler();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    // The fuzzer's own text, and the same after a head of this run's stream.
    for (const QByteArray &text : {input, recordHead(kStream) + input}) {
        const RecordReading reading = readResumeRecord(text, kStream, kPieces);
        FUZZ_CHECK(reading.record.has_value() !=
                       (reading.otherStream || !reading.refusal.isEmpty()),
                   shown(QString::fromLatin1(text)));
        if (!reading.record)
            continue;
        QByteArray written = recordHead(kStream);
        for (auto piece = reading.record->pieces.cbegin(); piece != reading.record->pieces.cend();
             ++piece) {
            FUZZ_CHECK(piece.key() >= 0 && piece.key() < kPieces, shown(QString::fromLatin1(text)));
            FUZZ_CHECK(piece->sha256.size() == 32, shown(QString::fromLatin1(text)));
            checkPath(piece->savePath, text);
            written += pieceLine(piece.key(), *piece);
        }
        if (const std::optional<RecordedMerge> &merge = reading.record->merge) {
            FUZZ_CHECK(merge->pieces <= kPieces, shown(QString::fromLatin1(text)));
            checkPath(merge->partPath, text);
            written += mergedLine(*merge);
        }
        // What was read, written again, reads as the same.
        const RecordReading again = readResumeRecord(written, kStream, kPieces);
        FUZZ_CHECK(again.record && again.record->pieces.size() == reading.record->pieces.size(),
                   shown(QString::fromLatin1(written)));
        for (auto piece = reading.record->pieces.cbegin(); piece != reading.record->pieces.cend();
             ++piece) {
            const RecordedPiece &back = again.record->pieces[piece.key()];
            FUZZ_CHECK(back.savePath == piece->savePath && back.size == piece->size &&
                           back.sha256 == piece->sha256,
                       shown(QString::fromLatin1(written)));
        }
    }
    return 0;
}
