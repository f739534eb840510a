// Push scenarios of the demo data, played to the signed-in user who asks: the course,
// past-course and score notices in a known order, for trying the client by hand and for
// tests. Not part of the classroom service's own API.

#include "localservice/api/apicontext.h"

#include <QJsonDocument>

namespace LocalService {

namespace {

constexpr int kNoSuchScenario = 36;

// Starts from the step's own body and, when the step names a known course, adds a "course" object
// built from that course's record. The step's values are laid over a copy, so a scenario can show
// a change that the service's own course data does not take.
QJsonObject stepBody(const ServiceState& state, const DemoPushStep& step)
{
    QJsonObject body = step.body;
    // An empty or unknown course id is no error: the body then goes out just as the step holds it.
    const DemoCourse* course = step.courseId.isEmpty() ? nullptr : state.data().courseById(step.courseId);
    if (!course)
        return body;
    QJsonObject record = courseRecord(state, *course);
    // toObject() hands out a copy, so the edited info has to be put back into the record below.
    QJsonObject info = record.value(QLatin1String("course_info")).toObject();
    // The offset counts minutes from the data's epoch: 90 gives the epoch plus 5400 seconds. It is
    // widened to 64 bits before the multiplication, so a large offset cannot overflow an int.
    if (step.movesStart)
        info.insert(QStringLiteral("course_time"),
                    double(state.data().epoch().toSecsSinceEpoch() + qint64(step.startOffsetMinutes) * 60));
    // Comes after the moved start, so a "course_time" among the step's own fields wins over it.
    for (auto it = step.courseInfo.constBegin(); it != step.courseInfo.constEnd(); ++it)
        info.insert(it.key(), it.value());
    record.insert(QStringLiteral("course_info"), info);
    body.insert(QStringLiteral("course"), record);
    return body;
}

} // namespace

void registerScenarioRoutes(ApiContext& api)
{
    api.server.Post("/localservice/push_scenario", [&api](const httplib::Request& request, httplib::Response& response) {
        const DemoAccount* user = signedInUser(api, request, response);
        if (!user)
            return;
        QJsonObject body;
        requestObject(request, &body);
        const QString name = body.value(QLatin1String("name")).toString();
        const QVector<DemoPushStep>* steps = api.state.data().scenario(name);
        if (!steps)
            return replyCode(response, kNoSuchScenario, QStringLiteral("没有这个推送场景"));
        int delivered = 0;
        // The steps go out back to back in list order. One that is not delivered is left uncounted
        // and the later ones still follow, so the answer has code 0 even when "delivered" is 0.
        for (const DemoPushStep& step : *steps) {
            const QByteArray bytes = QJsonDocument(stepBody(api.state, step)).toJson(QJsonDocument::Compact);
            if (api.state.pushToUser && api.state.pushToUser(user->uid, step.msgid, bytes))
                ++delivered;
        }
        api.log(QStringLiteral("push scenario %1 to uid %2: %3 of %4 delivered")
                    .arg(name).arg(user->uid).arg(delivered).arg(steps->size()));
        replyJson(response, QJsonObject{{QStringLiteral("code"), 0},
                                        {QStringLiteral("msg"), QStringLiteral("ok")},
                                        {QStringLiteral("steps"), steps->size()},
                                        {QStringLiteral("delivered"), delivered}});
    });
}

} // namespace LocalService
