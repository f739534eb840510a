/*
 * Reports and operates the members' video tiles, the raised hands and the member list of a
 * classroom window. The state functions turn live widgets into text, and tileProbe() also compares
 * a tile's own drawing with the pixels on the screen. The commands send mouse events, click real
 * buttons or emit the table's click signal, so the window's own handlers do the work. They return
 * false when the widget, member or row they need is not there or cannot be used.
 */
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
#include "kevrin/classroomwindow/userlist/userlistitemmodel.h"
#include "kevrin/classroomwindow/userlist/userlisttable.h"
#include "kevrin/classroomwindow/userlist/userlistview.h"
#include "kevrin/common/canvas/canvasunit.h"
#include "kevrin/model/others/pstagemanager.h"
#include "kevrin/model/user/puser.h"
#include "kevrin/model/user/pusermanager.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QThread>

#include <cstdio>

namespace ClassClientTiles {

// Positions and widths are converted from pixels to the canvas's own units before they are
// printed. Height is left out.
QString placementState(VX::CanvasView* canvas)
{
    QStringList tiles;
    // Both iterators must come from one container, so the map is held in a local instead of being
    // asked for twice.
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

// Takes "canvas-drag <uid> <dx> <dy>", the distance being in pixels. A uid without a tile on the
// canvas gives false.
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
    // The pointer is tracked in global coordinates and the local position worked out anew for each
    // event, because the tile may move under the pointer during the drag. sendEvent() delivers at
    // once, so the event can live on the stack and the drag is over when the command returns.
    const auto send = [tile](QEvent::Type type, const QPoint& global, Qt::MouseButtons buttons) {
        QMouseEvent event(type, tile->mapFromGlobal(global), global,
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(tile, &event);
    };
    send(QEvent::MouseButtonPress, at, Qt::LeftButton);
    for (int i = 0; i < 4; ++i) {
        // Dividing a QPoint rounds each coordinate, so distances that are multiples of four arrive
        // exactly: 40 makes four steps of 10, while 10 makes four steps of 3, 12 in all.
        at += by / 4;
        send(QEvent::MouseMove, at, Qt::LeftButton);
    }
    // The buttons argument is the state after the event, hence none on release, while the button
    // that caused it is still the left one.
    send(QEvent::MouseButtonRelease, at, Qt::NoButton);
    return true;
}

// Gives all rectangles in the window's coordinates so that they can be compared with one another,
// for instance a tile with its holder in the strip.
QString tileGeometry(uint uid, VX::CanvasView* canvas, QWidget* strip)
{
    QWidget* window = canvas->window();
    const auto inWindow = [window](const QWidget* w) {
        // A widget that does not exist prints as 0,0,0,0. mapTo() requires the window to be an
        // ancestor of the widget.
        const QRect r = w ? QRect(w->mapTo(window, QPoint(0, 0)), w->size()) : QRect(0, 0, 0, 0);
        return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    VX::PeerViewManager* tiles = VX::PeerViewManager::existingInstance();
    const VX::PeerView* tile = tiles ? tiles->findPeerView(uid) : nullptr;
    auto* cameras = qobject_cast<VX::CameraView*>(strip);
    const QWidget* holder = cameras ? cameras->cameraLayout()->placeholder(uid) : nullptr;
    // The rectangles go into a single arg() call, which fills %2 to %8 in one pass in the order
    // given.
    return QStringLiteral("%1 tile:%2 canvas:%3 tabs:%4 tools:%5 bottom:%6 holder:%7 strip:%8")
        .arg(uid)
        .arg(inWindow(tile), inWindow(canvas), inWindow(canvas->tabBar()), inWindow(canvas->toolBar()),
             inWindow(canvas->bottomBar()), inWindow(holder), inWindow(strip));
}

// Tells whether the screen shows what the tile draws: the lowest alpha in the tile's own picture,
// and how many pixels differ out of those compared. It blocks while looking and runs the event
// loop meanwhile, so other handlers may run during the call.
QString tileProbe(uint uid, VX::CanvasView* canvas)
{
    VX::PeerView* tile = canvas->peerViews().value(uid);
    QScreen* screen = canvas->window()->screen();
    if (!tile || !tile->isVisible() || !screen)
        return QStringLiteral("%1 none").arg(uid);
    // The rounded corners show what lies beneath by design.
    const int corner = 7;
    // A point is left out when it is near both a vertical and a horizontal edge. On a tile of 100
    // by 80, (3,3) is skipped and (3,40) is compared, leaving 8000 - 4 * 49 = 7804 pixels.
    const auto inside = [tile](int x, int y) {
        const bool nearX = x < corner || x >= tile->width() - corner;
        const bool nearY = y < corner || y >= tile->height() - corner;
        return !(nearX && nearY);
    };
    // The picture changes as frames come: the display is looked at again (a few dozen times
    // at most) until it shows the frame the tile draws before and after the look. A tile that
    // lets the courseware through differs at every look.
    int alpha = 255;
    // -1 means that no look could be compared yet; 0 is a perfect match and ends the loop early.
    int fewest = -1;
    int total = 0;
    for (int attempt = 0; attempt < 40 && fewest != 0; ++attempt) {
        // Events are processed on both sides of the pause, so that new frames and repaints can
        // take effect before the pictures are taken. The pauses add up to 800 ms at most.
        QCoreApplication::processEvents();
        QThread::msleep(20);
        QCoreApplication::processEvents();
        const QImage before = tile->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QPoint at = tile->mapToGlobal(QPoint(0, 0));
        const QImage shown = screen->grabWindow(0, at.x(), at.y(), tile->width(), tile->height()).toImage();
        const QImage own = tile->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // Equal pictures before and after show that the frame did not change around the screen
        // grab. The sizes must agree as well, since both images are read at the same x and y.
        if (own != before || own.size() != shown.size())
            continue;
        int differ = 0;
        // The total starts afresh with each compared look, whereas alpha keeps the lowest value
        // over all of them.
        total = 0;
        for (int y = 0; y < own.height(); ++y) {
            for (int x = 0; x < own.width(); ++x) {
                if (!inside(x, y))
                    continue;
                ++total;
                const QRgb mine = own.pixel(x, y);
                alpha = qMin(alpha, qAlpha(mine));
                // Compares red, green and blue and masks out the alpha byte, which is reported
                // separately.
                if ((mine & 0xffffff) != (shown.pixel(x, y) & 0xffffff))
                    ++differ;
            }
        }
        // Keeps the best look: with 120, then 15, then 0 differing pixels the result is 0.
        fewest = fewest < 0 ? differ : qMin(fewest, differ);
    }
    // No look was comparable, so there is no count to give.
    if (fewest < 0)
        return QStringLiteral("%1 unsteady").arg(uid);
    return QStringLiteral("%1 alpha:%2 differ:%3/%4").arg(uid).arg(alpha).arg(fewest).arg(total);
}

// Lists the uids in the order of the notice's rows, leaving out hidden rows. A hidden notice reads
// as "none".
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

// Both commands just pick a button, and the common check below decides. An unknown command leaves
// it null and so gives false.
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
    // Visibility has to be tested here because click() also works on a hidden button as long as it
    // is enabled.
    if (!button || !button->isVisible() || !button->isEnabled())
        return false;
    button->click();
    return true;
}

// stage-limit and member-state read the managers and need no window; roster and list-stage need
// the member list inside the given one.
bool handleListCommand(const QStringList& words, QWidget* window)
{
    if (words.value(0) == QLatin1String("stage-limit")) {
        std::printf("stagelimit %d\n", PStageManager::getInstance()->getLimitNum());
        std::fflush(stdout);
        return true;
    }
    if (words.value(0) == QLatin1String("member-state")) {
        const uint uid = words.value(1).toUInt();
        // The shared pointer keeps the member alive while its values are printed.
        const QSharedPointer<PUser> member = PUserManager::getInstance()->getUser(uid);
        if (!member)
            return false;
        std::printf("memberstate %u bits %u visible %d turn %u\n", uid, member->getInfo().state_bits,
                    member->isVisible() ? 1 : 0, PStageManager::getInstance()->getCurrentGroupId());
        std::fflush(stdout);
        return true;
    }
    if ((words.value(0) != QLatin1String("list-stage") && words.value(0) != QLatin1String("roster")) || !window)
        return false;
    auto* list = window->findChild<VX::UserListView*>();
    VX::UserListTable* table = list ? list->table() : nullptr;
    VX::UserListItemModel* model = list ? list->model() : nullptr;
    if (!table || !model)
        return false;
    if (words.value(0) == QLatin1String("roster")) {
        // The uids of the member list's rows, as the window shows them.
        QStringList uids;
        for (int row = 0; row < model->rowCount(); ++row) {
            OrvixSdk::UserInfo member;
            // Rows without a readable record are skipped, so the list can be shorter than the row
            // count.
            if (VX::UserListItemModel::recordOf(model->index(row, VX::UserListItemModel::ColumnName), &member))
                uids << QString::number(member.uid);
        }
        std::printf("roster %s\n", qPrintable(uids.join(QLatin1Char(','))));
        std::fflush(stdout);
        return true;
    }
    const uint uid = words.value(1).toUInt();
    // Looks for the row by uid, since its position in the list is not known to the caller. A row
    // whose stage cell is not clickable is passed over, and if no other row matches the command
    // ends in false.
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex cell = model->index(row, VX::UserListItemModel::ColumnStage);
        OrvixSdk::UserInfo member;
        if (!VX::UserListItemModel::recordOf(cell, &member) || member.uid != uid || !model->IsItemClickable(cell))
            continue;
        // As a click on the cell reaches the table.
        emit table->clicked(cell);
        return true;
    }
    return false;
}

} // namespace ClassClientTiles
