#pragma once

#include "ffmpeg_common.h"
#include "media/track_join.h"
#include "output_file.h"

#include <QString>

// Why the join stopped, for its owner to read once it has: the inputs' side and the output's
// side both end it here, so that a failed write is told as one whichever side's call saw it.
class JoinFailure {
public:
    explicit JoinFailure(const OutputFile &output) : m_output(output) {}
    JoinFailure(const JoinFailure &) = delete;
    JoinFailure &operator=(const JoinFailure &) = delete;

    TrackJoin::State fail(const QString &why) {
        m_reason = why;
        return TrackJoin::State::CannotJoin;
    }
    // A failed call of libavformat: the output's fault when the writing failed, else the inputs'.
    TrackJoin::State failed(const QString &what, int code) {
        if (!m_output.error().isEmpty()) {
            m_reason = m_output.error();
            return TrackJoin::State::WriteFailed;
        }
        return fail(what + QStringLiteral(": ") + avError(code));
    }

    const QString &reason() const { return m_reason; }

private:
    const OutputFile &m_output;
    QString m_reason;
};
