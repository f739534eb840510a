/*
 * Builds the control strip and keeps its buttons, slider, time labels and key-time mark in step.
 * State set from outside goes straight to the widgets, while user actions leave as signals.
 * m_dragging links the two directions: from press to release the slider belongs to the user, so
 * position updates are dropped, and the release reports the chosen second once. The duration sets
 * the slider's range, which the key time and the drag tip depend on, so it has to be set before
 * them.
 */
#include "kevrin/classroomwindow/canvas/mm/toolbar/mmtoolbarview.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "kevrin/classroomwindow/canvas/mm/toolbar/mmtoolbarslider.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolTip>

namespace VX {

namespace {

QPushButton* makeButton(const char* name, const QSize& size, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFixedSize(size);
    button->setCursor(Qt::PointingHandCursor);
    // Clicking a button leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QLabel* makeTimeLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("MMToolbarLabel"));
    label->setFixedHeight(20);
    return label;
}

} // namespace

// Negative input counts as zero, and 3725 gives "01:02:05". Hours are not wrapped at 24.
QString MMToolbarView::timeText(int seconds)
{
    seconds = qMax(0, seconds);
    return QString::asprintf("%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

QString MMToolbarView::tipText(int seconds)
{
    seconds = qMax(0, seconds);
    // 125 gives "02:05", while 3600 already takes the long form "01:00:00".
    if (seconds >= 3600)
        return timeText(seconds);
    return QString::asprintf("%02d:%02d", seconds / 60, seconds % 60);
}

MMToolbarView::MMToolbarView(bool showLoopButtons, QWidget* parent) : QFrame(parent), m_showLoopButtons(showLoopButtons)
{
    setObjectName(QStringLiteral("MMToolbarView"));
    setFixedHeight(40);

    m_slider = new MMToolbarSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("MMToolbarSlider"));
    m_slider->setRange(0, 0);
    m_playButton = makeButton("MMToolbarPlayBtn", QSize(20, 20), this);
    // The strip starts with the pause button showing, as in state 1.
    m_playButton->hide();
    m_pauseButton = makeButton("MMToolbarPauseBtn", QSize(20, 20), this);
    if (m_showLoopButtons) {
        m_loopButton = makeButton("MMToolbarLoopBtn", QSize(30, 20), this);
        m_loopButton->setToolTip(Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_VIDEO_LOOP_MODE")));
        m_loopButton->hide();
        m_notLoopButton = makeButton("MMToolbarNotLoopBtn", QSize(30, 20), this);
        m_notLoopButton->setToolTip(Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_VIDEO_NOT_LOOP_MODE")));
    }
    m_durationLabel = makeTimeLabel(QStringLiteral("/00:00:00"), this);
    m_positionLabel = makeTimeLabel(QStringLiteral("00:00:00"), this);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(40);
    // A hidden widget takes no room in the layout, so the two buttons share one place and the
    // slider does not shift when they swap.
    layout->addWidget(m_playButton);
    layout->addWidget(m_pauseButton);
    layout->addSpacing(40);
    layout->addWidget(m_slider);
    layout->addSpacing(20);
    if (m_showLoopButtons) {
        layout->addWidget(m_loopButton);
        layout->addWidget(m_notLoopButton);
        layout->addSpacing(20);
    }
    layout->addWidget(m_positionLabel);
    layout->addWidget(m_durationLabel);
    layout->addSpacing(20);

    // Swaps the buttons at once, before the owner has reacted; a later setPlayState puts them in
    // line with the real state.
    connect(m_playButton, &QPushButton::clicked, this, [this] {
        m_playButton->hide();
        m_pauseButton->show();
        emit playButtonClicked();
    });
    connect(m_pauseButton, &QPushButton::clicked, this, [this] {
        m_playButton->show();
        m_pauseButton->hide();
        emit pauseButtonClicked();
    });
    if (m_showLoopButtons) {
        connect(m_loopButton, &QPushButton::clicked, this, &MMToolbarView::loopBtnClicked);
        connect(m_notLoopButton, &QPushButton::clicked, this, &MMToolbarView::notLoopBtnClicked);
    }
    // QSlider reports a press only when the handle is grabbed, so the slider's own press signal
    // covers clicks on the groove. A handle press raises both, which merely sets the flag twice.
    connect(m_slider, &QSlider::sliderPressed, this, &MMToolbarView::startDragging);
    connect(m_slider, &MMToolbarSlider::signal_mousePress, this, &MMToolbarView::startDragging);
    connect(m_slider, &QSlider::sliderReleased, this, &MMToolbarView::finishDragging);
    connect(m_slider, &MMToolbarSlider::signal_mouseRelease, this, &MMToolbarView::finishDragging);
    connect(m_slider, &QSlider::sliderMoved, this, &MMToolbarView::showMoveTip);
}

void MMToolbarView::startDragging() { m_dragging = true; }

void MMToolbarView::finishDragging()
{
    // Releasing the handle raises two signals; the first clears the flag, so the second ends here
    // and the owner gets one seek.
    if (!m_dragging)
        return;
    m_dragging = false;
    emit sliderPosChanged(m_slider->value());
}

void MMToolbarView::showMoveTip(int seconds)
{
    // Keeps the division valid while the range is still 0 to 0.
    const int maximum = qMax(1, m_slider->maximum());
    // The product is taken in 64 bits so that a wide slider and a long duration cannot overflow.
    // At 400 pixels, second 30 of 120 gives 100 + 5 = 105.
    const QPoint at(int(qint64(m_slider->width()) * seconds / maximum) + 5, 5);
    QToolTip::showText(m_slider->mapToGlobal(at), tipText(seconds), m_slider);
}

void MMToolbarView::setPlayState(int state)
{
    if (state == 1) {
        m_pauseButton->show();
        m_playButton->hide();
    } else if (state == 2) {
        m_playButton->show();
        m_pauseButton->hide();
    } else if (state == 0) {
        m_playButton->show();
        m_pauseButton->hide();
        // At the end both slider and label jump to the full time, but not out of the user's hand.
        // Numbers other than 0, 1 and 2 change nothing.
        if (!m_dragging) {
            m_slider->setValue(m_slider->maximum());
            m_positionLabel->setText(timeText(m_slider->maximum()));
        }
    }
}

void MMToolbarView::setPosition(int seconds)
{
    if (m_dragging)
        return;
    // The slider clamps to its range while the label shows the time as given, so before
    // setDuration the slider stays at 0.
    m_slider->setValue(seconds);
    m_positionLabel->setText(timeText(seconds));
}

void MMToolbarView::setDuration(int seconds)
{
    // A shorter range also pulls the current slider value down to the new maximum.
    m_slider->setRange(0, qMax(0, seconds));
    m_slider->setSingleStep(1);
    m_durationLabel->setText(QStringLiteral("/") + timeText(seconds));
}

void MMToolbarView::setLoopMode(bool loop)
{
    // The loop buttons are null when the strip was built without them.
    if (!m_showLoopButtons)
        return;
    m_loopButton->setVisible(loop);
    m_notLoopButton->setVisible(!loop);
}

void MMToolbarView::setControlsEnabled(bool enabled)
{
    m_playButton->setEnabled(enabled);
    m_pauseButton->setEnabled(enabled);
    m_slider->setEnabled(enabled);
    if (m_showLoopButtons) {
        m_loopButton->setEnabled(enabled);
        m_notLoopButton->setEnabled(enabled);
    }
}

void MMToolbarView::setKeyTime(int seconds)
{
    // With no duration set the maximum is 0 and every value is refused. A refused value leaves an
    // earlier key time and its mark in place.
    if (seconds < 1 || seconds >= m_slider->maximum())
        return;
    m_keyTime = seconds;
    VXLOG_INFO(QStringLiteral("m_slider->maximum()=%1,m_slider->width()=%2").arg(m_slider->maximum()).arg(m_slider->width()));
    placeKeyTimeMark();
}

void MMToolbarView::placeKeyTimeMark()
{
    if (m_keyTime < 0 || m_slider->maximum() <= 0)
        return;
    // Scales seconds to pixels from the slider's left edge: with the slider at x 100, 400 wide and
    // 100 seconds long, second 25 gives 100 + 25 * 4 = 200.
    const int x = m_slider->x() + int(float(m_keyTime) * (float(m_slider->width()) / float(m_slider->maximum())));
    if (!m_keyTimeMark) {
        m_keyTimeMark = new QLabel(this);
        m_keyTimeMark->setObjectName(QStringLiteral("MMToolbarViewKeyTimeMark"));
        m_keyTimeMark->setFixedSize(keyTimeMarkSize());
    }
    // With a height of 14 in a strip of 40, a top of 13 centres the mark vertically.
    m_keyTimeMark->move(x, 13);
    m_keyTimeMark->raise();
    // A child created after its parent is already on screen stays hidden until shown.
    m_keyTimeMark->show();
}

QPoint MMToolbarView::keyTimeMarkPos() const
{
    if (!m_keyTimeMark)
        return QPoint(0, 0);
    // The mask layer places its key-time label in its own coordinates, so the strip's offset has
    // to be included.
    return mapToParent(m_keyTimeMark->pos());
}

void MMToolbarView::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // The slider's geometry follows the layout, which runs with this resize.
    if (layout())
        layout()->activate();
    // The mark is not in the layout, so it must be moved by hand once the slider has its new
    // width.
    placeKeyTimeMark();
}

// Accepting press and release keeps them from the parent; otherwise a click between the buttons
// would reach the mask layer and toggle playback.
void MMToolbarView::mousePressEvent(QMouseEvent* event) { event->accept(); }

void MMToolbarView::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

} // namespace VX
