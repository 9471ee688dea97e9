#include "net/file_target.h"

#include "net/write_all.h"

#include <QDir>
#include <QFileInfo>

QString FileTarget::open() {
    const QString folder = QFileInfo(m_file.fileName()).path();
    if (!QDir().mkpath(folder))
        return QStringLiteral("Cannot create the folder %1").arg(folder);
    // Unbuffered: libcurl hands over chunks of up to 100 KiB, and a write that fails (a full
    // disk) must fail in write(), with its reason, not later in a flush at close.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return QStringLiteral("Cannot open %1 for writing: %2")
            .arg(m_file.fileName(), m_file.errorString());
    return {};
}

QString FileTarget::write(QByteArrayView bytes) {
    return writeAll(m_file, bytes.data(), bytes.size()) ? QString() : writeFailure();
}

QString FileTarget::close() {
    m_file.close();
    return m_file.error() == QFileDevice::NoError ? QString() : writeFailure();
}

void FileTarget::discard() {
    m_file.close();
    m_file.remove();
}

QString FileTarget::writeFailure() const {
    return QStringLiteral("Cannot write %1: %2").arg(m_file.fileName(), m_file.errorString());
}
