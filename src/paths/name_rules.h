#pragma once

#include <QString>
#include <QStringView>

// The rules every name this program gives a file keeps, whoever chose the name. Pure: no I/O.

// ext4, NTFS and APFS all stop a single name at 255 bytes (NTFS counts UTF-16 units, which
// never exceed the UTF-8 byte count).
inline constexpr qsizetype kMaxNameBytes = 255;

// "temp/" + `relative`.
QString workPath(const QString &relative);

// One name (no separators left), safe on Linux and Windows alike: characters a file system
// refuses become "_", device names and trailing dots and blanks are neutralised, and the name is
// cut to `maxBytes` of UTF-8, its extension kept.
QString sanitizePart(QStringView part, qsizetype maxBytes);

// `name` with `tag` before its extension, the stem shortened so the whole fits `maxBytes`.
QString withTag(QStringView name, QStringView tag, qsizetype maxBytes);

// Compares paths as a case-insensitive, normalising file system (NTFS, APFS) would.
QString pathKey(const QString &path);
