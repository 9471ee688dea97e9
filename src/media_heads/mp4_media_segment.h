#pragma once

#include <QByteArrayView>
#include <QtGlobal>

// Whether a file's head (its first bytes, of a file of `fileSize`) is that of a fragmented MP4
// media segment, which holds no track of its own and is read on with the initialisation section in
// front of it: its first box past any `free` and `skip` boxes is one a media segment starts with.
// No box may reach past the file's end. Pure.
bool isMp4MediaSegment(QByteArrayView head, qint64 fileSize);
