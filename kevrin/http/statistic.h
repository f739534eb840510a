#pragma once

#include <QObject>
#include <QString>

namespace VX {

// Usage events of the classroom, reported to the service; the answer is only logged.
class Statistic : public QObject {
    Q_OBJECT
public:
    struct EventData {
        int id = 0;
        quint32 uid = 0;
        int roomId = 0;
        int classId = 0;
        QString courseId;
        int result = 0;
        QString param1;
        QString param2;
        QString param3;
        QString extraData;
    };

    static Statistic* instance();
    // Sends one report; nothing is sent while nobody is signed in.
    void PostEvent(const EventData& data);
    // The compact JSON body of a report.
    static QByteArray eventBody(const EventData& data);

private:
    Statistic() = default;
};

} // namespace VX
