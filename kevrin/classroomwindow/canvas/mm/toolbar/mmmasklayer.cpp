/*
 * Shows playback status over a picture and turns pointer input into requests. The strip's signals
 * are passed on unchanged, and clicks on the picture or the key-time mark raise the same kinds of
 * signals. None of these paths changes m_status; that happens in SetState, so the icons move only
 * when the owner answers a request. A single-shot timer hides the strip after a quiet spell, and
 * pointer movement, the event filter and showing the layer stop or restart it.
 */
#include "kevrin/classroomwindow/canvas/mm/toolbar/mmmasklayer.h"

#include "base/logfront.h"
#include "base/widgets/movielabel.h"
#include "kevrin/classroomwindow/canvas/mm/toolbar/mmtoolbarslider.h"
#include "kevrin/classroomwindow/canvas/mm/toolbar/mmtoolbarview.h"

#include <QLabel>
#include <QMouseEvent>
#include <QMovie>

namespace VX {

namespace {

constexpr int kStripHideMs = 3000;
constexpr int kStripBottomGap = 20;

QLabel* makeLabel(const char* name, const QSize& size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFixedSize(size);
    label->hide();
    return label;
}

// Halves the spare room on both axes: a 60 by 60 child in 800 by 600 lands at (370, 270).
void centre(QWidget* child, const QSize& in) { child->move((in.width() - child->width()) / 2, (in.height() - child->height()) / 2); }

} // namespace

MMMaskLayer::MMMaskLayer(bool showLoopButtons, QWidget* parent) : QFrame(parent)
{
    // Without tracking, moves would arrive only with a button held, and a hidden strip would not
    // return on a plain hover.
    setAttribute(Qt::WA_MouseTracking);
    m_toolbar = new MMToolbarView(showLoopButtons, this);
    m_pauseIcon = makeLabel("ReplayMaskLayerPauseIcon", QSize(60, 60), this);
    m_endTip = makeLabel("ReplayMaskLayerEndToast", QSize(150, 50), this);
    m_endTip->setAlignment(Qt::AlignCenter);
    m_loadingBack = makeLabel("ReplayMaskLayerLoadingBackLabel", QSize(60, 60), this);
    // Created after its 60 by 60 background, so it is stacked above it; both are centred on the
    // same point.
    m_loading = new MovieLabel(this);
    m_loading->setFixedSize(48, 48);
    m_loading->hide();
    // The label does not take ownership of a movie set on it, so the movie is parented to the
    // label to be deleted with it.
    auto* movie = new QMovie(QStringLiteral(":/Image/Main/ReloadIcon.gif"), QByteArray(), m_loading);
    movie->setScaledSize(m_loading->size());
    m_loading->setMovie(movie);

    m_hideTimer.setSingleShot(true);
    m_hideTimer.setInterval(kStripHideMs);
    connect(&m_hideTimer, &QTimer::timeout, m_toolbar, &QWidget::hide);

    m_toolbar->installEventFilter(this);
    connect(m_toolbar, &MMToolbarView::playButtonClicked, this, &MMMaskLayer::signal_play);
    connect(m_toolbar, &MMToolbarView::pauseButtonClicked, this, &MMMaskLayer::signal_pause);
    connect(m_toolbar, &MMToolbarView::sliderPosChanged, this, &MMMaskLayer::signal_posChanged);
    connect(m_toolbar, &MMToolbarView::loopBtnClicked, this, &MMMaskLayer::signal_loopClicked);
    connect(m_toolbar, &MMToolbarView::notLoopBtnClicked, this, &MMMaskLayer::signal_notLoopClicked);
    // Comes last because it touches the strip, both labels and the animation, which must exist by
    // now.
    SetState(Playing);
}

void MMMaskLayer::SetState(PlayStatus status)
{
    VXLOG_INFO(QStringLiteral("status=%1").arg(int(status)));
    // A number outside the enum leaves the display as it was and must not index the table below,
    // yet it is still stored and emitted.
    const bool known = status >= Playing && status <= Finished;
    if (known) {
        m_pauseIcon->setVisible(status == Paused);
        m_endTip->setVisible(status == Finished);
        // Indexed by PlayStatus: Loading (2) gives 2, the same as Paused, so the play button shows
        // while loading; Finished (3) gives 0, which also moves the slider to its end.
        static const int stripStates[] = {1, 2, 2, 0};
        m_toolbar->setPlayState(stripStates[status]);
        const bool loading = status == Loading;
        m_loadingBack->setVisible(loading);
        m_loading->setVisible(loading);
        if (m_loading->movie()) {
            if (loading)
                m_loading->movie()->start();
            else
                m_loading->movie()->stop();
        }
    }
    m_status = status;
    emit sigStageChanged(status);
}

void MMMaskLayer::setControlsEnabled(bool enabled)
{
    // Kept here as well as in the strip, because clicks on the picture and on the key-time mark
    // are checked against it.
    m_controlsEnabled = enabled;
    m_toolbar->setControlsEnabled(enabled);
}

void MMMaskLayer::setPosition(int seconds) { m_toolbar->setPosition(seconds); }

void MMMaskLayer::setDuration(int seconds) { m_toolbar->setDuration(seconds); }

void MMMaskLayer::setEndTip(const QString& text) { m_endTip->setText(text); }

void MMMaskLayer::setLoopMode(bool loop) { m_toolbar->setLoopMode(loop); }

void MMMaskLayer::setKeyTime(int seconds)
{
    m_toolbar->setKeyTime(seconds);
    // The strip creates the mark only once it accepts a key time, so the filter cannot be
    // installed earlier. Installing it again on a later call does not make events arrive twice.
    if (m_toolbar->keyTimeMark())
        m_toolbar->keyTimeMark()->installEventFilter(this);
}

void MMMaskLayer::createKeyTimeLabel()
{
    const QPoint mark = m_toolbar->keyTimeMarkPos();
    const QSize size = m_toolbar->keyTimeMarkSize();
    // Needs an accepted setKeyTime first, and a second call keeps the existing label.
    if (mark == QPoint(0, 0) || m_keyTimeLabel)
        return;
    m_keyTimeLabel = new QLabel(this);
    m_keyTimeLabel->setObjectName(QStringLiteral("MMMaskLayerKeyTime"));
    m_keyTimeLabel->setFixedSize(76, 33);
    // Centres the label over the mark and leaves one mark height between them: with a 4 by 14 mark
    // at (300, 553) it goes to (264, 506).
    m_keyTimeLabel->move(size.width() / 2 + mark.x() - 76 / 2, mark.y() - 33 - size.height());
    m_keyTimeLabel->hide();
}

int MMMaskLayer::position() const { return m_toolbar->slider()->value(); }

bool MMMaskLayer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_toolbar) {
        // The label is a child of this layer, not of the strip, so it would stay on screen when
        // the strip hides.
        if (event->type() == QEvent::Hide && m_keyTimeLabel)
            m_keyTimeLabel->hide();
        // The pointer over the strip keeps it up.
        else if (event->type() == QEvent::Enter)
            m_hideTimer.stop();
        else if (event->type() == QEvent::Leave)
            m_hideTimer.start();
    } else if (watched == m_toolbar->keyTimeMark()) {
        if (event->type() == QEvent::Enter && m_keyTimeLabel)
            m_keyTimeLabel->show();
        else if (event->type() == QEvent::Leave && m_keyTimeLabel)
            m_keyTimeLabel->hide();
        else if (event->type() == QEvent::MouseButtonPress && m_controlsEnabled)
            emit signal_posChanged(m_toolbar->keyTime());
    }
    // Events are only observed here; the base result lets the strip and the mark still handle
    // them.
    return QFrame::eventFilter(watched, event);
}

void MMMaskLayer::mouseMoveEvent(QMouseEvent* event)
{
    if (m_toolbar->isHidden())
        m_toolbar->show();
    // Covers a strip that has just appeared under the pointer; elsewhere each move starts the full
    // wait again.
    if (m_toolbar->geometry().contains(event->pos()))
        m_hideTimer.stop();
    else
        m_hideTimer.start();
    QFrame::mouseMoveEvent(event);
}

void MMMaskLayer::mouseReleaseEvent(QMouseEvent* event)
{
    // Releases on the strip's own surface are accepted there and do not get here. In Loading,
    // Finished or an unknown status a click does nothing.
    if (event->button() == Qt::LeftButton && m_controlsEnabled) {
        if (m_status == Playing)
            emit signal_pause();
        else if (m_status == Paused)
            emit signal_play();
    }
    QFrame::mouseReleaseEvent(event);
}

void MMMaskLayer::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    for (QWidget* child : {static_cast<QWidget*>(m_pauseIcon), static_cast<QWidget*>(m_endTip),
                           static_cast<QWidget*>(m_loading), static_cast<QWidget*>(m_loadingBack)})
        centre(child, size());
    // At 800 by 600 with a strip 40 high, this gives a width of 600 at (100, 540).
    const int stripWidth = width() * 3 / 4;
    m_toolbar->setGeometry((width() - stripWidth) / 2, height() - kStripBottomGap - m_toolbar->height(), stripWidth,
                           m_toolbar->height());
}

void MMMaskLayer::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    m_toolbar->show();
    m_hideTimer.start();
}

} // namespace VX
