#pragma once

#include <QDebug>
#include <QString>
#include <QVector>
#include <QtGlobal>

namespace VX {

// The kinds of courseware, chosen by file suffix.
enum CoursewareType : qint32 {
    CoursewareNone = 0,
    CoursewareBoard = 1,
    CoursewarePdf = 2,
    CoursewareWord = 3,
    CoursewarePpt = 4,
    CoursewareAudio = 5,
    CoursewareVideo = 6,
    CoursewareHtml = 7,
    CoursewarePicture = 8,
};

struct CoursewareBookmark {
    qint32 pos = 0;
    QString desc;
};

// One courseware tab of the class canvas; a plain value, every holder keeps its own copy.
struct CoursewareInfo {
    quint16 id = 0;
    quint16 zorder = 0;
    bool operable = false;
    bool pen_operable = false;
    quint32 flags = 0;
    quint32 uid = 0;
    qint32 type = CoursewareNone;
    QString net_path;
    QString file_name;
    QString original_file_url;
    QString converted_file_url;
    QString zip_file_url;
    QVector<CoursewareBookmark> bookmark_vec;
};

// The kind of a file from its suffix (the text after the last dot), any case; 0 when no
// kind takes it.
int coursewareTypeFromSuffix(const QString& suffix);

QDebug operator<<(QDebug debug, const CoursewareBookmark& bookmark);
QDebug operator<<(QDebug debug, const CoursewareInfo& info);

} // namespace VX
