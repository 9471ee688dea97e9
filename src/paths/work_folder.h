#pragma once

// The folder under the current one that holds every file of a run, and the part of a path at
// which the files' link rules start (no_follow_file.h). Nothing a server sends leads outside it.
inline constexpr char16_t kWorkFolder[] = u"temp";
