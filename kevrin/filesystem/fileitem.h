#pragma once

#include "kevrin/http/filesystem/filesystemrecords.h"

#include <QString>
#include <QtGlobal>

namespace VX {

// Netdisk entry types (the netdisk's own numbers, not the courseware kinds).
enum FileItemType : qint32 {
    FileTypeOther = 0,
    FileTypeDir = 1,
    FileTypeWord = 2,
    FileTypePdf = 3,
    FileTypePpt = 4,
    FileTypeVideo = 5,
    FileTypeAudio = 6,
    FileTypePicture = 7,
    FileTypeHtml = 8,
    FileTypeBs = 9,
};

// One cloud-drive entry, a file or a folder, as the netdisk views show it. The table model
// owns the entries of its listing; nobody keeps a pointer past the model's next reset.
struct FileItem {
    QString path;
    QString url;
    QString transUrl;
    QString transZipUrl;
    qint32 transStatus = 0;
    qint32 uploadStatus = 0;
    // "yyyy/MM/dd hh:mm", or "-" when the service gave no time.
    QString createTimeText;
    QString name;
    QString sizeText;
    qint32 type = FileTypeOther;
    bool checkState = false;
    qint32 transResultCode = 0;
    bool publicEntry = false;

    // New entries the caller owns; empty ones for an empty path.
    static FileItem* fromFileResponse(const FSFileResponse& file);
    static FileItem* fromDirResponse(const FSDirResponse& dir);
    // Copies every field but the check box and the public flag.
    void assign(const FileItem& other);

    static QString formatCreateTime(int seconds);
    QString statusText() const;

    bool isDir() const { return type == FileTypeDir; }
    bool isPublic() const { return publicEntry; }
    bool isCoursewareType() const;
    bool isMediaUnplayable() const;
    bool isUploaded() const { return uploadStatus == 2; }
    bool isBsFile() const { return type == FileTypeBs; }

    qint32 getTransResultCode() const { return transResultCode; }
    void setTransResultCode(qint32 code) { transResultCode = code; }

    // Whether this entry sorts before other in the file table.
    bool lessThan(const FileItem& other) const;
};

// "-" for an empty folder size, "0KB" for an empty file, else one decimal and KB, MB or GB;
// empty beyond 1024 GB.
QString formatFileSize(qint64 bytes, int type);
// The entry type of a path from its suffix, any case; 0 without a suffix.
int fileTypeFromPath(const QString& path);
// Types the service converts before use.
bool needsTranscode(int type);
// Courseware kinds the class canvas takes after an in-class upload.
bool isCanvasUploadType(int kind);

} // namespace VX
