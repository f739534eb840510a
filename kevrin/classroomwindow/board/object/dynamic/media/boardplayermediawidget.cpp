/*
 * Lays out the controls over a playing video and turns clicks on them, and on the video itself,
 * into signals. A set of controls is built on a fresh frame, which then takes the place of the one
 * in the proxy; controls that a set lacks stay null, so new code has to test a control before
 * using it. Playback state comes in through the setters, and m_position and m_duration outlive a
 * change of frame. Seeks go out as progressSliderDragged, both on a press on the slider and on its
 * release.
 */
#include "kevrin/classroomwindow/board/object/dynamic/media/boardplayermediawidget.h"

#include "base/locale.h"

#include <QFrame>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneResizeEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>

namespace VX {

namespace {
// The font tags need a label in rich text mode, which showOperableControls sets. updateTimeLabel
// passes the position first and the duration second.
const char* const kPlayerTimeFormat = "<font color='#FFFFFF'>%02d:%02d</font><font color='#FFFFFF'> / %02d:%02d</font>";
// In scene units, compared as |dx| + |dy| with a strict less-than: a move of (3, 1) gives 4 and is
// still a click, (3, 2) gives 5 and is not.
constexpr qreal kClickDistance = 5;

QPushButton* makeButton(const char* name, int side, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFixedSize(side, side);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QFrame* makeFrame(const char* name, QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(name));
    return frame;
}

QString replayText()
{
    return Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_PLAYER_REPLAY"));
}
} // namespace

BoardPlayerMediaWidget::BoardPlayerMediaWidget(QGraphicsItem* parent)
    : BoardMediaWidget(parent)
{
}

// The frame has no parent because a graphics proxy embeds only top-level widgets. m_playerFrame is
// left alone here: it still points to the old frame, which replacePlayerFrame needs in order to
// delete it.
QFrame* BoardPlayerMediaWidget::makePlayerFrame()
{
    // The controls of the frame in use point into it: they are forgotten with it.
    m_topFrame = m_bottomFrame = m_replayFrame = m_finishFrame = nullptr;
    m_finishLabel = m_nameLabel = m_timeLabel = m_replayLabel = nullptr;
    m_timeSlider = nullptr;
    m_playButton = m_closeButton = m_replayButton = m_enterMaxButton = m_leaveMaxButton = nullptr;
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("PlayerFrame"));
    frame->setAttribute(Qt::WA_TranslucentBackground);
    return frame;
}

void BoardPlayerMediaWidget::replacePlayerFrame(QFrame* frame)
{
    QFrame* old = m_playerFrame;
    m_playerFrame = frame;
    // The proxy lets go of the old frame without deleting it; deleted while still held, it
    // would take the proxy with it.
    setWidget(frame);
    delete old;
}

void BoardPlayerMediaWidget::showOperableControls()
{
    QFrame* frame = makePlayerFrame();
    m_topFrame = makeFrame("PlayerTopFrame", frame);
    m_bottomFrame = makeFrame("PlayerBottomFrame", frame);
    m_replayFrame = makeFrame("PlayerReplayFrame", frame);
    // An explicit hide is remembered, so showing the parent frame later does not bring the panel
    // up with it.
    m_replayFrame->hide();

    m_nameLabel = new QLabel(frame);
    m_nameLabel->setObjectName(QStringLiteral("PlayerNameLabel"));
    // The name is shown literally; the default text format would interpret a name that looks like
    // markup.
    m_nameLabel->setTextFormat(Qt::PlainText);
    m_nameLabel->setAlignment(Qt::AlignCenter);
    m_timeLabel = new QLabel(frame);
    m_timeLabel->setObjectName(QStringLiteral("PlayerTimeLabel"));
    m_timeLabel->setTextFormat(Qt::RichText);
    m_timeLabel->setFixedSize(130, 25);
    m_timeLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_replayLabel = new QLabel(m_replayFrame);
    m_replayLabel->setObjectName(QStringLiteral("PlayerReplayLabel"));
    m_replayLabel->setFixedSize(72, 25);
    m_replayLabel->setAlignment(Qt::AlignCenter);
    m_replayLabel->setText(replayText());

    m_timeSlider = new QSlider(Qt::Horizontal, frame);
    m_timeSlider->setObjectName(QStringLiteral("PlayerTimeSlider"));
    m_timeSlider->setCursor(Qt::PointingHandCursor);
    m_timeSlider->hide();

    m_playButton = makeButton("PlayerPlayButton", 84, frame);
    m_playButton->hide();
    m_closeButton = makeButton("PlayerCloseButton", 50, frame);
    m_replayButton = makeButton("PlayerReplayButton", 84, m_replayFrame);
    m_enterMaxButton = makeButton("PlayerEnterMaxButton", 50, frame);
    m_leaveMaxButton = makeButton("PlayerLeaveMaxButton", 50, frame);
    m_leaveMaxButton->hide();

    // The replay panel covers the whole frame, so it goes above the play button, slider and time.
    // Name, close and maximise buttons are then raised above the panel to stay visible and usable
    // while it is up.
    m_replayFrame->raise();
    m_nameLabel->raise();
    m_closeButton->raise();
    m_enterMaxButton->raise();
    m_leaveMaxButton->raise();

    m_timeSlider->installEventFilter(this);
    connect(m_playButton, &QPushButton::clicked, this, &BoardPlayerMediaWidget::playButtonClicked);
    connect(m_closeButton, &QPushButton::clicked, this, &BoardPlayerMediaWidget::closeButtonClicked);
    connect(m_replayButton, &QPushButton::clicked, this, &BoardPlayerMediaWidget::replyButtonClicked);
    connect(m_enterMaxButton, &QPushButton::clicked, this, &BoardPlayerMediaWidget::enterMaxButtonClicked);
    connect(m_leaveMaxButton, &QPushButton::clicked, this, &BoardPlayerMediaWidget::leaveMaxButtonClicked);
    connect(m_timeSlider, &QSlider::sliderMoved, this, &BoardPlayerMediaWidget::onTimeSliderMoved);
    connect(m_timeSlider, &QSlider::sliderReleased, this, &BoardPlayerMediaWidget::onTimeSliderReleased);

    // The swap comes before the layout, because layoutControls works on m_playerFrame. The new
    // time label is filled at once from the stored times, as setPosition and setDuration skip
    // values that have not changed.
    replacePlayerFrame(frame);
    updateTimeLabel();
    layoutControls(size().toSize());
}

void BoardPlayerMediaWidget::showViewerControls()
{
    QFrame* frame = makePlayerFrame();
    m_playButton = makeButton("PlayerPlayButton", 82, frame);
    m_playButton->hide();
    // Only a sign that playback is stopped. sceneEventFilter still reads its visibility to tell
    // play from pause.
    m_playButton->setEnabled(false);
    m_finishFrame = makeFrame("PlayerFinishFrame", frame);
    m_finishFrame->hide();
    m_finishLabel = new QLabel(m_finishFrame);
    m_finishLabel->setObjectName(QStringLiteral("PlayerFinishLabel"));
    m_finishLabel->setFixedSize(170, 48);
    m_finishLabel->setAlignment(Qt::AlignCenter);
    m_finishLabel->setText(replayText());
    replacePlayerFrame(frame);
    layoutControls(size().toSize());
}

void BoardPlayerMediaWidget::updateTimeLabel()
{
    if (m_timeLabel)
        m_timeLabel->setText(timeText(kPlayerTimeFormat, m_position, m_duration));
}

void BoardPlayerMediaWidget::updateSlider()
{
    fillSlider(m_timeSlider, m_position, m_duration);
}

void BoardPlayerMediaWidget::setPosition(int seconds)
{
    // While the user holds the slider handle, positions from playback are dropped; otherwise they
    // would pull the handle away from the mouse.
    if ((m_timeSlider && m_timeSlider->isSliderDown()) || seconds == m_position)
        return;
    m_position = seconds;
    updateTimeLabel();
    updateSlider();
}

void BoardPlayerMediaWidget::setDuration(int seconds)
{
    if (seconds == m_duration)
        return;
    m_duration = seconds;
    updateTimeLabel();
    updateSlider();
    if (m_timeSlider)
        m_timeSlider->setVisible(m_duration != 0);
}

// No control of this overlay shows looping, so the value is dropped.
void BoardPlayerMediaWidget::setLoop(bool)
{
}

// The failure is cleared first because that also hides the replay panel, and the play button below
// depends on whether the panel is visible. The slider works only during playback, so a pause
// disables it.
void BoardPlayerMediaWidget::setPlaying(bool playing)
{
    // Playing again is the retry of a failed load.
    if (playing && m_loadFailed)
        setLoadFailed(false);
    if (m_playButton) {
        // The replay panel has its own button at the same centre, so the play button gives way to
        // it.
        if (m_replayFrame && m_replayFrame->isVisible())
            m_playButton->hide();
        else
            m_playButton->setVisible(!playing);
    }
    if (m_timeSlider)
        m_timeSlider->setEnabled(playing);
    if (playing && m_finishFrame)
        m_finishFrame->hide();
}

void BoardPlayerMediaWidget::setName(const QString& name)
{
    if (m_nameLabel)
        m_nameLabel->setText(name);
}

// A normal end or restart also clears an earlier load failure and puts the replay text back on the
// end panels. The position returns to 0 at the end, unless the user is holding the slider.
void BoardPlayerMediaWidget::setFinished(bool finished)
{
    if (m_loadFailed) {
        m_loadFailed = false;
        showEndText(replayText());
    }
    if (finished && !(m_timeSlider && m_timeSlider->isSliderDown()) && m_position != 0) {
        m_position = 0;
        updateTimeLabel();
        updateSlider();
    }
    if (m_timeSlider)
        m_timeSlider->setEnabled(!finished);
    if (m_replayFrame) {
        // The panel is a child of this overlay and cannot appear while the overlay itself is
        // hidden.
        if (finished)
            show();
        m_replayFrame->setVisible(finished);
    }
    if (m_finishFrame)
        m_finishFrame->setVisible(finished);
}

void BoardPlayerMediaWidget::showEndText(const QString& text)
{
    if (m_replayLabel)
        m_replayLabel->setText(text);
    if (m_finishLabel)
        m_finishLabel->setText(text);
}

void BoardPlayerMediaWidget::setLoadFailed(bool failed)
{
    if (failed == m_loadFailed)
        return;
    BoardMediaWidget::setLoadFailed(failed);
    showEndText(failed ? loadFailedText() : replayText());
    // The end panels carry the failure: the replay button of the full controls loads again.
    if (m_timeSlider)
        m_timeSlider->setEnabled(false);
    if (m_replayFrame) {
        if (failed)
            show();
        m_replayFrame->setVisible(failed);
    }
    if (m_finishFrame)
        m_finishFrame->setVisible(failed);
    // With the full controls the replay button takes over, so the play button is hidden. With the
    // viewer controls there is no replay panel: the play button is shown, and a click on the video
    // then reports play, not pause.
    if (failed && m_playButton)
        m_playButton->setVisible(!m_replayFrame);
}

// Only swaps the buttons. layoutControls reads the maximised state from the hidden enter button,
// so call this before the resize, or the lower controls keep their old offset until the next
// layout.
void BoardPlayerMediaWidget::setMaximizedButtons(bool maximized)
{
    if (m_enterMaxButton)
        m_enterMaxButton->setVisible(!maximized);
    if (m_leaveMaxButton)
        m_leaveMaxButton->setVisible(maximized);
}

// A drag only previews the time in the label; the seek is sent on release.
void BoardPlayerMediaWidget::onTimeSliderMoved()
{
    m_position = m_timeSlider->value();
    updateTimeLabel();
}

void BoardPlayerMediaWidget::onTimeSliderReleased()
{
    // Playback may have stopped during the drag, which disables the slider; the release then sends
    // no seek.
    if (m_timeSlider->isEnabled())
        emit progressSliderDragged(m_timeSlider->value());
}

bool BoardPlayerMediaWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_timeSlider && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A press seeks straight to the point under the mouse. The event still goes on to the base
        // class below.
        emit progressSliderDragged(sliderValueAt(m_timeSlider, mouse->pos().x()));
    }
    return BoardMediaWidget::eventFilter(watched, event);
}

bool BoardPlayerMediaWidget::sceneEventFilter(QGraphicsItem* watched, QEvent* event)
{
    if (watched == parentItem()) {
        if (event->type() == QEvent::GraphicsSceneMousePress) {
            m_pressPos = static_cast<QGraphicsSceneMouseEvent*>(event)->scenePos();
        } else if (event->type() == QEvent::GraphicsSceneMouseRelease) {
            const QPointF moved = static_cast<QGraphicsSceneMouseEvent*>(event)->scenePos() - m_pressPos;
            // A press and release at nearly the same place is a click; a longer move is left to
            // dragging. While the replay panel is visible, clicks on the video do nothing here.
            if ((!m_replayFrame || !m_replayFrame->isVisible()) && moved.manhattanLength() < kClickDistance) {
                if (m_playButton && m_playButton->isVisible())
                    emit playButtonClicked();
                else
                    emit pauseButtonClicked();
            }
        }
    }
    // Not consumed, so the parent item still receives its own mouse events, such as those of a
    // drag.
    return false;
}

void BoardPlayerMediaWidget::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    BoardMediaWidget::resizeEvent(event);
    layoutControls(event->newSize().toSize());
}

void BoardPlayerMediaWidget::layoutControls(const QSize& size)
{
    if (!m_playerFrame)
        return;
    const int w = size.width();
    const int h = size.height();
    // Maximised is 1, normal is 0. isHidden() tells whether the button itself was hidden, while
    // isVisible() would also be false whenever the overlay is not showing.
    const int m = (m_enterMaxButton && m_enterMaxButton->isHidden()) ? 1 : 0;
    m_playerFrame->setGeometry(0, 0, w, h);
    if (m_topFrame)
        m_topFrame->setGeometry(0, 0, w, 70);
    if (m_bottomFrame) {
        const int b = m ? 150 : 90;
        m_bottomFrame->setGeometry(0, h - b, w, b);
    }
    if (m_replayFrame)
        m_replayFrame->setGeometry(0, 0, w, h);
    if (m_finishFrame)
        m_finishFrame->setGeometry(0, 0, w, h);
    if (m_finishLabel)
        m_finishLabel->move((w - m_finishLabel->width()) / 2, (h - m_finishLabel->height()) / 2);
    if (m_nameLabel)
        m_nameLabel->setGeometry(63, 14, qMax(0, w - 126), 25);
    // Bottom edge of the slider, 81 higher when maximised. At height 1080 maximised it is 999: the
    // slider spans 979 to 999 and the time label starts at 952. At height 918 in normal size the
    // slider ends at 918.
    const int r = h - 81 * m;
    if (m_timeLabel)
        m_timeLabel->move(20, r - m_timeLabel->height() - 22);
    if (m_timeSlider)
        m_timeSlider->setGeometry(0, r - 20, w, 20);
    if (m_playButton)
        m_playButton->move((w - m_playButton->width()) / 2, (h - m_playButton->height()) / 2);
    // Close and maximise sit 15 to either side of the centre. At width 1632 the close button
    // starts at 831 and the maximise button covers 751 to 801; restore takes the same place as
    // maximise.
    if (m_closeButton)
        m_closeButton->move(w / 2 + 15, 60);
    if (m_enterMaxButton)
        m_enterMaxButton->move(w / 2 - m_enterMaxButton->width() - 15, 60);
    if (m_leaveMaxButton)
        m_leaveMaxButton->move(w / 2 - m_leaveMaxButton->width() - 15, 60);
    if (m_replayButton) {
        m_replayButton->move((w - m_replayButton->width()) / 2, (h - m_replayButton->height()) / 2);
        if (m_replayLabel)
            m_replayLabel->move((w - m_replayLabel->width()) / 2, m_replayButton->y() + m_replayButton->height() + 20);
    }
}

} // namespace VX
