#pragma once

#include "http/body_target.h"

#include <QFile>

// A new file at a save path, made with its missing folders when the body starts; links inside
// temp/ are never followed (no_follow_file.h). Discarded, it leaves no file behind, also after a
// failed write or close: a cut file is of no use and may be what fills the disk.
class FileTarget final : public BodyTarget {
public:
    explicit FileTarget(const QString &savePath) : m_savePath(savePath) {}
    QString open() override;
    QString write(QByteArrayView bytes) override;
    QString close() override;
    void discard() override;

private:
    QString writeFailure() const;
    QString m_savePath;
    QFile m_file;        // opened on a descriptor, so it knows no name
    bool m_made = false; // the file at the save path is ours
};
