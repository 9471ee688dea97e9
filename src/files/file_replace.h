#pragma once

#include <QString>

// Puts the file at `from` in the place of whatever stands at `to`, in one step where the platform
// allows it. rename() follows no link in the last part of either path; both must lie directly in
// the working folder, whose own link (if the user made one) is followed on purpose. Returns the
// error, or an empty text.
QString replaceFile(const QString &from, const QString &to);
