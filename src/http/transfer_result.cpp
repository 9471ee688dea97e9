/*
 * Tells failures worth another try from final ones, and finds headers by name.
 */
#include "http/transfer_result.h"

namespace {

// Statuses that say "not now" rather than "no".
bool isTransientStatus(int status) {
    return status == 408 || status == 429 || status == 500 || status == 502 || status == 503 ||
           status == 504;
}

} // namespace

// `status` counts only for Kind::Status: 503 gives true, 404 false.
bool TransferFailure::transient(int status) const {
    switch (kind) {
    case Kind::Network:
    case Kind::Body:
    case Kind::TimeLimit:
        return true;
    case Kind::Status:
        return isTransientStatus(status);
    default:
        return false;
    }
}

// The match is exact: a name passed with capitals would miss the lower-case stored ones.
std::optional<QByteArray> TransferResult::findHeader(const QByteArray &lowerCaseName) const {
    for (const auto &[name, value] : headers) {
        if (name == lowerCaseName)
            return value;
    }
    return std::nullopt;
}
