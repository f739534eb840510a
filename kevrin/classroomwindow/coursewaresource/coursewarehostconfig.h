#pragma once

#include "kevrin/http/fieldconverter.h"
#include "kevrin/http/httphelperbase.h"

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVector>

namespace VX {

// One extension source configured on the service.
struct CoursewareSourceInfo {
    QString url;
    QString name;
    QVector<QString> parameters;
    QString normal_icon;
    QString checked_icon;
    QVector<int> biz_whitelist;

    static void fieldConverters(FieldTable<CoursewareSourceInfo>& table);
};

// The reply of the source list.
struct CoursewareSourceResponse {
    QVector<CoursewareSourceInfo> sourceInfo;

    static void fieldConverters(FieldTable<CoursewareSourceResponse>& table);
};

// Asks the service for the extension sources, one request at a time, and hands on those the
// signed-in user's business type may see.
class CoursewareHostConfig : public HttpHelperBase {
    Q_OBJECT
public:
    static constexpr int kSourceInfoUrlId = 37;

    explicit CoursewareHostConfig(QObject* parent = nullptr);

    void requestSources();
    bool isRequestInFlight() const { return requestInFlight_; }

signals:
    void configUpdated(QVector<VX::CoursewareSourceInfo> sources);
    void configUpdateFailed();

protected:
    void processReply(HttpReply* reply) override;
    void processNetError(HttpReply* reply) override;

private:
    bool requestInFlight_ = false;
};

} // namespace VX

Q_DECLARE_METATYPE(VX::CoursewareSourceInfo)
Q_DECLARE_METATYPE(QVector<VX::CoursewareSourceInfo>)
