#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace VX {

// The game's sounds: looping music and the jump. The real ones play through Qt Multimedia;
// tests may give their own.
class SwineManSound {
public:
    using Factory = std::function<std::unique_ptr<SwineManSound>()>;

    virtual ~SwineManSound() = default;
    // Starts the music over and over; a second call while it plays changes nothing.
    virtual void playMusic(const QString& path) = 0;
    virtual bool isMusicPlaying() const = 0;
    virtual void playJump() = 0;
    virtual void stopAll() = 0;

    static std::unique_ptr<SwineManSound> create();
    // An empty factory brings the real sounds back.
    static void setFactory(Factory factory);
};

} // namespace VX
