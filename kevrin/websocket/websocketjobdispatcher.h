#pragma once

#include "kevrin/websocket/websocketcoursedispatchagent.h"
#include "kevrin/websocket/websocketmsg.h"

#include <QObject>
#include <QString>

namespace VX {

class WebSocketJob;

// The process-wide hub of push notices: routes each message by id to a signal.
// GUI thread only.
class WebSocketJobDispatcher : public QObject {
    Q_OBJECT
public:
    static WebSocketJobDispatcher* instance();

    WebSocketCourseDispatchAgent* courseDispatchAgent() const { return m_courseAgent; }

    void dispatch(int msgid, const QString& msgData);
    // Dispatches the job's id and body, then deletes the job.
    void dispatchJob(WebSocketJob* job);

signals:
    void loginResponseNotify(QString msgData);
    void fileSysNotify(int id, QString msgData);
    void forceLogoutNotify();
    void scoreNotify(VX::WebSocketMsgId id, QString msgData);

private:
    WebSocketJobDispatcher();

    WebSocketCourseDispatchAgent* m_courseAgent = nullptr;
};

} // namespace VX
