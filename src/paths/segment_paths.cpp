#include "paths/segment_paths.h"

#include "url/url_secrets.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// ext4, NTFS and APFS all stop a single name at 255 bytes (NTFS counts UTF-16 units, which
// never exceed the UTF-8 byte count).
constexpr qsizetype kMaxNameBytes = 255;
constexpr QLatin1StringView kPartSuffix(".part");
constexpr QLatin1StringView kRecordSuffix(".resume");
// The record is written anew under this name, then renamed over the old one.
constexpr QLatin1StringView kNewRecordSuffix(".resume~");
// A live recording's temporary files: its own, apart from a complete download's ".part" (which a
// resume record may name), and each track's when picture and sound come apart.
constexpr QLatin1StringView kRecordingSuffix(".recording.part");
constexpr QLatin1StringView kPictureSuffix(".picture.part");
constexpr QLatin1StringView kSoundSuffix(".sound.part");
// The longest name beside the output.
constexpr qsizetype kMaxSuffixBytes = kRecordingSuffix.size();
// Longer "extensions" are just text after a dot and are cut like the rest of the name.
constexpr qsizetype kMaxExtensionBytes = 32;

QString workPath(const QString &relative) {
    return QString::fromUtf16(kWorkFolder) + u'/' + relative;
}

// Characters that Windows refuses in a name (the separators among them in case a caller hands
// us a whole path), control characters, and halves of surrogate pairs that UTF-8 cannot encode.
QString replaceRefusedCharacters(QStringView part) {
    static const QStringView refused = u"<>:\"|?*/\\";
    QString out;
    out.reserve(part.size());
    for (qsizetype i = 0; i < part.size(); ++i) {
        const QChar c = part.at(i);
        if (c.isHighSurrogate() && i + 1 < part.size() && part.at(i + 1).isLowSurrogate()) {
            out.append(c).append(part.at(++i));
            continue;
        }
        const bool control = c.unicode() < 0x20 || c.unicode() == 0x7f;
        out.append(control || c.isSurrogate() || refused.contains(c) ? QChar(u'_') : c);
    }
    return out;
}

// Win32 opens a device for these names whatever extension follows, and ignores blanks before
// the extension ("nul .txt" is the null device).
bool isDeviceName(QStringView part) {
    static const QRegularExpression device(
        QStringLiteral("^(CON|PRN|AUX|NUL|CONIN\\$|CONOUT\\$|COM[1-9\u00b9\u00b2\u00b3]|"
                       "LPT[1-9\u00b9\u00b2\u00b3]) *$"),
        QRegularExpression::CaseInsensitiveOption);
    const qsizetype dot = part.indexOf(u'.');
    return device.match(dot < 0 ? part : part.left(dot)).hasMatch();
}

qsizetype utf8Size(QStringView text) {
    return text.toUtf8().size();
}

// The longest beginning of `text` within `maxBytes` of UTF-8, never splitting a surrogate pair.
QStringView cutToBytes(QStringView text, qsizetype maxBytes) {
    qsizetype bytes = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size();
        const char16_t unit = text.at(i).unicode();
        const qsizetype size = pair ? 4 : unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        i += pair ? 2 : 1;
    }
    return text.left(i);
}

// Where a name's extension starts, or -1; a leading dot (".hidden") starts no extension.
qsizetype extensionStart(QStringView name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || utf8Size(name.mid(dot)) > kMaxExtensionBytes)
        return -1;
    return dot;
}

// `stem` + `tag` + the name's extension, with the stem shortened so the whole fits.
QString withTag(QStringView name, QStringView tag, qsizetype maxBytes) {
    const qsizetype dot = extensionStart(name);
    const QStringView stem = dot < 0 ? name : name.left(dot);
    const QStringView extension = dot < 0 ? QStringView() : name.mid(dot);
    const qsizetype room = maxBytes - utf8Size(tag) - utf8Size(extension);
    QString result = cutToBytes(stem, room).toString();
    result.append(tag).append(extension);
    return result;
}

// Windows drops trailing dots and blanks, so "a." and "a" would be one file there.
void replaceTrailingDotsAndBlanks(QString &name) {
    for (qsizetype i = name.size() - 1; i >= 0 && (name[i] == u'.' || name[i] == u' '); --i)
        name[i] = u'_';
}

QString sanitizePart(QStringView part, qsizetype maxBytes) {
    QString name = replaceRefusedCharacters(part);
    if (isDeviceName(name))
        name.prepend(u'_');
    if (utf8Size(name) > maxBytes)
        name = withTag(name, {}, maxBytes);
    replaceTrailingDotsAndBlanks(name);
    return name;
}

QStringList safeParts(const QString &entry) {
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    QStringList parts;
    for (const QString &part : localName(entry).split(separators, Qt::SkipEmptyParts)) {
        if (part != QLatin1String(".") && part != QLatin1String(".."))
            parts.append(sanitizePart(part, kMaxNameBytes));
    }
    if (parts.isEmpty())
        parts.append(QStringLiteral("_"));
    return parts;
}

// Compares paths as a case-insensitive, normalising file system (NTFS, APFS) would.
QString pathKey(const QString &path) {
    return path.normalized(QString::NormalizationForm_C).toCaseFolded();
}

} // namespace

QString localName(const QString &entry) {
    return withoutSecrets(entry);
}

SavePathAllocator::SavePathAllocator(const QSet<QString> &reserved, FolderTest folderStands)
    : m_folderStands(std::move(folderStands)) {
    for (const QString &path : reserved)
        take(path);
}

QString SavePathAllocator::next(const QString &entry) {
    const QStringList parts = safeParts(entry);
    QString path = QString::fromUtf16(kWorkFolder);
    for (qsizetype i = 0; i + 1 < parts.size(); ++i)
        path += u'/' + freeName(path, parts.at(i), false);
    path += u'/' + freeName(path, parts.last(), true);
    take(path);
    return path;
}

void SavePathAllocator::take(const QString &path) {
    m_files.insert(pathKey(path));
    for (qsizetype slash = path.lastIndexOf(u'/'); slash > 0;
         slash = path.lastIndexOf(u'/', slash - 1))
        m_folders.insert(pathKey(path.left(slash)));
}

QString SavePathAllocator::freeName(const QString &folder, const QString &name, bool asFile) {
    QString candidate = name;
    if (!isTaken(folder + u'/' + candidate, asFile))
        return candidate;
    // Counting on from the last tag given for this name keeps a playlist of one name under
    // thousands of queries from trying every earlier tag again for each entry.
    int &n = m_nextTag[pathKey(folder + u'/' + name)];
    n = qMax(n, 2);
    do
        candidate = withTag(name, QString(u'~' + QString::number(n++)), kMaxNameBytes);
    while (isTaken(folder + u'/' + candidate, asFile));
    return candidate;
}

bool SavePathAllocator::isTaken(const QString &path, bool asFile) const {
    const QString key = pathKey(path);
    if (m_files.contains(key))
        return true;
    // A folder where the file would go cannot be replaced by it, whoever made the folder.
    return asFile && (m_folders.contains(key) || (m_folderStands && m_folderStands(path)));
}

QUrl segmentUrl(const QUrl &playlistUrl, const QString &entry) {
    return playlistUrl.resolved(QUrl(entry, QUrl::TolerantMode));
}

QString outputPath(const QString &playlistName, bool mp3Selected) {
    const QString extension = mp3Selected ? QStringLiteral(".mp3") : QStringLiteral(".mp4");
    const QString stem = playlistName.left(playlistName.indexOf(u'.'));
    if (stem.isEmpty())
        return workPath(extension);
    // Room is left for the names beside it: the temporary files and the resume record.
    const qsizetype room = kMaxNameBytes - extension.size() - kMaxSuffixBytes;
    return workPath(sanitizePart(stem, room) + extension);
}

QString partPath(const QString &outputPath) {
    return outputPath + kPartSuffix;
}

QString recordingPartPath(const QString &outputPath) {
    return outputPath + kRecordingSuffix;
}

QString trackPartPath(const QString &outputPath, bool sound) {
    return outputPath + (sound ? kSoundSuffix : kPictureSuffix);
}

QString resumeRecordPath(const QString &outputPath) {
    return outputPath + kRecordSuffix;
}

QString newResumeRecordPath(const QString &outputPath) {
    return outputPath + kNewRecordSuffix;
}

QString subtitlesPartPath(const QString &outputPath) {
    return outputPath + QStringLiteral(".vtt~");
}

QString subtitlesPath(const QString &outputPath, const QString &language) {
    const QString stem = outputPath.left(outputPath.lastIndexOf(u'.'));
    QString tag;
    for (const QChar c : language) {
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
            c == u'-')
            tag += c;
    }
    // The output's name left room for the longest suffix beside it; the tag takes what of that
    // is not needed for ".vtt" and its dot.
    const qsizetype nameBytes = stem.mid(stem.lastIndexOf(u'/') + 1).toUtf8().size();
    tag.truncate(std::max<qsizetype>(0, kMaxNameBytes - nameBytes - 5));
    while (tag.endsWith(u'-'))
        tag.chop(1);
    return stem + u'.' + (tag.isEmpty() ? QStringLiteral("und") : tag) + QStringLiteral(".vtt");
}

QSet<QString> outputPaths(const QString &playlistName) {
    QSet<QString> paths;
    for (const bool mp3 : {true, false}) {
        const QString path = outputPath(playlistName, mp3);
        paths << path << partPath(path) << recordingPartPath(path) << trackPartPath(path, false)
              << trackPartPath(path, true) << resumeRecordPath(path) << newResumeRecordPath(path)
              << subtitlesPartPath(path);
    }
    return paths;
}
