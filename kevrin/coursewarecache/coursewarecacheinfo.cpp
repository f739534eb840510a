/*
 * Turns a courseware URL and file name into the path of a cache entry. The MD5 of the URL is part
 * of the name, so equal file names from different URLs get separate entries. isCached() only asks
 * whether something exists at that path and does not look inside; path and answer depend on the
 * user signed in at the time of the call.
 */
#include "kevrin/coursewarecache/coursewarecacheinfo.h"

#include "base/fileutility.h"
#include "base/logfront.h"
#include "kevrin/http/courseinfo.h"
#include "kevrin/settings/userconfig.h"

#include <QFileInfo>
#include <QUrl>

namespace VX {

namespace {

QString md5Of(const QString& text)
{
    return text.isEmpty() ? QString() : FileUtility::GetMd5(text.toUtf8());
}

} // namespace

CoursewareCacheInfo::CoursewareCacheInfo(const QString& fileName, const QString& url)
    : url(url), urlMd5(md5Of(url)), fileName(fileName)
{
}

CoursewareCacheInfo CoursewareCacheInfo::fromMateInfo(const MateInfo& mate)
{
    CoursewareCacheInfo info;
    // A package URL without a checksum is passed over in favour of the next address.
    if (!mate.trans_zip_url.isEmpty() && !mate.trans_zip_md5.isEmpty())
        info.url = mate.trans_zip_url;
    else if (!mate.trans_url.isEmpty())
        info.url = mate.trans_url;
    else
        info.url = mate.origin_url;
    // Encoding first makes a space and %20 give the same digest; info.url itself stays as it came.
    info.urlMd5 = md5Of(QUrl(info.url).toString(QUrl::FullyEncoded));
    info.fileName = QUrl(mate.net_path).fileName(QUrl::FullyDecoded);
    return info;
}

void CoursewareCacheInfo::reset(const QString& newFileName, const QString& newUrl)
{
    fileName = newFileName;
    url = newUrl;
    if (!newUrl.isEmpty())
        urlMd5 = md5Of(newUrl);
}

bool CoursewareCacheInfo::isValid() const { return !url.isEmpty() && !fileName.isEmpty(); }

bool CoursewareCacheInfo::isZip() const { return url.endsWith(QLatin1String(".zip")); }

QString CoursewareCacheInfo::cachePath() const { return coursewareCachePath(*this); }

bool CoursewareCacheInfo::isCached() const
{
    const QString path = cachePath();
    return !path.isEmpty() && QFileInfo::exists(path);
}

QString coursewareCachePath(const CoursewareCacheInfo& info)
{
    UserConfig* user = UserConfig::GetInstance();
    if (!user)
        return QString();
    // For an empty URL the name ends in the bare underscore.
    const QString name = info.fileName + QLatin1Char('_') + info.urlMd5;
    // A name from a drive path or a URL must stay one entry of the folder.
    if (!UserConfig::IsSafePathComponent(name)) {
        VXLOG_WARNING("courseware cache name refused", name.size());
        return QString();
    }
    return user->GetCoursewareDir() + name;
}

} // namespace VX
