#pragma once

#include "kevrin/classroomwindow/board/core/iboardmouseeventhandler.h"
#include "kevrin/classroomwindow/board/object/boardstandardobject.h"

namespace VX {

class BoardTextItem;

// A block of plain text typed with the text tool. Its editor draws and edits it; the text
// is committed when editing ends and sent from there. Its position is that of the first
// character's box, inside the editor's margin.
class BoardTextObject : public BoardStandardObject, public IBoardMouseEventHandler {
    Q_OBJECT
public:
    explicit BoardTextObject(BoardLayer* layer);
    ~BoardTextObject() override;

    QString text() const;
    QColor textColor() const;
    int pixelSize() const;
    QString committedText() const { return m_committedText; }
    BoardTextItem* editor() const { return m_editor; }

    void setTextColor(const QColor& color);
    void setPixelSize(int size);
    // A received or restored text; an empty one takes the object off the board.
    void setText(const QString& text);
    void setEditing(bool on);

    QPointF position() const override;
    void setPosition(const QPointF& position) override;
    bool isBusy() const override;
    bool isSelectable() const override { return isEditable(); }
    QRectF objectRect() const override;
    void paintObject(QPainter*) override {}
    BoardBoundingBox* createBoundingBox() override;

    // The press of the text tool: the empty editor centred on it, editing.
    void mousePress(QGraphicsSceneMouseEvent* event) override;
    void mouseMove(QGraphicsSceneMouseEvent*) override {}
    void mouseRelease(QGraphicsSceneMouseEvent*) override {}

private slots:
    void onTextItemCanceled();
    void onTextItemConfirmed();
    void onTextResized();

protected:
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;

private:
    void endEditing();

    QString m_committedText;
    BoardTextItem* m_editor = nullptr;
    // Set while editing ends: the focus change that ending causes is not a second end.
    bool m_ending = false;
};

} // namespace VX
