#pragma once

#include <QString>

// The size text of a byte count: "N Byte" below 1 KB, else the count in KB or MB with two
// decimals, rounded half away from zero ("1.50 KB").
QString getSize(qint64 bytes);
