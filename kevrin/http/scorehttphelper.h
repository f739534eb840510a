/*
 * Offers one call for each score endpoint and a pair of signals for its outcome. The calls return
 * nothing, so a caller has to connect the signals before it sends. Failure signals carry no
 * argument: with two requests to one endpoint under way on the same helper, a receiver cannot tell
 * which of them failed. Replies enter through the two protected overrides, which share endpointFor
 * and emitFailure.
 */
#pragma once

#include "kevrin/http/httphelperbase.h"
#include "kevrin/http/scorerecords.h"

#include <QList>
#include <QString>
#include <QtGlobal>

namespace VX {

// The score endpoints. Each request answers with exactly one of its two signals: the
// success signal when the service said code 0, the failure signal otherwise (transfer
// failure, status other than 200, unreadable body, any other code).
class ScoreHttpHelper : public HttpHelperBase {
    Q_OBJECT
public:
    explicit ScoreHttpHelper(QObject* parent = nullptr);
    ~ScoreHttpHelper() override;

    void getUserGiftInfo(const QString& courseId);
    void distributeScoreCard(const QString& courseId, quint32 teacherUid, const QList<quint32>& studentUids);
    void distributeScoreTips(const QString& courseId, const QList<quint32>& studentUids);
    void getGiftList(quint32 uid);
    void getUserScoreInfo(quint32 uid);
    void setTargetReward(qint64 targetItemId, const QString& courseId, quint32 uid);
    void pkOverGiveScore(const QString& courseId, const QList<quint32>& studentUids);

signals:
    // The reference points to a local record in processReply, so a slot must copy what it wants to
    // keep, and a change made by one slot is seen by the slots called after it.
    void getUserGiftInfoResp(VX::GetUserGiftInfoResponse& resp);
    void getUserGiftInfoNetError();
    void distributeScoreCardResp();
    void distributeScoreCardNetError();
    void distributeScoreTipsResp();
    void distributeScoreTipsNetError();
    void getGiftListResp(VX::GetAvailableGiftListResponse& resp);
    void getGiftListNetError();
    void getUserScoreInfoResp(VX::GetUserScoreInfoResponse& resp);
    void getUserScoreInfoNetError();
    void setTargetRewardResp(VX::SetTargetRewardResp& resp);
    void setTargetRewardNetError();
    void pkOverGiveScoreSucceed();
    void pkOverGiveScoreNetError();

protected:
    void processReply(HttpReply* reply) override;
    void processNetError(HttpReply* reply) override;

private:
    // Values from 0 up are also positions in endpointFor's route array, so their order is binding;
    // -1 lies outside it and marks a routing text without a match.
    enum Endpoint {
        EndpointNone = -1,
        EndpointUserGiftInfo = 0,
        EndpointDistributeScoreCard,
        EndpointDistributeScoreTips,
        EndpointGiftList,
        EndpointUserScoreInfo,
        EndpointSetTargetReward,
        EndpointPkOverGiveScore,
    };
    static Endpoint endpointFor(const QString& routing);
    void emitFailure(Endpoint endpoint);
};

} // namespace VX
