#pragma once

#include <QString>

namespace VX {

struct MateInfo;

// Names one file of the signed-in user's courseware cache by its download URL and a file
// name. The pre-download of the main window and the classroom's cache solver use the same
// record, so a file fetched by one is found by the other.
struct CoursewareCacheInfo {
    QString url;
    // Lower-case hex MD5 of the URL; empty for an empty URL.
    QString urlMd5;
    QString fileName;

    CoursewareCacheInfo() = default;
    CoursewareCacheInfo(const QString& fileName, const QString& url);

    // The course's main courseware: the package when it has one with a checksum, else the
    // converted file, else the original; digest of the fully encoded URL.
    static CoursewareCacheInfo fromMateInfo(const MateInfo& mate);

    // The digest is of the URL as given; an empty URL keeps the digest there was.
    void reset(const QString& fileName, const QString& url);
    bool isValid() const;
    // Only ".zip" exactly: ".ZIP" is a plain file.
    bool isZip() const;
    QString cachePath() const;
    bool isCached() const;
};

// The courseware folder + fileName + "_" + urlMd5: the file, or for a package the folder of
// its content. Empty while nobody is signed in and when that is not one safe file name.
QString coursewareCachePath(const CoursewareCacheInfo& info);

} // namespace VX
