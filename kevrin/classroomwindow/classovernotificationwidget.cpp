/*
 * Shows a countdown badge over the classroom window and closes it when the seconds run out or the
 * window prepares a rebuild. A one-second timer, started in the constructor, drives both the text
 * and the end. The window's full-screen signals choose between two positions below the title bar
 * and camera strip. The first showing fades the badge in through an opacity effect, which a shadow
 * effect then replaces.
 */
#include "kevrin/classroomwindow/classovernotificationwidget.h"

#include "base/locale.h"
#include "base/widgets/customaroundshadoweffect.h"
#include "kevrin/classroomwindow/classroomwindow.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QTime>
#include <QTimer>

namespace VX {

ClassOverNotificationWidget::ClassOverNotificationWidget(int remainingSecs, QWidget* parent)
    : QFrame(parent), m_remainingSecs(remainingSecs)
{
    // Makes close() delete the badge as well, so whoever created it must not keep a plain pointer
    // to it.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("ClassOverNotificationWidget"));
    setFixedSize(210, 36);

    auto* dot = new QLabel(this);
    dot->setObjectName(QStringLiteral("ClassOverNotificationWidget_dot"));
    dot->setFixedSize(15, 15);
    m_countdown = new QLabel(this);
    m_countdown->setObjectName(QStringLiteral("ClassOverNotificationWidget_countdown"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);
    layout->addSpacing(20);
    layout->addWidget(dot);
    layout->addWidget(m_countdown);
    layout->addStretch();

    m_countdown->setText(countdownText(m_remainingSecs));

    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &ClassOverNotificationWidget::onTimeout);
    m_timer->start();

    // A widget holds one graphics effect at a time, so the shadow waits as a child object while
    // the opacity effect, starting at zero, is in place.
    m_shadow = new CustomAroundShadowEffect(this);
    m_shadow->setBlurRadius(10.0);
    m_shadow->setDistance(2.0);
    m_shadow->setColor(QColor(43, 54, 62, 20));
    m_opacity = new QGraphicsOpacityEffect(this);
    m_opacity->setOpacity(0);
    setGraphicsEffect(m_opacity);

    onLeaveFullScreen();

    // With another kind of parent the badge still counts down, but nothing positions it.
    if (auto* window = qobject_cast<ClassroomWindow*>(parent)) {
        connect(window, &ClassroomWindow::signal_enterFullScreen, this,
                &ClassOverNotificationWidget::onEnetrFullScreen);
        connect(window, &ClassroomWindow::signal_restoreNormalWindow, this,
                &ClassOverNotificationWidget::onLeaveFullScreen);
        connect(window, &ClassroomWindow::signal_prepareRebuild, this, &ClassOverNotificationWidget::onPrepareRebuild);
    }
}

QString ClassOverNotificationWidget::countdownText(int remainingSecs)
{
    // The seconds are added to midnight and read back as a clock time: 1200 gives 20 and 0, while
    // 3725 gives 2 and 5.
    const QTime left = QTime(0, 0).addSecs(remainingSecs);
    return Locale::GetInstance()
        ->GetStringFromID(QStringLiteral("IDS_CLASS_ALMOST_OVER"))
        .arg(left.minute())
        .arg(left.second());
}

QString ClassOverNotificationWidget::text() const { return m_countdown->text(); }

void ClassOverNotificationWidget::onTimeout()
{
    // Zero is not displayed: starting from 2, the first tick shows 1 and the second closes the
    // badge.
    --m_remainingSecs;
    if (m_remainingSecs > 0) {
        m_countdown->setText(countdownText(m_remainingSecs));
        return;
    }
    m_timer->stop();
    close();
}

void ClassOverNotificationWidget::onEnetrFullScreen()
{
    auto* window = qobject_cast<ClassroomWindow*>(parentWidget());
    if (!window)
        return;
    const QSize bar = window->getTitlebarSize();
    const QSize strip = window->getCameraViewSize();
    // In a window 1920 px wide, the 210 px badge starts at x = 1920 - 210 - 80 = 1630.
    move(window->width() - width() - 80, bar.height() + strip.height() + 40);
    raise();
}

void ClassOverNotificationWidget::onLeaveFullScreen()
{
    auto* window = qobject_cast<ClassroomWindow*>(parentWidget());
    if (!window)
        return;
    const QSize bar = window->getTitlebarSize();
    const QSize strip = window->getCameraViewSize();
    const int x = window->width() - width() - 60;
    // The window returns an invalid size for a missing title bar or strip, and then the fixed
    // height applies. A 40 px bar and a 120 px strip give 40 + 120 + 42 = 202.
    const int y = bar.isValid() && strip.isValid() ? bar.height() + strip.height() + 42 : 215;
    move(x, y);
    raise();
}

void ClassOverNotificationWidget::onPrepareRebuild() { close(); }

void ClassOverNotificationWidget::showEvent(QShowEvent* event)
{
    // The property keeps a second show during the fade from starting another one; after the fade
    // m_opacity is null, so later shows skip this too.
    if (m_opacity && !m_opacity->property("fading").toBool()) {
        m_opacity->setProperty("fading", true);
        auto* fade = new QPropertyAnimation(m_opacity, "opacity", this);
        fade->setDuration(300);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        QPointer<ClassOverNotificationWidget> self(this);
        connect(fade, &QPropertyAnimation::finished, this, [self] {
            if (!self)
                return;
            // Setting the shadow discards the opacity effect.
            self->setGraphicsEffect(self->m_shadow);
            self->m_opacity = nullptr;
        });
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
    QFrame::showEvent(event);
}

} // namespace VX
