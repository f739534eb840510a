#pragma once

#include <QObject>
#include <QString>

class QWidget;

namespace VX {

// What the media courseware needs of a player. States: 0 stopped, 1 playing, 2 paused; the
// end of the media arrives as stopped. `started` fires once per source, when the media is
// loaded and its duration known; a seek asked for before it waits for it.
class MMPlayer : public QObject {
    Q_OBJECT
public:
    enum State { Stopped = 0, Playing = 1, Paused = 2 };

    using QObject::QObject;

    // The picture; the view lays it out as its content.
    virtual QWidget* videoWidget() = 0;
    // A local file path or a web address, played from the start.
    virtual void play(const QString& source) = 0;
    // Plays the current source again from stopped, or on from paused.
    virtual void play() = 0;
    // Pausing a stopped player does nothing.
    virtual void pause(bool paused) = 0;
    virtual void stop() = 0;
    virtual void seek(qint64 milliseconds) = 0;
    virtual qint64 duration() const = 0;
    virtual State state() const = 0;

signals:
    void positionChanged(qint64 milliseconds);
    void started();
    void notifyIntervalChanged(int milliseconds);
    void stateChanged(int state);
    void error(const QString& text, int code);
};

} // namespace VX
