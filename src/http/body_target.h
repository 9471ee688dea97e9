#pragma once

#include <QByteArrayView>
#include <QString>

// Where a body's bytes go. Each call returns an error text, empty on success. Nothing is opened
// before a successful response head has arrived.
class BodyTarget {
public:
    virtual ~BodyTarget() = default;
    virtual QString open() = 0;
    virtual QString write(QByteArrayView bytes) = 0;
    virtual QString close() = 0;
    virtual void discard() = 0; // a body that failed, however, leaves nothing behind
};
