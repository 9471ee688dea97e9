// Save paths for a playlist's entries: the input split at "\n" into entries, its first line also
// taken as the playlist name that the output (and its temporary file) is named after.

#include "fuzz_check.h"
#include "path_safety.h"
#include "paths/output_names.h"
#include "paths/segment_paths.h"

#include <QRegularExpression>

#include <cstddef>
#include <cstdint>

namespace {

const QLatin1String kWorkPrefix("temp/");

void checkPath(const QString &path, const QString &from) {
    const auto detail = [&] {
        return QStringLiteral("from: ") + shown(from) + QStringLiteral("\npath: ") + shown(path);
    };
    const QString why = vorltest::whyUnsafe(path);
    FUZZ_CHECK(why.isEmpty(), detail() + u'\n' + why);
}

// Two paths are one file where names are compared without case and normalised (NTFS, APFS).
QString fileKey(const QString &path) {
    return path.normalized(QString::NormalizationForm_C).toCaseFolded();
}

void checkOutputPath(const QString &playlistName) {
    for (const bool mp3 : {true, false}) {
        const QString path = outputPath(playlistName, mp3);
        checkPath(path, playlistName);
        checkPath(partPath(path), playlistName); // the merge writes there first
        checkPath(resumeRecordPath(path), playlistName);
        checkPath(newResumeRecordPath(path), playlistName);
        const auto detail = [&] {
            return QStringLiteral("name: ") + shown(playlistName) + QStringLiteral("\noutput: ") +
                   shown(path);
        };
        FUZZ_CHECK(!path.mid(kWorkPrefix.size()).contains(u'/'), detail());
        FUZZ_CHECK(path.endsWith(mp3 ? QLatin1String(".mp3") : QLatin1String(".mp4")), detail());
    }
}

void checkSavePaths(const QString &input, const QStringList &entries,
                    const QSet<QString> &reserved) {
    SavePathAllocator allocator(reserved);
    QStringList paths;
    for (const QString &entry : entries)
        paths << allocator.next(entry);
    FUZZ_CHECK(paths.size() == entries.size(), shown(input));

    QSet<QString> taken;
    for (const QString &path : reserved)
        taken.insert(fileKey(path));
    for (const QString &path : paths) {
        checkPath(path, input);
        const QString key = fileKey(path);
        FUZZ_CHECK(!taken.contains(key),
                   shown(input) + QStringLiteral("\nshared or reserved: ") + shown(path));
        taken.insert(key);
    }
    // No file may stand where another path needs a folder.
    for (const QString &path : paths) {
        for (qsizetype slash = path.indexOf(u'/', kWorkPrefix.size()); slash >= 0;
             slash = path.indexOf(u'/', slash + 1)) {
            const QString folder = path.left(slash);
            FUZZ_CHECK(!taken.contains(fileKey(folder)),
                       shown(input) + QStringLiteral("\nfolder is a file: ") + shown(folder));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    installFuzzMessageHandler();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString input = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList entries = input.split(u'\n');
    checkOutputPath(entries.first());
    checkSavePaths(input, entries, outputPaths(entries.first()));
    return 0;
}
