#pragma once

#include "media/track_join.h"

#include <QString>

// The module that makes the join, with FFmpeg's libraries behind it. It is looked for in one place
// only: the program's own library folder, found from the program's file as the kernel names it
// (never by a bare name the dynamic loader would search for, nor from the current folder or the
// environment), so that no file put elsewhere runs inside the program.
struct TrackJoinModule {
    MakeTrackJoin *make = nullptr; // null when the module could not be loaded
    QString failure;               // why not
    FindFirstTime *firstTime = nullptr; // null too when the module is one without it
};

// Loaded on the first call and kept for the process's life. The first call maps FFmpeg's libraries
// and relocates them, which takes tens of milliseconds: it is made off the window's thread.
const TrackJoinModule &trackJoinModule();

// The module's absolute path.
QString trackJoinModulePath();
