/*
 * Shows web courseware as a page with a transparent overlay and a drawing board. Loading goes
 * through loadPage, which accepts web addresses only, and closing swaps in a blank page. Sync
 * publishes the courseware's state to the room under a key made from its id.
 */
#include "kevrin/classroomwindow/canvas/h5cw/h5cwview.h"

#include "base/logfront.h"
#include "kevrin/classroomwindow/board/core/layer/layerboardview.h"
#include "kevrin/classroomwindow/canvas/webengine/customwebengineview.h"
#include "kevrin/room/kvkeyplan.h"
#include "kevrin/room/zoneframewrapper.h"

#include <QResizeEvent>
#include <QUrl>
#include <QWebEngineSettings>

namespace VX {

H5CWView::H5CWView(ClassMode mode, const CoursewareInfo& info, QWidget* parent) : CoursewareBaseWidget(mode, info, parent)
{
    webView_ = new CustomWebEngineView(this);
    setContentWidget(webView_);

    // Created between page and board because a later child widget starts above its earlier
    // siblings.
    overlay_ = new QWidget(this);
    overlay_->setAttribute(Qt::WA_TranslucentBackground);
    overlay_->setGeometry(rect());
    overlay_->show();

    board_ = new LayerBoardView(this);
    setBoardView(board_);
    board_->setBoardId(static_cast<quint16>(info.id));
    board_->show();
    board_->setCompanionWidget(overlay_);
    // setBoardView has tied its ready signal to the queue of waiting board events.

    // Pages start their own sound and video.
    webView_->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
}

bool H5CWView::loadPage(const QUrl& url)
{
    // Anything but http and https, such as a file address, is refused and the current page stays.
    if (!url.isValid() || !(url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))) {
        VXLOG_WARNING(QStringLiteral("web courseware url refused,url=%1").arg(redactUrl(url.toString())));
        return false;
    }
    webView_->load(url);
    return true;
}

void H5CWView::loadCourseware()
{
    const QString url = coursewareInfo().original_file_url;
    VXLOG_INFO("web view load url", ":", QStringLiteral("cw_info_.original_file_url=%1").arg(redactUrl(url)));
    loadPage(QUrl(url));
}

void H5CWView::CloseContext()
{
    VXLOG_INFO("web view load url", ":", QStringLiteral("url=%1").arg(QStringLiteral("about:blank")));
    // Loaded directly, as loadPage would refuse the "about" scheme. Leaving the page ends its
    // scripts and sound, while the view itself stays usable.
    webView_->load(QUrl(QStringLiteral("about:blank")));
}

void H5CWView::Sync()
{
    const CoursewareInfo& cw = coursewareInfo();
    // Without the right to operate the courseware, nothing is written to the room.
    if (!cw.operable)
        return;
    H5CWSyncCommand state;
    state.to_uid = 0;
    state.ver = 1;
    state.cw_id = cw.id;
    state.cw_zorder = cw.zorder;
    // No page position is tracked here, so both page fields are sent as 0.
    state.total_page = 0;
    state.curr_page = 0;
    state.flag = 0;
    ZoneFrameWrapper::getInstance()->KVSet(KVKeyPlan::coursewareStateKey(cw.id), &state);
}

void H5CWView::resizeEvent(QResizeEvent* event)
{
    // The overlay is in no layout, so it has to be fitted to the new size by hand.
    overlay_->move(0, 0);
    overlay_->resize(size());
    CoursewareBaseWidget::resizeEvent(event);
}

} // namespace VX
