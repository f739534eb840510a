/*
 * Reports and operates screen sharing on the canvas: the picker that chooses a region and the view
 * that shows a shared picture. shareState() describes both in one line, and handleShareCommand()
 * drags the picker's corners, clicks its buttons or saves an image of the view. The picker has to
 * be open before a region can be set or sharing started, and both of these are refused once it is
 * sharing.
 */
#include "classclientscreenshare.h"

#include "../../../support/mousedrag.h"

#include "base/widgets/video/videodisplayopenglwidget.h"
#include "base/widgets/video/videodisplayopenglwidgetimpl.h"
#include "kevrin/classroomwindow/canvas/canvasview.h"
#include "kevrin/classroomwindow/canvas/screenshare/screenshareselectwnd.h"
#include "kevrin/classroomwindow/canvas/screenshare/screenshareview.h"

#include <QPushButton>

#include <cstdio>

namespace ClassClientScreenShare {

namespace {

} // namespace

// The two parts are independent: either may be "none" while the other is present.
QString shareState(VX::CanvasView* canvas)
{
    QString picker = QStringLiteral("picker none");
    if (VX::ScreenShareSelectWnd* select = canvas->screenShareSelect()) {
        const QRect r = select->region();
        picker = QStringLiteral("picker %1 region %2,%3,%4,%5")
                     .arg(QLatin1String(select->isSharing() ? "sharing" : "selecting"))
                     .arg(r.x())
                     .arg(r.y())
                     .arg(r.width())
                     .arg(r.height());
    }
    QString view = QStringLiteral("view none");
    if (VX::ScreenShareView* shown = canvas->screenShareView())
        view = QStringLiteral("view %1x%2").arg(shown->frameSize().width()).arg(shown->frameSize().height());
    return picker + QLatin1Char(' ') + view;
}

// The needs of a command stand in its own condition, so a command that comes at the wrong time
// falls through to the final false.
bool handleShareCommand(const QStringList& words, VX::CanvasView* canvas)
{
    const QString command = words.value(0);
    VX::ScreenShareSelectWnd* select = canvas->screenShareSelect();
    if (command == QLatin1String("share-request")) {
        canvas->requestScreenShare();
        return true;
    }
    // Five words are the command and its four numbers.
    if (command == QLatin1String("share-region") && select && !select->isSharing() && words.size() == 5) {
        const QRect target(words[1].toInt(), words[2].toInt(), words[3].toInt(), words[4].toInt());
        // The top-left corner first, then the bottom-right one (pressed 3 pixels inside).
        VX::Test::dragWithin(select, select->region().topLeft() + QPoint(3, 3), target.topLeft());
        // Read again because the first drag has changed the region, and the second must start from
        // where the corner is now. For a target of 100,50,300,200 the drags end at (100,50) and
        // (400,250); QRect's own right() would give 399.
        const QRect r = select->region();
        VX::Test::dragWithin(select, QPoint(r.x() + r.width() - 3, r.y() + r.height() - 3),
             QPoint(target.x() + target.width(), target.y() + target.height()));
        // An exact match is required. If the picker settles on another region the command returns
        // false, although the region may have moved.
        return select->region() == target;
    }
    if (command == QLatin1String("share-start") && select && !select->isSharing()) {
        select->startButton()->click();
        return true;
    }
    // Unlike share-start, this is accepted both while selecting and while sharing.
    if (command == QLatin1String("share-stop") && select) {
        select->cancelButton()->click();
        return true;
    }
    if (command == QLatin1String("share-grab") && canvas->screenShareView()) {
        // The display draws on its own thread: the latest frame is drawn before the grab.
        if (auto* gl = qobject_cast<VX::VideoDisplayOpenGLWidget*>(canvas->screenShareView()->display()))
            gl->impl()->grabFramebuffer();
        // The format is fixed as PNG whatever the file's ending. The answer is printed after a
        // successful save, so a reader who sees it can open the file.
        if (!canvas->screenShareView()->grab().save(words.value(1), "PNG"))
            return false;
        std::printf("grabbed %s\n", qPrintable(words.value(1)));
        std::fflush(stdout);
        return true;
    }
    return false;
}

} // namespace ClassClientScreenShare
