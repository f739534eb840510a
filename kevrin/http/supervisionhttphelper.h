#pragma once

#include "kevrin/http/httphelperbase.h"
#include "kevrin/http/supervisionrecords.h"

#include <QString>
#include <QVector>

namespace VX {

// The supervision endpoints: running classes, the supervision service's address and the
// organisation's configuration. One signal per request.
class SupervisionHttpHelper : public HttpHelperBase {
    Q_OBJECT
public:
    explicit SupervisionHttpHelper(QObject* parent = nullptr);
    ~SupervisionHttpHelper() override;

    void fetchCourse();
    void fetchMonitorHost();
    void fetchOrgConf();

signals:
    void fetchCourseFinished(QVector<VX::SupervisionCourseInfo> info);
    void fetchCourseNetError();
    // Only a code 0 answer whose address is host:port with a port of 1..65535.
    void fetchMonitorHostReply(QString address);
    void fetchMonitorHostNetError();
    void sigOrgConfFinished(VX::GetOrgConfReponse resp, bool ok);

protected:
    void processReply(HttpReply* reply) override;
    void processNetError(HttpReply* reply) override;

private:
    void onFetchCourseReply(HttpReply* reply);
    void onFetchMonitorHostReply(HttpReply* reply);
    void onFetchOrgConfReply(HttpReply* reply);
};

} // namespace VX
