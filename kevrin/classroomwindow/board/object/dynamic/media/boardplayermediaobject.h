#pragma once

#include "kevrin/classroomwindow/board/object/dynamic/media/boardmediaobject.h"

#include <QRectF>
#include <QSizeF>

namespace VX {

class BoardPlayerMediaWidget;
class BoardPlayerRenderer;

// The large window in which a video plays, with its own controls, maximise and close. Its media id
// is the id of the video it shows. Sizes are in layer units.
class BoardPlayerMediaObject : public BoardMediaObject {
    Q_OBJECT
public:
    static constexpr qreal DefaultWidth = 1632;
    static constexpr qreal DefaultHeight = 918;
    static constexpr qreal MaximizedWidth = 1920;
    static constexpr qreal MaximizedHeight = 1080;
    static constexpr qreal MinimumHeight = 324;

    explicit BoardPlayerMediaObject(BoardLayer* layer);
    ~BoardPlayerMediaObject() override;

    quint16 mediaId() const override { return m_videoId; }
    QRectF objectRect() const override;
    BoardBoundingBox* createBoundingBox() override;
    void onEditableChanged(bool editable) override;

    void setMaximized(bool maximized);
    bool isMaximized() const { return m_maximized; }
    void setVideoId(quint16 id) { m_videoId = id; }
    // In layer units, or in canvas units as records carry it.
    void setSize(const QSizeF& size, bool inLayerUnits);
    void resetSize();
    QSizeF size() const { return m_size; }
    // The size as a record carries it.
    QSizeF sizeInCanvasUnits() const;
    QRectF normalGeometry() const { return m_normalGeometry; }
    BoardPlayerRenderer* renderer() const { return m_renderer; }
    BoardPlayerMediaWidget* controls() const { return m_controls; }

public slots:
    void onBoundingBoxResized();
    void onBoundingBoxResizing();
    void onCloseButtonClicked();
    void onReplayButtonClicked();
    void onEnterMaxButtonClicked();
    void onLeaveMaxButtonClicked();

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;

private:
    // Renderer, controls and box follow m_size.
    void applySize();
    void applyMaximizedLook(bool maximized);
    bool replayPanelShown() const;

    bool m_maximized = false;
    quint16 m_videoId = 0;
    QSizeF m_size;
    QRectF m_normalGeometry;
    BoardPlayerRenderer* m_renderer = nullptr;
    BoardPlayerMediaWidget* m_controls = nullptr;
};

} // namespace VX
