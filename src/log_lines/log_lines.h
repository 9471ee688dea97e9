#pragma once

#include "log_lines/line_room.h"
#include "log_lines/master_lines.h"
#include "log_lines/playlist_lines.h"
#include "log_lines/recording_lines.h"
#include "log_lines/resume_lines.h"
#include "log_lines/run_lines.h"
#include "log_lines/size_text.h"
#include "log_lines/track_lines.h"

// Every line a run writes to the log, in one place, by topic. Every text a line is built from
// goes through shown(), the program's own as much as the outside's: a builder cannot tell where
// its caller took a text from, and a line that holds a text as it came is one that a name, a
// reason or a URL can break, reorder or fill. A size is getSize()'s, as the window shows it.
