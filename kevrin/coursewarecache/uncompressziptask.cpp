/*
 * Runs the unpacker on a pool thread and reports the outcome by signal. A stop and a real error
 * both end in taskFailed(); only the log tells them apart, so the owner must know itself whether
 * it asked for a stop.
 */
#include "kevrin/coursewarecache/uncompressziptask.h"

#include "base/logfront.h"

namespace VX {

UncompressZipTask::UncompressZipTask(const QString& zipPath, const QString& destDir)
    : m_zipPath(zipPath), m_destDir(destDir)
{
    m_options.backslashSeparates = true;
}

void UncompressZipTask::setOptions(const ZipUnpacker::Options& options)
{
    m_options = options;
    // The assignment replaced the constructor's setting, so it is made again.
    m_options.backslashSeparates = true;
}

void UncompressZipTask::run()
{
    QString error;
    if (!ZipUnpacker::Unpack(m_zipPath, m_destDir, m_options, &error)) {
        // A stop asked for (the task ended, the program quits) is no fault.
        if (m_options.stopRequested && m_options.stopRequested()) {
            VXLOG_INFO("Uncompress Course Cache Stopped");
            emit taskFailed();
            return;
        }
        onUncompressFailed();
        return;
    }
    VXLOG_INFO("Uncompress Course Cache Success");
    emit taskFinished();
}

void UncompressZipTask::onUncompressFailed()
{
    VXLOG_CRITICAL("Uncompress Course Cache Failed");
    emit taskFailed();
}

} // namespace VX
