/*
 * Passes URL text on unchanged, parsed by QUrl, and accepts every scheme.
 */
#include "net/url_preparation.h"

QString repairUrlText(const QString &text) { return text; }
PreparedUrl prepareUrl(const QString &text) { return {QUrl(text), {}}; }
bool isFetchableScheme(const QString &) { return true; }
