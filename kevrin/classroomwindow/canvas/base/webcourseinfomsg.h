#pragma once

#include "kevrin/http/fieldconverter.h"

#include <QByteArray>
#include <QString>

namespace VX {

// What a courseware source page sends when the user picks a web courseware.
struct WebCourseInfoMsg {
    QString url;
    QString courseName;

    static void fieldConverters(FieldTable<WebCourseInfoMsg>& table);
    // A JSON object's "url" and "courseName"; a missing key stays empty. False for text
    // that is not JSON or a value of the wrong kind.
    static bool fromJson(const QByteArray& text, WebCourseInfoMsg* out);
};

} // namespace VX
