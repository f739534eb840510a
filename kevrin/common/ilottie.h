#pragma once

#include <QByteArray>
#include <QtPlugin>

namespace VX {

// What the renderer thread reads of an animation.
class ILottie {
public:
    virtual ~ILottie() = default;
    virtual int endFrame() = 0;
    virtual int startFrame() = 0;
    virtual QByteArray jsonSource() = 0;
};

} // namespace VX

Q_DECLARE_INTERFACE(VX::ILottie, "ILottie")
