#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

namespace VX {

// The pushed upload and conversion state of one cloud-drive file (notice 119).
struct FileStatusInfo {
    QString filePath;
    // 1 and 4 converting, 2 converted, 3 failed.
    qint32 transStatus = 0;
    // 1 still being handled by the service, 2 finished.
    qint32 uploadStatus = 0;
    qint32 transResultCode = 0;
    QString transUrl;
    QString transResultMsg;
    QString transZipUrl;
};

} // namespace VX

Q_DECLARE_METATYPE(VX::FileStatusInfo)
