#pragma once

#include <QString>
#include <QStringList>

// Copies as the browsers' developer tools write them, with made-up hosts and secrets, and the
// headers each one should give. Apart from the test itself because moc misreads "*/*" in a raw
// string.
extern const QString chromePosix;
extern const QStringList chromeHeaders;
extern const QString firefoxPosix;
extern const QStringList firefoxHeaders;
extern const QString chromeCmd;
extern const QStringList chromeCmdHeaders;
extern const QString firefoxCmd;
extern const QStringList firefoxCmdHeaders;
extern const QString chromeFetch;
extern const QStringList chromeFetchHeaders;
extern const QString firefoxFetch;
extern const QStringList firefoxFetchHeaders;
extern const QString safariPosix;
extern const QStringList safariHeaders;
extern const QString pageUrl;
