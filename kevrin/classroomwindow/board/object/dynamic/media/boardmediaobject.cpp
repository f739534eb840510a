/*
 * Holds the playback state of a media object and carries it between the control widget, the
 * listeners that run the player and the shared record. Setters bring in state from outside, the
 * click slots the local user's actions and the engine slots the player's progress. A field is
 * stored before the signal that announces it. Who created the object matters: a new position is
 * sent on by its creator and sought by the player elsewhere. The object also works without a
 * widget, so each use of it is checked.
 */
#include "kevrin/classroomwindow/board/object/dynamic/media/boardmediaobject.h"

#include "base/logfront.h"
#include "kevrin/classroomwindow/board/core/view/boardview.h"
#include "kevrin/classroomwindow/board/object/boardstaticboundingbox.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardmediapath.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardmediawidget.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>

namespace VX {

BoardMediaObject::BoardMediaObject(bool lazy, BoardLayer* layer, BoardMediaWidget* widget)
    : BoardStandardObject(lazy, layer), m_widget(widget)
{
    if (!m_widget)
        return;
    // As a child item the widget is destroyed together with this object.
    m_widget->setParentItem(this);
    connect(m_widget, &BoardMediaWidget::playButtonClicked, this, &BoardMediaObject::onPlayButtonClicked);
    connect(m_widget, &BoardMediaWidget::pauseButtonClicked, this, &BoardMediaObject::onPauseButtonClicked);
    connect(m_widget, &BoardMediaWidget::progressSliderDragged, this, &BoardMediaObject::onProgressSliderDragged);
}

BoardMediaObject::~BoardMediaObject() = default;

void BoardMediaObject::setShadow(const QColor& colour, const QPointF& offset, qreal blur)
{
    if (blur <= 0)
        return;
    auto* shadow = new QGraphicsDropShadowEffect;
    shadow->setColor(colour);
    shadow->setOffset(offset);
    // Scaled to device pixels: a blur of 16 becomes 32 at a ratio of 2.
    shadow->setBlurRadius(blur * qApp->devicePixelRatio());
    // The item takes ownership of the effect and deletes the one it had before.
    setGraphicsEffect(shadow);
}

void BoardMediaObject::paintObject(QPainter*) {}

void BoardMediaObject::movePosition(int seconds)
{
    m_position = seconds;
    const bool own = isCreatedByLocalUser();
    if (own)
        emit modified();
    if (m_widget)
        m_widget->setPosition(seconds);
    // Elsewhere the creator's position is where the engine must go.
    if (!own)
        emit seeked();
}

void BoardMediaObject::setPlayPosition(int seconds)
{
    if (seconds == -2)
        return;
    if (seconds == -1) {
        // The end mark does not go through movePosition, since -1 is no place to seek to; neither
        // modified nor seeked is emitted.
        m_position = -1;
        if (m_widget)
            m_widget->setFinished(true);
        return;
    }
    if (seconds == m_position)
        return;
    movePosition(seconds);
}

void BoardMediaObject::setDuration(int seconds)
{
    // A negative length is ignored and the known one stays.
    if (seconds < 0 || seconds == m_duration)
        return;
    m_duration = seconds;
    if (m_widget)
        m_widget->setDuration(seconds);
}

void BoardMediaObject::setLoop(bool loop)
{
    if (loop == m_loop)
        return;
    m_loop = loop;
    if (m_widget)
        m_widget->setLoop(loop);
}

void BoardMediaObject::setPlaying(bool playing)
{
    if (playing != m_playing) {
        m_playing = playing;
        if (playing)
            emit played();
        else
            emit paused();
    }
    // The widget is told even when the flag has not changed. After an end or a failed load its
    // controls may stand stopped while m_playing is still true, where keepsPlayingAtEnd holds.
    if (m_widget)
        m_widget->setPlaying(playing);
}

void BoardMediaObject::setName(const QString& name)
{
    if (name == m_name)
        return;
    m_name = name;
    if (m_widget)
        m_widget->setName(name);
}

void BoardMediaObject::setPath(const QString& path)
{
    if (path == m_path)
        return;
    // An empty path clears the URL and a refused one leaves the former in place, so m_path is
    // either empty or an address that passed isBoardMediaUrl.
    if (!path.isEmpty() && !isBoardMediaUrl(path)) {
        VXLOG_WARNING("[Board][Media] refused media path", getObjectId(), boardMediaUrlForLog(path));
        return;
    }
    m_path = path;
}

void BoardMediaObject::stopPlaying()
{
    // The position is kept. paused goes out only if the media was playing, changed in either case.
    if (m_playing) {
        m_playing = false;
        emit paused();
    }
    if (m_widget)
        m_widget->setPlaying(false);
    emit changed();
}

void BoardMediaObject::setReplayPaused(bool pause)
{
    if (pause) {
        // Remembered so that the resume restarts only what this pause stopped. Pause and resume
        // have to alternate: a second pause would note false, and the resume would then do
        // nothing.
        m_replayWasPlaying = m_playing;
        if (m_playing) {
            m_playing = false;
            emit paused();
            if (m_widget)
                m_widget->setPlaying(false);
            emit changed();
        }
        return;
    }
    if (!m_replayWasPlaying)
        return;
    // Used up here, so a second resume changes nothing.
    m_replayWasPlaying = false;
    if (!m_playing) {
        m_playing = true;
        emit played();
    }
    if (m_widget)
        m_widget->setPlaying(true);
}

void BoardMediaObject::onPlayButtonClicked()
{
    // Read first, because movePosition(0) overwrites the end mark that still decides the last
    // signal below.
    const bool fromEnd = m_position == -1;
    if (fromEnd) {
        movePosition(0);
        if (m_widget)
            m_widget->setFinished(false);
    }
    m_playing = true;
    if (m_widget)
        m_widget->setPlaying(true);
    emit played();
    // After the end the player has to go back to 0, so it gets seeked; a plain resume reports
    // changed.
    if (fromEnd)
        emit seeked();
    else
        emit changed();
}

void BoardMediaObject::onPauseButtonClicked()
{
    m_playing = false;
    if (m_widget)
        m_widget->setPlaying(false);
    emit paused();
    emit changed();
}

void BoardMediaObject::onProgressSliderDragged(int value)
{
    // A seek counts only during playback; one that arrives after a pause is dropped and the
    // position stays.
    if (!m_playing)
        return;
    m_position = value;
    emit seeked();
}

void BoardMediaObject::onEnginePositionChanged(int seconds)
{
    // Unlike movePosition this emits no seeked, which would send the player to the place it has
    // just reported.
    m_position = seconds;
    // The stored record keeps the position for members who join later.
    if (isCreatedByLocalUser())
        emit modified();
    if (m_widget)
        m_widget->setPosition(seconds);
}

void BoardMediaObject::onEngineFinished()
{
    m_position = -1;
    // paused is not emitted, as the player came to its end by itself.
    if (!keepsPlayingAtEnd())
        m_playing = false;
    if (m_widget)
        m_widget->setFinished(true);
    emit modified();
}

void BoardMediaObject::onEngineLoadFailed()
{
    if (!keepsPlayingAtEnd())
        m_playing = false;
    if (m_widget)
        m_widget->setLoadFailed(true);
}

void BoardMediaObject::leaveViewport()
{
    if (!isCreatedByLocalUser() || !m_playing)
        return;
    // Marks a pause made by leaving the view, so that enterViewport does not start media the user
    // had paused.
    m_autoPaused = true;
    m_playing = false;
    if (m_widget)
        m_widget->setPlaying(false);
    emit paused();
    emit changed();
}

void BoardMediaObject::enterViewport()
{
    if (!isCreatedByLocalUser() || !m_autoPaused)
        return;
    m_autoPaused = false;
    // Resumes as a click would: played goes out, then changed, or seeked when the position is -1.
    onPlayButtonClicked();
}

void BoardMediaObject::onPositionChanged(const QPointF& position)
{
    // This is the place on the board, not the playback position.
    BoardStandardObject::onPositionChanged(position);
    if (isEditable())
        emit modified();
}

QVariant BoardMediaObject::itemChange(GraphicsItemChange change, const QVariant& value)
{
    // Only a selected object that the user may edit is held inside the view; other moves pass
    // unchanged.
    if (change == ItemPositionChange && isEditable() && isSelected() && !isBusy()) {
        if (const BoardView* view = boardView()) {
            // The whole object stays inside the visible part of the board.
            QRectF allowed = mapRectFromScene(QRectF(view->visibleRect()));
            const QSizeF size = objectRect().size();
            // The limits are for the top left corner, so the object's size comes off. In an 800 by
            // 600 view a 522 by 104 card may go to (278, 496), and a drag to (300, -10) ends at
            // (278, 0).
            allowed.setRight(allowed.right() - size.width());
            allowed.setBottom(allowed.bottom() - size.height());
            QPointF at = value.toPointF();
            // An object as large as the view or larger leaves no valid range, and qBound needs its
            // lower limit below the upper one, so such an object moves freely.
            if (allowed.isValid() && !allowed.contains(at)) {
                at.setX(qBound(allowed.left(), at.x(), allowed.right()));
                at.setY(qBound(allowed.top(), at.y(), allowed.bottom()));
                return BoardStandardObject::itemChange(change, at);
            }
        }
    }
    return BoardStandardObject::itemChange(change, value);
}

// invokeMethod finds buildBoundingBox by name at run time, so a rename would still compile and
// leave the card without its frame.
BoardAVMediaObject::BoardAVMediaObject(bool lazy, BoardLayer* layer, BoardMediaWidget* widget)
    : BoardMediaObject(lazy, layer, widget), m_geometryWidget(widget)
{
    // Built once the object is complete.
    QMetaObject::invokeMethod(this, "buildBoundingBox", Qt::QueuedConnection);
}

QRectF BoardAVMediaObject::objectRect() const
{
    // Without a widget the object takes up no area.
    return m_geometryWidget ? m_geometryWidget->boundingRect() : QRectF();
}

BoardBoundingBox* BoardAVMediaObject::createBoundingBox() { return new BoardStaticBoundingBox(this); }

} // namespace VX
