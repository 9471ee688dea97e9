#pragma once

#include "http/transfer_request.h"
#include "http/transfer_result.h"
#include "http_rules/range_window.h"

#include <QByteArray>
#include <QByteArrayView>

#include <memory>
#include <optional>

class BodyTarget;
class BodyTransform;

// What becomes of the body of one request's final answer, whichever client carries its bytes:
// the head is accepted (status, framing, range) before the target is touched, the bytes are cut
// to the range window, turned by the transform and written to the target, and a transfer that
// fails once the target is open leaves nothing of it.
class BodyPipeline {
public:
    BodyPipeline(const TransferRequest &request, BodyTarget &target);
    ~BodyPipeline();
    BodyPipeline(const BodyPipeline &) = delete;
    BodyPipeline &operator=(const BodyPipeline &) = delete;

    // The final answer's head: why it carries no body for this request, or nothing once the
    // target is open.
    std::optional<TransferFailure> accept(const TransferResult &head);
    // The window holds every byte asked for: the rest of the body, which a server that ignored
    // the Range header sends, is not ours to keep.
    bool windowFilled() const { return m_window && m_window->full(); }
    // The next chunk of the body as it arrives.
    std::optional<TransferFailure> take(QByteArrayView chunk);
    // The body has ended as framed: what the transform holds back goes through, then the target
    // is closed.
    std::optional<TransferFailure> finish();
    // The transfer is over. Whatever failed after the target was opened, a write included,
    // leaves nothing.
    void end(bool failed);

private:
    std::optional<TransferFailure> transformAndWrite(QByteArrayView bytes);

    BodyTarget &m_target;
    const RequestKind m_kind;
    const std::optional<ByteRange> m_range;
    std::unique_ptr<BodyTransform> m_transform;
    QByteArray m_transformed; // the transform's output, reused between chunks
    std::optional<RangeWindow> m_window;
    bool m_partialAnswer = false; // a 206: the server cut the range itself
    bool m_targetOpen = false;
};
