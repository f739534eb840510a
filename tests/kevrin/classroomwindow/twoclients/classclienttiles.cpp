#include "classclienttiles.h"

#include "kevrin/camera/cameraview.h"
#include "kevrin/camera/cameraviewlayout.h"
#include "kevrin/camera/peerview.h"
#include "kevrin/camera/peerviewmanager.h"
#include "kevrin/classroomwindow/canvas/main/mainbottombarview.h"
#include "kevrin/classroomwindow/canvas/main/maintabbarview.h"
#include "kevrin/classroomwindow/canvas/main/maintoolbarview.h"
#include "kevrin/classroomwindow/canvas/canvasview.h"
#include "kevrin/classroomwindow/canvas/handupview/handupitem.h"
#include "kevrin/classroomwindow/canvas/handupview/handupview.h"
#include "kevrin/common/canvas/canvasunit.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>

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

QString tileGeometry(uint uid, VX::CanvasView* canvas, QWidget* strip)
{
    QWidget* window = canvas->window();
    const auto inWindow = [window](const QWidget* w) {
        const QRect r = w ? QRect(w->mapTo(window, QPoint(0, 0)), w->size()) : QRect(0, 0, 0, 0);
        return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    VX::PeerViewManager* tiles = VX::PeerViewManager::existingInstance();
    const VX::PeerView* tile = tiles ? tiles->findPeerView(uid) : nullptr;
    auto* cameras = qobject_cast<VX::CameraView*>(strip);
    const QWidget* holder = cameras ? cameras->cameraLayout()->placeholder(uid) : nullptr;
    return QStringLiteral("%1 tile:%2 canvas:%3 tabs:%4 tools:%5 bottom:%6 holder:%7 strip:%8")
        .arg(uid)
        .arg(inWindow(tile), inWindow(canvas), inWindow(canvas->tabBar()), inWindow(canvas->toolBar()),
             inWindow(canvas->bottomBar()), inWindow(holder), inWindow(strip));
}

QString handsState(VX::CanvasView* canvas)
{
    auto* notice = qobject_cast<VX::HandupView*>(canvas->handupView());
    QStringList uids;
    if (notice && notice->isVisible()) {
        for (const VX::HandupItem* row : notice->rowsInOrder()) {
            if (row && row->isVisible())
                uids << QString::number(row->uid());
        }
    }
    return uids.isEmpty() ? QStringLiteral("none") : uids.join(QLatin1Char(','));
}

bool handleHandCommand(const QStringList& words, VX::CanvasView* canvas)
{
    QAbstractButton* button = nullptr;
    if (words.value(0) == QLatin1String("hand-up")) {
        button = canvas->bottomBar() ? canvas->bottomBar()->button(VX::MainBottombarView::HandUpButton) : nullptr;
    } else if (words.value(0) == QLatin1String("hand-speak")) {
        auto* notice = qobject_cast<VX::HandupView*>(canvas->handupView());
        const VX::HandupItem* row = notice ? notice->item(words.value(1).toUInt()) : nullptr;
        button = row && row->isVisible() ? row->actionButton() : nullptr;
    }
    if (!button || !button->isVisible() || !button->isEnabled())
        return false;
    button->click();
    return true;
}

} // namespace ClassClientTiles
