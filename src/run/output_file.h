#pragma once

#include "run/run_outcome.h"

#include <QString>
#include <QStringList>

class QFile;
struct RunContext;

// The current folder, the platform's separator, then `relativePath` as it stands.
QString absoluteForm(const QString &relativePath);

// The folders a run made below temp/, inner ones first so their parents can go too: a folder that
// still holds anything stays, and so does every folder the run did not make.
void removeEmptyFolders(const QStringList &madeFolders);

// The finished `part` takes the output's place, and its line is told; the folders the run made go
// first, where they are empty. An earlier output at that path stays as it was until then.
RunStep<RunOutcome> writeOutput(const RunContext &context, QFile &part, const QString &partPath,
                                const QString &output, const QStringList &madeFolders);
