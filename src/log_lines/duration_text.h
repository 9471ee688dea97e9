#pragma once

#include <QString>

// A length of time as "h:mm:ss" ("1:02:03", "0:00:42"), in whole seconds rounded down; the hours
// go on past 24 for a recording that long.
QString durationText(double seconds);
