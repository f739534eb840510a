#pragma once

#include <QCursor>
#include <QHash>
#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QString>

namespace VX {

// Tool cursors and indicator pictures of the board, by image code, loaded once.
class BoardPenImageCache {
public:
    enum ImageCode {
        Eraser = 1,
        Pointer = 2,
        MouseSelect = 3,
        PenRed = 10, // pens 10..17 follow the palette codes 1..8
        PenPink = 17,
    };
    static constexpr int CursorSide = 32;

    static BoardPenImageCache& instance();
    // The resource of an image code; empty for an unknown code.
    static QString resourcePath(int code);

    // A 32 by 32 cursor of the code's picture with the given hot spot; kept by code.
    QCursor cursor(int code, const QPoint& hotSpot);
    // The code's picture at half its size, or scaled to `size` when that is valid; a
    // picture that fails to load gives a null pixmap and is not kept.
    QPixmap pixmap(int code, const QSize& size = QSize());

    void clear();

private:
    BoardPenImageCache() = default;

    QHash<int, QPixmap> m_pixmaps;
    QHash<int, QCursor> m_cursors;
};

} // namespace VX
