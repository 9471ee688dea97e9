// A join module as another build of the program leaves it where the program looks for its own:
// its entry point under the name the program calls, but made for another shape of the interface,
// so that calling it ends the program. VORL_ANSWERS_VERSION: it says its interface, which is the
// next one; else it says none, as the builds before the interface was said.
#include "media/track_join.h"

#include <cstdlib>

#define VORL_EXPORT extern "C" __attribute__((visibility("default")))

#ifdef VORL_ANSWERS_VERSION
VORL_EXPORT int vorl_track_join_interface() {
    return kTrackJoinInterface + 1;
}
#endif

VORL_EXPORT void vorl_make_track_join() {
    std::abort();
}
