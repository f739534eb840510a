/*
 * Turns a page's JSON text into a URL and a course name by way of a field table, which fromJson
 * builds on its first call and reuses afterwards.
 */
#include "kevrin/classroomwindow/canvas/base/webcourseinfomsg.h"

namespace VX {

void WebCourseInfoMsg::fieldConverters(FieldTable<WebCourseInfoMsg>& table)
{
    addBasicField(table, QStringLiteral("url"), &WebCourseInfoMsg::url);
    addBasicField(table, QStringLiteral("courseName"), &WebCourseInfoMsg::courseName);
}

bool WebCourseInfoMsg::fromJson(const QByteArray& text, WebCourseInfoMsg* out)
{
    static const FieldTable<WebCourseInfoMsg> table = [] {
        FieldTable<WebCourseInfoMsg> fields;
        fieldConverters(fields);
        return fields;
    }();
    return parseFields(text, table, out);
}

} // namespace VX
