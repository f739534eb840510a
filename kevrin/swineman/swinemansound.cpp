/*
 * Plays one looping music track and a jump effect through Qt Multimedia, behind an interface whose
 * implementation create() picks. A factory set beforehand replaces the built-in player for later
 * create() calls; objects already made stay as they are.
 */
#include "kevrin/swineman/swinemansound.h"

#include "base/logfront.h"

#include <QMediaPlayer>
#include <QMediaPlaylist>
#include <QSoundEffect>
#include <QUrl>

namespace VX {

namespace {

SwineManSound::Factory& factory()
{
    static SwineManSound::Factory f;
    return f;
}

class MediaSwineManSound : public SwineManSound {
public:
    MediaSwineManSound()
    {
        m_player.setPlaylist(&m_playlist);
        m_playlist.setPlaybackMode(QMediaPlaylist::Loop);
        m_jump.setSource(QUrl(QStringLiteral("qrc:/sound/jump.wav")));
        QObject::connect(&m_player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error), &m_player,
                         [this](QMediaPlayer::Error error) {
                             VXLOG_WARNING("game music failed", int(error), m_player.errorString());
                         });
    }

    ~MediaSwineManSound() override
    {
        stopAll();
        // m_playlist is declared after m_player and so destroyed first; detaching it keeps the
        // player from referring to a playlist that is going away.
        m_player.setPlaylist(nullptr);
    }

    void playMusic(const QString& path) override
    {
        // A different path is ignored too while music plays, so changing the track takes a
        // stopAll() first.
        if (isMusicPlaying())
            return;
        m_playlist.clear();
        m_playlist.addMedia(QUrl::fromLocalFile(path));
        m_playlist.setCurrentIndex(0);
        m_player.play();
    }

    bool isMusicPlaying() const override { return m_player.state() == QMediaPlayer::PlayingState; }
    void playJump() override { m_jump.play(); }

    void stopAll() override
    {
        if (m_jump.isPlaying())
            m_jump.stop();
        if (isMusicPlaying())
            m_player.stop();
    }

private:
    QMediaPlayer m_player;
    QMediaPlaylist m_playlist;
    QSoundEffect m_jump;
};

} // namespace

std::unique_ptr<SwineManSound> SwineManSound::create()
{
    // An empty std::function tests false, which is how clearing the factory leads back to the
    // built-in player.
    if (factory())
        return factory()();
    return std::make_unique<MediaSwineManSound>();
}

void SwineManSound::setFactory(Factory f)
{
    factory() = std::move(f);
}

} // namespace VX
