#pragma once

#include <QObject>
#include <QString>

namespace VX {

// Finds the program that owns a single-instance key and sends it a text message.
class AppChannel : public QObject {
    Q_OBJECT

public:
    static bool IsRunning(const QString& key);
    static bool SendAppMsg(const QString& key, const QString& message);
};

} // namespace VX
