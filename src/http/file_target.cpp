#include "http/file_target.h"

#include "files/no_follow_file.h"
#include "files/write_all.h"

QString FileTarget::open() {
    // Unbuffered: libcurl hands over chunks of up to 100 KiB, and a write that fails (a full
    // disk) must fail in write(), with its reason, not later in a flush at close.
    const QString error =
        openNewFile(m_file, m_savePath, QIODevice::WriteOnly | QIODevice::Unbuffered);
    m_made = error.isEmpty();
    return error;
}

QString FileTarget::write(QByteArrayView bytes) {
    return writeAll(m_file, bytes.data(), bytes.size()) ? QString() : writeFailure();
}

QString FileTarget::close() {
    m_file.close();
    return m_file.error() == QFileDevice::NoError ? QString() : writeFailure();
}

void FileTarget::discard() {
    if (!m_made)
        return; // nothing of ours stands at the save path
    m_made = false;
    m_file.close();
    removeFile(m_savePath);
}

QString FileTarget::writeFailure() const {
    return QStringLiteral("Cannot write %1: %2").arg(m_savePath, m_file.errorString());
}
