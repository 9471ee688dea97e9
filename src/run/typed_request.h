#pragma once

#include "run/playlist_choice.h"
#include "run/run_outcome.h"

#include <QString>

struct RunContext;

// The text as typed, taken once: a bare URL passes as it stands; a request pasted in place of
// the URL gives the URL fetched, and its headers go with every request of the run (`pasted` then
// set). The URL's text is prepared here, whether it can be requested or not: a refusal is the
// fetch's to report. Fails when a pasted request cannot be taken.
RunStep<TypedUrl> takeTypedText(const QString &text, const RunContext &context, bool &pasted);
