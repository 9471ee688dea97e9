#pragma once

#include <QString>

extern "C" {
#include <libavutil/error.h>
}

// What libavformat reads our files and writes the output through, a buffer at a time.
inline constexpr int kIoBufferBytes = 64 * 1024;

// An FFmpeg error code as the sentence the log shows after what failed.
inline QString avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}
