/*
 * Builds a column of buttons from a list of actions and places it in the scene next to the object
 * it serves. Construction fills and sizes the frame but leaves the bar at its default position, so
 * updatePosition has to run before it is shown and again after the owner moves or changes size.
 */
#include "kevrin/classroomwindow/board/boardtoolbar.h"

#include "kevrin/classroomwindow/board/boardscene.h"
#include "kevrin/classroomwindow/board/core/layer/boardboundinglayer.h"
#include "kevrin/classroomwindow/board/object/boardstandardobject.h"
#include "kevrin/classroomwindow/board/style/boardstyle.h"

#include <QFrame>
#include <QPushButton>
#include <QVBoxLayout>

namespace VX {

namespace {

// With no owner, or an owner outside a board scene, the result is null and the bar starts without
// a parent or a scene.
QGraphicsItem* boundingLayerOf(BoardStandardObject* owner)
{
    BoardScene* scene = owner ? owner->boardScene() : nullptr;
    return scene ? scene->boundingLayer() : nullptr;
}

} // namespace

BoardToolBar::BoardToolBar(BoardStandardObject* owner, const QList<BoardToolBarAction>& actions)
    : QGraphicsProxyWidget(boundingLayerOf(owner), Qt::WindowFlags()), m_owner(owner)
{
    // Clicking a button leaves the owner focused, so the bar is not closed by its own click.
    if (owner && owner->scene() == scene())
        setFocusProxy(owner);

    m_frame = new QFrame;
    m_frame->setObjectName(QStringLiteral("BoardToolBar"));
    auto* layout = new QVBoxLayout(m_frame);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    for (const BoardToolBarAction& record : actions) {
        auto* button = new QPushButton(m_frame);
        button->setFixedSize(BoardToolButtonSize, BoardToolButtonSize);
        button->setToolTip(record.text);
        button->setObjectName(record.name);
        button->setCursor(Qt::PointingHandCursor);
        button->setAttribute(Qt::WA_LayoutUsesWidgetRect);
        // Each button runs its own copy of the record.
        connect(button, &QPushButton::clicked, this, [record] {
            if (record.action)
                record.action();
        });
        layout->addWidget(button, 0);
    }
    // Sized here because updatePosition reads the frame's height to align the bottom edges.
    m_frame->resize(layout->sizeHint());
    // The proxy takes ownership of the frame, and the buttons go with it.
    setWidget(m_frame);
}

void BoardToolBar::updatePosition()
{
    if (!m_owner)
        return;
    const QPointF p = m_owner->pos();
    const QPointF r = m_owner->objectRect().bottomRight();
    // An owner at (100, 50) with a bottom right of (200, 80) and a frame 60 high puts the bar at
    // (310, 70), so both end at y = 130.
    setPos(p.x() + r.x() + 10, p.y() + r.y() - m_frame->height());
}

} // namespace VX
