#pragma once

#include <QtGlobal>

namespace LogLines {

// A path the system can open is never cut: it is at most PATH_MAX bytes, and never fewer UTF-16
// units than bytes.
constexpr qsizetype kWholePath = 4096;
// A line of the catalogue that another builder adds to (a failure's line under a label, a
// reason given as a sentence): room for the longest of those.
constexpr qsizetype kWholeLine = 1000;

} // namespace LogLines
