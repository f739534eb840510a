/*
 * Supplies the credits panel with a music player: the one from an installed factory if there is
 * one, otherwise a Qt Multimedia player that holds a single file in its playlist.
 */
#include "kevrin/mainwindow/about/creditsmusic.h"

#include "base/logfront.h"

#include <QMediaPlayer>
#include <QMediaPlaylist>
#include <QUrl>

namespace VX {

namespace {

CreditsMusic::Factory& factory()
{
    // Built on first use, so it is ready even for a caller that runs during static initialisation.
    static CreditsMusic::Factory f;
    return f;
}

class MediaCreditsMusic : public CreditsMusic {
public:
    MediaCreditsMusic()
        : m_player(std::make_unique<QMediaPlayer>()), m_playlist(std::make_unique<QMediaPlaylist>())
    {
        m_player->setPlaylist(m_playlist.get());
        // Playback errors arrive by signal after play() has returned; they are logged and go no
        // further.
        QObject::connect(m_player.get(), QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error),
                         m_player.get(), [player = m_player.get()](QMediaPlayer::Error error) {
                             VXLOG_WARNING("credits music failed", int(error), player->errorString());
                         });
    }

    ~MediaCreditsMusic() override
    {
        m_player->stop();
        // The playlist is declared after the player and so destroyed first; the player must let go
        // of it before that.
        m_player->setPlaylist(nullptr);
    }

    void setFile(const QString& path) override
    {
        // Clearing first makes a second call replace the file instead of queueing another.
        m_playlist->clear();
        m_playlist->addMedia(QUrl::fromLocalFile(path));
        m_playlist->setCurrentIndex(0);
    }

    void setRepeat(int count) override
    {
        // Any negative count loops; zero and positive counts play the file once.
        m_playlist->setPlaybackMode(count < 0 ? QMediaPlaylist::Loop : QMediaPlaylist::CurrentItemOnce);
    }

    void play() override { m_player->play(); }
    bool isPlaying() const override { return m_player->state() == QMediaPlayer::PlayingState; }
    void stop() override { m_player->stop(); }

private:
    std::unique_ptr<QMediaPlayer> m_player;
    std::unique_ptr<QMediaPlaylist> m_playlist;
};

} // namespace

std::unique_ptr<CreditsMusic> makeMediaCreditsMusic()
{
    return std::make_unique<MediaCreditsMusic>();
}

std::unique_ptr<CreditsMusic> CreditsMusic::create()
{
    if (factory())
        return factory()();
    return makeMediaCreditsMusic();
}

void CreditsMusic::setFactory(Factory f)
{
    factory() = std::move(f);
}

} // namespace VX
