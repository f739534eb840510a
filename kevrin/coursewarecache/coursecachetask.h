#pragma once

#include "kevrin/coursewarecache/coursewarecacheinfo.h"
#include "kevrin/http/downloadtask.h"

namespace VX {

// Downloads one courseware file onto its cache path. The bytes arrive under a side name and
// the file takes the cache path by one rename once it is whole, so an entry that exists is
// complete.
class CourseCacheTask : public DownloadTask {
    Q_OBJECT
public:
    explicit CourseCacheTask(const CoursewareCacheInfo& info);

    const CoursewareCacheInfo& cacheInfo() const { return m_cacheInfo; }
    void setCourseTime(qint64 time) { m_courseTime = time; }
    qint64 courseTime() const { return m_courseTime; }
    // The finished file's own MD5 is appended to its path.
    void setMd5Unknown(bool unknown) { m_md5Unknown = unknown; }
    bool md5Unknown() const { return m_md5Unknown; }

    // The cache path, with the file's MD5 once that was appended.
    QString getDownloadFilePath() const override { return m_resultPath; }

protected:
    // The transfer writes to downloadPath, the entry is known by the cache path.
    CourseCacheTask(const CoursewareCacheInfo& info, const QString& downloadPath);

    void notifyFinished() override;
    // Appends the MD5 of the finished file to the result path; the plain file is renamed to
    // it. False when that rename failed (the file is then gone).
    bool renameWithFileMd5();
    // The entry could not be put in place: code -1, nothing left at the cache path.
    void failLocally(const QString& what);

private:
    CoursewareCacheInfo m_cacheInfo;
    qint64 m_courseTime = 0;
    bool m_md5Unknown = false;
    QString m_resultPath;
};

} // namespace VX
