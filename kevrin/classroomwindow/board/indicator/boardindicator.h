#pragma once

#include "kevrin/classroomwindow/board/core/layer/boardlayerobject.h"

#include <QPixmap>

namespace VX {

class BoardLayer;

// Base of the pen and writing indicators: transient, never stored nor sent.
class BoardIndicator : public BoardLayerObject {
    Q_OBJECT
public:
    explicit BoardIndicator(BoardLayer* layer);
    ~BoardIndicator() override;

    // The pen picture of a board colour code 1 to 8 (pictures 10 to 17); null for any
    // other code, which leaves the shown picture as it is.
    static QPixmap penPixmapOf(int colorCode);
    static constexpr int PenImageBase = 9;

protected:
    // Hidden indicators take no room (their rectangles are empty then), so a board whose
    // scene has no rect of its own is not measured by them; showing or hiding one changes
    // its geometry.
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
};

} // namespace VX
