/*
 * Asks the service for its time and keeps how far the local clock is off, so that times can be
 * given in the service's zone. requestServerTime() posts the user's uid with this object as the
 * receiver; the answer comes back through processReply(), which checks it and passes the time to
 * calibrateLocalTimeByServerTime(). The offset is added in currentDateTime() only while
 * m_calibrated is set; before an answer, after a network error or with a small difference the
 * local clock is used as it is.
 */
#include "kevrin/common/timecalibrator.h"

#include "base/constants.h"
#include "base/logfront.h"
#include "base/serverurltable.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/http/httpreply.h"
#include "kevrin/settings/userconfig.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTimeZone>

#include <cmath>

namespace VX {

namespace {

constexpr int kKeepAliveEndpoint = 2;
// Differences below this are taken for clock noise, not a wrong clock.
constexpr qint64 kMinOffsetSeconds = 6;
// 9999-12-31T23:59:59Z; a later "now" is no timestamp.
constexpr double kMaxServerTs = 253402300799.0;

// Made once: building a zone reads the system's zone data, far dearer than using one.
QTimeZone serverZone()
{
    static const QTimeZone zone(ServerTimeZoneId);
    return zone;
}

} // namespace

TimeCalibrator* TimeCalibrator::instance()
{
    static TimeCalibrator calibrator;
    return &calibrator;
}

TimeCalibrator::TimeCalibrator(QObject* parent)
    : HttpHelperBase(parent),
      m_utc8Available(QTimeZone::isTimeZoneIdAvailable(ServerTimeZoneId))
{
}

TimeCalibrator::~TimeCalibrator() = default;

void TimeCalibrator::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

qint64 TimeCalibrator::now() const
{
    return m_clock ? m_clock() : QDateTime::currentSecsSinceEpoch();
}

void TimeCalibrator::requestServerTime()
{
    UserConfig* user = UserConfig::GetInstance();
    if (!user)
        return;
    QJsonObject body;
    body.insert(QStringLiteral("uid"), qint64(user->GetUid()));
    GlobalNetworkManager::postJsonRequest(ServerUrlTable::GetInstance()->GetUrl(kKeepAliveEndpoint),
                                          QJsonDocument(body).toJson(QJsonDocument::Compact), this);
}

void TimeCalibrator::processReply(HttpReply* reply)
{
    // The body carries a renewed token: only the code and the time are logged.
    const QJsonObject object = QJsonDocument::fromJson(reply->resp()).object();
    const QJsonValue codeValue = object.value(QLatin1String("code"));
    const QJsonValue tsValue = object.value(QLatin1String("server_now_ts"));
    const double code = codeValue.toDouble();
    const double ts = tsValue.toDouble();
    VXLOG_INFO("keepalive answer", code, ts);
    if (codeValue.isUndefined() || code != 0 || tsValue.isUndefined()) {
        const int transferCode = reply->curlError();
        VXLOG_INFO("TokenKeepAlive Error Code", transferCode);
        return;
    }
    // Checked while still a double, since casting NaN or a value too large for qint64 is
    // undefined. A fraction such as 0.5 passes here, becomes 0 in the cast and is turned away by
    // calibrateLocalTimeByServerTime().
    if (!std::isfinite(ts) || ts <= 0 || ts > kMaxServerTs)
        return;
    calibrateLocalTimeByServerTime(qint64(ts));
}

void TimeCalibrator::processNetError(HttpReply* /*reply*/)
{
    // m_offset keeps its last value but is no longer applied.
    m_calibrated = false;
}

void TimeCalibrator::calibrateLocalTimeByServerTime(qint64 serverTs)
{
    if (serverTs <= 0)
        return;
    const qint64 local = now();
    VXLOG_DEBUG("local time", local);
    m_offset = serverTs - local;
    // With the server at 1000 and the local clock at 990 the offset is 10 and gets applied; at 995
    // it is 5 and the local clock stands.
    m_calibrated = m_offset >= kMinOffsetSeconds || m_offset <= -kMinOffsetSeconds;
    VXLOG_INFO("server time", serverTs, m_offset, m_calibrated);
}

QDateTime TimeCalibrator::currentDateTime() const
{
    if (!m_calibrated)
        return currentDateTimeUtc8();
    return fromTimeT(now() + m_offset);
}

QDateTime TimeCalibrator::currentDateTimeUtc8() const
{
    return QDateTime::fromSecsSinceEpoch(now(), serverZone());
}

QDateTime TimeCalibrator::fromTimeT(qint64 seconds) const
{
    if (m_utc8Available)
        return QDateTime::fromSecsSinceEpoch(seconds, serverZone());
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime);
}

bool TimeCalibrator::isChinaTimeZone() const
{
    return QDateTime::currentDateTime().timeZone().country() == QLocale::China;
}

} // namespace VX
