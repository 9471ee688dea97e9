/*
 * Carries the body of one answer from its head to a closed target. accept() comes first, because
 * it sets up the range window and opens the target that take() and finish() rely on. Each chunk
 * then goes through window, transform and target in that order. Failures are returned with a kind
 * that names the stage, and none of these steps discards the target itself: that is left to end().
 */
#include "http/body_pipeline.h"

#include "http/body_target.h"
#include "http/body_transform.h"
#include "http_rules/answer_rules.h"
#include "http_rules/content_range.h"

namespace {

using Kind = TransferFailure::Kind;

QList<QByteArray> valuesOf(const QList<std::pair<QByteArray, QByteArray>> &headers,
                           const QByteArray &name) {
    QList<QByteArray> values;
    for (const auto &[headerName, value] : headers) {
        // The comparison is exact, so header names have to be stored in lower case to match the
        // names asked for here. Repeated headers are all kept, in order.
        if (headerName == name)
            values.append(value);
    }
    return values;
}

} // namespace

// Without a factory, or when it returns null, there is no transform and the bytes are written as
// they came.
BodyPipeline::BodyPipeline(const TransferRequest &request, BodyTarget &target)
    : m_target(target), m_kind(request.kind), m_range(request.range),
      m_transform(request.makeTransform ? request.makeTransform() : nullptr) {}

BodyPipeline::~BodyPipeline() = default;

std::optional<TransferFailure> BodyPipeline::accept(const TransferResult &head) {
    if (m_kind == RequestKind::Media) {
        // The body of a failure status is of no use: it is not read.
        const QString refusal = refusedMediaStatus(head.status, head.reason, m_range.has_value());
        if (!refusal.isEmpty())
            return TransferFailure{Kind::Status, refusal};
    }
    if (const QString fault = contentLengthFault(valuesOf(head.headers, "content-length"));
        !fault.isEmpty())
        return TransferFailure{Kind::Body, fault};
    if (m_range) {
        const RangeAnswer answer = rangeAnswer(*m_range, head.status, head.header("content-range"));
        if (!answer.error.isEmpty())
            return TransferFailure{Kind::Range, answer.error};
        m_window = answer.window;
        m_partialAnswer = head.status == 206;
    }
    if (const QString error = m_target.open(); !error.isEmpty())
        return TransferFailure{Kind::File, error};
    // Set only after open() succeeded, so end() does not discard a target that never opened.
    m_targetOpen = true;
    return std::nullopt;
}

std::optional<TransferFailure> BodyPipeline::take(QByteArrayView chunk) {
    return transformAndWrite(m_window ? m_window->pass(chunk) : chunk);
}

std::optional<TransferFailure> BodyPipeline::transformAndWrite(QByteArrayView bytes) {
    if (bytes.isEmpty())
        return std::nullopt;
    if (m_transform) {
        // The transform appends to its output, so without clearing the buffer the previous chunk's
        // output would be written again.
        m_transformed.clear();
        if (!m_transform->process(bytes, m_transformed))
            return TransferFailure{Kind::Transform, m_transform->error()};
        bytes = m_transformed;
    }
    if (const QString error = m_target.write(bytes); !error.isEmpty())
        return TransferFailure{Kind::File, error};
    return std::nullopt;
}

std::optional<TransferFailure> BodyPipeline::finish() {
    // Checked before the transform is finished, so a range that came up short is reported as such
    // and not as a corrupt body.
    if (m_window && !m_window->full())
        return TransferFailure{Kind::Range, shortRange(*m_range, m_partialAnswer, m_window->taken(),
                                                       m_window->seen())};
    if (m_transform) {
        m_transformed.clear();
        if (!m_transform->finish(m_transformed))
            return TransferFailure{Kind::Transform, m_transform->error()};
        // What the transform held back may be nothing, and write() is then called with no bytes.
        if (const QString error = m_target.write(m_transformed); !error.isEmpty())
            return TransferFailure{Kind::File, error};
    }
    if (const QString error = m_target.close(); !error.isEmpty())
        return TransferFailure{Kind::File, error};
    return std::nullopt;
}

void BodyPipeline::end(bool failed) {
    // Clearing the flag in the same step means a second failed end() does not discard twice. The
    // flag outlives finish(), so a target whose close() failed is discarded too.
    if (failed && std::exchange(m_targetOpen, false))
        m_target.discard();
}
