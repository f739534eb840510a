// The user's past courses page by page, and the search of them by name. Pages count
// from the oldest (page 0); the last page, the newest, may be short. The first answer
// carries the counts and the newest page.

#include "localservice/api/apicontext.h"

#include <QDateTime>
#include <QJsonArray>

#include <algorithm>

namespace LocalService {

namespace {

constexpr int kPastPageSize = 10;
constexpr int kMaxSearchText = 100;

// The user's courses that are over (by the clock or ended by their teacher), oldest first;
// with a text, those whose name holds it.
QVector<const DemoCourse*> pastCourses(const ServiceState& state, quint32 uid, const QString& nameText)
{
    const DemoData& data = state.data();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QVector<const DemoCourse*> past;
    for (const DemoCourse* course : data.coursesOf(uid)) {
        if (!courseIsOver(state, *course, now))
            continue;
        if (!nameText.isEmpty() && !course->courseName.contains(nameText, Qt::CaseInsensitive))
            continue;
        past.append(course);
    }
    std::stable_sort(past.begin(), past.end(), [&data](const DemoCourse* a, const DemoCourse* b) {
        return data.startOf(*a) < data.startOf(*b);
    });
    return past;
}

int pageCount(int total)
{
    return (total + kPastPageSize - 1) / kPastPageSize;
}

// One page, newest course first, with the counts.
QJsonObject pageReply(const ServiceState& state, const QVector<const DemoCourse*>& past, int page,
                      const AccessGate::Caller& viewer)
{
    QJsonArray list;
    const int first = page * kPastPageSize;
    const int last = std::min<int>(past.size(), first + kPastPageSize);
    for (int i = last - 1; i >= first; --i)
        list.append(courseRecord(state, *past[i], &viewer));
    return QJsonObject{{QStringLiteral("code"), 0},
                       {QStringLiteral("msg"), QStringLiteral("ok")},
                       {QStringLiteral("total"), past.size()},
                       {QStringLiteral("pages"), pageCount(past.size())},
                       {QStringLiteral("page_size"), kPastPageSize},
                       {QStringLiteral("course_list"), list}};
}

// The search text of a search request; false, with the refusal written, when it is missing.
bool searchText(const QJsonObject& body, httplib::Response& response, QString* out)
{
    *out = body.value(QLatin1String("course_name")).toString().trimmed();
    if (!out->isEmpty() && out->size() <= kMaxSearchText)
        return true;
    replyCode(response, kInvalidParam, QStringLiteral("课程名称须为1到100个字符"));
    return false;
}

// The newest page with the counts (offset absent) or the page at "offset".
void answerPaged(ApiContext& api, const httplib::Request& request, httplib::Response& response, bool search,
                 bool byOffset)
{
    AccessGate::Caller caller;
    const DemoAccount* user = signedInUser(api, request, response, &caller);
    if (!user)
        return;
    QJsonObject body;
    requestObject(request, &body);
    QString text;
    if (search && !searchText(body, response, &text))
        return;
    const QVector<const DemoCourse*> past = pastCourses(api.state, user->uid, text);
    const int pages = pageCount(past.size());
    if (!byOffset)
        return replyJson(response, pageReply(api.state, past, std::max(0, pages - 1), caller));
    const double offset = wholeNumber(body.value(QLatin1String("offset")), 0, 4294967295.0, -1);
    if (offset < 0 || offset >= pages)
        return replyCode(response, kInvalidParam, QStringLiteral("没有这一页"));
    QJsonObject reply = pageReply(api.state, past, int(offset), caller);
    reply.insert(QStringLiteral("offset"), offset);
    replyJson(response, reply);
}

} // namespace

void registerPastCourseRoutes(ApiContext& api)
{
    api.server.Post("/course/history_meta", [&api](const httplib::Request& request, httplib::Response& response) {
        answerPaged(api, request, response, false, false);
    });
    api.server.Post("/course/history_page", [&api](const httplib::Request& request, httplib::Response& response) {
        answerPaged(api, request, response, false, true);
    });
    api.server.Post("/course/search_meta", [&api](const httplib::Request& request, httplib::Response& response) {
        answerPaged(api, request, response, true, false);
    });
    api.server.Post("/course/search_page", [&api](const httplib::Request& request, httplib::Response& response) {
        answerPaged(api, request, response, true, true);
    });
}

} // namespace LocalService
