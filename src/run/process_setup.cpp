/*
 * Changes the whole process's signal handling on Unix; elsewhere does nothing.
 */
#include "run/process_setup.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <csignal>
#endif

void prepareProcessForRuns() {
#ifdef Q_OS_UNIX
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}
