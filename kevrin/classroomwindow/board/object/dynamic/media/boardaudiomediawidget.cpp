/*
 * Builds the audio card from ordinary widgets at fixed places inside one frame and keeps them in
 * step with the playback state pushed in through the setters. Clicks and seeks only go out as
 * signals; the buttons swap when the owner calls back with the new state. m_position and
 * m_duration feed both the time label and the slider, and reports from outside are kept off while
 * the user holds the handle. A failed load replaces the time with an error text until playing or
 * finishing clears it.
 */
#include "kevrin/classroomwindow/board/object/dynamic/media/boardaudiomediawidget.h"

#include "kevrin/common/lottieview.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>

namespace VX {

namespace {
// The dark pair is for the position, the light pair after the slash for the duration, in the order
// updateTimeLabel passes them.
const char* const kAudioTimeFormat = "<font color='#333333'>%02d:%02d</font><font color='#BFBFBF'>/%02d:%02d</font>";
}

BoardAudioMediaWidget::BoardAudioMediaWidget(QGraphicsItem* parent)
    : BoardMediaWidget(parent)
{
    m_frame = new QFrame;
    m_frame->setObjectName(QStringLiteral("AudioFrame"));
    m_frame->setFixedSize(522, 104);
    m_frame->setCursor(Qt::SizeAllCursor);
    m_frame->setAttribute(Qt::WA_TranslucentBackground);

    m_nameLabel = new QLabel(m_frame);
    m_nameLabel->setObjectName(QStringLiteral("AudioNameLabel"));
    m_nameLabel->setTextFormat(Qt::PlainText);
    m_nameLabel->move(104, 19);
    m_nameLabel->setFixedSize(395, 30);

    m_timeLabel = new QLabel(m_frame);
    m_timeLabel->setObjectName(QStringLiteral("AudioTimeLabel"));
    m_timeLabel->setTextFormat(Qt::RichText);
    m_timeLabel->move(104, 56);
    m_timeLabel->setFixedSize(130, 25);

    m_slider = new QSlider(Qt::Horizontal, m_frame);
    m_slider->setObjectName(QStringLiteral("AudioTimeSlider"));
    m_slider->move(0, 85);
    m_slider->setFixedSize(522, 19);
    m_slider->setCursor(Qt::PointingHandCursor);
    // setDuration shows the slider once there is a length, and setPlaying enables it, so seeking
    // is possible only during playback.
    m_slider->hide();
    m_slider->setEnabled(false);

    m_playButton = new QPushButton(m_frame);
    m_playButton->setObjectName(QStringLiteral("AudioPlayButton"));
    m_playButton->move(21, 18);
    m_playButton->setFixedSize(65, 65);
    m_playButton->setCursor(Qt::PointingHandCursor);

    m_pauseButton = new QPushButton(m_frame);
    m_pauseButton->setObjectName(QStringLiteral("AudioPauseButton"));
    // Both buttons take the same spot; each state change shows one and hides the other.
    m_pauseButton->move(21, 18);
    m_pauseButton->setFixedSize(65, 65);
    m_pauseButton->setCursor(Qt::PointingHandCursor);
    m_pauseButton->hide();

    setWidget(m_frame);

    // The filter turns a press on the slider into a seek and lifts the pause button above the
    // animation while the pointer is on it.
    m_slider->installEventFilter(this);
    m_pauseButton->installEventFilter(this);
    connect(m_playButton, &QPushButton::clicked, this, &BoardAudioMediaWidget::playButtonClicked);
    connect(m_pauseButton, &QPushButton::clicked, this, &BoardAudioMediaWidget::pauseButtonClicked);
    connect(m_slider, &QSlider::sliderMoved, this, &BoardAudioMediaWidget::onTimeSliderMoved);
    connect(m_slider, &QSlider::sliderReleased, this, &BoardAudioMediaWidget::onTimeSliderReleased);
    updateTimeLabel();
}

void BoardAudioMediaWidget::updateTimeLabel()
{
    // The label reads rich text, so the failure text is escaped, or a < or & in it would be taken
    // for markup.
    if (m_loadFailed)
        m_timeLabel->setText(QStringLiteral("<font color='#F5222D'>%1</font>").arg(loadFailedText().toHtmlEscaped()));
    else
        m_timeLabel->setText(timeText(kAudioTimeFormat, m_position, m_duration));
}

void BoardAudioMediaWidget::updateSlider()
{
    fillSlider(m_slider, m_position, m_duration);
}

// A report that arrives during a drag is dropped, not kept for later; the next different one after
// the release brings the card up to date.
void BoardAudioMediaWidget::setPosition(int seconds)
{
    // The handle must not jump under the user's pointer.
    if (m_slider->isSliderDown() || seconds == m_position)
        return;
    m_position = seconds;
    updateTimeLabel();
    updateSlider();
}

void BoardAudioMediaWidget::setDuration(int seconds)
{
    if (seconds == m_duration)
        return;
    m_duration = seconds;
    updateTimeLabel();
    updateSlider();
    // A length of 0 leaves nothing to seek in, so the slider hides again.
    m_slider->setVisible(m_duration != 0);
}

// The card shows nothing for looping; BoardMediaObject keeps the flag.
void BoardAudioMediaWidget::setLoop(bool)
{
}

void BoardAudioMediaWidget::setPlaying(bool playing)
{
    // Playing again is the retry of a failed load.
    if (playing && m_loadFailed)
        setLoadFailed(false);
    m_slider->setEnabled(playing);
    m_playButton->setVisible(!playing);
    m_pauseButton->setVisible(playing);
    if (!playing) {
        deleteAnimation();
        return;
    }
    // BoardMediaObject::setPlaying forwards true even when already playing, so an animation that
    // is there is kept and not stacked.
    if (!m_animation) {
        m_animation = new LottieView(QStringLiteral(":/Lottie/PlayingAnimation.json"), LottieView::AutoPlay, m_frame);
        m_animation->move(21, 18);
        m_animation->resize(65, 65);
        // The animation lies over the pause button. Without this it would take the pointer itself,
        // and the button would get neither the Enter that raises it nor the click.
        m_animation->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_animation->show();
    }
}

void BoardAudioMediaWidget::setName(const QString& name)
{
    // A name wider than the label is cut on the right with an ellipsis. The card keeps only the
    // cut form; the media object has the whole name.
    const QFontMetrics metrics(m_nameLabel->font());
    if (metrics.horizontalAdvance(name) > m_nameLabel->width())
        m_nameLabel->setText(metrics.elidedText(name, Qt::ElideRight, m_nameLabel->width()));
    else
        m_nameLabel->setText(name);
}

void BoardAudioMediaWidget::setLoadFailed(bool failed)
{
    if (failed == m_loadFailed)
        return;
    // The base comes first because updateTimeLabel chooses its text by m_loadFailed.
    BoardMediaWidget::setLoadFailed(failed);
    updateTimeLabel();
    // Clearing a failure only brings the time back; setPlaying and setFinished, which clear it,
    // set the buttons themselves.
    if (!failed)
        return;
    m_slider->setEnabled(false);
    m_playButton->show();
    m_pauseButton->hide();
    deleteAnimation();
}

void BoardAudioMediaWidget::setFinished(bool finished)
{
    // Nothing to undo here: the setPlaying(true) that starts the media again restores the
    // controls.
    if (!finished)
        return;
    if (m_loadFailed)
        setLoadFailed(false);
    // The media object marks the end as -1, but the card goes back to 0, unless the user is
    // holding the handle.
    if (!m_slider->isSliderDown() && m_position != 0) {
        m_position = 0;
        updateTimeLabel();
        updateSlider();
    }
    m_slider->setEnabled(false);
    m_playButton->show();
    m_pauseButton->hide();
    deleteAnimation();
}

void BoardAudioMediaWidget::deleteAnimation()
{
    // The QPointer turns null with the delete, so the next setPlaying(true) makes a new animation,
    // and a second call here does nothing.
    delete m_animation;
}

void BoardAudioMediaWidget::onTimeSliderMoved()
{
    // A drag step moves only the time label; the seek is emitted on the press and on the release.
    m_position = m_slider->value();
    updateTimeLabel();
}

void BoardAudioMediaWidget::onTimeSliderReleased()
{
    // If playback stopped during the drag, the slider is disabled by now and no seek is sent.
    if (m_slider->isEnabled())
        emit progressSliderDragged(m_slider->value());
}

bool BoardAudioMediaWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_slider && event->type() == QEvent::MouseButtonPress && m_slider->isEnabled()) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A press seeks at once to the value under the pointer, without waiting for a drag.
        emit progressSliderDragged(sliderValueAt(m_slider, mouse->pos().x()));
    } else if (watched == m_pauseButton) {
        // While playing the animation covers the pause button until the pointer is over it.
        if (event->type() == QEvent::Enter)
            m_pauseButton->raise();
        else if (event->type() == QEvent::Leave && m_animation)
            m_animation->raise();
    }
    return BoardMediaWidget::eventFilter(watched, event);
}

} // namespace VX
