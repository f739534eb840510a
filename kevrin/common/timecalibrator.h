#pragma once

#include "kevrin/http/httphelperbase.h"

#include <QDateTime>

#include <functional>

namespace VX {

// Keeps the difference between the service's clock and ours and gives the current time in
// the service's zone (UTC+08:00). GUI thread only.
class TimeCalibrator : public HttpHelperBase {
    Q_OBJECT

public:
    // Seconds since 1970-01-01 UTC.
    using Clock = std::function<qint64()>;

    static TimeCalibrator* instance();

    explicit TimeCalibrator(QObject* parent = nullptr);
    ~TimeCalibrator() override;

    void requestServerTime();
    void calibrateLocalTimeByServerTime(qint64 serverTs);

    QDateTime currentDateTime() const;
    QDateTime currentDateTimeUtc8() const;
    QDateTime fromTimeT(qint64 seconds) const;

    bool isCalibrated() const { return m_calibrated; }
    qint64 offset() const { return m_offset; }
    bool isChinaTimeZone() const;

    // The local clock; the system clock unless set.
    void setClock(Clock clock);
    // Whether dates may be given in UTC+08:00; known from the time-zone database unless set.
    void setUtc8Available(bool available) { m_utc8Available = available; }

protected:
    void processReply(HttpReply* reply) override;
    void processNetError(HttpReply* reply) override;

private:
    qint64 now() const;

    qint64 m_offset = 0;
    bool m_calibrated = false;
    bool m_utc8Available = false;
    Clock m_clock;
};

} // namespace VX
