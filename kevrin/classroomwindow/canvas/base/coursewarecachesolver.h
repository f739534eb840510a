#pragma once

#include "kevrin/common/canvas/coursewareinfo.h"
#include "kevrin/coursewarecache/coursewarecacheinfo.h"

#include <QObject>
#include <QSharedPointer>

namespace VX {

class CourseCacheTask;

// Gets the file of one courseware onto the local disk: from the user's courseware cache,
// where the pre-download may have put it, or, when its view allows, by a download into the
// cache. Reports the local path, or a miss whose reason goes to the log.
class CoursewareCacheSolver : public QObject {
    Q_OBJECT
public:
    enum CacheMissReason {
        DownloadNetError = 2,
        DownloadNotAllowed = 3,
        TaskRefused = 4,        // no task, or one for the same path already runs
        NotAtCachePath = 6,     // the download finished, the cache path is missing
        PackageIncomplete = 7,  // an unpacked package with an empty file
    };

    // Keeps its own copy of the record: the caller's may go or change.
    CoursewareCacheSolver(const CoursewareInfo* info, QObject* parent);
    ~CoursewareCacheSolver() override;

    void setDownloadEnabled(bool enabled) { m_downloadEnabled = enabled; }
    bool isDownloadEnabled() const { return m_downloadEnabled; }
    const CoursewareCacheInfo& cacheInfo() const { return m_cacheInfo; }

    void start();
    // The record's URL is known now (a converted file): the solver serves it from here on.
    void reset(const CoursewareInfo& info);

    // The URL a kind is cached from, fully encoded.
    QString urlForType(int type) const;
    // True for a plain file; a package must be complete. An incomplete package is a miss
    // and is removed, so that the next attempt downloads it again.
    bool checkDownloadResult(const QString& path);
    // Every entry that is not hidden: folders complete, files not empty; no link followed.
    static bool checkUncompressedResult(const QString& dirPath);
    void emitCacheMiss(CacheMissReason reason);

signals:
    void cacheDownloadFinished(QString cachePath);
    void downloadProgressChanged(QString file_path, qlonglong bytes_sent, qlonglong bytes_total);
    void cacheMiss();
    void downloadStart();

public slots:
    void onDownloadNetError();
    void onTaskFinished(QString filePath);

private:
    void buildCacheInfo(const CoursewareInfo& info);
    void startDownload();
    void stopTask();

    CoursewareInfo m_info;
    bool m_downloadEnabled = false;
    QSharedPointer<CourseCacheTask> m_task;
    CoursewareCacheInfo m_cacheInfo;
};

} // namespace VX
