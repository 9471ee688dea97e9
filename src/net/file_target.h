#pragma once

#include "net/body_target.h"

#include <QFile>

// A file at a save path, made with its missing folders when the body starts.
class FileTarget final : public BodyTarget {
public:
    explicit FileTarget(const QString &savePath) : m_file(savePath) {}
    QString open() override;
    QString write(QByteArrayView bytes) override;
    QString close() override;
    void discard() override;

private:
    QString writeFailure() const;
    QFile m_file;
};
