#pragma once

#include <QString>

#include <functional>

class QObject;

namespace VX {

// Where the reward flow's sounds go. By default a QMediaPlayer child of the owner plays the
// media and is deleted once it stops; tests put a recorder in its place.
namespace ScoreSound {

using Player = std::function<void(QObject* owner, const QString& media)>;

void play(QObject* owner, const QString& media);
// The player in use; assign to replace it, assign an empty function to restore the default.
Player& player();

} // namespace ScoreSound

} // namespace VX
