#pragma once

// Settings a process that runs downloads needs before its first run.
// On Unix a write past the file-size limit (ulimit -f) raises SIGXFSZ, which kills the process
// by default; ignored, the write fails with EFBIG and the run ends with a log line instead.
void prepareProcessForRuns();
