#pragma once

#include <QGraphicsObject>

namespace VX {

class BoardScene;
class BoardView;

// Every item a board shows. Qt's bounding rectangle and painting go to objectRect and
// paintObject; the scene hooks run when the item enters or leaves a scene.
class BoardObject : public QGraphicsObject {
    Q_OBJECT
public:
    explicit BoardObject(QGraphicsItem* parent = nullptr);
    ~BoardObject() override;

    virtual QRectF objectRect() const = 0;
    virtual void paintObject(QPainter* painter) = 0;
    virtual void onEnterScene(QGraphicsScene* scene);
    virtual void onLeaveScene(QGraphicsScene* scene);

    QRectF boundingRect() const final;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) final;

    BoardScene* boardScene() const;
    BoardView* boardView() const;
    QRectF sceneRect() const;
    qreal sceneWidth() const;
    qreal sceneHeight() const;
    QSizeF sceneSize() const;

signals:
    void destroyed();

public slots:
    // Deletes the item later, takes it out of its scene now and says so.
    void destroy();

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
};

} // namespace VX
