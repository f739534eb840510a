#pragma once

#include "kevrin/classroomwindow/board/boardtoolbar.h"
#include "kevrin/classroomwindow/board/core/layer/boardlayerobject.h"
#include "kevrin/classroomwindow/board/object/boardboundingbox.h"

#include <QList>
#include <QPointer>

namespace VX {

// The editable content of a board: shapes, texts, stickers, pictures and media. Each has
// its identity in the room (a 16-bit object id, its creator, a stacking value the room
// grants), the rule of who may edit it, a bounding box with handles, an optional tool bar,
// and the two signals through which the board's event handler stores and sends it.
class BoardStandardObject : public BoardLayerObject {
    Q_OBJECT
public:
    // Drawn above every placed object until the room grants a stacking value.
    static constexpr qreal UngrantedZValue = 1000000;

    BoardStandardObject(bool lazy, BoardLayer* layer);
    ~BoardStandardObject() override;

    // True while a handle of the box is being dragged; a busy object is not removed.
    virtual bool isBusy() const;
    virtual QPointF position() const;
    virtual void setPosition(const QPointF& position);
    virtual void onEditableChanged(bool editable);
    virtual BoardBoundingBox* createBoundingBox();
    virtual void onVisibleChanged(bool visible);
    virtual void onSelectedChanged(bool selected);
    virtual void onPositionChanged(const QPointF& position);

    quint16 getObjectId() const { return m_objectId; }
    void setObjectId(quint16 id) { m_objectId = id; }
    int zOrder() const { return m_zOrder; }
    void setZOrder(int z);
    quint32 creatorId() const { return m_creatorId; }
    // Also decides, for the local member, whether the object may be edited.
    void setCreatorId(quint32 uid);
    bool isEditable() const { return m_editable; }
    bool isCreatedByLocalUser() const;
    bool isSelectMode() const;
    BoardBoundingBox* boundingBox() const { return m_boundingBox.data(); }
    BoardToolBar* toolBar() const { return m_toolBar.data(); }
    const QList<BoardToolBarAction>& toolBarActions() const { return m_toolBarActions; }

    // Movable and focusable without touching the editable flag.
    void setInteractive(bool on);
    // Gone without asking whether it is busy and without a word to the scene.
    void discard();
    // Takes the object off the board, unless busy, and has the scene announce it.
    void removeFromLayer() override;
    // Added only to an editable object.
    void addToolBarAction(const BoardToolBarAction& action);
    void ensureToolBar();
    void placeToolBar();
    // A scene point in this item's coordinates.
    QPointF mapSceneToItem(const QPointF& scenePoint) const;
    // Centred in the visible part of the view.
    void centerInView();

signals:
    void created();
    void modified();

public slots:
    void buildBoundingBox();

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

    // The box's opacity follows whether the member may see its handles.
    void setBoxShown(bool shown);

private:
    void dropBoundingBox();
    void dropToolBar();

    int m_zOrder = -1;
    quint16 m_objectId = 0;
    quint32 m_creatorId = 0;
    bool m_editable = false;
    QPointer<BoardToolBar> m_toolBar;
    QPointer<BoardBoundingBox> m_boundingBox;
    QList<BoardToolBarAction> m_toolBarActions;
};

} // namespace VX
