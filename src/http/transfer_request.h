#pragma once

#include "http/body_transform.h"
#include "http_rules/byte_range.h"

#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// The two kinds of request a run sends; each carries its own connection rules.
enum class RequestKind {
    // The playlist: one connection client per run that keeps a connection open for a few
    // seconds, the client's default User-Agent, any content coding, and the body of a failure
    // status read as well (it is judged before the status is).
    Playlist,
    // A segment, an initialisation section or a key: a fresh connection of its own that is
    // closed after it, no User-Agent, no content coding asked for, and no body read for a
    // failure status.
    Media,
};

struct TransferRequest {
    // Prepared (prepareUrl, prepareListedUrl) where it was typed or listed: sent to as it is.
    QUrl url;
    RequestKind kind = RequestKind::Media;
    // Only these bytes of the resource: asked for with a Range request, and cut out of the whole
    // resource when the server ignores it.
    std::optional<ByteRange> range;
    // Turns the bytes before they are stored; made anew for every transfer.
    std::function<std::unique_ptr<BodyTransform>()> makeTransform;
};
