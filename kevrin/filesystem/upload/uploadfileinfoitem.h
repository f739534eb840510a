#pragma once

#include <QString>
#include <QtGlobal>

namespace VX {

// One file of the cloud-drive upload list, as the file uploader reads it. The upload list
// keeps its own state (status, error text) beside these fields.
struct UploadFileInfoItem {
    QString localPath;  // the file on disk
    QString netPath;    // where the cloud drive stores it
    QString md5;        // the file's MD5 as hex text
    qint64 size = 0;    // bytes
};

} // namespace VX
