#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Turns a body's bytes into what goes into the file, as they stream in, so memory stays bounded
// whatever the body's size. One object serves one transfer; a retry makes a new one.
class BodyTransform {
public:
    virtual ~BodyTransform() = default;

    // Appends the output for `input` to `output`. False when the bytes cannot be turned; error()
    // then says why.
    virtual bool process(QByteArrayView input, QByteArray &output) = 0;
    // The body has ended: appends what is left to `output`. False when the body, taken whole,
    // cannot be turned (a cut-off or corrupt body); error() then says why.
    virtual bool finish(QByteArray &output) = 0;
    virtual QString error() const = 0;
};
