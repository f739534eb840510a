#include "classclienttiles.h"

#include "kevrin/camera/peerview.h"
#include "kevrin/classroomwindow/canvas/canvasview.h"
#include "kevrin/common/canvas/canvasunit.h"

#include <QApplication>
#include <QMouseEvent>

namespace ClassClientTiles {

QString placementState(VX::CanvasView* canvas)
{
    QStringList tiles;
    const auto views = canvas->peerViews();
    for (auto it = views.cbegin(); it != views.cend(); ++it) {
        const VX::PeerView* tile = it.value();
        if (!tile)
            continue;
        tiles << QStringLiteral("%1:%2,%3,%4")
                     .arg(it.key())
                     .arg(VX::pixelToLogicalX(tile->x()))
                     .arg(VX::pixelToLogicalY(tile->y()))
                     .arg(VX::PeerView::toReferenceSize(tile->size()).width());
    }
    return tiles.isEmpty() ? QStringLiteral("none") : tiles.join(QLatin1Char(' '));
}

bool handleTileCommand(const QStringList& words, VX::CanvasView* canvas)
{
    if (words.value(0) != QLatin1String("canvas-drag") || words.size() < 4)
        return false;
    VX::PeerView* tile = canvas->peerViews().value(words.value(1).toUInt());
    if (!tile)
        return false;
    const QPoint by(words.value(2).toInt(), words.value(3).toInt());
    // Press in the middle of the tile, move in steps, let go: as a hand on the mouse.
    QPoint at = tile->mapToGlobal(QPoint(tile->width() / 2, tile->height() / 2));
    const auto send = [tile](QEvent::Type type, const QPoint& global, Qt::MouseButtons buttons) {
        QMouseEvent event(type, tile->mapFromGlobal(global), global,
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(tile, &event);
    };
    send(QEvent::MouseButtonPress, at, Qt::LeftButton);
    for (int i = 0; i < 4; ++i) {
        at += by / 4;
        send(QEvent::MouseMove, at, Qt::LeftButton);
    }
    send(QEvent::MouseButtonRelease, at, Qt::NoButton);
    return true;
}

} // namespace ClassClientTiles
