/*
 * Splits incoming messages by id: course and supervision notices go to the owned agent, which
 * parses them, while the others leave as signals with the body unparsed or left out. An id without
 * a case is ignored. Both entry points end in dispatch(), so a job and a direct call are routed
 * alike.
 */
#include "kevrin/websocket/websocketjobdispatcher.h"

#include "kevrin/websocket/job/websocketjob.h"

namespace VX {

WebSocketJobDispatcher* WebSocketJobDispatcher::instance()
{
    static WebSocketJobDispatcher dispatcher;
    return &dispatcher;
}

WebSocketJobDispatcher::WebSocketJobDispatcher()
    : m_courseAgent(new WebSocketCourseDispatchAgent(this))
{
    qRegisterMetaType<VX::WebSocketMsgId>();
}

void WebSocketJobDispatcher::dispatch(int msgid, const QString& msgData)
{
    switch (msgid) {
    case WS_MSG_LOGIN_RESPONSE:
        emit loginResponseNotify(msgData);
        break;
    case WS_MSG_COURSE_ADD:
    case WS_MSG_COURSE_UPDATE:
    case WS_MSG_COURSE_DELETE:
    case WS_MSG_COURSE_WILL_START:
    case WS_MSG_COURSE_STARTED:
    case WS_MSG_COURSE_OVER:
    case WS_MSG_COURSE_MATE_UPDATE:
    case WS_MSG_HISTORY_LIST_UPDATE:
    case WS_MSG_SUPERVISION_ADD:
    case WS_MSG_SUPERVISION_REMOVE:
        m_courseAgent->dispatch(msgid, msgData);
        break;
    case WS_MSG_FILE_NOTIFY:
    case WS_MSG_FILE_TRANS_NOTIFY:
        emit fileSysNotify(msgid, msgData);
        break;
    case WS_MSG_SCORE_CARD:
    case WS_MSG_GIFT_ITEM:
    case WS_MSG_CHOOSE_GIFT:
    case WS_MSG_GIFT_CHOSEN:
        // The cast cannot yield an unnamed value, since just the four ids listed above reach it.
        emit scoreNotify(static_cast<WebSocketMsgId>(msgid), msgData);
        break;
    case WS_MSG_FORCE_LOGOUT:
        emit forceLogoutNotify();
        break;
    default:
        break;
    }
}

void WebSocketJobDispatcher::dispatchJob(WebSocketJob* job)
{
    if (!job)
        return;
    // Id and body are copied out before the delete, so the job is already gone when slots run and
    // none of them can reach it through this call.
    const int msgid = job->msgId();
    const QString msgData = job->msgData();
    delete job;
    dispatch(msgid, msgData);
}

} // namespace VX
