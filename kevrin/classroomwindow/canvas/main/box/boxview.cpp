/*
 * Shows a QML tool panel beside a tool-bar button while the pointer is on either of them. An event
 * filter on the anchor opens the box; leaving the anchor or the box starts one shared single-shot
 * timer, which hides the box unless the pointer enters either again in time. Each show or visible
 * resize moves the box back next to the anchor. Derived boxes hook up their own signals through
 * relayRootSignals().
 */
#include "kevrin/classroomwindow/canvas/main/box/boxview.h"

#include "kevrin/model/course/pcoursemanager.h"

#include <QEvent>
#include <QQuickItem>
#include <QTimer>

namespace VX {

BoxView::BoxView(const QString& source, QWidget* anchor, QWidget* parent)
    : QmlWidget(source, parent)
    , m_hideTimer(new QTimer(this))
    , m_anchor(anchor)
{
    // The card's rounded corners and arrow show what lies under the box.
    setAttribute(Qt::WA_AlwaysStackOnTop);
    setClearColor(Qt::transparent);
    m_hideTimer->setInterval(kHideDelayMs);
    m_hideTimer->setSingleShot(true);
    connect(m_hideTimer, &QTimer::timeout, this, &QWidget::hide);
    if (anchor) {
        anchor->installEventFilter(this);
        anchor->setProperty("box", true);
    }
    setBoardColor(PCourseManager::getInstance()->getCurrentCourse()->getInfo().board);
}

BoxView::~BoxView() = default;

void BoxView::reset() { invokeQmlMethod(QStringLiteral("RootObject"), "reset"); }

void BoxView::setMinimal(bool minimal)
{
    setQmlProperty(QStringLiteral("RootObject"), QStringLiteral("$minimal"), minimal);
}

void BoxView::setSaveDataEnable(bool enable)
{
    setQmlProperty(QStringLiteral("RootObject"), QStringLiteral("$saveDataEnable"), enable);
}

void BoxView::setBoxVertical(bool vertical)
{
    // place() reads this when it next runs, on a show or a resize.
    m_vertical = vertical;
    setQmlProperty(QStringLiteral("RootObject"), QStringLiteral("$vertical"), vertical);
}

void BoxView::setBoardColor(int color)
{
    setQmlProperty(QStringLiteral("RootObject"), QStringLiteral("$boardColor"), color);
}

void BoxView::relayRootSignals(const QList<QByteArray>& signatures, Relay relay)
{
    QQuickItem* root = rootObject();
    if (!root)
        return;
    for (const QByteArray& signature : signatures) {
        // A string-based connect() needs the code digit that SIGNAL() would put in front. The
        // relayed signals belong to the derived class, so call this from its constructor or later,
        // when the meta-object lookup can find them.
        const QByteArray signal = QByteArray::number(QSIGNAL_CODE) + signature;
        // Receivers run in the order they were connected, so chosen() or hide() goes ahead of the
        // relayed signal.
        if (relay == Relay::ChosenFirst)
            connect(root, signal.constData(), this, SIGNAL(chosen()));
        else if (relay == Relay::HideFirst)
            connect(root, signal.constData(), this, SLOT(hide()));
        connect(root, signal.constData(), this, signal.constData());
    }
}

bool BoxView::eventFilter(QObject* watched, QEvent* event)
{
    // The property is read at each event, so setting "box" to false on the anchor stops it from
    // opening the box.
    if (watched == m_anchor && m_anchor->property("box").toBool()) {
        if (event->type() == QEvent::Enter) {
            show();
            m_hideTimer->stop();
        } else if (event->type() == QEvent::Leave) {
            m_hideTimer->start();
        }
    }
    return QmlWidget::eventFilter(watched, event);
}

void BoxView::enterEvent(QEvent* event)
{
    m_hideTimer->stop();
    QmlWidget::enterEvent(event);
}

void BoxView::leaveEvent(QEvent* event)
{
    m_hideTimer->start();
    QmlWidget::leaveEvent(event);
}

void BoxView::showEvent(QShowEvent* event)
{
    raise();
    QmlWidget::showEvent(event);
    // resizeEvent() skips a hidden box, so the position is worked out anew here.
    place();
}

void BoxView::resizeEvent(QResizeEvent* event)
{
    QmlWidget::resizeEvent(event);
    // The content settles its size once the scene lays it out: keep pointing at the anchor.
    if (isVisible())
        place();
}

void BoxView::place()
{
    if (!m_anchor)
        return;
    // With the anchor at (500, 300), 40 by 40, and a box of 200 by 100, vertical gives (420, 352)
    // and otherwise (288, 270). mapTo() needs the parent to be an ancestor of the anchor.
    const QPoint a = m_anchor->mapTo(parentWidget() ? parentWidget() : m_anchor->window(), QPoint(0, 0));
    if (m_vertical)
        move(a.x() + m_anchor->width() / 2 - width() / 2, a.y() + m_anchor->height() + 12);
    else
        move(a.x() - width() - 12, a.y() + m_anchor->height() / 2 - height() / 2);
}

} // namespace VX
