#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace VX {

// What the credits panel needs of a music player. The real one plays through Qt
// Multimedia; tests give their own.
class CreditsMusic {
public:
    using Factory = std::function<std::unique_ptr<CreditsMusic>()>;

    virtual ~CreditsMusic() = default;
    virtual void setFile(const QString& path) = 0;
    // -1 repeats without end.
    virtual void setRepeat(int count) = 0;
    virtual void play() = 0;
    virtual bool isPlaying() const = 0;
    virtual void stop() = 0;

    static std::unique_ptr<CreditsMusic> create();
    // An empty factory brings the real player back.
    static void setFactory(Factory factory);
};

// The real player: a QMediaPlayer on a playlist of the one file, looping when asked to.
std::unique_ptr<CreditsMusic> makeMediaCreditsMusic();

} // namespace VX
