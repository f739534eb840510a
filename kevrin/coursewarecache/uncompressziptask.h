#pragma once

#include "base/zipunpacker.h"

#include <QObject>
#include <QRunnable>
#include <QString>

namespace VX {

// Unpacks one courseware package into a folder on a thread of the global pool, which
// deletes it after run; the result reaches the owner through the two signals. Folder names
// may be separated by "\"; every entry passes the archive entry check.
class UncompressZipTask : public QObject, public QRunnable {
    Q_OBJECT
public:
    UncompressZipTask(const QString& zipPath, const QString& destDir);

    // Caps and the stop request; the names stay read with "\" as a separator.
    void setOptions(const ZipUnpacker::Options& options);

    void run() override;

signals:
    void taskFailed();
    void taskFinished();

private:
    void onUncompressFailed();

    QString m_zipPath;
    QString m_destDir;
    ZipUnpacker::Options m_options;
};

} // namespace VX
