/*
 * Keeps the SDK's peeker watching the hosts of the page on show. Page signals supply the classes
 * and initHostInfo the server address; they may come in either order, and the peeker starts once
 * both are there. After a successful start, page changes only update the list of watched users.
 * m_started tells the two phases apart, and m_page remembers the latest classes for a late or
 * changed address. SDK callbacks are passed on as Qt signals.
 */
#include "kevrin/supervisionwindow/peeker/supervisionpeekerservice.h"

#include "base/logfront.h"
#include "kevrin/common/timecalibrator.h"
#include "kevrin/settings/userconfig.h"
#include "kevrin/supervisionwindow/supervisionwindow.h"

#include <QDateTime>
#include <QDebug>

#include <algorithm>
#include <vector>

namespace VX {

namespace {

// Host uids of the page, never more than a page holds.
std::vector<unsigned int> pageUids(const QList<SupervisionCourseInfo>& courses)
{
    const int count = std::min(courses.size(), SupervisionWindow::pageSize());
    std::vector<unsigned int> uids;
    uids.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        uids.push_back(courses.at(i).host_uid);
    return uids;
}

unsigned int selfId()
{
    // With nobody signed in, the current time in seconds serves as the id.
    if (UserConfig* config = UserConfig::GetInstance())
        return config->GetUid();
    return static_cast<unsigned int>(TimeCalibrator::instance()->currentDateTimeUtc8().toSecsSinceEpoch());
}

} // namespace

SupervisionPeekerService::SupervisionPeekerService(SupervisionPageManager* pageManager, QObject* parent)
    : QObject(parent)
{
    connect(pageManager, &SupervisionPageManager::pageMateUpdated, this, &SupervisionPeekerService::onPagedMateChanged);
    // Turning a page passes flush as true, while a refresh of the same page passes false.
    connect(pageManager, &SupervisionPageManager::currentPageUpdated, this,
            [this](const QList<SupervisionCourseInfo>& courses) { updatedUserPeeker(courses, true); });
    connect(pageManager, &SupervisionPageManager::currentPageUpdatedWithoutAdvance, this,
            [this](const QList<SupervisionCourseInfo>& courses) { updatedUserPeeker(courses, false); });
}

SupervisionPeekerService::~SupervisionPeekerService()
{
    // The peeker calls back into this object from its thread: it goes first.
    destroyPeeker();
}

void SupervisionPeekerService::initHostInfo(const QString& address)
{
    // The first colon splits the text: "host:8000" gives "host" and 8000. Without a colon the
    // whole text also serves as port text, so a plain host name ends up with port 0 and counts as
    // unusable.
    const int colon = address.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        VXLOG_CRITICAL("SupervisionPeekerService::initHostInfo: wrong address");
    QString host = colon < 0 ? address : address.left(colon);
    bool ok = false;
    int port = (colon < 0 ? address : address.mid(colon + 1)).toInt(&ok);
    if (!ok)
        port = 0;
    // Compared before the fields are overwritten, since a running peeker is restarted only for a
    // different address.
    const bool changed = host != m_host || port != m_port;
    m_host = host;
    m_port = port;
    if (!hasUsableAddress()) {
        // The host text may hold the service's ticket: only what follows it is told.
        VXLOG_WARNING(QStringLiteral("SupervisionPeekerService::initHostInfo: unusable address %1")
                          .arg(address.mid(address.lastIndexOf(QLatin1Char('@')) + 1)));
        return;
    }
    if (m_started && changed) {
        // The peeker object itself is kept; clearing m_started lets the lines below start it again
        // with the new address.
        m_peeker->stop_peek();
        m_started = false;
    }
    // Covers a page that came before the address: initPeeker stored it and returned without
    // starting.
    if (!m_started && !m_page.isEmpty())
        initPeeker(m_page);
}

void SupervisionPeekerService::setPeekerFilter(OrvixSdk::IPeekerFilter* filter)
{
    // Only stored here; it reaches the SDK with the next start_peek, so set it before the first
    // page and address are in.
    m_filter = filter;
}

void SupervisionPeekerService::destroyPeeker()
{
    if (!m_peeker)
        return;
    OrvixSdk::destroy_peeker();
    // Clearing the pointer makes the next initPeeker create a new peeker instead of using the
    // destroyed one.
    m_peeker = nullptr;
    m_started = false;
}

bool SupervisionPeekerService::hasUsableAddress() const
{
    // startPeek casts the port to unsigned short, and a value such as 70000 would wrap to 4464
    // there.
    return !m_host.isEmpty() && m_port >= 1 && m_port <= 65535;
}

void SupervisionPeekerService::on_connect_notify(unsigned int)
{
    qDebug() << "SupervisionPeekerService::on_connect_notify";
}

void SupervisionPeekerService::on_disconnect_notify()
{
    // Emitted on the peeker's thread; receivers living in another thread get it queued under Qt's
    // default connection type.
    emit disconnected();
}

void SupervisionPeekerService::on_reconnect_notify() {}

void SupervisionPeekerService::on_peek_stopped(unsigned int uid, unsigned int roomId)
{
    emit singleUserPeekStopped(uid, roomId);
}

void SupervisionPeekerService::onPagedMateChanged(int, int, QList<SupervisionCourseInfo> courses)
{
    if (m_started)
        updatedUserPeeker(courses, true);
    else
        initPeeker(courses);
}

void SupervisionPeekerService::initPeeker(QList<SupervisionCourseInfo> courses)
{
    // Stored before the checks, so that a later address finds the latest page. An empty page is
    // stored too, which keeps initHostInfo from starting with old classes.
    m_page = courses;
    if (courses.isEmpty())
        return;
    if (!hasUsableAddress()) {
        // Started once the address arrives.
        VXLOG_CRITICAL("SupervisionPeekerService::initPeeker: wrong address");
        return;
    }
    if (!m_peeker) {
        m_peeker = OrvixSdk::create_peeker();
        if (!m_peeker) {
            VXLOG_CRITICAL("SupervisionPeekerService::initPeeker: no peeker");
            return;
        }
    }
    // Set before the start, so that callbacks from the first connection already have a receiver.
    m_peeker->set_peek_event(this);
    startPeek(courses);
}

void SupervisionPeekerService::startPeek(const QList<SupervisionCourseInfo>& courses)
{
    const std::vector<unsigned int> uids = pageUids(courses);
    // A named local keeps the bytes behind constData() alive during the start_peek call.
    const QByteArray host = m_host.toLocal8Bit();
    const int result = m_peeker->start_peek(selfId(), host.constData(), static_cast<unsigned short>(m_port),
                                            static_cast<int>(uids.size()), uids.data(), m_filter);
    // After a failure m_started stays false, so the next page signal goes through initPeeker and
    // tries again with the same peeker.
    m_started = result == OrvixSdk::RESULT_OK;
    if (!m_started)
        VXLOG_WARNING(QStringLiteral("SupervisionPeekerService: start_peek failed"), result);
}

void SupervisionPeekerService::updatedUserPeeker(QList<SupervisionCourseInfo> info, bool flush)
{
    // A refresh can arrive before any successful start; it then serves as the first page.
    if (!m_started) {
        initPeeker(info);
        return;
    }
    // Keeps the remembered page current, so that a restart after an address change watches the
    // hosts now on show.
    m_page = info;
    const std::vector<unsigned int> uids = pageUids(info);
    m_peeker->update_peek_users(flush, static_cast<int>(uids.size()), uids.data());
}

} // namespace VX
