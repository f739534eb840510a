#pragma once

#include "kevrin/classroomwindow/board/object/boardstandardobject.h"

#include <QColor>
#include <QSizeF>

class QSvgRenderer;

namespace VX {

// One of three small pictures (1 star, 2 heart, 3 cloud) in a board colour. The colour goes
// on the picture's "main" group; resizing keeps the picture's proportions.
class BoardStickerObject : public BoardStandardObject {
    Q_OBJECT
public:
    explicit BoardStickerObject(BoardLayer* layer);
    BoardStickerObject(int kind, const QColor& color, BoardLayer* layer);

    // Loads the picture once: a sticker that has one, or whose kind and colour are not both
    // new, stays as it is. A kind without a picture, or a picture without its "main" group,
    // draws nothing.
    void setSticker(int kind, const QColor& color);
    // In scene units: the picture's own size grown to cover it (the size itself for a
    // sticker without a picture).
    void setSize(const QSizeF& sceneSize);

    int stickerKind() const { return m_kind; }
    QColor stickerColor() const { return m_color; }
    // In scene units; empty until a size is set.
    QSizeF stickerSize() const;
    bool hasPicture() const { return m_renderer != nullptr; }

    QRectF objectRect() const override;
    void paintObject(QPainter* painter) override;
    BoardBoundingBox* createBoundingBox() override;
    bool isSelectable() const override { return isEditable(); }

    // The picture with the colour on the attribute of its "main" group: the first child
    // element of the first "g" element, when its id is "main". Empty when there is none.
    static QByteArray tintedSvg(const QByteArray& document, const QString& attribute, const QColor& color);

public slots:
    void onBoundingBoxResized();
    void onBoundingBoxResizing();

private:
    int m_kind = 0;
    QSizeF m_size;
    QColor m_color;
    QSvgRenderer* m_renderer = nullptr;
};

} // namespace VX
