/*
 * Starts the animation on the first retain and stops it on the last release; an extra release
 * leaves the count at zero.
 */
#include "kevrin/filesystem/filesystemmovie.h"

namespace VX {

FileSystemMovie::FileSystemMovie(const QString& fileName, const QByteArray& format, QObject* parent)
    : QMovie(fileName, format, parent)
{
}

void FileSystemMovie::retain()
{
    ++m_users;
    if (m_users > 0 && state() != QMovie::Running)
        start();
}

void FileSystemMovie::release()
{
    if (m_users > 0)
        --m_users;
    if (m_users <= 0 && state() == QMovie::Running)
        stop();
}

} // namespace VX
