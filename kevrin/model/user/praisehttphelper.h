#pragma once

#include "kevrin/http/httphelperbase.h"

#include <QJsonObject>
#include <QString>

// The two praise requests of the course API: one request per object. A reply counts only
// when its "code" is 0; every other outcome arrives as failed().
class PraiseHttpHelper : public VX::HttpHelperBase {
    Q_OBJECT
public:
    explicit PraiseHttpHelper(QObject* parent = nullptr);

    // {"uid", "course_id"} to "/course/praise/give".
    void givePraiseRequest(uint uid, const QString& courseId);
    // {"course_id"} to "/course/praise".
    void getPraiseRequest(const QString& courseId);

signals:
    void replied(QJsonObject body);
    void failed(int code, QString message);

protected:
    void processReply(VX::HttpReply* reply) override;
    void processNetError(VX::HttpReply* reply) override;

private:
    void post(int urlId, const QJsonObject& body);
    bool m_answered = false;
};
