/*
 * Bounds the bytes kept in a set of folders by adding what their files hold now to what running
 * writes have reserved. A write reserves its full size first, reports its progress through
 * landed(), and gives back the rest on release. The sum is checked under one mutex, while giving
 * bytes back touches just the atomic counter.
 */
#include "localservice/databudget.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

namespace LocalService {

DataBudget::DataBudget(const QStringList& folders, qint64 limitBytes)
    : m_limit(limitBytes)
{
    for (const QString& folder : folders) {
        const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
        bool inside = false;
        for (const QString& other : folders) {
            const QString outer = QDir::cleanPath(QDir(other).absolutePath());
            // The added slash keeps "/data2" from counting as inside "/data".
            inside = inside || (outer != clean && clean.startsWith(outer + QLatin1Char('/')));
        }
        if (!inside && !m_folders.contains(clean))
            m_folders.append(clean);
    }
}

qint64 DataBudget::usedBytes() const
{
    qint64 used = 0;
    for (const QString& folder : m_folders) {
        QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            files.next();
            used += files.fileInfo().size();
        }
    }
    return used;
}

// The caller holds m_mutex. The reason shows the used space rounded up, so a single byte reads as
// 1 MiB.
bool DataBudget::fitsLocked(qint64 more, QString* reason) const
{
    const qint64 used = usedBytes() + m_reserved.load();
    if (more >= 0 && used + more <= m_limit)
        return true;
    if (reason)
        *reason = QStringLiteral("数据目录已达上限（%1 MiB，已用 %2 MiB）")
                      .arg(m_limit / (1024 * 1024))
                      .arg((used + (1024 * 1024 - 1)) / (1024 * 1024));
    return false;
}

bool DataBudget::roomFor(qint64 more, QString* reason) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return fitsLocked(more, reason);
}

bool DataBudget::reserve(qint64 bytes, Reservation* reservation, QString* reason) const
{
    // Given back before the check, so that an old share does not count against the new one; after
    // a refusal the reservation is empty.
    reservation->release();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!fitsLocked(bytes, reason))
        return false;
    m_reserved += bytes;
    reservation->m_budget = this;
    reservation->m_bytes = bytes;
    reservation->m_landed = 0;
    return true;
}

void DataBudget::Reservation::landed(qint64 written)
{
    if (!m_budget)
        return;
    // `written` is a running total: of 100 reserved, landed(30) and then landed(70) give back 30
    // and 40, and release() the last 30.
    const qint64 now = std::min(std::max<qint64>(written, 0), m_bytes);
    if (now > m_landed) {
        m_budget->m_reserved -= now - m_landed;
        m_landed = now;
    }
}

void DataBudget::Reservation::release()
{
    if (m_budget)
        m_budget->m_reserved -= m_bytes - m_landed;
    m_budget = nullptr;
    m_bytes = 0;
    m_landed = 0;
}

} // namespace LocalService
