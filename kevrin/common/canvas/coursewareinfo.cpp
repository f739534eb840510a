/*
 * Maps file suffixes to courseware kinds through one fixed table and writes courseware values to
 * debug output as comma-separated name=value text. The writer for a whole courseware relies on the
 * bookmark writer for each element of its bookmark list.
 */
#include "kevrin/common/canvas/coursewareinfo.h"

#include "base/logfront.h"

#include <QDebugStateSaver>
#include <QSet>
#include <QStringList>

namespace VX {

namespace {

struct SuffixSet {
    QSet<QString> suffixes;
    int type;
};

// Looked up in this order; no suffix is in two sets.
const QVector<SuffixSet>& suffixSets()
{
    // Built once, on first use. Entries must be lower case, because the lookup lowers the suffix
    // before comparing.
    static const QVector<SuffixSet> sets{
        {{"pdf"}, CoursewarePdf},
        {{"mp3", "wav", "wma", "aac", "flac", "m4a", "oga", "opus"}, CoursewareAudio},
        {{"mp4", "3gp", "mpg", "mpeg", "3g2", "avi", "flv", "wmv", "h264", "m4v", "mj2", "mov", "ogg", "ogv",
          "rm", "qt", "vob", "webm"},
         CoursewareVideo},
        {{"pptx", "ppt", "pptm", "zip"}, CoursewarePpt},
        {{"docx", "doc"}, CoursewareWord},
        {{"bmp", "png", "jpg", "jpeg"}, CoursewarePicture},
        {{"html"}, CoursewareHtml},
        {{"bs"}, CoursewareBoard},
    };
    return sets;
}

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace

int coursewareTypeFromSuffix(const QString& suffix)
{
    // "PDF" becomes "pdf" and gives CoursewarePdf; ".pdf" with its dot matches nothing and gives
    // CoursewareNone.
    const QString lower = suffix.toLower();
    for (const SuffixSet& set : suffixSets()) {
        if (set.suffixes.contains(lower))
            return set.type;
    }
    return CoursewareNone;
}

QDebug operator<<(QDebug debug, const CoursewareBookmark& bookmark)
{
    // Restores the caller's quoting and spacing settings on return.
    QDebugStateSaver saver(debug);
    // The description is filled in last, so a "%1" inside it stays as text.
    debug.noquote().nospace() << QStringLiteral("pos=%1,desc=%2").arg(bookmark.pos).arg(bookmark.desc);
    return debug;
}

QDebug operator<<(QDebug debug, const CoursewareInfo& info)
{
    QDebugStateSaver saver(debug);
    // The three URLs are written as redactUrl returns them, not as stored; the other text fields
    // go in unchanged.
    const QStringList fields{
        QStringLiteral("id=%1").arg(info.id),
        QStringLiteral("zorder=%1").arg(info.zorder),
        QStringLiteral("operable=%1").arg(flag(info.operable)),
        QStringLiteral("pen_operable=%1").arg(flag(info.pen_operable)),
        QStringLiteral("flags=%1").arg(info.flags),
        QStringLiteral("uid=%1").arg(info.uid),
        QStringLiteral("type=%1").arg(info.type),
        QStringLiteral("net_path=%1").arg(info.net_path),
        QStringLiteral("file_name=%1").arg(info.file_name),
        QStringLiteral("original_file_url=%1").arg(redactUrl(info.original_file_url)),
        QStringLiteral("converted_file_url=%1").arg(redactUrl(info.converted_file_url)),
        QStringLiteral("zip_file_url=%1").arg(redactUrl(info.zip_file_url)),
    };
    debug.noquote().nospace() << fields.join(QLatin1Char(',')) << ",bookmark_vec=" << info.bookmark_vec;
    return debug;
}

} // namespace VX
