/*
 * Hosts a tool's QML in a widget and passes control both ways: C++ calls functions and sets
 * properties on named QML items, and QML signals come back to slots here. The owner and observer
 * marks live in the QML root, not in C++ members, so they read as false when the root is absent.
 * Showing and destruction are driven by the QML's aboutToShow and aboutToDestroy, so showGadget
 * and closeGadget only ask. Dragging goes through moveInside, whether the QML or the widget itself
 * tracks the mouse.
 */
#include "kevrin/classroomwindow/canvas/gadgets/gadgetsview.h"

#include "base/logfront.h"

#include <QMouseEvent>
#include <QQuickItem>
#include <QShowEvent>

namespace VX {

namespace {

// Compared with the sum of the x and y movement: (4, 5) gives 9 and is a click, (5, 5) gives 10
// and is a drag.
constexpr int kClickDistance = 10;
constexpr int kTopLeftX = 15;
constexpr int kOwnerTopLeftY = 35;
constexpr int kTopLeftY = 15;

} // namespace

GadgetsView::GadgetsView(int gadgetId, int placement, const QString& qmlFile, QWidget* parent,
                         const std::function<void(QQmlEngine*)>& prepareEngine)
    : QmlWidget(qmlFile, parent, prepareEngine)
    , m_gadgetId(gadgetId)
    , m_placement(placement)
{
    // Hidden until the QML show animation starts.
    hide();
    if (QQuickItem* root = rootObject()) {
        // These signals are declared in QML and have no C++ member to point to, hence the string
        // form, which is checked only at run time.
        connect(root, SIGNAL(aboutToShow()), this, SLOT(onAboutToShow()));
        connect(root, SIGNAL(aboutToClose()), this, SLOT(onAboutToClose()));
        connect(root, SIGNAL(aboutToDestroy()), this, SLOT(onAboutToDestroy()));
    } else {
        VXLOG_WARNING("gadget view without QML root", qmlFile);
    }
    if (QObject* drag = findQmlItem(QStringLiteral("drag"))) {
        connect(drag, SIGNAL(dragging(int, int)), this, SLOT(onDragging(int, int)));
        connect(drag, SIGNAL(dragBegun(int, int)), this, SLOT(onDragBegun(int, int)));
        connect(drag, SIGNAL(dragFinished(int, int)), this, SLOT(onDragFinished(int, int)));
    }
}

GadgetsView::~GadgetsView() = default;

void GadgetsView::setOwner(bool owner)
{
    setQmlProperty(QStringLiteral("RootObject"), QStringLiteral("$owner"), owner);
}

void GadgetsView::setObserver(bool observer)
{
    // An observer sees the owner's display but nothing in it reacts.
    if (QQuickItem* root = rootObject())
        root->setEnabled(!observer);
    setQmlProperty(QStringLiteral("RootObject"), QStringLiteral("$observer"), observer);
}

bool GadgetsView::isOwner() const
{
    QObject* root = findQmlItem(QStringLiteral("RootObject"));
    return root && root->property("$owner").toBool();
}

bool GadgetsView::isObserver() const
{
    QObject* root = findQmlItem(QStringLiteral("RootObject"));
    return root && root->property("$observer").toBool();
}

void GadgetsView::showGadget()
{
    invokeQmlMethod(QStringLiteral("RootObject"), "show");
}

void GadgetsView::closeGadget()
{
    invokeQmlMethod(QStringLiteral("RootObject"), "close");
}

void GadgetsView::shake()
{
    invokeQmlMethod(QStringLiteral("RootObject"), "shake");
}

// Compares where the view stood at the two ends of the drag, not where the mouse was.
bool GadgetsView::wasClick() const
{
    return (m_dragEndPos - m_dragBeginPos).manhattanLength() < kClickDistance;
}

// An invalid QVariant means "no argument", so the QML function is then called without parameters.
void GadgetsView::callContent(const char* method, const QVariant& argument)
{
    if (argument.isValid())
        invokeQmlMethod(QStringLiteral("main"), method, Q_ARG(QVariant, argument));
    else
        invokeQmlMethod(QStringLiteral("main"), method);
}

void GadgetsView::onAboutToShow()
{
    // Emitted before the hold is tested, so a directly connected slot can still call
    // setShowHeld(true) and keep the widget hidden.
    emit shown();
    if (!m_showHeld)
        show();
}

void GadgetsView::onAboutToClose()
{
    emit closed();
}

void GadgetsView::onAboutToDestroy()
{
    // The signal comes from this widget's own QML, so deleting at once would destroy the sender in
    // the middle of its signal.
    deleteLater();
}

// The axes are tested separately, so a view blocked at one edge still slides along it. With a host
// 800 wide and a view 200 wide, x = 600 is accepted, while 610 keeps the old x and y may still
// change.
void GadgetsView::moveInside(QPoint target)
{
    QWidget* host = parentWidget();
    if (!host)
        return;
    if (target.x() < 0 || target.x() + width() > host->width())
        target.setX(x());
    if (target.y() < 0 || target.y() + height() > host->height())
        target.setY(y());
    move(target);
}

void GadgetsView::onDragging(int x, int y)
{
    // x and y are steps relative to the current position, not coordinates.
    moveInside(pos() + QPoint(x, y));
}

void GadgetsView::onDragBegun(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    m_dragBeginPos = pos();
}

void GadgetsView::onDragFinished(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    m_dragEndPos = pos();
}

void GadgetsView::showEvent(QShowEvent* event)
{
    // Later shows keep the place the user dragged the view to. The owner and observer marks must
    // be set before the first show, as they choose the top-left y.
    if (m_firstShow) {
        m_firstShow = false;
        QWidget* host = parentWidget();
        if (m_placement == PlacementCentred && host)
            move((host->width() - width()) / 2, (host->height() - height()) / 2);
        else if (m_placement == PlacementTopLeft)
            move(kTopLeftX, isOwner() && !isObserver() ? kOwnerTopLeftY : kTopLeftY);
        else
            move(0, 0);
    }
    QmlWidget::showEvent(event);
}

void GadgetsView::enterEvent(QEvent* event)
{
    QmlWidget::enterEvent(event);
    // An observer may carry the owner mark too, to get the owner's display, so both marks are
    // tested.
    if (isOwner() && !isObserver())
        setQmlProperty(QStringLiteral("RootObject"), QStringLiteral("$hovered"), true);
}

void GadgetsView::leaveEvent(QEvent* event)
{
    QmlWidget::leaveEvent(event);
    if (isOwner() && !isObserver())
        setQmlProperty(QStringLiteral("RootObject"), QStringLiteral("$hovered"), false);
}

void GadgetsView::mousePressEvent(QMouseEvent* event)
{
    // Brings the pressed tool in front of its siblings.
    raise();
    QmlWidget::mousePressEvent(event);
}

void GadgetsView::mouseMoveEvent(QMouseEvent* event)
{
    // The observer's QML is disabled, so the widget drags the view itself.
    if (isObserver() && (event->buttons() & Qt::LeftButton) && parentWidget()) {
        // The first move only records the distance from cursor to view. With the view at (100, 50)
        // and the cursor at (300, 200) the offset is (-200, -150); a cursor at (310, 205) then
        // gives (110, 55).
        if (!m_dragOffset)
            m_dragOffset = pos() - event->globalPos();
        else
            moveInside(event->globalPos() + *m_dragOffset);
    }
    QmlWidget::mouseMoveEvent(event);
}

void GadgetsView::mouseReleaseEvent(QMouseEvent* event)
{
    // Without this the next drag would reuse the old offset and the view would jump.
    m_dragOffset.reset();
    QmlWidget::mouseReleaseEvent(event);
}

} // namespace VX
