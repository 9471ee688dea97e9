#pragma once

#include "recovery/record/resume_record.h"

#include <QFile>
#include <QString>

// An earlier run's merge goes on in its temporary file: cut back to the length its record gives
// (a kill can leave part of the next piece after it) and opened at its end to be written on. A
// change of format since then only renames it to `partPath`. Empty, or why it cannot go on.
QString continueMerge(QFile &part, const QString &partPath, const RecordedMerge &merge);
