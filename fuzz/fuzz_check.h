#pragma once

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

// Shared by the fuzz targets: a broken invariant aborts, so libFuzzer keeps the input that broke
// it, and a Qt warning counts as one (a warning on some input is a fault we want to see).

// The text in quotes, with everything a terminal would swallow or reflow written as an escape.
inline QString shown(const QString &text) {
    QString out(u'"');
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\\')
            out += QStringLiteral("\\\\");
        else if (u == u'"')
            out += QStringLiteral("\\\"");
        else if (u < 0x20 || u == 0x7f || c.isSurrogate() || (u >= 0x80 && u < 0xa0))
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out + u'"';
}

[[noreturn]] inline void fuzzFail(const char *condition, const char *file, int line,
                                  const QString &detail) {
    std::fprintf(stderr, "%s:%d: broken invariant: %s\n%s\n", file, line, condition,
                 qUtf8Printable(detail));
    std::abort();
}

#define FUZZ_CHECK(condition, detail)                                                              \
    do {                                                                                           \
        if (!(condition))                                                                          \
            fuzzFail(#condition, __FILE__, __LINE__, (detail));                                    \
    } while (false)

inline void abortOnQtWarning(QtMsgType type, const QMessageLogContext &, const QString &message) {
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    fuzzFail("no Qt warning", __FILE__, __LINE__, shown(message));
}

// Called from each target's LLVMFuzzerInitialize.
inline void installFuzzMessageHandler() {
    qInstallMessageHandler(abortOnQtWarning);
}
