#pragma once

#include <QString>
#include <QUrl>

namespace VX {

// The query items a web page of ours gets about the signed-in user, the user's role in the
// class and the open course. Works on the URL's text from its first "?", so a hash-routed
// page gets its items after the "#". The login token goes only to the service's own hosts.
class CoursewareSourceUrlMaker {
public:
    // "uid", "token", "role": web courseware opened by anyone but the teacher.
    static QUrl makeRoleCommonUrlDirectly(const QUrl& url);
    // "uid", "token", "role", "courseid": the extension-source tabs.
    static QUrl makeSourceCommonUrlDirectly(const QUrl& url);
    // Without any item of that name; unchanged when the URL has no "?".
    static QUrl removeParameterDirectly(const QUrl& url, const QString& name);
    // Appends name=value after the items there unless an item of that name is present; a URL
    // without "?" gets one.
    static QUrl addParameterDirectly(const QUrl& url, const QString& name, const QString& value);
    static QUrl removeToken(const QUrl& url);
    static bool isSameUrlExceptToken(const QUrl& a, const QUrl& b);
    // Pages come only over http or https.
    static bool isWebUrl(const QUrl& url);
    // The "role" value of a room identity: empty for one outside the table.
    static QString roleOfIdentity(quint32 identity);

private:
    static QUrl makeUrl(const QUrl& url, bool withCourseId);
};

} // namespace VX
