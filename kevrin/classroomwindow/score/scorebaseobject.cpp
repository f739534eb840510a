/*
 * Turns score sync signals from the room into banners and keeps two from being up at once.
 * onScoreSync shows a banner at once if none is up and otherwise queues its data. When a banner
 * emits closed, showNextCongratulation takes the oldest entry from the queue.
 */
#include "kevrin/classroomwindow/score/scorebaseobject.h"

#include "base/logfront.h"
#include "kevrin/classroomwindow/score/congratulationwidget.h"
#include "kevrin/http/classroomregistry.h"
#include "kevrin/http/scorehttphelper.h"
#include "kevrin/room/zoneframewrapper.h"
#include "kevrin/websocket/scorenotifier.h"

#include <QWidget>

namespace VX {

// A parent that is no widget still owns this object but leaves m_parentWidget null.
ScoreBaseObject::ScoreBaseObject(QObject* parent)
    : QObject(parent)
    , m_http(new ScoreHttpHelper(this))
    , m_notifier(new ScoreNotifier(this))
    , m_parentWidget(parent && parent->isWidgetType() ? static_cast<QWidget*>(parent) : nullptr)
{
    connect(ZoneFrameWrapper::getInstance(), &ZoneFrameWrapper::signal_sync_score, this, &ScoreBaseObject::onScoreSync);
}

CongratulationWidget* ScoreBaseObject::currentCongratulation() const
{
    return m_congratulation;
}

QString ScoreBaseObject::courseId()
{
    ClassroomWindowAccess* window = currentClassroomWindow();
    return window ? window->getCourseInfo().course_id : currentClassroomIds().courseId;
}

void ScoreBaseObject::openGiftPanel() {}

void ScoreBaseObject::onPKResultWidgetDestroyed() {}

void ScoreBaseObject::onScoreSync(const ScoreSyncCmd& cmd)
{
    const CongratulationInfo info{cmd.uid, cmd.user_name, cmd.item_url};
    if (m_congratulation)
        m_congratulations.append(info);
    else
        showCongratulation(info);
}

void ScoreBaseObject::showCongratulation(const CongratulationInfo& info)
{
    // The banner lies on the class canvas; without one it has nowhere to go.
    QObject* canvas = parent();
    // The check goes by class name, so the canvas's header is not needed; the cast to QWidget
    // below relies on it.
    if (!canvas || !canvas->inherits("VX::CanvasView")) {
        VXLOG_INFO("congratulation dropped: no canvas", info.uid);
        return;
    }
    m_congratulation = new CongratulationWidget(info, static_cast<QWidget*>(canvas));
    connect(m_congratulation, &CongratulationWidget::closed, this, &ScoreBaseObject::showNextCongratulation);
    m_congratulation->show();
}

void ScoreBaseObject::showNextCongratulation()
{
    if (m_congratulations.isEmpty()) {
        // The closing banner still exists at this moment, so the QPointer has not cleared itself.
        // Left set, it would make onScoreSync queue the next notice behind a banner that has
        // already reported its end.
        m_congratulation = nullptr;
        return;
    }
    showCongratulation(m_congratulations.takeFirst());
}

} // namespace VX
