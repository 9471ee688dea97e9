#include "ffmpeg_tool.h"
#include "log_lines/log_lines.h"
#include "log_lines/size_text.h"
#include "media/track_join.h"
#include "media/track_join_module.h"
#include "page/my_home_page_state.h"
#include "run/run_outcome.h"
#include "run_test_base.h"
#include "test_files.h"
#include "test_server.h"

#include <QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>
#include <QSize>
#include <QTest>
#include <QTimer>
#include <QtEndian>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstring>
#include <memory>
#include <numeric>
#include <optional>

using vorltest::readFile;

namespace {

// What a file holds of one kind of track: its packets in file order, their decoding times (in
// microseconds), key flags and places in the file, and the time from its first presentation to
// its last one's end.
struct Track {
    AVCodecID codec = AV_CODEC_ID_NONE;
    QSize size; // of a picture, as the file says it
    QList<qint64> dts;
    QList<bool> key;
    QList<qint64> pos;
    qint64 first = 0;
    qint64 end = 0;
    int streams = 0;
    qint64 duration() const { return end - first; }
};

qint64 microseconds(int64_t ts, AVRational base) {
    return av_rescale_q(ts, base, AVRational{1, 1000000});
}

// Every packet of the `type` tracks of the file at `path`, read with libavformat.
Track readTrack(const QString &path, AVMediaType type) {
    Track track;
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return track;
    // The size the file itself says, before the stream info decodes a frame and finds it anyway.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters *codec = format->streams[i]->codecpar;
        if (codec->codec_type == type && type == AVMEDIA_TYPE_VIDEO)
            track.size = {codec->width, codec->height};
    }
    avformat_find_stream_info(format, nullptr);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (format->streams[i]->codecpar->codec_type == type) {
            ++track.streams;
            track.codec = format->streams[i]->codecpar->codec_id;
        }
    }
    AVPacket *packet = av_packet_alloc();
    bool any = false;
    while (av_read_frame(format, packet) >= 0) {
        const AVStream *stream = format->streams[packet->stream_index];
        if (stream->codecpar->codec_type == type) {
            const AVRational base = stream->time_base;
            const int64_t dts = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
            track.dts << microseconds(dts, base);
            track.key << bool(packet->flags & AV_PKT_FLAG_KEY);
            track.pos << packet->pos;
            const qint64 pts = microseconds(packet->pts, base);
            const qint64 end = microseconds(packet->pts + packet->duration, base);
            track.first = any ? std::min(track.first, pts) : pts;
            track.end = any ? std::max(track.end, end) : end;
            any = true;
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return track;
}

// The files a media playlist names, its maps in front of the segments after them.
QStringList playlistFiles(const QString &folder,
                          const QString &name = QStringLiteral("index.m3u8")) {
    QStringList files;
    const QString playlist = QString::fromUtf8(readFile(folder + u'/' + name));
    for (const QString &line : playlist.split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(u"#EXT-X-MAP:URI=\""))
            files << folder + u'/' + line.section(u'"', 1, 1);
        else if (!line.startsWith(u'#'))
            files << folder + u'/' + line;
    }
    return files;
}

// Those files joined into one.
QString joinedSource(const QString &folder, const QString &name = QStringLiteral("index.m3u8")) {
    QByteArray bytes;
    for (const QString &file : playlistFiles(folder, name))
        bytes += readFile(file);
    const QString path = folder + u'/' + name + ".joined";
    vorltest::writeFile(path, bytes);
    return path;
}

// What a file holds of subtitles: its text tracks, and of the first, the language and the samples
// that show a text, each with its time and its end (in microseconds), its place in the file and
// its text as FFmpeg's decoder of MP4 text gives it (a line break as "\\N").
struct Cues {
    int streams = 0;
    AVCodecID codec = AV_CODEC_ID_NONE;
    QString language;
    QList<qint64> times;
    QList<qint64> ends;
    QList<qint64> pos;
    QStringList texts;
};

struct CodecFree {
    void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};

Cues readCues(const QString &path) {
    Cues cues;
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return cues;
    avformat_find_stream_info(format, nullptr);
    const AVStream *text = nullptr;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream *stream = format->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE) {
            ++cues.streams;
            text = text ? text : stream;
        }
    }
    const AVCodec *decoder = text ? avcodec_find_decoder(text->codecpar->codec_id) : nullptr;
    std::unique_ptr<AVCodecContext, CodecFree> context(avcodec_alloc_context3(decoder));
    if (decoder && context && avcodec_parameters_to_context(context.get(), text->codecpar) >= 0 &&
        avcodec_open2(context.get(), decoder, nullptr) >= 0) {
        cues.codec = text->codecpar->codec_id;
        if (const AVDictionaryEntry *language = av_dict_get(text->metadata, "language", nullptr, 0))
            cues.language = QString::fromUtf8(language->value);
        AVPacket *packet = av_packet_alloc();
        while (av_read_frame(format, packet) >= 0) {
            AVSubtitle subtitle{};
            int got = 0;
            if (packet->stream_index == text->index &&
                avcodec_decode_subtitle2(context.get(), &subtitle, &got, packet) >= 0 && got &&
                subtitle.num_rects > 0 && subtitle.rects[0]->ass) {
                // An ASS event: its text follows its first eight fields.
                cues.times << microseconds(packet->pts, text->time_base);
                cues.ends << microseconds(packet->pts + packet->duration, text->time_base);
                cues.pos << packet->pos;
                cues.texts << QString::fromUtf8(subtitle.rects[0]->ass).section(u',', 8);
            }
            avsubtitle_free(&subtitle);
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    avformat_close_input(&format);
    return cues;
}

// One track read from two stretches of media, the second after the first.
Track followedBy(Track track, const Track &later) {
    track.dts += later.dts;
    track.key += later.key;
    track.first = std::min(track.first, later.first);
    track.end = std::max(track.end, later.end);
    return track;
}

// A playlist's segments, a discontinuity, then `later` (segment and map lines).
bool appendAfterDiscontinuity(const QString &playlist, const QByteArray &later) {
    QByteArray lines = readFile(playlist);
    lines.replace("#EXT-X-ENDLIST\n", "#EXT-X-DISCONTINUITY\n" + later + "#EXT-X-ENDLIST\n");
    return vorltest::writeFile(playlist, lines);
}

// The segment and map lines of a playlist.
QByteArray mediaLines(const QString &playlist) {
    QByteArray lines;
    for (const QByteArray &line : readFile(playlist).split('\n')) {
        if (line.startsWith("#EXTINF") || line.startsWith("#EXT-X-MAP") ||
            (!line.isEmpty() && !line.startsWith('#')))
            lines += line + '\n';
    }
    return lines;
}

// A fragmented MP4 initialisation section whose track keeps its samples in another file: its
// data reference becomes a Macintosh alias to an absolute path, and every box around it grows.
bool referToAnotherFile(const QString &path) {
    QByteArray bytes = readFile(path);
    QList<qsizetype> boxes; // the starts of the boxes around the data reference
    qsizetype at = 0;
    qsizetype end = bytes.size();
    const auto sizeAt = [&bytes](qsizetype i) {
        return qsizetype(qFromBigEndian<quint32>(bytes.constData() + i));
    };
    while (at + 8 <= end) {
        const QByteArray type = bytes.mid(at + 4, 4);
        if (QByteArrayList{"moov", "trak", "mdia", "minf", "dinf"}.contains(type)) {
            boxes << at;
            end = at + sizeAt(at);
            at += 8;
        } else if (type == "dref") {
            boxes << at;
            break;
        } else {
            at += sizeAt(at);
        }
    }
    if (boxes.isEmpty() || bytes.mid(boxes.last() + 4, 4) != "dref" ||
        bytes.mid(boxes.last() + 20, 4) != "url ")
        return false;
    QByteArray alias(150, '\0');
    alias += QByteArray::fromHex("0002") + QByteArray::fromHex("0014") + "/elsewhere/media.mp4" +
             QByteArray::fromHex("ffff0000");
    QByteArray entry(4, '\0');
    qToBigEndian<quint32>(quint32(12 + alias.size()), entry.data());
    entry += "alis" + QByteArray(4, '\0') + alias;
    const qsizetype old = boxes.last() + 16;
    const qsizetype grown = entry.size() - sizeAt(old);
    bytes.replace(old, sizeAt(old), entry);
    for (const qsizetype box : boxes)
        qToBigEndian<quint32>(quint32(sizeAt(box) + grown), bytes.data() + box);
    return vorltest::writeFile(path, bytes);
}

// An MPEG-TS segment whose picture is one H.264 "frame" of `bytes` in which the parser finds no
// end: a start code, then bytes that never make another.
bool writeEndlessFrame(const QString &path, int bytes, int64_t pts) {
    AVFormatContext *out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "mpegts", nullptr) < 0)
        return false;
    AVStream *stream = avformat_new_stream(out, nullptr);
    AVPacket *packet = av_packet_alloc();
    bool ok = stream && packet && av_new_packet(packet, bytes) == 0;
    if (ok) {
        stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        stream->codecpar->codec_id = AV_CODEC_ID_H264;
        stream->time_base = {1, 90000};
        std::memset(packet->data, 0xab, size_t(bytes));
        std::memcpy(packet->data, "\0\0\0\1\x65", 5);
        packet->pts = packet->dts = pts;
        packet->flags = AV_PKT_FLAG_KEY;
        ok = avio_open(&out->pb, QFile::encodeName(path).constData(), AVIO_FLAG_WRITE) >= 0 &&
             avformat_write_header(out, nullptr) >= 0 && av_write_frame(out, packet) >= 0 &&
             av_write_trailer(out) >= 0;
    }
    av_packet_free(&packet);
    avio_closep(&out->pb);
    avformat_free_context(out);
    return ok;
}

// Raw ADTS frames of AAC, each whole, as they stand one after the other in `bytes`.
QByteArrayList adtsFrames(const QByteArray &bytes) {
    QByteArrayList frames;
    for (qsizetype at = 0; at + 7 <= bytes.size();) {
        const auto byte = [&bytes, at](int i) { return int(quint8(bytes[at + i])); };
        const qsizetype length = ((byte(3) & 3) << 11) | (byte(4) << 3) | (byte(5) >> 5);
        if (length < 7)
            break;
        frames << bytes.mid(at, length);
        at += length;
    }
    return frames;
}

// The ID3 tag in front of a packed audio segment: its PRIV frame gives the time of its first
// sample on the MPEG-2 90 kHz timeline.
QByteArray packedAudioTag(qint64 time) {
    const auto syncSafe = [](qsizetype size) {
        QByteArray bytes(4, '\0');
        for (int i = 0; i < 4; ++i)
            bytes[i] = char((size >> (7 * (3 - i))) & 0x7f);
        return bytes;
    };
    QByteArray data = QByteArrayLiteral("com.apple.streaming.transportStreamTimestamp") + '\0';
    data += QByteArray(8, '\0');
    qToBigEndian<quint64>(quint64(time), data.data() + data.size() - 8);
    const QByteArray frame = "PRIV" + syncSafe(data.size()) + QByteArray(2, '\0') + data;
    return "ID3\x04" + QByteArray(2, '\0') + syncSafe(frame.size()) + frame;
}

// The files of the playlist in `folder` joined, then cut again into files of `bytes` each, which
// its playlist lists instead: pieces of one stream that no demuxer reads alone.
bool cutIntoPieces(const QString &folder, qsizetype bytes) {
    const QByteArray stream = readFile(joinedSource(folder));
    QByteArray lines;
    for (qsizetype at = 0; at < stream.size(); at += bytes) {
        const QString name = QStringLiteral("piece%1.ts").arg(at / bytes, 6, 10, QLatin1Char('0'));
        if (!vorltest::writeFile(folder + u'/' + name, stream.mid(at, bytes)))
            return false;
        lines += "#EXTINF:0.1,\n" + name.toUtf8() + '\n';
    }
    return vorltest::writeFile(folder + "/index.m3u8",
                               vorltest::vodPlaylist("#EXT-X-TARGETDURATION:1\n" + lines));
}

// An MP4 box of `type` around `payload` bytes, its size in the 32 bits in front of its type or,
// when `large`, in the 64 after it.
QByteArray mp4Box(const QByteArray &type, qsizetype payload, bool large = false) {
    const qsizetype size = (large ? 16 : 8) + payload;
    QByteArray box(size, '\0');
    qToBigEndian<quint32>(large ? 1 : quint32(size), box.data());
    box.replace(4, 4, type);
    if (large)
        qToBigEndian<quint64>(quint64(size), box.data() + 8);
    return box;
}

// The time at which libavformat's own reading of `path` starts its first stream of `type`, as
// its start (or, without one, its first packet) says, in 90 kHz ticks; -1 without either.
qint64 startOf(const QString &path, AVMediaType type) {
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return -1;
    avformat_find_stream_info(format, nullptr);
    qint64 start = -1;
    const int index = av_find_best_stream(format, type, -1, -1, nullptr, 0);
    if (index >= 0 && format->streams[index]->start_time != AV_NOPTS_VALUE)
        start = av_rescale_q(format->streams[index]->start_time, format->streams[index]->time_base,
                             AVRational{1, 90000});
    avformat_close_input(&format);
    return start;
}

} // namespace

// Masters whose variant plays its sound from a rendition of its own, made by ffmpeg: the mp4
// output holds both tracks, every packet of each in its order and time, or says why not.
class TestTrackJoin : public vorltest::RunTestBase {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void pictureAndSoundBecomeOneFile_data();
    void pictureAndSoundBecomeOneFile();
    void pictureAloneWhenTheyCannotBeJoined_data();
    void pictureAloneWhenTheyCannotBeJoined();
    void stoppedJoinLeavesOnlyWholeSegments_data();
    void stoppedJoinLeavesOnlyWholeSegments();
    void trackFollowedAcrossADiscontinuity_data();
    void trackFollowedAcrossADiscontinuity();
    void pictureAloneRatherThanATrackCutShort_data();
    void pictureAloneRatherThanATrackCutShort();
    void packedAudioOnThePicturesTimeline_data();
    void packedAudioOnThePicturesTimeline();
    void timelineGoesOnNearItsTurnOver();
    void streamCutAnywhereJoinsWhole_data();
    void streamCutAnywhereJoinsWhole();
    void mediaSegmentsBehindPaddingBoxes_data();
    void mediaSegmentsBehindPaddingBoxes();
    void firstTimeAsTheJoinTakesIt_data();
    void firstTimeAsTheJoinTakesIt();
    void subtitlesBecomeATextTrack_data();
    void subtitlesBecomeATextTrack();
    void joinGoesOnWithoutUnreadableSubtitles_data();
    void joinGoesOnWithoutUnreadableSubtitles();
    void subtitlesOnlyFromAPlainFile_data();
    void cuesOnlyWithinThePicture_data();
    void cuesOnlyWithinThePicture();
    void subtitlesOnlyFromAPlainFile();

private:
    // A stream of 5 s cut into HLS segments in site/<name>/: a test picture or a tone.
    bool makeTrack(const QString &name, const QString &segmentType, const QStringList &codec);
    // A stream of `seconds` from `from` s on, cut into HLS segments <prefix><n> in site/<name>/,
    // listed in <prefix>.m3u8 (an fMP4's initialisation section in <prefix>.mp4).
    bool makePart(const QString &name, const QString &segmentType, const QStringList &codec,
                  int seconds, double from, const QString &prefix, const QStringList &more = {});
    // Every packet of both tracks in the output, in its order and at its time relative to the
    // other track's.
    void checkOutput(const Track &picture, const Track &sound);
    // The same of the MP4 at `output`.
    void checkTracks(const QString &output, const Track &picture, const Track &sound);
    void serveMaster();
    void run();
    // The picture of 5 s from 11.4 s on in MPEG-TS segments, and the sound from `soundFrom` s on.
    bool makeTracksFrom(double soundFrom);
    // site/picture and site/sound joined into joined.mp4 by the module itself, with `text`.
    TrackJoin::State joinWith(const TextTrack &text, QString &textLeftOut,
                              qsizetype *cuesLeftOut = nullptr);
};

void TestTrackJoin::initTestCase() {
    if (vorltest::ffmpegProgram().isEmpty())
        QSKIP("ffmpeg is missing");
}

void TestTrackJoin::init() {
    QVERIFY(startRun());
    m_state->mp3Selected = false;
}

void TestTrackJoin::cleanup() {
    endRun();
}

bool TestTrackJoin::makeTrack(const QString &name, const QString &segmentType,
                              const QStringList &codec) {
    if (!makePart(name, segmentType, codec, 5, 0, QStringLiteral("seg")))
        return false;
    const QString folder = "site/" + name;
    return QFile::rename(folder + "/seg.m3u8", folder + "/index.m3u8");
}

bool TestTrackJoin::makePart(const QString &name, const QString &segmentType,
                             const QStringList &codec, int seconds, double from,
                             const QString &prefix, const QStringList &more) {
    const QString folder = "site/" + name;
    QDir().mkpath(folder);
    const bool picture = name == u"picture";
    const QString extension = segmentType == u"fmp4" ? QStringLiteral("m4s") : QStringLiteral("ts");
    QStringList arguments{"-f", "lavfi", "-i"};
    arguments << (picture ? QStringLiteral("testsrc=duration=%1:size=160x120:rate=25")
                          : QStringLiteral("sine=frequency=440:duration=%1:sample_rate=48000"))
                     .arg(seconds);
    arguments << codec << "-g"
              << "25"
              << "-output_ts_offset" << QString::number(from, 'f', 3) << more << "-f"
              << "hls"
              << "-hls_time"
              << "2"
              << "-hls_playlist_type"
              << "vod"
              << "-hls_segment_type" << segmentType << "-hls_fmp4_init_filename" << prefix + ".mp4"
              << "-hls_segment_filename" << folder + u'/' + prefix + "%d." + extension
              << folder + u'/' + prefix + ".m3u8";
    return vorltest::runFfmpeg(arguments);
}

void TestTrackJoin::checkOutput(const Track &picture, const Track &sound) {
    QCOMPARE(m_state->logLines.at(5),
             LogLines::audioJoined("Sound", {}, "aud", LogLines::Picked::Default));
    const QString output = QStringLiteral("temp/master.mp4");
    QCOMPARE(QDir("temp").entryList(QDir::Files), QStringList{"master.mp4"});
    QCOMPARE(m_state->logLines.last(), LogLines::outFile(QFileInfo(output).absoluteFilePath(),
                                                         getSize(QFileInfo(output).size())));
    checkTracks(output, picture, sound);
}

void TestTrackJoin::checkTracks(const QString &output, const Track &picture, const Track &sound) {
    const Track video = readTrack(output, AVMEDIA_TYPE_VIDEO);
    const Track audio = readTrack(output, AVMEDIA_TYPE_AUDIO);
    QCOMPARE(video.streams, 1);
    QCOMPARE(audio.streams, 1);
    QCOMPARE(video.codec, picture.codec);
    QCOMPARE(video.size, QSize(160, 120));
    QCOMPARE(audio.codec, sound.codec);
    // Every packet of each input, in its order, at its time relative to the other track's.
    const qint64 shift = video.first - picture.first;
    for (const auto &[out, in] : {std::pair{&video, &picture}, std::pair{&audio, &sound}}) {
        QCOMPARE(out->dts.size(), in->dts.size());
        QCOMPARE(out->key, in->key);
        for (qsizetype i = 0; i < in->dts.size(); ++i)
            QVERIFY2(std::abs(out->dts[i] - in->dts[i] - shift) <= 1000,
                     qPrintable(QStringLiteral("packet %1: %2 µs, expected %3")
                                    .arg(i)
                                    .arg(out->dts[i])
                                    .arg(in->dts[i] + shift)));
    }
    // Within a frame: 40 ms of picture, at most 1536 samples of sound at 48 kHz (AC-3, 32 ms).
    QVERIFY2(std::abs(video.duration() - picture.duration()) <= 40000,
             qPrintable(QString::number(video.duration())));
    QVERIFY2(std::abs(audio.duration() - sound.duration()) <= 32000,
             qPrintable(QString::number(audio.duration())));
}

void TestTrackJoin::serveMaster() {
    vorltest::writeFile("site/master.m3u8",
                        "#EXTM3U\n"
                        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"Sound\",DEFAULT=YES,"
                        "URI=\"sound/index.m3u8\"\n"
                        "#EXT-X-STREAM-INF:BANDWIDTH=300000,AUDIO=\"aud\"\n"
                        "picture/index.m3u8\n");
    m_server->serveDirectory("site");
}

void TestTrackJoin::run() {
    m_state->urlField.text = m_server->url(QStringLiteral("/master.m3u8"));
    QCoro::waitFor(m_state->onDownload());
}

void TestTrackJoin::pictureAndSoundBecomeOneFile_data() {
    QTest::addColumn<QString>("pictureSegments");
    QTest::addColumn<QStringList>("pictureCodec");
    QTest::addColumn<QString>("soundSegments");
    QTest::addColumn<QStringList>("soundCodec");

    const QStringList h264{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
    const QStringList hevc{"-c:v",    "libx265", "-preset", "ultrafast",    "-pix_fmt",
                           "yuv420p", "-tag:v",  "hvc1",    "-x265-params", "log-level=none"};
    const QStringList aac{"-c:a", "aac", "-b:a", "64k"};
    QTest::newRow("MPEG-TS H.264, MPEG-TS AAC") << "mpegts" << h264 << "mpegts" << aac;
    QTest::newRow("fMP4 H.264, fMP4 AAC") << "fmp4" << h264 << "fmp4" << aac;
    QTest::newRow("MPEG-TS H.264, fMP4 AAC") << "mpegts" << h264 << "fmp4" << aac;
    QTest::newRow("fMP4 H.264, MPEG-TS AAC") << "fmp4" << h264 << "mpegts" << aac;
    QTest::newRow("MPEG-TS HEVC, MPEG-TS AC-3")
        << "mpegts" << hevc << "mpegts" << QStringList{"-c:a", "ac3", "-b:a", "96k"};
    QTest::newRow("MPEG-TS H.264, MPEG-TS MP3")
        << "mpegts" << h264 << "mpegts" << QStringList{"-c:a", "libmp3lame", "-b:a", "64k"};
}

void TestTrackJoin::pictureAndSoundBecomeOneFile() {
    QFETCH(QString, pictureSegments);
    QFETCH(QStringList, pictureCodec);
    QFETCH(QString, soundSegments);
    QFETCH(QStringList, soundCodec);
    QVERIFY(makeTrack("picture", pictureSegments, pictureCodec));
    QVERIFY(makeTrack("sound", soundSegments, soundCodec));
    const Track picture = readTrack(joinedSource("site/picture"), AVMEDIA_TYPE_VIDEO);
    const Track sound = readTrack(joinedSource("site/sound"), AVMEDIA_TYPE_AUDIO);
    QVERIFY(picture.dts.size() > 100 && sound.dts.size() > 100);
    serveMaster();

    run();

    checkOutput(picture, sound);
}

// The picture alone, byte for byte, and a line that says why: SMPTE 302M sound travels in MPEG-TS
// but has no place in an MP4; a picture whose segments run back in time fails once the MP4 has
// been begun, and what the join wrote must not stay in front of the picture. A jump back by more
// than a minute is no turn of the MPEG-2 clock, which a demuxer that read on across it would take
// it for (26 hours later).
void TestTrackJoin::pictureAloneWhenTheyCannotBeJoined_data() {
    QTest::addColumn<QStringList>("soundCodec");
    QTest::addColumn<QString>("backInTime"); // how the picture's timestamps run back, if they do
    QTest::addColumn<QString>("reason");
    const QStringList aac{"-c:a", "aac", "-b:a", "64k"};
    QTest::newRow("a codec MP4 does not take")
        << QStringList{"-c:a", "s302m", "-strict", "-2", "-ac", "2"} << QString()
        << "MP4 does not take the codec of the sound (s302m)";
    QTest::newRow("timestamps that run back") << aac << "segments swapped"
                                              << "The tracks cannot be joined: Invalid argument";
    QTest::newRow("timestamps that jump back a minute and more")
        << aac << "jump"
        << "The tracks cannot be joined: Invalid argument";
}

void TestTrackJoin::pictureAloneWhenTheyCannotBeJoined() {
    QFETCH(QStringList, soundCodec);
    QFETCH(QString, backInTime);
    QFETCH(QString, reason);
    const QStringList h264{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
    if (backInTime == u"jump") {
        QVERIFY(makePart("picture", "mpegts", h264, 3, 100, "seg"));
        QVERIFY(QFile::rename("site/picture/seg.m3u8", "site/picture/index.m3u8"));
        QVERIFY(makePart("picture", "mpegts", h264, 2, 0, "later"));
        QVERIFY(appendAfterDiscontinuity("site/picture/index.m3u8",
                                         mediaLines("site/picture/later.m3u8")));
    } else {
        QVERIFY(makeTrack("picture", "mpegts", h264));
    }
    QVERIFY(makeTrack("sound", "mpegts", soundCodec));
    if (backInTime == u"segments swapped") {
        QByteArray playlist = readFile("site/picture/index.m3u8");
        playlist.replace("seg0.ts", "first")
            .replace("seg1.ts", "seg0.ts")
            .replace("first", "seg1.ts");
        QVERIFY(vorltest::writeFile("site/picture/index.m3u8", playlist));
    }
    const QByteArray picture = readFile(joinedSource("site/picture"));
    serveMaster();

    run();

    QCOMPARE(m_state->logLines.at(5),
             LogLines::audioJoined("Sound", {}, "aud", LogLines::Picked::Default));
    QCOMPARE(m_state->logLines.mid(m_state->logLines.size() - 3, 1),
             QStringList{LogLines::soundNotAdded(reason)});
    QVERIFY(m_state->logLines.last().startsWith("out file: "));
    QCOMPARE(readFile("temp/master.mp4"), picture);
    QVERIFY(vorltest::onlyTheSoundStaysWithItsRecord());
}

void TestTrackJoin::stoppedJoinLeavesOnlyWholeSegments_data() {
    // Turns of the event loop from the merge's first redraw to the stop; the join takes a turn
    // or two for these short tracks, then each segment file goes in a turn of its own.
    QTest::addColumn<int>("turns");
    QTest::addColumn<bool>("amongDeletions");
    QTest::newRow("as the join begins") << 0 << false;
    QTest::newRow("among the deletions after the output") << 4 << true;
}

// The join notices a stop: no .part stays, the earlier output is as it was, and every segment file
// left is whole. The segment files go only once the output is written: a stop among those
// deletions finds the run done, and they go all the same.
void TestTrackJoin::stoppedJoinLeavesOnlyWholeSegments() {
    QFETCH(int, turns);
    QFETCH(bool, amongDeletions);
    QVERIFY(makeTrack("picture", "mpegts",
                      {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}));
    QVERIFY(makeTrack("sound", "mpegts", {"-c:a", "aac", "-b:a", "64k"}));
    serveMaster();
    QSet<QByteArray> served;
    for (const char *folder : {"site/picture", "site/sound"}) {
        for (const QString &name :
             QDir(QString::fromLatin1(folder)).entryList({"*.ts"}, QDir::Files))
            served.insert(readFile(QString::fromLatin1(folder) + u'/' + name));
    }
    QVERIFY(QDir().mkpath("temp"));
    QVERIFY(vorltest::writeFile("temp/master.mp4", "the earlier output"));
    QTimer turn;
    int turnsTaken = 0;
    // Among the deletions: the stop comes at the first turn that sees a segment file gone, however
    // many turns the join took on a loaded machine.
    const auto deletionsBegun = [&served] {
        qsizetype files = 0;
        for (QDirIterator it("temp", {"*.ts"}, QDir::Files, QDirIterator::Subdirectories);
             it.hasNext(); it.next())
            ++files;
        return files < served.size();
    };
    connect(&turn, &QTimer::timeout, this, [&] {
        ++turnsTaken;
        if (amongDeletions ? !deletionsBegun() : turnsTaken < turns)
            return;
        turn.stop();
        m_state->stopDownload();
    });
    connect(m_state.get(), &MyHomePageState::redraw, this, [&] {
        if (!m_state->logLines.contains("Merge files...") || turnsTaken > 0 || turn.isActive())
            return;
        if (turns == 0)
            m_state->stopDownload();
        else
            turn.start(0);
    });
    m_state->setFrameInterval(std::chrono::nanoseconds(0));
    std::optional<RunOutcome> outcome;
    connect(m_state.get(), &MyHomePageState::runEnded, this,
            [&outcome](const RunOutcome &ended) { outcome = ended; });

    run();

    QVERIFY(outcome);
    if (amongDeletions) {
        QVERIFY2(outcome->ok(), qPrintable(outcome->message));
        QCOMPARE(readFile("temp/master.mp4").mid(4, 4), QByteArray("ftyp"));
        QCOMPARE(QDir("temp").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{"master.mp4"});
        return;
    }
    QCOMPARE(outcome->failure, RunOutcome::Failure::Cancelled);
    QCOMPARE(m_state->logLines.last(), LogLines::downloadStopped());
    QCOMPARE(readFile("temp/master.mp4"), QByteArray("the earlier output"));
    QVERIFY(!QFile::exists("temp.lock"));
    QDirIterator left("temp", QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    qsizetype segments = 0;
    while (left.hasNext()) {
        const QString path = left.next();
        // The resume record stays too: it names the segments for the next run.
        if (path == u"temp/master.mp4" || path == u"temp/master.mp4.resume")
            continue;
        QVERIFY2(served.contains(readFile(path)), qPrintable(path + " is no whole segment"));
        ++segments;
    }
    QCOMPARE(segments, served.size());
}

// A track whose segments after a discontinuity come on another MPEG-TS stream id, or with an
// initialisation section of their own in another timescale: every packet of both parts is in the
// MP4, at its time.
void TestTrackJoin::trackFollowedAcrossADiscontinuity_data() {
    QTest::addColumn<QString>("track");
    QTest::addColumn<QString>("segmentType");
    QTest::addColumn<QStringList>("later");
    const QStringList otherId{"-hls_segment_options", "mpegts_start_pid=0x150"};
    QTest::newRow("picture on another stream id") << "picture"
                                                  << "mpegts" << otherId;
    QTest::newRow("sound on another stream id") << "sound"
                                                << "mpegts" << otherId;
    QTest::newRow("picture with another initialisation section")
        << "picture"
        << "fmp4" << QStringList{"-video_track_timescale", "1000"};
}

void TestTrackJoin::trackFollowedAcrossADiscontinuity() {
    QFETCH(QString, track);
    QFETCH(QString, segmentType);
    QFETCH(const QStringList, later);
    const QStringList h264{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
    const QStringList aac{"-c:a", "aac", "-b:a", "64k"};
    const bool picture = track == u"picture";
    const QString other = picture ? QStringLiteral("sound") : QStringLiteral("picture");
    QVERIFY(makeTrack(other, "mpegts", picture ? aac : h264));
    const QString folder = "site/" + track;
    QVERIFY(makePart(track, segmentType, picture ? h264 : aac, 4, 0, "seg"));
    QVERIFY(QFile::rename(folder + "/seg.m3u8", folder + "/index.m3u8"));
    QVERIFY(makePart(track, segmentType, picture ? h264 : aac, 2, 5, "later", later));
    const AVMediaType type = picture ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
    const Track first = readTrack(joinedSource(folder), type);
    const Track second = readTrack(joinedSource(folder, "later.m3u8"), type);
    QVERIFY(first.dts.size() > 50 && second.dts.size() > 25);
    QVERIFY(appendAfterDiscontinuity(folder + "/index.m3u8", mediaLines(folder + "/later.m3u8")));
    const Track whole = followedBy(first, second);
    const Track plain =
        readTrack(joinedSource("site/" + other), picture ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_VIDEO);
    serveMaster();

    run();

    if (picture)
        checkOutput(whole, plain);
    else
        checkOutput(plain, whole);
}

// The picture alone, with a line that says why, rather than an MP4 whose track lacks what its
// segments hold: the sound's samples after a discontinuity kept in a file their initialisation
// section points to; a picture that turns into another codec after a discontinuity; a "frame"
// past what one call may read, which no stream of any rate holds.
void TestTrackJoin::pictureAloneRatherThanATrackCutShort_data() {
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("reason");
    QTest::newRow("sound kept in another file")
        << "elsewhere"
        << "the sound's segments hold %1 packets, of which %2 could be read";
    QTest::newRow("picture turned into HEVC")
        << "hevc"
        << "the picture's segments change their codec in later0.ts";
    QTest::newRow("a frame that never ends")
        << "endless"
        << "the picture's segments hold more than 16 MiB in one frame";
}

void TestTrackJoin::pictureAloneRatherThanATrackCutShort() {
    QFETCH(QString, damage);
    QFETCH(QString, reason);
    const QStringList h264{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
    QVERIFY(makeTrack("picture", "mpegts", h264));
    QVERIFY(makeTrack("sound", damage == u"elsewhere" ? "fmp4" : "mpegts",
                      {"-c:a", "aac", "-b:a", "64k"}));
    if (damage == u"elsewhere") {
        // After a discontinuity, with an initialisation section of its own.
        QVERIFY(makePart("sound", "fmp4", {"-c:a", "aac", "-b:a", "64k"}, 2, 6, "later"));
        const qsizetype first =
            readTrack(joinedSource("site/sound"), AVMEDIA_TYPE_AUDIO).dts.size();
        const qsizetype later =
            readTrack(joinedSource("site/sound", "later.m3u8"), AVMEDIA_TYPE_AUDIO).dts.size();
        QVERIFY(first > 100 && later > 50);
        reason = reason.arg(first + later).arg(first);
        QVERIFY(referToAnotherFile("site/sound/later.mp4"));
        QVERIFY(
            appendAfterDiscontinuity("site/sound/index.m3u8", mediaLines("site/sound/later.m3u8")));
    } else if (damage == u"hevc") {
        QVERIFY(makePart("picture", "mpegts",
                         {"-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                          "-x265-params", "log-level=none"},
                         2, 5, "later"));
        QVERIFY(appendAfterDiscontinuity("site/picture/index.m3u8",
                                         mediaLines("site/picture/later.m3u8")));
    } else {
        QVERIFY(writeEndlessFrame("site/picture/later0.ts", 20 << 20, 7 * 90000));
        QVERIFY(appendAfterDiscontinuity("site/picture/index.m3u8", "#EXTINF:2,\nlater0.ts\n"));
    }
    const QByteArray picture = readFile(joinedSource("site/picture"));
    serveMaster();

    run();

    QCOMPARE(m_state->logLines.at(5),
             LogLines::audioJoined("Sound", {}, "aud", LogLines::Picked::Default));
    QCOMPARE(m_state->logLines.mid(m_state->logLines.size() - 3, 1),
             QStringList{LogLines::soundNotAdded(reason)});
    QVERIFY(m_state->logLines.last().startsWith("out file: "));
    QCOMPARE(readFile("temp/master.mp4"), picture);
    QVERIFY(vorltest::onlyTheSoundStaysWithItsRecord());
}

// Packed audio: raw ADTS (or AC-3) segments, each with the ID3 tag that says where its first sample
// stands on the MPEG-2 timeline the picture's timestamps are on. The picture starts at 11.4 s; the
// sound goes where its tags say, relative to the picture, every packet of it.
void TestTrackJoin::packedAudioOnThePicturesTimeline_data() {
    QTest::addColumn<QString>("codec");
    QTest::addColumn<int>("soundAfterPicture");    // ms
    QTest::addColumn<int>("gapAfterFirstSegment"); // ms
    QTest::newRow("from the picture's start") << "aac" << 0 << 0;
    QTest::newRow("1.5 s after the picture's start") << "aac" << 1500 << 0;
    QTest::newRow("0.4 s before the picture's start") << "aac" << -400 << 0;
    QTest::newRow("with a gap after its first segment") << "aac" << 0 << 500;
    QTest::newRow("AC-3, 1.5 s after the picture's start") << "ac3" << 1500 << 0;
}

void TestTrackJoin::packedAudioOnThePicturesTimeline() {
    QFETCH(QString, codec);
    QFETCH(int, soundAfterPicture);
    QFETCH(int, gapAfterFirstSegment);
    QVERIFY(makePart("picture", "mpegts",
                     {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}, 5, 10,
                     "seg"));
    QVERIFY(QFile::rename("site/picture/seg.m3u8", "site/picture/index.m3u8"));
    const Track picture = readTrack(joinedSource("site/picture"), AVMEDIA_TYPE_VIDEO);
    QVERIFY2(std::abs(picture.first - 11400000) < 100000,
             qPrintable(QString::number(picture.first)));
    const bool ac3 = codec == u"ac3";
    QVERIFY(vorltest::runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=5:sample_rate=48000", "-c:a",
                    codec, "-b:a", "96k", "-f", ac3 ? "ac3" : "adts", "site/sound.raw"}));
    // Segments of whole frames: about 2 s of AAC each (94 frames of 1024 samples at 48 kHz); the
    // AC-3 in one.
    QByteArrayList segments;
    QList<qsizetype> frames;
    if (ac3) {
        segments << readFile("site/sound.raw");
        frames << readTrack("site/sound.raw", AVMEDIA_TYPE_AUDIO).dts.size();
    } else {
        const QByteArrayList adts = adtsFrames(readFile("site/sound.raw"));
        for (qsizetype i = 0; i < adts.size(); i += 94) {
            segments << adts.mid(i, 94).join();
            frames << adts.mid(i, 94).size();
        }
    }
    QVERIFY(std::accumulate(frames.cbegin(), frames.cend(), qsizetype(0)) > 150);
    const qint64 samplesPerFrame = ac3 ? 1536 : 1024;
    const qint64 start = picture.first * 9 / 100 + soundAfterPicture * 90;
    QByteArray playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:5\n#EXT-X-PLAYLIST-TYPE:VOD\n";
    QList<qint64> expected; // µs
    qint64 samples = 0;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const qint64 time =
            start + samples * 90000 / 48000 + (i > 0 ? gapAfterFirstSegment * 90 : 0);
        const QString name = QStringLiteral("seg%1.%2").arg(i).arg(codec);
        QVERIFY(vorltest::writeFile("site/sound/" + name, packedAudioTag(time) + segments[i]));
        playlist += "#EXTINF:2,\n" + name.toUtf8() + '\n';
        for (qsizetype j = 0; j < frames[i]; ++j)
            expected << time * 100 / 9 + j * samplesPerFrame * 1000000 / 48000;
        samples += frames[i] * samplesPerFrame;
    }
    QVERIFY(vorltest::writeFile("site/sound/index.m3u8", playlist + "#EXT-X-ENDLIST\n"));
    serveMaster();

    run();

    QCOMPARE(m_state->logLines.at(5),
             LogLines::audioJoined("Sound", {}, "aud", LogLines::Picked::Default));
    QVERIFY(m_state->logLines.last().startsWith("out file: "));
    const Track video = readTrack("temp/master.mp4", AVMEDIA_TYPE_VIDEO);
    const Track audio = readTrack("temp/master.mp4", AVMEDIA_TYPE_AUDIO);
    QCOMPARE(video.dts.size(), picture.dts.size());
    QCOMPARE(audio.dts.size(), expected.size());
    const qint64 shift = video.first - picture.first;
    for (qsizetype i = 0; i < expected.size(); ++i)
        QVERIFY2(std::abs(audio.dts[i] - expected[i] - shift) <= 1000,
                 qPrintable(QStringLiteral("packet %1: %2 µs, expected %3")
                                .arg(i)
                                .arg(audio.dts[i])
                                .arg(expected[i] + shift)));
}

// MPEG-2 timestamps turn over every 2^33 ticks of 90 kHz (26.5 hours). A demuxer counts those
// within 60 s of the turn as already past it: a segment that starts 61 s before it and the next,
// 59 s before it, read apart, would be a turn apart.
void TestTrackJoin::timelineGoesOnNearItsTurnOver() {
    // 95443.7 s is the turn; ffmpeg's MPEG-TS streams start 1.4 s after their offset.
    for (const QString name : {"picture", "sound"}) {
        QVERIFY(makePart(name, "mpegts",
                         name == u"picture" ? QStringList{"-c:v", "libx264", "-preset", "ultrafast",
                                                          "-pix_fmt", "yuv420p"}
                                            : QStringList{"-c:a", "aac", "-b:a", "64k"},
                         5, 95381, "seg"));
        QVERIFY(QFile::rename("site/" + name + "/seg.m3u8", "site/" + name + "/index.m3u8"));
    }
    const Track picture = readTrack(joinedSource("site/picture"), AVMEDIA_TYPE_VIDEO);
    const Track sound = readTrack(joinedSource("site/sound"), AVMEDIA_TYPE_AUDIO);
    QVERIFY2(picture.first > 95382000000 && picture.first < 95383000000,
             qPrintable(QString::number(picture.first)));
    serveMaster();

    run();

    checkOutput(picture, sound);
}

bool TestTrackJoin::makeTracksFrom(double soundFrom) {
    // ffmpeg's MPEG-TS streams start 1.4 s after their offset.
    const auto part = [this](const QString &name, const QStringList &codec, double from) {
        return makePart(name, "mpegts", codec, 5, from - 1.4, "seg") &&
               QFile::rename("site/" + name + "/seg.m3u8", "site/" + name + "/index.m3u8");
    };
    return part("picture", {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"},
                11.4) &&
           part("sound", {"-c:a", "aac", "-b:a", "64k"}, soundFrom);
}

TrackJoin::State TestTrackJoin::joinWith(const TextTrack &text, QString &textLeftOut,
                                         qsizetype *cuesLeftOut) {
    const TrackJoinModule &module = trackJoinModule();
    if (!module.make) {
        qWarning() << module.failure;
        return TrackJoin::State::CannotJoin;
    }
    QFile output(QStringLiteral("joined.mp4"));
    if (!output.open(QIODevice::ReadWrite | QIODevice::Truncate))
        return TrackJoin::State::WriteFailed;
    const std::unique_ptr<TrackJoin> join(module.make(output, output.fileName(),
                                                      playlistFiles("site/picture"),
                                                      playlistFiles("site/sound"), text));
    TrackJoin::State state = join->start();
    while (state == TrackJoin::State::Running)
        state = join->step(std::chrono::milliseconds(20));
    if (state != TrackJoin::State::Joined)
        qWarning() << join->reason();
    textLeftOut = join->textTrackLeftOut();
    if (cuesLeftOut)
        *cuesLeftOut = join->cuesLeftOut();
    return state;
}

// MPEG-TS segments are pieces of one stream, which may be cut anywhere: in the middle of a frame,
// at every TS packet, even off the packets' grid. Every packet of both tracks is in the MP4.
void TestTrackJoin::streamCutAnywhereJoinsWhole_data() {
    QTest::addColumn<QString>("track");
    QTest::addColumn<int>("bytes"); // of each piece
    QTest::newRow("sound, a TS packet to a file") << "sound" << 188;
    QTest::newRow("sound cut in the middle of its frames") << "sound" << 5 * 188;
    QTest::newRow("picture, a TS packet to a file") << "picture" << 188;
    QTest::newRow("picture cut in the middle of its frames") << "picture" << 13 * 188;
    QTest::newRow("picture cut off the TS packets' grid") << "picture" << 1000;
}

void TestTrackJoin::streamCutAnywhereJoinsWhole() {
    QFETCH(QString, track);
    QFETCH(int, bytes);
    QVERIFY(makeTracksFrom(11.4));
    const Track picture = readTrack(joinedSource("site/picture"), AVMEDIA_TYPE_VIDEO);
    const Track sound = readTrack(joinedSource("site/sound"), AVMEDIA_TYPE_AUDIO);
    QVERIFY(cutIntoPieces("site/" + track, bytes));
    QVERIFY(playlistFiles("site/" + track).size() > 20);
    QString leftOut;

    QCOMPARE(joinWith({}, leftOut), TrackJoin::State::Joined);

    checkTracks("joined.mp4", picture, sound);
}

// A packager may put `free` or `skip` boxes in front of a fragmented MP4's media segment: it is
// read on with its initialisation section all the same. A box whose size is not to be believed
// (shorter than its header, past the file's end) is not looked past.
void TestTrackJoin::mediaSegmentsBehindPaddingBoxes_data() {
    QTest::addColumn<QString>("track");
    QTest::addColumn<QByteArray>("padding");
    QTest::addColumn<bool>("joins");
    QTest::newRow("sound behind a free box") << "sound" << mp4Box("free", 24) << true;
    QTest::newRow("sound behind a skip box") << "sound" << mp4Box("skip", 0) << true;
    QTest::newRow("sound behind a free box of a 64-bit size")
        << "sound" << mp4Box("free", 8, true) << true;
    QTest::newRow("picture behind a free and a skip box")
        << "picture" << mp4Box("free", 100) + mp4Box("skip", 4) << true;
    QByteArray short4 = mp4Box("free", 8);
    qToBigEndian<quint32>(4, short4.data());
    QTest::newRow("a free box shorter than its header") << "sound" << short4 << false;
    QByteArray past = mp4Box("free", 8);
    qToBigEndian<quint32>(0x7fffffff, past.data());
    QTest::newRow("a free box past the file's end") << "sound" << past << false;
    QByteArray largePast = mp4Box("free", 8, true);
    qToBigEndian<quint64>(quint64(1) << 62, largePast.data() + 8);
    QTest::newRow("a free box of a 64-bit size past the file's end")
        << "sound" << largePast << false;
}

void TestTrackJoin::mediaSegmentsBehindPaddingBoxes() {
    QFETCH(QString, track);
    QFETCH(QByteArray, padding);
    QFETCH(bool, joins);
    QVERIFY(makeTrack("picture", "fmp4",
                      {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}));
    QVERIFY(makeTrack("sound", "fmp4", {"-c:a", "aac", "-b:a", "64k"}));
    const Track picture = readTrack(joinedSource("site/picture"), AVMEDIA_TYPE_VIDEO);
    const Track sound = readTrack(joinedSource("site/sound"), AVMEDIA_TYPE_AUDIO);
    const QStringList segments = QDir("site/" + track).entryList({"*.m4s"}, QDir::Files);
    QVERIFY(segments.size() >= 3);
    for (const QString &name : segments) {
        const QString path = "site/" + track + u'/' + name;
        QVERIFY(vorltest::writeFile(path, padding + readFile(path)));
    }
    QString leftOut;

    const TrackJoin::State state = joinWith({}, leftOut);

    if (!joins) {
        QCOMPARE(state, TrackJoin::State::CannotJoin);
        return;
    }
    QCOMPARE(state, TrackJoin::State::Joined);
    checkTracks("joined.mp4", picture, sound);
}

// The time the run places subtitles by, before a join: where the join starts a track, on the
// MPEG-2 clock, from the head of its files alone, as libavformat reads them and as they were made.
void TestTrackJoin::firstTimeAsTheJoinTakesIt_data() {
    QTest::addColumn<QString>("files");
    QTest::addColumn<bool>("picture");
    QTest::addColumn<qint64>("made"); // 90 kHz ticks; -1: the files do not say
    // ffmpeg's MPEG-TS streams start 1.4 s after their offset.
    QTest::newRow("MPEG-TS picture") << "mpegts" << true << qint64(126000);
    QTest::newRow("MPEG-TS picture near the clock's turn")
        << "mpegts late" << true << qint64(953824) * 9000;
    QTest::newRow("MPEG-TS picture, a TS packet to a file") << "pieces" << true << qint64(126000);
    QTest::newRow("MPEG-TS sound") << "mpegts" << false << qint64(126000);
    QTest::newRow("fMP4 picture, initialisation section and segment")
        << "fmp4" << true << qint64(900000);
    QTest::newRow("packed AAC") << "packed" << false << qint64(1026007);
    QTest::newRow("no media") << "text" << true << qint64(-1);
    QTest::newRow("a first frame longer than what is read") << "endless" << true << qint64(-1);
}

void TestTrackJoin::firstTimeAsTheJoinTakesIt() {
    QFETCH(QString, files);
    QFETCH(bool, picture);
    QFETCH(qint64, made);
    const TrackJoinModule &module = trackJoinModule();
    QVERIFY2(module.firstTime, qPrintable(module.failure));
    const QString name = picture ? QStringLiteral("picture") : QStringLiteral("sound");
    const QString folder = "site/" + name;
    const QStringList h264{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
    const QStringList aac{"-c:a", "aac", "-b:a", "64k"};
    QVERIFY(QDir().mkpath(folder));
    QStringList head;
    if (files == u"mpegts" || files == u"mpegts late" || files == u"pieces") {
        QVERIFY(makePart(name, "mpegts", picture ? h264 : aac, 5,
                         files == u"mpegts late" ? 95381 : 0, "seg"));
        QVERIFY(QFile::rename(folder + "/seg.m3u8", folder + "/index.m3u8"));
        if (files == u"pieces") {
            QVERIFY(cutIntoPieces(folder, 188));
            head = playlistFiles(folder).mid(0, 300);
        } else {
            head = playlistFiles(folder).mid(0, 1);
        }
    } else if (files == u"fmp4") {
        QVERIFY(makePart(name, "fmp4", h264, 5, 10, "seg"));
        QVERIFY(QFile::rename(folder + "/seg.m3u8", folder + "/index.m3u8"));
        head = playlistFiles(folder).mid(0, 2);
    } else if (files == u"packed") {
        QVERIFY(vorltest::runFfmpeg({"-f", "lavfi", "-i",
                                     "sine=frequency=440:duration=2:sample_rate=48000", "-c:a",
                                     "aac", "-b:a", "64k", "-f", "adts", "site/sound.aac"}));
        head << folder + "/seg0.aac";
        QVERIFY(vorltest::writeFile(head[0], packedAudioTag(made) + readFile("site/sound.aac")));
    } else if (files == u"text") {
        head << folder + "/seg0.ts";
        QVERIFY(vorltest::writeFile(head[0], QByteArray(64 * 1024, 'x')));
    } else {
        head << folder + "/seg0.ts";
        QVERIFY(writeEndlessFrame(head[0], 8 << 20, 126000));
    }
    QByteArray bytes;
    for (const QString &file : head)
        bytes += readFile(file);
    QVERIFY(vorltest::writeFile("head", bytes));

    const qint64 ticks = module.firstTime(head, picture);
    const std::optional<qint64> time = ticks >= 0 ? std::optional(ticks) : std::nullopt;

    if (made < 0) {
        QCOMPARE(time, std::nullopt);
        return;
    }
    QVERIFY(time);
    QCOMPARE(*time, made);
    // As libavformat reads the track's start, where it says one (packed audio's tag it does not).
    if (files != u"packed")
        QCOMPARE(*time, startOf("head", picture ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO));
}

// The picture starts at 11.4 s on the segments' timeline, the sound before it, with it or after
// it: whichever the MP4 starts with, the subtitles' 0 is the picture's first frame, and each cue
// is a sample of its text at its time, though the one before is still shown; cues that start
// together share a sample.
void TestTrackJoin::subtitlesBecomeATextTrack_data() {
    QTest::addColumn<double>("soundFrom");
    QTest::newRow("sound 1 s before the picture") << 10.4;
    QTest::newRow("sound with the picture") << 11.4;
    QTest::newRow("sound 0.6 s after the picture") << 12.0;
}

void TestTrackJoin::subtitlesBecomeATextTrack() {
    QFETCH(double, soundFrom);
    QVERIFY(makeTracksFrom(soundFrom));
    const Track picture = readTrack(joinedSource("site/picture"), AVMEDIA_TYPE_VIDEO);
    const Track sound = readTrack(joinedSource("site/sound"), AVMEDIA_TYPE_AUDIO);
    QVERIFY2(std::abs(picture.first - 11400000) < 100000,
             qPrintable(QString::number(picture.first)));
    QVERIFY(vorltest::writeFile("subtitles.vtt", "WEBVTT\n"
                                                 "\n"
                                                 "00:00.500 --> 00:02.500\n"
                                                 "Erste Zeile\n"
                                                 "\n"
                                                 "2\n"
                                                 "00:02.000 --> 00:03.000\n"
                                                 "Grüße aus Köln — 東京\n"
                                                 "zweite Zeile\n"
                                                 "\n"
                                                 "00:04.000 --> 00:05.000\n"
                                                 "Oben\n"
                                                 "\n"
                                                 "00:04.000 --> 00:04.500\n"
                                                 "Unten\n"));
    QString leftOut;

    QCOMPARE(joinWith({QStringLiteral("subtitles.vtt"), QStringLiteral("deu")}, leftOut),
             TrackJoin::State::Joined);

    QCOMPARE(leftOut, QString());
    const Track video = readTrack("joined.mp4", AVMEDIA_TYPE_VIDEO);
    const Track audio = readTrack("joined.mp4", AVMEDIA_TYPE_AUDIO);
    QCOMPARE(video.streams, 1);
    QCOMPARE(audio.streams, 1);
    QCOMPARE(video.dts.size(), picture.dts.size());
    QCOMPARE(audio.dts.size(), sound.dts.size());
    // The file starts with the earlier track.
    QVERIFY2(std::min(video.first, audio.first) < 50000,
             qPrintable(QStringLiteral("%1 %2").arg(video.first).arg(audio.first)));
    const Cues cues = readCues("joined.mp4");
    QCOMPARE(cues.streams, 1);
    QCOMPARE(cues.codec, AV_CODEC_ID_MOV_TEXT);
    QCOMPARE(cues.language, QStringLiteral("deu"));
    QCOMPARE(cues.texts,
             (QStringList{"Erste Zeile", "Grüße aus Köln — 東京\\Nzweite Zeile", "Oben\\NUnten"}));
    // From and to, on the picture's time.
    const QList<std::pair<qint64, qint64>> shown{
        {500000, 2000000}, {2000000, 3000000}, {4000000, 5000000}};
    QCOMPARE(cues.times.size(), shown.size());
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const auto [from, to] = shown[i];
        QVERIFY2(std::abs(cues.times[i] - from - video.first) <= 40000 &&
                     std::abs(cues.ends[i] - to - video.first) <= 40000,
                 qPrintable(QStringLiteral("cue %1: %2 to %3 µs, expected %4 to %5")
                                .arg(i)
                                .arg(cues.times[i])
                                .arg(cues.ends[i])
                                .arg(from + video.first)
                                .arg(to + video.first)));
    }
    // Each among the picture's packets: before the first one after its time.
    for (qsizetype i = 0; i < cues.times.size(); ++i) {
        const auto after = std::find_if(video.dts.cbegin(), video.dts.cend(),
                                        [&](qint64 dts) { return dts > cues.times[i]; });
        QVERIFY(after != video.dts.cend());
        const qint64 next = video.pos[after - video.dts.cbegin()];
        QVERIFY2(cues.pos[i] < next,
                 qPrintable(QStringLiteral("cue %1 at byte %2, the picture's next packet at %3")
                                .arg(i)
                                .arg(cues.pos[i])
                                .arg(next)));
    }
}

// Subtitles that cannot be read leave the text track out with a sentence why; picture and sound
// are joined all the same.
void TestTrackJoin::joinGoesOnWithoutUnreadableSubtitles_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("bytes"); // written to `path`, but for a missing file or a folder
    QTest::addColumn<qint64>("size");      // the file made that long, when not 0
    QTest::addColumn<QString>("reason");
    const QString noCue = QStringLiteral("the subtitles hold no cue that reads as WebVTT");
    QTest::newRow("a missing file") << "missing.vtt" << QByteArray() << qint64(0)
                                    << "Cannot read missing.vtt: No such file or directory";
    QTest::newRow("a folder") << "folder.vtt" << QByteArray() << qint64(0)
                              << "Cannot read folder.vtt: it is not a plain file";
    QTest::newRow("an empty file") << "empty.vtt" << QByteArray() << qint64(0) << noCue;
    QTest::newRow("a file that is not WebVTT")
        << "picture.vtt" << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10", 20) << qint64(0)
        << noCue;
    QTest::newRow("WebVTT over 16 MiB")
        << "large.vtt" << QByteArray("WEBVTT\n\n00:00.500 --> 00:01.500\nText\n")
        << qint64(16 * 1024 * 1024 + 1) << "the subtitles are larger than 16 MiB";
    // A text sample holds at most 65535 bytes of text.
    const QString tooLong = QStringLiteral(
        "the subtitles' cue at 2.000 s is longer than an MP4 text sample holds (64 KiB)");
    QTest::newRow("a cue too long for MP4 text")
        << "long.vtt"
        << "WEBVTT\n\n00:00.500 --> 00:01.500\nShort\n\n00:02.000 --> 00:03.000\n" +
               QByteArray(65536, 'x') + '\n'
        << qint64(0) << tooLong;
    QTest::newRow("cues of one start too long together")
        << "long.vtt"
        << "WEBVTT\n\n00:00.500 --> 00:01.500\nShort\n\n00:02.000 --> 00:03.000\n" +
               QByteArray(40000, 'x') + "\n\n00:02.000 --> 00:03.000\n" + QByteArray(40000, 'y') +
               '\n'
        << qint64(0) << tooLong;
}

void TestTrackJoin::joinGoesOnWithoutUnreadableSubtitles() {
    QFETCH(QString, path);
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, size);
    QFETCH(QString, reason);
    QVERIFY(makeTracksFrom(11.4));
    if (path == u"folder.vtt")
        QVERIFY(QDir().mkdir(path));
    else if (path != u"missing.vtt")
        QVERIFY(vorltest::writeFile(path, bytes));
    if (size > 0)
        QVERIFY(QFile::resize(path, size));
    const Track picture = readTrack(joinedSource("site/picture"), AVMEDIA_TYPE_VIDEO);
    const Track sound = readTrack(joinedSource("site/sound"), AVMEDIA_TYPE_AUDIO);
    QString leftOut;

    QCOMPARE(joinWith({path, QStringLiteral("deu")}, leftOut), TrackJoin::State::Joined);

    QCOMPARE(leftOut, reason);
    QCOMPARE(readCues("joined.mp4").streams, 0);
    QCOMPARE(readTrack("joined.mp4", AVMEDIA_TYPE_VIDEO).dts.size(), picture.dts.size());
    QCOMPARE(readTrack("joined.mp4", AVMEDIA_TYPE_AUDIO).dts.size(), sound.dts.size());
}

// The subtitles are read as every file in temp/ is: a link at their path, or on the way there, to
// subtitles outside is refused, and the text track left out with a sentence why.
void TestTrackJoin::subtitlesOnlyFromAPlainFile_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("link"); // made to the outside, when not empty
    QTest::addColumn<QString>("reason");
    const QString refused =
        QStringLiteral("a symbolic link stands there, and links inside temp/ are not followed");
    QTest::newRow("a plain file") << "temp/subtitles.vtt" << QString() << QString();
    QTest::newRow("a link to subtitles outside") << "temp/subtitles.vtt"
                                                 << "temp/subtitles.vtt"
                                                 << "Cannot read temp/subtitles.vtt: " + refused;
    QTest::newRow("a link to a folder outside on the way")
        << "temp/linked/subtitles.vtt"
        << "temp/linked"
        << "Cannot read temp/linked/subtitles.vtt: the folder temp/linked: " + refused;
}

void TestTrackJoin::subtitlesOnlyFromAPlainFile() {
    QFETCH(QString, path);
    QFETCH(QString, link);
    QFETCH(QString, reason);
    QVERIFY(makeTracksFrom(11.4));
    const QByteArray subtitles = "WEBVTT\n\n00:00.500 --> 00:01.500\nDraußen\n";
    QVERIFY(QDir().mkpath("temp"));
    QVERIFY(vorltest::writeFile("outside/subtitles.vtt", subtitles));
    if (link.isEmpty()) {
        QVERIFY(vorltest::writeFile(path, subtitles));
    } else {
        const QString target =
            link == path ? QStringLiteral("outside/subtitles.vtt") : QStringLiteral("outside");
        QVERIFY(QFile::link(QFileInfo(target).absoluteFilePath(), link));
    }
    QString leftOut;

    QCOMPARE(joinWith({path, QStringLiteral("deu")}, leftOut), TrackJoin::State::Joined);

    QCOMPARE(leftOut, reason);
    QCOMPARE(readCues("joined.mp4").texts,
             reason.isEmpty() ? QStringList{"Draußen"} : QStringList());
    QCOMPARE(readFile("outside/subtitles.vtt"), subtitles);
}

// The text track holds nothing outside the picture's time, whatever the subtitles hold and however
// long the sound goes on: a cue from the picture's end on, or one that ends before it starts, is
// left out and counted; one shown at its end stops there.
void TestTrackJoin::cuesOnlyWithinThePicture_data() {
    QTest::addColumn<double>("soundFrom");
    QTest::addColumn<QByteArray>("cues");
    QTest::addColumn<QStringList>("texts");   // of the text track
    QTest::addColumn<QList<qint64>>("shown"); // from and to of each, in ms on the picture's time
    QTest::addColumn<qsizetype>("leftOut");
    const QByteArray within = "00:01.000 --> 00:02.000\nDrinnen\n\n";
    const QByteArray acrossTheEnd = "00:04.500 --> 00:08.000\nÜber das Ende\n\n";
    QTest::newRow("two cues long after the picture's end")
        << 11.4
        << within + "01:00.000 --> 01:01.000\nSpäter\n\n01:30.000 --> 01:31.000\nViel später\n"
        << QStringList{"Drinnen"} << QList<qint64>{1000, 2000} << qsizetype(2);
    QTest::newRow("a cue across the picture's end")
        << 11.4 << within + acrossTheEnd << QStringList{"Drinnen", "Über das Ende"}
        << QList<qint64>{1000, 2000, 4500, 5000} << qsizetype(0);
    QTest::newRow("a cue from the picture's end on, the sound still going")
        << 12.0 << within + "00:05.000 --> 00:05.400\nNach dem Bild\n"
        << QStringList{"Drinnen"} << QList<qint64>{1000, 2000} << qsizetype(1);
    QTest::newRow("a cue across the picture's end and one after, the sound still going")
        << 12.0 << within + acrossTheEnd + "00:09.000 --> 00:10.000\nDanach\n"
        << QStringList{"Drinnen", "Über das Ende"} << QList<qint64>{1000, 2000, 4500, 5000}
        << qsizetype(1);
    QTest::newRow("a cue that ends where the picture starts")
        << 11.4 << "00:00.000 --> 00:00.000\nDavor\n\n" + within << QStringList{"Drinnen"}
        << QList<qint64>{1000, 2000} << qsizetype(1);
}

void TestTrackJoin::cuesOnlyWithinThePicture() {
    QFETCH(double, soundFrom);
    QFETCH(QByteArray, cues);
    QFETCH(QStringList, texts);
    QFETCH(QList<qint64>, shown);
    QFETCH(qsizetype, leftOut);
    QVERIFY(makeTracksFrom(soundFrom));
    QVERIFY(vorltest::writeFile("subtitles.vtt", "WEBVTT\n\n" + cues));
    QString textLeftOut;
    qsizetype cuesLeftOut = -1;

    QCOMPARE(joinWith({QStringLiteral("subtitles.vtt"), QStringLiteral("deu")}, textLeftOut,
                      &cuesLeftOut),
             TrackJoin::State::Joined);

    QCOMPARE(textLeftOut, QString());
    QCOMPARE(cuesLeftOut, leftOut);
    const Track video = readTrack("joined.mp4", AVMEDIA_TYPE_VIDEO);
    QVERIFY2(std::abs(video.duration() - 5000000) <= 40000,
             qPrintable(QString::number(video.duration())));
    const Cues written = readCues("joined.mp4");
    QCOMPARE(written.texts, texts);
    QCOMPARE(written.times.size() * 2, shown.size());
    for (qsizetype i = 0; i < written.times.size(); ++i) {
        const qint64 from = shown[2 * i] * 1000 + video.first;
        const qint64 to = shown[2 * i + 1] * 1000 + video.first;
        QVERIFY2(std::abs(written.times[i] - from) <= 40000 &&
                     std::abs(written.ends[i] - to) <= 40000,
                 qPrintable(QStringLiteral("cue %1: %2 to %3 µs, expected %4 to %5")
                                .arg(i)
                                .arg(written.times[i])
                                .arg(written.ends[i])
                                .arg(from)
                                .arg(to)));
    }
}

QTEST_GUILESS_MAIN(TestTrackJoin)
#include "tst_track_join.moc"
