/*
 * Plays a sound through the replaceable function if one is set, otherwise through a QMediaPlayer
 * made for that one sound.
 */
#include "kevrin/classroomwindow/score/scoresound.h"

#include "base/mediaplayeroutput.h"

#include <QMediaPlayer>
#include <QUrl>

namespace VX {
namespace ScoreSound {

namespace {
void playWithMediaPlayer(QObject* owner, const QString& media)
{
    MediaPlayerOutput::prepare();
    auto* player = new QMediaPlayer(owner);
    // Connected before play() so that an early stop or error is not missed. deleteLater is needed
    // because the player is still emitting the signal, and a second call does no harm.
    QObject::connect(player, &QMediaPlayer::stateChanged, player, [player](QMediaPlayer::State state) {
        if (state == QMediaPlayer::StoppedState)
            player->deleteLater();
    });
    // Without a media service the player never starts: it goes at its first error.
    QObject::connect(player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error), player,
                     [player](QMediaPlayer::Error) { player->deleteLater(); });
    player->setMedia(QUrl(media));
    player->play();
}
} // namespace

Player& player()
{
    // Starts as an empty function, which tests false in play() and so selects the default.
    static Player current;
    return current;
}

void play(QObject* owner, const QString& media)
{
    if (player())
        player()(owner, media);
    else
        playWithMediaPlayer(owner, media);
}

} // namespace ScoreSound
} // namespace VX
