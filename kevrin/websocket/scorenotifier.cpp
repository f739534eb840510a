/*
 * Listens to the process-wide dispatcher's score signal, picks the record type by message id, and
 * emits the matching typed signal once decode() has accepted the body. Constructing a notifier is
 * enough to subscribe it, and as a QObject it is disconnected when destroyed.
 */
#include "kevrin/websocket/scorenotifier.h"

#include "base/logfront.h"
#include "kevrin/websocket/websocketjobdispatcher.h"

#include <QJsonDocument>

namespace VX {

ScoreNotifier::ScoreNotifier(QObject* parent) : QObject(parent)
{
    // Queued connections can carry the record types only once they are registered. The static
    // initializer does that a single time, however many notifiers are made.
    static const bool registered = [] {
        qRegisterMetaType<GetScoreCardNotifyResp>();
        qRegisterMetaType<GetGiftItemNotifyResp>();
        qRegisterMetaType<GetAvailableGiftListResponse>();
        qRegisterMetaType<FinishedChooseGiftNotifyResp>();
        qRegisterMetaType<AvailableGiftInfo>();
        return true;
    }();
    Q_UNUSED(registered);
    connect(WebSocketJobDispatcher::instance(), &WebSocketJobDispatcher::scoreNotify, this,
            &ScoreNotifier::onScoreNotify);
}

// The isObject() test runs first, so an array or text that is not JSON is refused before
// parseRecord() is tried. On false the caller must not use the record.
template <typename R>
bool ScoreNotifier::decode(int id, const QByteArray& bytes, R* record)
{
    // A record of defaults would read as a real score; such a notice is better lost.
    if (!QJsonDocument::fromJson(bytes).isObject() || !parseRecord(bytes, record)) {
        const int size = bytes.size();
        VXLOG_WARNING("score notice that does not decode dropped", id, size);
        return false;
    }
    return true;
}

void ScoreNotifier::onScoreNotify(WebSocketMsgId id, QString msgData)
{
    const int number = id;
    VXLOG_INFO(QStringLiteral("id=%1").arg(number));
    const QByteArray bytes = msgData.toUtf8();
    switch (id) {
    case WS_MSG_SCORE_CARD: {
        GetScoreCardNotifyResp resp;
        if (decode(number, bytes, &resp))
            emit studentGetScoreCard(resp);
        break;
    }
    case WS_MSG_GIFT_ITEM: {
        GetGiftItemNotifyResp resp;
        if (decode(number, bytes, &resp))
            emit getGiftItem(resp);
        break;
    }
    case WS_MSG_CHOOSE_GIFT: {
        // Logged before decoding, so a body that decode() refuses still shows up here, after
        // passing through redactSecrets().
        VXLOG_INFO(QStringLiteral("byteArray=%1").arg(QString::fromUtf8(redactSecrets(bytes))));
        GetAvailableGiftListResponse resp;
        if (decode(number, bytes, &resp))
            emit studentNeedChooseGift(resp);
        break;
    }
    case WS_MSG_GIFT_CHOSEN: {
        FinishedChooseGiftNotifyResp resp;
        if (decode(number, bytes, &resp))
            emit teacherWhenStudentFinishChooseGift(resp);
        break;
    }
    default:
        break;
    }
}

} // namespace VX
